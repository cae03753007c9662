#include "comun/base64.h"

#include <gtest/gtest.h>

namespace comun::base64 {
namespace {

TEST(Base64, IdaYVuelta) {
  const std::pair<std::string, std::string> casos[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {std::string("\x00\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [claro, cifrado] : casos) {
    EXPECT_EQ(Codificar(claro), cifrado);
    std::string detras = "\"";  // appended after what is there
    Anadir(detras, claro);
    EXPECT_EQ(detras, "\"" + cifrado);
    auto d = Decodificar(cifrado);
    ASSERT_TRUE(d) << cifrado;
    EXPECT_EQ(*d, claro);
  }
}

TEST(Base64, LeeComoGo) {
  // Line breaks are skipped anywhere; bits left after the last byte are not checked.
  EXPECT_EQ(Decodificar("Zm9v\r\nYg==\n").value_or("?"), "foob");
  EXPECT_EQ(Decodificar("Zm\n9v").value_or("?"), "foo");
  EXPECT_EQ(Decodificar("Zh==").value_or("?"), "f");
  const std::pair<std::string, std::string> malos[] = {
      {"Zg", "illegal base64 data at input byte 0"},
      {"Z", "illegal base64 data at input byte 0"},
      {"Zm9", "illegal base64 data at input byte 0"},
      {"Zg=", "illegal base64 data at input byte 3"},
      {"Zg=x", "illegal base64 data at input byte 2"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zm9v Yg==", "illegal base64 data at input byte 4"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},
      {"Zm8=\nx", "illegal base64 data at input byte 5"},
      {"Zm9v-_==", "illegal base64 data at input byte 4"},
  };
  for (const auto& [texto, error] : malos) {
    auto d = Decodificar(texto);
    ASSERT_FALSE(d) << texto;
    EXPECT_EQ(d.error().Texto(), error) << texto;
  }
}

}  // namespace
}  // namespace comun::base64
