// The Secret Service through libsecret's synchronous calls, run on a worker thread so
// that the caller's wait is bounded: on time-out the calls are cancelled and joined.
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/anahtar_deposu.hpp"

namespace platform {

namespace {

template <class T, void (*F)(T*)>
struct GSil {
  void operator()(T* p) const {
    if (p) F(p);
  }
};
template <class T>
struct NesneSil {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using Nesne = std::unique_ptr<T, NesneSil<T>>;
using HataPtr = std::unique_ptr<GError, GSil<GError, g_error_free>>;
using Tablo = std::unique_ptr<GHashTable, GSil<GHashTable, g_hash_table_unref>>;
struct DegerSil {
  void operator()(SecretValue* p) const {
    if (p) secret_value_unref(p);
  }
};
using Deger = std::unique_ptr<SecretValue, DegerSil>;

// Items are matched on the two attributes alone, the way secret-tool looks them up.
const SecretSchema* sema() {
  static const SecretSchema s = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// A session bus is only used when one is announced; GLib would otherwise try to
// start one of its own.
bool oturum_yolu_var() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/') {
    struct stat st{};
    const std::string yol = std::string(r) + "/bus";
    return ::stat(yol.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  return false;
}

Tablo nitelikler(const std::string& servis, const std::string& hesap) {
  Tablo t(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(t.get(), const_cast<char*>("service"), const_cast<char*>(servis.c_str()));
  g_hash_table_insert(t.get(), const_cast<char*>("account"), const_cast<char*>(hesap.c_str()));
  return t;
}

class GizliServis final : public AnahtarDeposu {
 public:
  explicit GizliServis(std::chrono::milliseconds sure) : sure_(sure) {}

  Okuma oku(std::string_view servis, std::string_view hesap) override {
    Okuma sonuc;
    sinirli([&](GCancellable* iptal) { sonuc = oku_bekle(std::string(servis), std::string(hesap), iptal); });
    return sonuc;
  }

  bool yaz(std::string_view servis, std::string_view hesap, std::string_view metin) override {
    bool sonuc = false;
    sinirli([&](GCancellable* iptal) {
      sonuc = yaz_bekle(std::string(servis), std::string(hesap), std::string(metin), iptal);
    });
    return sonuc;
  }

 private:
  // Runs `is` on its own thread; past the wait the calls are cancelled, which makes
  // libsecret return promptly, and the thread is joined before returning.
  void sinirli(const std::function<void(GCancellable*)>& is) {
    if (!oturum_yolu_var()) return;
    Nesne<GCancellable> iptal(g_cancellable_new());
    std::mutex m;
    std::condition_variable cv;
    bool bitti = false;
    std::thread t([&] {
      is(iptal.get());
      std::lock_guard k(m);
      bitti = true;
      cv.notify_one();
    });
    {
      std::unique_lock k(m);
      if (!cv.wait_for(k, sure_, [&] { return bitti; })) g_cancellable_cancel(iptal.get());
    }
    t.join();
  }

  static Okuma oku_bekle(const std::string& servis, const std::string& hesap, GCancellable* iptal) {
    GError* h = nullptr;
    Nesne<SecretService> srv(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, iptal, &h));
    HataPtr hp(h);
    if (!srv) return {};
    auto t = nitelikler(servis, hesap);
    // No SECRET_SEARCH_UNLOCK: a locked item is reported, never unlocked with a prompt.
    GList* liste = secret_service_search_sync(srv.get(), sema(), t.get(), SECRET_SEARCH_LOAD_SECRETS, iptal, &h);
    hp.reset(h);
    Okuma sonuc;
    if (hp) {
      sonuc.durum = Durum::hata;
    } else if (!liste) {
      sonuc.durum = Durum::yok;
    } else {
      auto* oge = static_cast<SecretItem*>(liste->data);
      Deger d(secret_item_get_locked(oge) ? nullptr : secret_item_get_secret(oge));
      const char* metin = d ? secret_value_get_text(d.get()) : nullptr;
      if (metin) {
        sonuc.durum = Durum::var;
        sonuc.metin = metin;
      }
    }
    g_list_free_full(liste, g_object_unref);
    srv.reset();
    secret_service_disconnect();
    return sonuc;
  }

  static bool yaz_bekle(const std::string& servis, const std::string& hesap, const std::string& metin,
                        GCancellable* iptal) {
    GError* h = nullptr;
    Nesne<SecretService> srv(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, iptal, &h));
    HataPtr hp(h);
    bool tamam = false;
    if (srv) {
      // Only an existing, unlocked default keyring: creating or unlocking one would prompt.
      Nesne<SecretCollection> koleksiyon(
          secret_collection_for_alias_sync(srv.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, iptal, &h));
      hp.reset(h);
      if (koleksiyon && !secret_collection_get_locked(koleksiyon.get())) {
        auto t = nitelikler(servis, hesap);
        Deger d(secret_value_new(metin.c_str(), static_cast<gssize>(metin.size()), "text/plain"));
        const std::string etiket = servis + " " + hesap;
        Nesne<SecretItem> oge(secret_item_create_sync(koleksiyon.get(), sema(), t.get(), etiket.c_str(), d.get(),
                                                      SECRET_ITEM_CREATE_NONE, iptal, &h));
        hp.reset(h);
        tamam = oge != nullptr;
      }
    }
    srv.reset();
    secret_service_disconnect();
    return tamam;
  }

  std::chrono::milliseconds sure_;
};

}  // namespace

std::unique_ptr<AnahtarDeposu> gizli_servis(std::chrono::milliseconds en_uzun_bekleme) {
  return std::make_unique<GizliServis>(en_uzun_bekleme);
}

}  // namespace platform
