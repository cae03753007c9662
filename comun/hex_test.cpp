/*
 * Checks both directions of the hexadecimal conversion and the texts the decoder must refuse.
 */
#include "comun/hex.h"

#include <gtest/gtest.h>

namespace comun::hex {
namespace {

TEST(Hex, CodificaEnMinusculasYLeeAmbosCasos) {
  EXPECT_EQ(Codificar(""), "");
  // The explicit length keeps the leading zero byte, where a C string would end.
  EXPECT_EQ(Codificar(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
  EXPECT_EQ(Decodificar("000FA5ff"), std::string("\x00\x0f\xa5\xff", 4));
  EXPECT_EQ(Decodificar(""), std::string());
}

TEST(Hex, RechazaLoQueNoEsHex) {
  for (const char* malo : {"0", "abc", "0g", "g0", " 00", "00 ", "+1", "0x00"}) {
    EXPECT_FALSE(Decodificar(malo)) << malo;
  }
}

}  // namespace
}  // namespace comun::hex
