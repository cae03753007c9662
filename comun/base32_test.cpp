/*
 * Runs both alphabets over the same cases, deriving the lower-case expectation from the upper-case
 * one.
 */
#include "comun/base32.h"

#include <gtest/gtest.h>

namespace comun::base32 {
namespace {

// The RFC 4648 test vectors, without their padding.
TEST(Base32, VectoresSinRelleno) {
  const std::pair<const char*, const char*> casos[] = {
      {"", ""},           {"f", "MY"},           {"fo", "MZXQ"},          {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& [datos, esperado] : casos) {
    EXPECT_EQ(Mayusculas(datos), esperado) << datos;
    std::string minus = esperado;
    // tolower is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : minus) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Minusculas(datos), minus) << datos;
  }
  // 128 bits make 25 full groups of 31, '7', and leave 111, padded to 11100, 28, '4'.
  EXPECT_EQ(Mayusculas(std::string(16, '\xff')), "77777777777777777777777774");
  EXPECT_EQ(Mayusculas(std::string(16, '\0')), std::string(26, 'A'));
}

}  // namespace
}  // namespace comun::base32
