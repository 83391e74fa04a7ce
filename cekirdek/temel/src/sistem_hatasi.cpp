/*
 * Turns error codes into the sentence shown to a user. The overloads for std and Boost codes first
 * look at the category, since a number has a meaning only within it, and hand system errors to the
 * errno overload, which searches a table. What has no entry keeps the library's own message.
 */
#include "cekirdek/sistem_hatasi.hpp"

#include <cerrno>
#include <string_view>
#include <utility>

#include <boost/asio/error.hpp>

namespace cekirdek {

namespace {

// Searched from the top, so if two names share a value on a platform, the earlier entry wins.
constexpr std::pair<int, std::string_view> errno_sozleri[] = {
    {ECONNREFUSED, "bağlantı reddedildi"},
    {EHOSTUNREACH, "karşı bilgisayara giden yol yok"},
    {ENETUNREACH, "ağa ulaşılamıyor"},
    {ENETDOWN, "ağ kapalı"},
    {EHOSTDOWN, "karşı bilgisayar kapalı"},
    {ETIMEDOUT, "zaman aşımı"},
    {ECONNRESET, "bağlantı karşı taraftan sıfırlandı"},
    {ECONNABORTED, "bağlantı kesildi"},
    {EADDRINUSE, "adres kullanımda"},
    {EADDRNOTAVAIL, "adres bu bilgisayarda yok"},
    {EAFNOSUPPORT, "adres türü desteklenmiyor"},
    {EMSGSIZE, "ileti çok büyük"},
    {EPERM, "işleme izin verilmedi"},
    {EACCES, "erişim izni yok"},
    {ENOENT, "böyle bir dosya ya da klasör yok"},
    {EEXIST, "dosya zaten var"},
    {ENOTDIR, "klasör değil"},
    {EISDIR, "bir klasör"},
    {ENOSPC, "diskte yer kalmadı"},
    {EDQUOT, "disk kotası doldu"},
    {EROFS, "dosya sistemi salt okunur"},
    {ENAMETOOLONG, "ad çok uzun"},
    {EMFILE, "açık dosya sınırına ulaşıldı"},
    {ENOMEM, "bellek yetmedi"},
    {EIO, "giriş/çıkış hatası"},
};

}  // namespace

std::string sistem_hatasi(int hata_no) {
  for (const auto& [kod, soz] : errno_sozleri) {
    if (kod == hata_no) return std::string(soz);
  }
  return std::error_code(hata_no, std::generic_category()).message();
}

std::string sistem_hatasi(const std::error_code& ec) {
  // On POSIX systems both categories carry errno values, so one table serves both.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return sistem_hatasi(ec.value());
  return ec.message();
}

std::string sistem_hatasi(const boost::system::error_code& ec) {
  namespace e = boost::asio::error;
  // Resolver codes must not reach the errno table: host_not_found is 1 on Linux, the same number
  // as EPERM, and would read as a permission error. A code without a case here falls through to
  // the message at the end.
  if (ec.category() == e::get_netdb_category()) {
    switch (ec.value()) {
      case e::host_not_found:
        return "bu ad bulunamadı";
      case e::host_not_found_try_again:
        return "ad sunucusuna ulaşılamadı; ad şu an çözülemiyor";
      case e::no_data:
        return "bu adın adresi yok";
      case e::no_recovery:
        return "ad çözülemedi";
    }
  }
  // The only getaddrinfo code with its own wording; the others keep Boost's text.
  if (ec.category() == e::get_addrinfo_category() && ec.value() == e::service_not_found) return "port adı tanınmadı";
  if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
    return sistem_hatasi(ec.value());
  return ec.message();
}

}  // namespace cekirdek
