/*
 * Runs one end of a file transfer over a shared control stream plus one data stream per file. When
 * sending, a group of offers is held by tut, released by bekleyeni_gonder, and each accepted file
 * is sent by its own gonderim task. When receiving, teklif_al judges and answers an offer,
 * akis_isle takes the bytes, and a finished group goes to the clipboard channel or is reported as
 * a folder. Groups needing consent wait in bekleyen_ or ertelenen_ until durum_gorevi or a peer
 * message releases them. Plain mutexes guard the small tables and are released before any
 * co_await.
 */
#include "cekirdek/dosya_ucu.hpp"

#include <fcntl.h>

#include <cstdio>

#include <sodium.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cekirdek/dosya_akis.hpp"
#include "cekirdek/dosya_yol.hpp"

namespace cekirdek::oturum {

namespace asio = boost::asio;
using mesaj::Kontrol;

namespace {

// Text from the peer goes to a terminal: no control characters.
std::string satir(std::string_view s) {
  std::string o = dosya::metne(s);
  // The cast matters where char is signed: bytes of multi-byte UTF-8 letters would be negative
  // there and turn into question marks. "a\nb" becomes "a?b".
  for (auto& c : o)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return o;
}

void hata_satiri(std::string_view bicim, std::string_view metin) {
  std::fputs(fmt::format(fmt::runtime(bicim), satir(metin)).c_str(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace

// Peels nested strands until the executor underneath is reached; an executor that is not such a
// strand comes back unchanged. Work started on the result is not serialised with the caller's
// strand.
asio::any_io_executor serbest_yurutucu(const asio::any_io_executor& ex) {
  asio::any_io_executor e = ex;
  while (const auto* s = e.target<asio::strand<asio::any_io_executor>>()) e = s->get_inner_executor();
  return e;
}

std::pair<std::uint64_t, std::uint64_t> grup_kimlikleri() {
  std::uint64_t grup = 0;
  randombytes_buf(&grup, sizeof grup);
  // The 32-bit draw is widened before multiplying, so the product cannot overflow. A draw of 7
  // gives first id 7000, leaving 7000 to 7999 before the next possible start.
  return {grup, static_cast<std::uint64_t>(randombytes_random()) * 1000};
}

// izin_ is initialised from the member pano_kanali_, so that member must be declared before it.
// Without alma_klasoru, alici_ stays empty and teklif_al refuses each offer.
DosyaUcu::DosyaUcu(Anahtar, tasima::Baglanti baglanti, KontrolYazici yazici, std::optional<fs::path> alma_klasoru,
                   std::optional<asenkron::Gonderici<pano::PanoOlayi>> pano_kanali,
                   std::shared_ptr<dosya::AktarimDurumu> aktarim)
    : baglanti_(std::move(baglanti)),
      yazici_(std::move(yazici)),
      pano_kanali_(std::move(pano_kanali)),
      aktarim_(std::move(aktarim)),
      izin_(pano_kanali_.has_value()) {
  if (alma_klasoru) alici_.emplace(dosya::DosyaAlici::yeni(std::move(*alma_klasoru)));
}

asio::awaitable<std::shared_ptr<DosyaUcu>> DosyaUcu::durumla(
    tasima::Baglanti baglanti, KontrolYazici yazici, std::optional<fs::path> alma_klasoru,
    std::optional<asenkron::Gonderici<pano::PanoOlayi>> pano_kanali, std::shared_ptr<dosya::AktarimDurumu> aktarim) {
  if (!aktarim) aktarim = std::make_shared<dosya::AktarimDurumu>();
  auto uc = std::make_shared<DosyaUcu>(Anahtar{}, std::move(baglanti), std::move(yazici), std::move(alma_klasoru),
                                       std::move(pano_kanali), aktarim);
  // The task receives the endpoint as a weak_ptr, so it does not keep the endpoint alive, and its
  // own share of aktarim, so it can wait on that without the endpoint.
  uc->durum_ = asenkron::baslat(co_await asio::this_coro::executor, durum_gorevi(uc, std::move(aktarim)));
  co_return uc;
}

DosyaUcu::~DosyaUcu() {
  durum_.iptal();
}

void DosyaUcu::oturum_bitti() {
  durum_.iptal();
}

// Installs the access hook and delivery folder for later transfers. The receiver gets a copy of
// the hook before the original is moved into erisim_, which the sending side reads.
asio::awaitable<void> DosyaUcu::dosya_yoneticisi(dosya::Erisim erisim, std::optional<fs::path> teslim_klasoru,
                                                 Yukleme yukleme) {
  if (alici_) {
    auto a = co_await alici_->kilitle();
    // Without a hook the receiver refuses every offer that names a target folder.
    if (yukleme == Yukleme::Acik) a->erisim = erisim;
    a->teslim_klasoru = std::move(teslim_klasoru);
  }
  std::lock_guard k(erisim_m_);
  erisim_ = std::move(erisim);
}

// Returns a copy, so callers run the hook, which may block, without holding erisim_m_.
dosya::Erisim DosyaUcu::erisim() const {
  std::lock_guard k(erisim_m_);
  return erisim_;
}

// Holding the writer's lock for the whole message keeps messages from different tasks from mixing.
// k is a reference used across suspensions, so the caller must keep the message alive until this
// completes.
asio::awaitable<void> DosyaUcu::yaz(const Kontrol& k) {
  // A broken control stream is noticed by the session elsewhere.
  auto y = co_await yazici_->kilitle();
  (void)co_await mesaj::yaz(*y, k);
}

void DosyaUcu::panoya(std::vector<fs::path> yollar) {
  if (pano_kanali_) (void)pano_kanali_->dene(pano::PanoOlayi(pano::PanoOlayi::Dosyalar{std::move(yollar)}));
}

// ---------------------------------------------------------------- control messages

void DosyaUcu::indirme_istendi(const std::vector<std::string>& yollar) {
  // izin_m_ covers ertelenen_ as well as izin_, so a verdict and the holding of an offer form one
  // step.
  std::lock_guard k(izin_m_);
  izin_.indirme_istendi(yollar);
}

// Call with izin_m_ held, as teklif_al does. Both the number of offers and the total bytes of
// their names are bounded, because the peer decides how many arrive; names that exactly fill the
// byte limit still fit. A refusal here leaves the offers already held in place.
AlmaIzni::Karar DosyaUcu::beklet(dosya::DosyaTeklifi t) {
  // Only the latest large group waits; one held before it is dropped unanswered.
  if (!ertelenen_ || ertelenen_->grup != t.grup) ertelenen_ = Ertelenen{t.grup, {}, 0};
  auto& e = *ertelenen_;
  if (e.teklifler.size() >= dosya::en_cok_gezinti || e.bayt + t.ad.size() > en_cok_bekleyen_ad_bayti)
    return {AlmaIzni::Tur::Red, std::string(izin_metni::cok_teklif)};
  // Shown to this side's user even when the peer never announced the group.
  auto istek = aktarim_->grup_istegi.al();
  if (!istek || !istek->karsidan || istek->grup != t.grup)
    aktarim_->grup_istegi.koy(dosya::GrupIstegi{t.grup, t.grup_boyutu, t.grup_adedi, true});
  e.bayt += t.ad.size();
  e.teklifler.push_back(std::move(t));
  return {AlmaIzni::Tur::Beklet, {}};
}

// Approval is recorded first because the replayed offers go through teklif_al, which asks izin_
// about them again. They are moved out under the lock and replayed after it is released, since
// teklif_al takes the same mutex. A group that is not the held one is just recorded as approved.
asio::awaitable<void> DosyaUcu::onaylandi(std::uint64_t grup) {
  std::vector<dosya::DosyaTeklifi> teklifler;
  {
    std::lock_guard k(izin_m_);
    izin_.onaylandi(grup);
    if (ertelenen_ && ertelenen_->grup == grup) {
      teklifler = std::move(ertelenen_->teklifler);
      ertelenen_.reset();
    }
  }
  for (auto& t : teklifler) co_await teklif_al(std::move(t));
}

asio::awaitable<void> DosyaUcu::teklif_al(dosya::DosyaTeklifi t) {
  // Copied up front because t is moved into beklet or the receiver before the answers that need
  // these values are built.
  const auto id = t.id;
  const auto grup = t.grup;
  if (!alici_) {
    Kontrol red = Kontrol::TeklifRed{id, "Bu tarafta dosya alma kapalı"};
    co_await yaz(red);
    co_return;
  }
  AlmaIzni::Karar izin;
  {
    std::lock_guard k(izin_m_);
    izin = izin_.degerlendir(t);
    if (izin.tur == AlmaIzni::Tur::Beklet) izin = beklet(std::move(t));
  }
  if (izin.tur == AlmaIzni::Tur::Beklet) co_return;  // answered once this side confirms
  if (izin.tur == AlmaIzni::Tur::Red) {
    Kontrol red = Kontrol::TeklifRed{id, std::move(izin.neden)};
    co_await yaz(red);
    co_return;
  }
  bool biliniyor;
  {
    auto a = co_await alici_->kilitle();
    biliniyor = a->gruplar.contains(t.grup);
  }
  // The group total is added while the receiver does not yet know the group, so the lookup must
  // precede teklif. With three files of 300 bytes the first offer adds 900; once the group is in
  // gruplar, the others add nothing.
  if (!biliniyor) aktarim_->alinacak_bayt += t.grup_boyutu;
  // An offer with neither a delivery flag nor a target belongs to a clipboard group. This is read
  // before t is moved away.
  const bool pano_grubu = !t.teslim && !t.hedef;
  dosya::TeklifCevabi c;
  {
    auto a = co_await alici_->kilitle();
    c = a->teklif(std::move(t));
  }
  Kontrol cevap;
  if (auto* k = std::get_if<dosya::TeklifCevabi::Kabul>(&c)) {
    cevap = Kontrol::TeklifKabul{id, k->konum};
  } else if (auto* r = std::get_if<dosya::TeklifCevabi::Red>(&c)) {
    cevap = Kontrol::TeklifRed{id, std::move(r->neden)};
  } else {
    // This offer is complete without a data stream, so success is reported now. If yollar is set,
    // the group must also be closed here, because no akis_isle call will follow for this offer.
    auto& tamam = std::get<dosya::TeklifCevabi::Tamam>(c);
    cevap = Kontrol::TeklifSonuc{id, true, std::nullopt};
    if (tamam.yollar) {
      grup_bitti(grup);
      if (pano_grubu) panoya(std::move(*tamam.yollar));
    }
  }
  co_await yaz(cevap);
}

void DosyaUcu::grup_bitti(std::uint64_t grup) {
  std::lock_guard k(izin_m_);
  izin_.grup_bitti(grup);
}

// Returns nullopt for messages handled here and hands others back to the caller.
asio::awaitable<std::optional<Kontrol>> DosyaUcu::kontrol_isle(Kontrol k) {
  if (auto* t = std::get_if<Kontrol::Teklif>(&k)) {
    auto teklif = std::move(t->teklif);
    co_await teklif_al(std::move(teklif));
  } else if (auto* kabul = std::get_if<Kontrol::TeklifKabul>(&k)) {
    // The entry is copied so the mutex is free before the send task starts. It stays in gidenler_
    // until the peer reports a result, and an acceptance with an unknown id starts nothing.
    std::optional<Giden> g;
    {
      std::lock_guard kl(giden_m_);
      if (auto it = gidenler_.find(kabul->id); it != gidenler_.end()) g = it->second;
    }
    if (g)
      // Each send task on a strand of its own: reads and hook calls block it alone.
      (void)asenkron::baslat(serbest_yurutucu(co_await asio::this_coro::executor),
                             gonderim(shared_from_this(), g->yol, kabul->id, kabul->konum, g->boyut));
  } else if (auto* red = std::get_if<Kontrol::TeklifRed>(&k)) {
    {
      std::lock_guard kl(giden_m_);
      if (auto it = gidenler_.find(red->id); it != gidenler_.end()) {
        // A refused file counts as sent, since bekleyeni_gonder already added it to the expected
        // total. With 1000 bytes announced and a 400-byte file refused, progress can still reach
        // 1000.
        aktarim_->gonderilen_bayt += it->second.boyut;
        gidenler_.erase(it);
      }
    }
    hata_satiri("dosya reddedildi: {}", red->neden);
    aktarim_->son_mesaj.koy(fmt::format("Reddedildi: {}", red->neden));
  } else if (auto* sonuc = std::get_if<Kontrol::TeklifSonuc>(&k)) {
    {
      std::lock_guard kl(giden_m_);
      gidenler_.erase(sonuc->id);
    }
    if (!sonuc->tamam) {
      hata_satiri("dosya aktarılamadı: {}", sonuc->metin.value_or(""));
      aktarim_->son_mesaj.koy(sonuc->metin);
    } else {
      ++aktarim_->karsida_yerlesen;
    }
  } else if (auto* iste = std::get_if<Kontrol::GrupOnayIste>(&k)) {
    aktarim_->grup_istegi.koy(dosya::GrupIstegi{iste->grup, iste->boyut, iste->adet, true});
  } else if (auto* onay = std::get_if<Kontrol::GrupOnay>(&k)) {
    // The peer confirmed, so the local question is withdrawn before the held group goes out.
    aktarim_->grup_istegi.koy(std::nullopt);
    co_await bekleyeni_gonder(onay->grup);
  } else {
    co_return std::move(k);
  }
  co_return std::nullopt;
}

// ---------------------------------------------------------------- groups

void DosyaUcu::tut(std::uint64_t grup, std::vector<dosya::Yollu> teklifler) {
  std::lock_guard k(bekleyen_m_);
  // There is one slot: a group still held here is replaced and its offers are never sent.
  bekleyen_ = Bekleyen{grup, std::move(teklifler)};
}

asio::awaitable<void> DosyaUcu::bekleyeni_gonder(std::uint64_t grup) {
  std::vector<dosya::Yollu> teklifler;
  {
    std::lock_guard k(bekleyen_m_);
    // Taking the group empties the slot, so a second confirmation, for instance when both sides
    // agree at once, sends nothing twice.
    if (!bekleyen_ || bekleyen_->grup != grup) co_return;
    teklifler = std::move(bekleyen_->teklifler);
    bekleyen_.reset();
  }
  std::uint64_t toplam = 0;
  for (const auto& t : teklifler) toplam += t.teklif.boyut;
  aktarim_->gonderilecek_bayt += toplam;
  for (auto& [t, yol] : teklifler) {
    // The file is recorded before its offer is written, because the acceptance may arrive while
    // this coroutine is still suspended in the write. Folders have no content to send and need no
    // entry.
    if (!t.klasor) {
      std::lock_guard k(giden_m_);
      gidenler_.insert_or_assign(t.id, Giden{yol, t.boyut});
    }
    // Locked per offer, not for the whole group, so other control messages can pass between
    // offers.
    auto y = co_await yazici_->kilitle();
    if (!co_await mesaj::teklif_yaz(*y, t)) co_return;
  }
}

asio::awaitable<void> DosyaUcu::grup_gonder(std::vector<fs::path> yollar) {
  const auto [grup, ilk] = grup_kimlikleri();
  // Named first: g++ 12 destroys a temporary built inside co_await twice.
  auto is = [yollar = std::move(yollar), grup, ilk] {
    return dosya::teklifler_amacli(yollar, grup, ilk, false, std::nullopt);
  };
  auto teklifler = co_await asenkron::engelleyen(std::move(is));
  if (!teklifler || teklifler->empty()) co_return;
  std::uint64_t toplam = 0;
  for (const auto& t : *teklifler) toplam += t.teklif.boyut;
  // Counted before the offers are moved into tut.
  const auto adet = static_cast<std::uint32_t>(teklifler->size());
  tut(grup, std::move(*teklifler));
  // A total equal to the limit still goes out at once. Above it the group stays in bekleyen_,
  // stored before either side is asked so that an early confirmation finds it.
  if (toplam <= buyuk_grup_siniri) {
    co_await bekleyeni_gonder(grup);
    co_return;
  }
  aktarim_->grup_istegi.koy(dosya::GrupIstegi{grup, toplam, adet, false});
  Kontrol iste = Kontrol::GrupOnayIste{grup, adet, toplam};
  co_await yaz(iste);
}

// Sends without asking for confirmation, whatever the size. With hedef the offers name that
// target; without it they are marked for the delivery folder.
asio::awaitable<void> DosyaUcu::yoneticiden_gonder(std::vector<fs::path> yollar, std::optional<std::string> hedef) {
  const auto [grup, ilk] = grup_kimlikleri();
  auto kanca = erisim();
  const bool teslim = !hedef;
  // Capturing by reference works because this coroutine awaits the job, keeping its frame alive
  // until the walk ends.
  auto is = [&, grup = grup, ilk = ilk] {
    return dosya::erisimle(kanca, [&] { return dosya::teklifler_amacli(yollar, grup, ilk, teslim, hedef); });
  };
  auto teklifler = co_await asenkron::engelleyen(std::move(is));
  // Three layers are checked in turn: the blocking job, the access hook, and a list that may be
  // empty.
  if (!teklifler || !*teklifler || (*teklifler)->empty()) {
    aktarim_->son_mesaj.koy("Seçilenler okunamadı");
    co_return;
  }
  tut(grup, std::move(**teklifler));
  co_await bekleyeni_gonder(grup);
}

// ---------------------------------------------------------------- data streams

asio::awaitable<Sonuc<void>> DosyaUcu::gonderim_adimlari(const fs::path& yol, std::uint64_t id, std::uint64_t konum,
                                                         std::uint64_t boyut,
                                                         std::optional<tasima::GonderAkisi>& akis) {
  // Offers never name links, so one put in a file's place after the offer is not followed.
  auto acik = dosya::erisimle(erisim(), [&]() -> Sonuc<dosya::AcikDosya> {
    dosya::AcikDosya d(::open(yol.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!d) return hata("{}", dosya::sistem_metni(errno));
    return d;
  });
  // erisimle wraps the lambda's own result in another, so an open error is lifted to the outer
  // level and one check covers both. The file is opened before the stream, so an unreadable file
  // costs no stream.
  if (acik && !*acik) acik = hata(acik->error());
  if (!acik) co_return hata(acik.error());
  auto g = co_await baglanti_.tek_ac();
  if (!g) co_return hata(g.error());
  // Stored in the caller's variable so gonderim can still end the stream after a later step fails.
  akis.emplace(std::move(*g));
  akis->oncelik(dosya::dosya_onceligi);
  const std::uint8_t tur = dosya::dosya_akis_turu;
  if (auto s = co_await akis->hepsini_yaz(std::span<const std::uint8_t>(&tur, 1)); !s) co_return s;
  // The stream carries the type byte, this header, then the content. The same konum goes into the
  // header and to gonder, so both ends agree where the bytes start.
  const dosya::DosyaVeri baslik{id, konum};
  if (auto s = co_await mesaj::yaz(*akis, baslik); !s) co_return s;
  aktarim_->gonderilen_ad.koy(dosya::son_ad(yol));
  if (auto s = co_await dosya::gonder(*akis, std::move(**acik), konum, boyut, aktarim_.get()); !s) co_return s;
  co_return co_await akis->bitir();
}

// Parameters are taken by value because the task outlives the message that started it; uc keeps
// the endpoint alive meanwhile.
asio::awaitable<void> DosyaUcu::gonderim(std::shared_ptr<DosyaUcu> uc, fs::path yol, std::uint64_t id,
                                         std::uint64_t konum, std::uint64_t boyut) {
  // A spawned task starts on its spawner's thread; the hook and the file reads below
  // block, so leave the control reader first.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  // Held until the coroutine ends, so the permit covers the entire send, including the closing of
  // a failed stream.
  auto izin = co_await uc->gonderim_izni_.al();
  std::optional<tasima::GonderAkisi> akis;
  auto s = co_await uc->gonderim_adimlari(yol, id, konum, boyut, akis);
  if (!s) {
    hata_satiri("dosya gönderilemedi: {}", s.error().mesaj);
    uc->aktarim_->son_mesaj.koy(fmt::format("Gönderilemedi: {}", s.error().mesaj));
    // Ended where it stands, in order: the receiver sees an early end, not a reset.
    if (akis) (void)co_await akis->bitir();
  }
}

// Expects the leading type byte to be consumed already, since the first thing read here is the
// DosyaVeri header.
asio::awaitable<void> DosyaUcu::akis_isle(tasima::AlAkisi akis) {
  if (!alici_) co_return;
  auto baslik = co_await mesaj::oku<dosya::DosyaVeri>(akis);
  if (!baslik) co_return;
  bool pano_grubu = true;
  std::optional<std::uint64_t> grup;
  {
    // Kind and group are copied before veri runs, so they do not depend on the entry still being
    // there afterwards. An unknown id leaves grup empty.
    auto a = co_await alici_->kilitle();
    if (auto it = a->gelenler.find(baslik->id); it != a->gelenler.end()) {
      pano_grubu = !it->second.teklif.teslim && !it->second.teklif.hedef;
      grup = it->second.teklif.grup;
    }
  }
  auto s = co_await dosya::DosyaAlici::veri(*alici_, akis, baslik->id, baslik->konum, aktarim_.get());
  if (!s) {
    // The receiver records the failure before the peer is told of it.
    auto a = co_await alici_->kilitle();
    a->basarisiz(baslik->id);
  }
  Kontrol sonuc = s ? Kontrol::TeklifSonuc{baslik->id, true, std::nullopt}
                    : Kontrol::TeklifSonuc{baslik->id, false, s.error().mesaj};
  co_await yaz(sonuc);
  if (!s || !s->grup) co_return;
  if (grup) grup_bitti(*grup);
  if (pano_grubu) {
    panoya(std::move(*s->grup));
  } else {
    aktarim_->son_mesaj.koy(std::nullopt);
    std::optional<fs::path> klasor;
    // The first path's parent stands for the whole group; an empty list or a bare name leaves no
    // folder to report.
    if (!s->grup->empty() && s->grup->front().has_parent_path()) klasor = s->grup->front().parent_path();
    aktarim_->son_klasor.koy(std::move(klasor));
  }
}

// ---------------------------------------------------------------- confirmations

asio::awaitable<void> DosyaUcu::durum_gorevi(std::weak_ptr<DosyaUcu> zayif,
                                             std::shared_ptr<dosya::AktarimDurumu> aktarim) {
  for (;;) {
    // Waits without holding the endpoint; the endpoint cancels this wait when it goes.
    co_await aktarim->onay_bildirimi.bekle();
    // The strong reference lasts for one round and is dropped before the next wait, so an idle
    // task never delays the endpoint's destruction.
    auto uc = zayif.lock();
    if (!uc) co_return;
    // The request is taken out, so a notification with nothing pending just returns to waiting.
    auto istek = aktarim->grup_istegi.cikar();
    if (!istek) continue;
    // For the peer's group, the confirmation is sent first so the peer can release what it holds,
    // then offers already waiting here are answered. For this side's own group, the held offers
    // are sent directly.
    if (istek->karsidan) {
      Kontrol onay = Kontrol::GrupOnay{istek->grup};
      co_await uc->yaz(onay);
      co_await uc->onaylandi(istek->grup);
    } else {
      co_await uc->bekleyeni_gonder(istek->grup);
    }
  }
}

}  // namespace cekirdek::oturum
