// An in-memory key store for the tests, so that no test reaches the user's keyring.
#pragma once

#include <memory>
#include <string>

#include "platform/anahtar_deposu.hpp"

namespace destek {

struct DepoDurumu {
  platform::AnahtarDeposu::Durum okuma = platform::AnahtarDeposu::Durum::yok;
  std::string metin;       // the item's text when okuma is var
  bool yazilabilir = true;  // whether yaz succeeds
  int yazma_sayisi = 0;
};

class BellekDeposu final : public platform::AnahtarDeposu {
 public:
  explicit BellekDeposu(std::shared_ptr<DepoDurumu> d) : d_(std::move(d)) {}
  Okuma oku(std::string_view, std::string_view) override { return {d_->okuma, d_->metin}; }
  bool yaz(std::string_view, std::string_view, std::string_view metin) override {
    ++d_->yazma_sayisi;
    if (!d_->yazilabilir) return false;
    d_->okuma = Durum::var;
    d_->metin = std::string(metin);
    return true;
  }

 private:
  std::shared_ptr<DepoDurumu> d_;
};

}  // namespace destek
