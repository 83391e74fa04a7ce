// The address-book work a dialog asks for, as a value: the dialog describes the
// change, the window's book job runs it on a worker with the client locked (`uygula`),
// reloads the book and reports back. Keeping it a value lets the dialogs be tested
// without a service, and lets the result find the dialog that asked (`Pencere::is`).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cekirdek/hata.hpp"
#include "defter/defter.hpp"
#include "defter/istemci.hpp"

namespace pelovard::arayuz::pencereler {

struct DefterIsiTurleri {
  struct KayitKaydet {
    std::optional<std::string> id, grup_id;
    defter::KayitIcerik icerik;
    bool operator==(const KayitKaydet&) const = default;
  };
  struct GrupKaydet {
    std::optional<std::string> id;
    std::string ad;
    bool operator==(const GrupKaydet&) const = default;
  };
  struct OzelGrupEkle {
    std::string ad, sifre;
    std::vector<std::string> kisiler;
    bool operator==(const OzelGrupEkle&) const = default;
  };
  struct GrupKasaDegistir {
    std::string grup_id, sifre;
    std::vector<std::string> kisiler;
    bool operator==(const GrupKasaDegistir&) const = default;
  };
  struct KasaKur {
    std::string sifre;
    bool operator==(const KasaKur&) const = default;
  };
  struct EtiketleriKaydet {
    std::vector<defter::Etiket> etiketler;
    bool operator==(const EtiketleriKaydet&) const = default;
  };
  struct TopluEkle {
    std::vector<defter::CsvSatiri> satirlar;
    bool operator==(const TopluEkle&) const = default;
  };
};

struct DefterIsi
    : DefterIsiTurleri,
      std::variant<DefterIsiTurleri::KayitKaydet, DefterIsiTurleri::GrupKaydet, DefterIsiTurleri::OzelGrupEkle,
                   DefterIsiTurleri::GrupKasaDegistir, DefterIsiTurleri::KasaKur, DefterIsiTurleri::EtiketleriKaydet,
                   DefterIsiTurleri::TopluEkle> {
  using variant::variant;
  bool operator==(const DefterIsi& o) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(o);
  }
};

// Runs the change on the locked client (blocks on the service; a worker thread only).
cekirdek::Sonuc<void> uygula(defter::Istemci& istemci, const DefterIsi& is);

}  // namespace pelovard::arayuz::pencereler
