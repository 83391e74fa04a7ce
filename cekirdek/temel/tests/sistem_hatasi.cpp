// The words of system errors a user reads: the common socket and resolver errors in
// Turkish, the rest as the system says them.
#include "cekirdek/sistem_hatasi.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <boost/asio/error.hpp>

namespace {

using cekirdek::sistem_hatasi;

TEST(SistemHatasi, SikRastlananlarTurkceGerisiSistemin) {
  const struct {
    int kod;
    const char* metin;
  } errno_tablosu[] = {
      {ECONNREFUSED, "bağlantı reddedildi"},
      {EHOSTUNREACH, "karşı bilgisayara giden yol yok"},
      {ENETUNREACH, "ağa ulaşılamıyor"},
      {ETIMEDOUT, "zaman aşımı"},
      {EADDRINUSE, "adres kullanımda"},
      {EACCES, "erişim izni yok"},
      // Rare ones keep the system's text, which a search finds.
      {EPROTO, "Protocol error"},
      {ENOTSOCK, "Socket operation on non-socket"},
  };
  for (const auto& [kod, metin] : errno_tablosu) {
    EXPECT_EQ(sistem_hatasi(kod), metin) << kod;
    EXPECT_EQ(sistem_hatasi(std::error_code(kod, std::generic_category())), metin) << kod;
    EXPECT_EQ(sistem_hatasi(boost::system::error_code(kod, boost::system::system_category())), metin) << kod;
  }

  namespace e = boost::asio::error;
  const struct {
    boost::system::error_code kod;
    const char* metin;
  } cozucu_tablosu[] = {
      {e::host_not_found, "bu ad bulunamadı"},
      {e::host_not_found_try_again, "ad sunucusuna ulaşılamadı; ad şu an çözülemiyor"},
      {e::no_data, "bu adın adresi yok"},
      {e::no_recovery, "ad çözülemedi"},
      {e::service_not_found, "port adı tanınmadı"},
      {e::connection_refused, "bağlantı reddedildi"},
  };
  for (const auto& [kod, metin] : cozucu_tablosu) EXPECT_EQ(sistem_hatasi(kod), metin) << kod.message();
  // Another category keeps its own words.
  EXPECT_EQ(sistem_hatasi(boost::system::error_code(e::eof)), boost::system::error_code(e::eof).message());
}

}  // namespace
