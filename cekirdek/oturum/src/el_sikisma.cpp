/*
 * Runs both sides of the session handshake: each sends a hello, then the two hellos decide between
 * an account path and a password path. The account path exchanges signatures over the connection's
 * binding, the viewer first; the password path runs a PAKE with up to three candidate passwords on
 * the host and confirmations tied to the same binding. Frames must come in this fixed order, and
 * an unexpected one ends the handshake with an error. Host handshakes share one guess limiter,
 * read and updated under its mutex.
 */
#include "cekirdek/el_sikisma.hpp"

#include <sodium.h>

#include <algorithm>

#include <fmt/format.h>

#include "cekirdek/izleyici.hpp"
#include "cekirdek/pake.hpp"
#include "cekirdek/sabitler.hpp"

namespace cekirdek::oturum {

namespace asio = boost::asio;

Hata ret_hatasi(const std::optional<std::string>& neden) {
  if (!neden) return Hata{std::string(el_metni::reddedildi)};
  // The host's refusal travels as text only: its own fixed texts are what tell the kind.
  auto son = OturumSonu::Diger;
  // A prefix is enough here, so a refusal that adds words after the fixed text is still
  // recognised, while the busy text must match exactly. Any other text keeps the kind Diger.
  if (neden->starts_with(el_metni::sifre_yanlis)) son = OturumSonu::SifreYanlis;
  if (*neden == el_metni::mesgul) son = OturumSonu::Mesgul;
  return Hata{*neden, son};
}

using K = mesaj::KontrolTurleri;
using mesaj::Kontrol;

Hata sifre_gerekli_hatasi() {
  return Hata{std::string(el_metni::sifre_gerekli), OturumSonu::SifreGerekli};
}

std::string ret_nedeni(const K::Karar& karar) {
  return karar.neden ? *karar.neden : std::string(el_metni::reddedildi);
}

std::string kilit_metni(std::chrono::steady_clock::duration kalan) {
  // A lock that has just run out would give a negative rest, so it is held at 0. The text rounds
  // up past whole minutes: 0 to 59 seconds read as 1, and 125 seconds as 125 / 60 + 1 = 3.
  const auto saniye = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(kalan).count(), 0);
  return fmt::format("Çok fazla hatalı deneme; {} dakika sonra yeniden deneyin", saniye / 60 + 1);
}

// The label keeps a signature made for one purpose from passing for another, and the 32 binding
// bytes keep it from serving on another connection. Signer and verifier must build the same bytes.
Baytlar kanit_mesaji(std::string_view etiket, std::span<const std::uint8_t, 32> bag) {
  Baytlar m(etiket.begin(), etiket.end());
  m.insert(m.end(), bag.begin(), bag.end());
  return m;
}


std::string yem_sifre() {
  if (sodium_init() < 0) std::abort();
  std::array<std::uint8_t, 16> b{};
  randombytes_buf(b.data(), b.size());
  // Sixteen bytes make 32 hex digits, and sodium_bin2hex also writes a closing zero, hence 33.
  std::array<char, 33> hex{};
  sodium_bin2hex(hex.data(), hex.size(), b.data(), b.size());
  return std::string(hex.data(), 32);
}

namespace {

// The hello frame this side writes.
K::Merhaba kendi_merhabasi(std::uint32_t numara, std::string ad, const kimlik::Kimlik& k, std::string duzen,
                           bool hizmet_mi, bool hesapla) {
  return K::Merhaba{numara, std::move(ad), k.acik(), std::move(duzen), hizmet_mi, hesapla};
}

template <class T>
const T* olarak(const Kontrol& k) {
  // The result points into k, or is null when k holds another type, so the message must outlive
  // every use of it.
  return std::get_if<T>(&k);
}

}  // namespace

// ---------------------------------------------------------------- viewer

namespace {

// The password path, viewer side; an error carries the text to end with.
asio::awaitable<Sonuc<bool>> izleyici_sifre_yolu(tasima::CiftAkis& kontrol, const IzleyiciGirdisi& girdi,
                                                 const std::array<std::uint8_t, 32>& bag) {
  // The same seed must go into the first message and the later answer, because the answer rebuilds
  // the state behind that message from it.
  pake::Tohum tohum{};
  randombytes_buf(tohum.data(), tohum.size());
  const auto benim = pake::goruntuleyici_mesaji(girdi.sifre, tohum);
  // Always, before the password message: a host holding a password of a dropped
  // session of ours offers it only to the holder of our key.
  const auto imza = girdi.kimlik->imzala(kanit_mesaji(sabitler::izleyici_kaniti_etiketi, bag));
  const Kontrol kanit = K::IzleyiciKaniti{Baytlar(imza.begin(), imza.end())};
  if (auto s = co_await mesaj::yaz(kontrol, kanit); !s) co_return hata(s.error());
  const Kontrol ilk = K::PakeMesajlari{{Baytlar(benim.begin(), benim.end())}};
  if (auto s = co_await mesaj::yaz(kontrol, ilk); !s) co_return hata(s.error());

  auto cevap = co_await mesaj::oku<Kontrol>(kontrol);
  if (!cevap) co_return hata(cevap.error());
  // The host may refuse instead of answering; its reason then decides the kind of error.
  if (const auto* karar = olarak<K::Karar>(*cevap)) co_return hata(ret_hatasi(karar->neden));
  const auto* pm = olarak<K::PakeMesajlari>(*cevap);
  // The count comes from the other side, so it is bounded before any work is done for each
  // message.
  if (pm == nullptr || pm->mesajlar.empty() || pm->mesajlar.size() > pake::azami_host_mesaji)
    co_return hata("{}", el_metni::beklenmeyen_pake);

  auto yanit = pake::goruntuleyici_yaniti(girdi.sifre, tohum, pm->mesajlar, bag);
  if (!yanit) co_return hata(yanit.error());
  const Kontrol onaylar = K::PakeOnaylari{yanit->onaylar};
  if (auto s = co_await mesaj::yaz(kontrol, onaylar); !s) co_return hata(s.error());

  auto son = co_await mesaj::oku<Kontrol>(kontrol);
  if (!son) co_return hata(son.error());
  const auto* po = olarak<K::PakeOnaylari>(*son);
  if (po == nullptr) co_return hata("{}", el_metni::beklenmeyen_pake);
  if (po->onaylar.empty()) co_return hata("{}", el_metni::sifre_yanlis_izleyici);
  // The host sends one confirmation, made with the key that matched. Its position among our keys
  // is the host's candidate index, where 1 stands for the permanent password.
  const auto eslesen = pake::goruntuleyici_eslesmesi(yanit->anahtarlar, po->onaylar.front(), bag);
  if (!eslesen) co_return hata("{}", el_metni::sifre_yanlis_izleyici);
  co_return *eslesen == 1;
}

}  // namespace

asio::awaitable<Sonuc<IzleyiciSonucu>> izleyici_el_sikismasi(const tasima::Baglanti& baglanti,
                                                             tasima::CiftAkis& kontrol, const IzleyiciGirdisi& girdi) {
  if (sodium_init() < 0) std::abort();
  const auto& k = *girdi.kimlik;
  const Kontrol merhaba = kendi_merhabasi(girdi.numara.value_or(kimlik::yerel_numara(k.acik())), girdi.ad, k,
                                          girdi.duzen, false, girdi.bilet.has_value());
  if (auto s = co_await mesaj::merhaba_yaz(kontrol, merhaba, girdi.surum.value_or(mesaj::protokol_surumu)); !s)
    co_return hata(s.error());

  auto gelen = co_await mesaj::merhaba_oku(kontrol);
  if (!gelen) co_return hata(gelen.error());
  if (const auto* karar = olarak<K::Karar>(gelen->mesaj)) co_return hata(ret_hatasi(karar->neden));
  const auto* host = olarak<K::Merhaba>(gelen->mesaj);
  if (host == nullptr) co_return hata("{}", el_metni::beklenmeyen_yanit);
  // A known host key is compared before any proof is sent, so a changed key ends the handshake
  // without a password or ticket step.
  if (girdi.sunucu_anahtari && host->acik != *girdi.sunucu_anahtari)
    co_return hata(Hata{std::string(el_metni::anahtar_uyusmuyor), OturumSonu::AnahtarDegisti});

  // Both sides work out the path from the same two hellos; were they to disagree, each would wait
  // for frames the other does not send.
  IzleyiciSonucu sonuc{*host, gelen->surum, hesap_yolu(std::get<K::Merhaba>(merhaba), *host), false};
  const auto bag = tasima::baglanti_bagi(baglanti);

  if (sonuc.hesapla) {
    const auto imza = k.imzala(kanit_mesaji(sabitler::hesap_kaniti_etiketi, bag));
    const Kontrol kanit = K::HesapKaniti{girdi.bilet->belge, girdi.bilet->imza, Baytlar(imza.begin(), imza.end())};
    if (auto s = co_await mesaj::yaz(kontrol, kanit); !s) co_return hata(s.error());
    auto cevap = co_await mesaj::oku<Kontrol>(kontrol);
    if (!cevap) co_return hata(cevap.error());
    if (const auto* karar = olarak<K::Karar>(*cevap)) {
      // Whatever its words, a refusal here is of the account: a password may still do.
      auto ret = ret_hatasi(karar->neden);
      ret.son = OturumSonu::HesapReddedildi;
      co_return hata(std::move(ret));
    }
    const auto* hi = olarak<K::HostImzasi>(*cevap);
    if (hi == nullptr) co_return hata("{}", el_metni::beklenmeyen_yanit);
    // The hello only claims a key. This signature over the binding shows that the host holds it on
    // this very connection.
    if (!kimlik::imza_dogru(host->acik, kanit_mesaji(sabitler::host_kaniti_etiketi, bag), hi->imza))
      co_return hata("{}", el_metni::kimlik_dogrulanamadi);
    co_return sonuc;
  }

  // A host that checks no tickets meets a viewer that has only one: nothing to offer.
  if (girdi.sifre.empty()) co_return hata(sifre_gerekli_hatasi());
  auto eslesme = co_await izleyici_sifre_yolu(kontrol, girdi, bag);
  if (!eslesme) {
    // The host follows a failed exchange with its refusal, whose text says more.
    auto ret = co_await mesaj::oku<Kontrol>(kontrol);
    if (ret) {
      if (const auto* karar = olarak<K::Karar>(*ret); karar != nullptr && karar->neden)
        co_return hata(ret_hatasi(karar->neden));
    }
    // Reached when no refusal with a reason could be read; the error of the exchange itself then
    // stands.
    co_return hata(eslesme.error());
  }
  sonuc.kalici_sifreyle = *eslesme;
  co_return sonuc;
}

// ---------------------------------------------------------------- host

namespace {

using HostSonucu = Sonuc<std::variant<Dogrulandi, Reddet>>;

asio::awaitable<HostSonucu> host_hesap_yolu(const tasima::Baglanti& baglanti, tasima::CiftAkis& kontrol,
                                            const HostAyari& ayar, const std::array<std::uint8_t, 32>& bag,
                                            Dogrulandi d) {
  auto m = co_await mesaj::oku<Kontrol>(kontrol, el_sikisma_cercevesi);
  if (!m) co_return hata(m.error());
  const auto* kanit = olarak<K::HesapKaniti>(*m);
  if (kanit == nullptr) co_return hata("{}", el_metni::beklenmeyen_mesaj);
  baglanti.ilerledi(tasima::Ilerleme::Parola);
  std::optional<HesapKabul> kabul;
  // The ticket is looked at only once the viewer proved it holds the key it names.
  if (kimlik::imza_dogru(d.izleyici.acik, kanit_mesaji(sabitler::hesap_kaniti_etiketi, bag), kanit->kanit)) {
    kabul = ayar.hesap_dogrula(kanit->belge, kanit->imza, d.izleyici.acik);
  }
  if (kabul && kabul->sor && !ayar.onay_sor && !ayar.bilet_onayi_sor) kabul.reset();  // nobody could approve
  // A bad signature, a rejected ticket and a missing approver all end in the same text, so the
  // viewer cannot tell them apart.
  if (!kabul) co_return Reddet{std::string(el_metni::hesap_reddi)};

  const auto imza = ayar.kimlik->imzala(kanit_mesaji(sabitler::host_kaniti_etiketi, bag));
  const Kontrol hi = K::HostImzasi{Baytlar(imza.begin(), imza.end())};
  if (auto s = co_await mesaj::yaz(kontrol, hi); !s) co_return hata(s.error());
  // The name from the accepted ticket replaces the one the viewer gave itself. It is copied before
  // kabul is moved from on the next line.
  d.izleyici.ad = kabul->ad;
  d.kabul = std::move(kabul);
  co_return d;
}

asio::awaitable<HostSonucu> host_sifre_yolu(const tasima::Baglanti& baglanti, tasima::CiftAkis& kontrol,
                                            const HostAyari& ayar, OrtakSinir& sinir,
                                            const std::array<std::uint8_t, 32>& bag, Dogrulandi d,
                                            std::optional<std::string> onceki_gecici) {
  if (ayar.sifre_reddi) co_return Reddet{*ayar.sifre_reddi};

  std::optional<std::chrono::steady_clock::duration> kilitli;
  {
    // The mutex is held only within this block, never across a co_await, where it would stall
    // other handshakes while this one waits for its viewer.
    std::lock_guard k(sinir.kilit);
    kilitli = sinir.sinir.izinli_mi(std::chrono::steady_clock::now());
  }
  // Index 0 the temporary password, 1 the permanent one, 2 (only for the viewer of a
  // dropped session that proved its key) the temporary password that session was
  // proven with.
  std::vector<std::optional<std::string>> adaylar(3);
  // Under a lock the slots stay empty, so even the right password is met with decoys.
  if (!kilitli) {
    adaylar[0] = ayar.gecici_sifre->oku();
    adaylar[1] = ayar.kalici_sifre->oku();
  }

  auto m = co_await mesaj::oku<Kontrol>(kontrol, el_sikisma_cercevesi);
  if (!m) co_return hata(m.error());
  if (const auto* kanit = olarak<K::IzleyiciKaniti>(*m)) {
    // The hello names a key anyone may have heard; only its holder signs this binding.
    if (!kilitli && onceki_gecici &&
        kimlik::imza_dogru(d.izleyici.acik, kanit_mesaji(sabitler::izleyici_kaniti_etiketi, bag), kanit->imza)) {
      adaylar[2] = std::move(onceki_gecici);
    }
    // This overwrites the message kanit points into, so the signature has to be checked before it.
    m = co_await mesaj::oku<Kontrol>(kontrol, el_sikisma_cercevesi);
    if (!m) co_return hata(m.error());
  }
  const auto* pm = olarak<K::PakeMesajlari>(*m);
  if (pm == nullptr || pm->mesajlar.size() != 1) co_return hata("{}", el_metni::beklenmeyen_pake);
  baglanti.ilerledi(tasima::Ilerleme::Parola);

  // Three messages whatever the state: absent candidates, a lock and a dropped session
  // look like any password.
  std::vector<pake::Spake2> durumlar;
  K::PakeMesajlari giden;
  for (const auto& aday : adaylar) {
    // An empty slot gets a fresh random password, which no viewer can be expected to match.
    durumlar.push_back(pake::Spake2::yeni(aday ? *aday : yem_sifre()));
    const auto& ms = durumlar.back().mesaj();
    giden.mesajlar.emplace_back(ms.begin(), ms.end());
  }
  const Kontrol giden_k = std::move(giden);
  if (auto s = co_await mesaj::yaz(kontrol, giden_k); !s) co_return hata(s.error());
  std::vector<std::optional<pake::Anahtar>> anahtarlar;
  for (auto& durum : durumlar) {
    auto a = std::move(durum).bitir(pm->mesajlar.front());
    // A failed key keeps its place as an empty entry, since the index says which password matched.
    anahtarlar.push_back(a ? std::optional(*a) : std::nullopt);
  }

  auto o = co_await mesaj::oku<Kontrol>(kontrol, el_sikisma_cercevesi);
  if (!o) co_return hata(o.error());
  const auto* po = olarak<K::PakeOnaylari>(*o);
  if (po == nullptr) co_return hata("{}", el_metni::beklenmeyen_pake);
  // The lock is looked at again in the step that counts a wrong guess: another
  // handshake may have locked the host since the candidates were chosen.
  std::optional<std::size_t> eslesen;
  bool yanlis = false, kilit_basladi = false;
  {
    // Check, comparison and count form one step under the mutex; otherwise handshakes running side
    // by side could each try a guess before any of them was counted.
    std::lock_guard k(sinir.kilit);
    const auto simdi = std::chrono::steady_clock::now();
    // A lock seen at the start is kept even if it has run out since, because the candidates were
    // decoys and a mismatch says nothing about the password.
    if (!kilitli) kilitli = sinir.sinir.izinli_mi(simdi);
    if (!kilitli) {
      eslesen = pake::host_eslesmesi(anahtarlar, po->onaylar, bag);
      if (!eslesen) {
        yanlis = true;
        sinir.sinir.hata(simdi);
        kilit_basladi = sinir.sinir.izinli_mi(simdi).has_value();
      }
    }
  }
  // The host's user hears of every refused proof and of the lock it starts.
  if (yanlis && ayar.olaylar) {
    auto g = *ayar.olaylar;
    (void)g.dene(HostOlayi::SifreReddedildi{d.izleyici.ad, d.izleyici.numara});
    // The results are discarded, so an event that cannot be delivered does not change the outcome
    // for the viewer.
    if (kilit_basladi) (void)g.dene(HostOlayi::KilitBasladi{sifre::DenemeSiniri::kilit_suresi});
  }

  if (eslesen) {
    const Kontrol cevap = K::PakeOnaylari{{pake::onay(sabitler::rol_host, *anahtarlar[*eslesen], bag)}};
    if (auto s = co_await mesaj::yaz(kontrol, cevap); !s) co_return hata(s.error());
    d.kalici_sifreyle = *eslesen == 1;
    // Indexes 0 and 2 are both temporary passwords, so the one that was proven goes into the
    // result; for the permanent one only the flag is set.
    if (*eslesen != 1) d.gecici_sifre = adaylar[*eslesen];
    co_return d;
  }

  // A random confirmation has the same form as a real one but matches none of the viewer's keys,
  // so the viewer ends the exchange and reads the refusal that follows.
  pake::Onay rastgele{};
  randombytes_buf(rastgele.data(), rastgele.size());
  const Kontrol cevap = K::PakeOnaylari{{rastgele}};
  if (auto s = co_await mesaj::yaz(kontrol, cevap); !s) co_return hata(s.error());
  // The guess that starts a lock leaves kilitli empty and is still answered as a wrong password;
  // the lock text goes to handshakes that found the lock in place.
  if (kilitli) co_return Reddet{kilit_metni(*kilitli)};
  co_return Reddet{std::string(el_metni::sifre_yanlis)};
}

}  // namespace

asio::awaitable<HostSonucu> host_dogrula(const tasima::Baglanti& baglanti, tasima::CiftAkis& kontrol,
                                         mesaj::Merhabalasma gelen, const HostAyari& ayar, OrtakSinir& sinir,
                                         std::optional<std::string> onceki_gecici) {
  if (sodium_init() < 0) std::abort();
  // The pointer refers into gelen, which was taken by value and so lives as long as this
  // coroutine.
  const auto* izleyici = olarak<K::Merhaba>(gelen.mesaj);
  if (izleyici == nullptr) co_return hata("{}", el_metni::beklenmeyen_ilk);
  baglanti.ilerledi(tasima::Ilerleme::Merhaba);

  const Kontrol benim =
      kendi_merhabasi(ayar.numara->load(), ayar.ad, *ayar.kimlik, ayar.guncel_duzen ? ayar.guncel_duzen->oku() : ayar.duzen,
                      ayar.hizmet_mi, static_cast<bool>(ayar.hesap_dogrula));
  if (auto s = co_await mesaj::merhaba_yaz(kontrol, benim, mesaj::protokol_surumu); !s) co_return hata(s.error());

  const auto bag = tasima::baglanti_bagi(baglanti);
  Dogrulandi d{*izleyici, gelen.surum, std::nullopt, false};
  if (hesap_yolu(*izleyici, std::get<K::Merhaba>(benim)))
    co_return co_await host_hesap_yolu(baglanti, kontrol, ayar, bag, std::move(d));
  // The earlier session's password goes only to this path, where the viewer must first prove its
  // key to have it tried.
  co_return co_await host_sifre_yolu(baglanti, kontrol, ayar, sinir, bag, std::move(d), std::move(onceki_gecici));
}

}  // namespace cekirdek::oturum
