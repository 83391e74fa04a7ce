/*
 * Encodes, prints and decodes one small message of different types.
 */
#include <gtest/gtest.h>
#include "cekirdek/mesaj.hpp"
#include "cekirdek/sinyal.hpp"
TEST(Mesaj, Derlenir) {
  using namespace cekirdek;
  auto b = ikili::kodla(mesaj::Kontrol{mesaj::Kontrol::KareAlindi{300}});
  // 300 = 2 * 128 + 44: 44 with the continuation bit is 0xAC, then 2.
  EXPECT_EQ(b, (Baytlar{7, 0xAC, 2}));
  EXPECT_EQ(ikili::metin(mesaj::Girdi{mesaj::Girdi::Karakter{U'a'}}), "Karakter('a')");
  auto s = ikili::coz<sinyal::Sinyal>(ikili::kodla(sinyal::Sinyal{sinyal::Sinyal::Durumlar{{true,false}}}));
  ASSERT_TRUE(s);
}
