/*
 * Tests the encoder and decoder with fixed pairs, with a plain encoder written in the test itself,
 * and with malformed texts whose reported offset must match exactly. The lengths tried go across
 * the points where the encoder changes from twelve-byte blocks to three-byte steps and to the
 * padded tail.
 */
#include "comun/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace comun::base64 {
namespace {

TEST(Base64, IdaYVuelta) {
  // The explicit length 3 keeps the leading zero byte, which would otherwise end the literal at
  // once.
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

TEST(Base64, LargosComoLaFormaSencilla) {
  // Every length around the blocks of twelve bytes, every byte value, against
  // the encoding done three bytes at a time.
  const std::string_view alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string datos;
  // 37 is odd, so 256 consecutive k give every byte value once; k / 256 shifts the next round by
  // one so it does not repeat the first.
  for (int k = 0; k < 600; ++k) datos += static_cast<char>((k * 37 + k / 256) & 0xFF);
  // Steps by one up to 64, past the 16 bytes at which the encoder first uses a block; after that
  // 13, one more than a block, changes the remainder each time.
  for (std::size_t n = 0; n <= datos.size(); n += (n < 64 ? 1 : 13)) {
    const std::string_view d(datos.data(), n);
    std::string esperado;
    for (std::size_t i = 0; i < n; i += 3) {
      std::uint32_t v = static_cast<unsigned char>(d[i]) << 16;
      if (i + 1 < n) v |= static_cast<unsigned char>(d[i + 1]) << 8;
      if (i + 2 < n) v |= static_cast<unsigned char>(d[i + 2]);
      esperado += alfabeto[v >> 18];
      esperado += alfabeto[(v >> 12) & 63];
      esperado += i + 1 < n ? alfabeto[(v >> 6) & 63] : '=';
      esperado += i + 2 < n ? alfabeto[v & 63] : '=';
    }
    ASSERT_EQ(Codificar(d), esperado) << n;
    // value_or turns a decoding failure into a plain mismatch instead of reading a value that is
    // not there.
    ASSERT_EQ(Decodificar(esperado).value_or("?"), d) << n;
  }
}

TEST(Base64, SaltaLosSaltosDeLineaYNoMiraLosBitsSobrantes) {
  // Line breaks are skipped anywhere; bits left after the last byte are not checked.
  EXPECT_EQ(Decodificar("Zm9v\r\nYg==\n").value_or("?"), "foob");
  EXPECT_EQ(Decodificar("Zm\n9v").value_or("?"), "foo");
  // 'h' is 33, 100001: its top two bits complete the byte of "f" and the low 0001 is dropped,
  // where "Zg==" has 0000.
  EXPECT_EQ(Decodificar("Zh==").value_or("?"), "f");
  // A quantum cut short reports its start, a missing second '=' the end of the text, another
  // character in its place the first '=', and anything after the padding its own offset, line
  // breaks skipped.
  const std::pair<std::string, std::string> malos[] = {
      {"Zg", "no vale lo que hay en el byte 0"},
      {"Z", "no vale lo que hay en el byte 0"},
      {"Zm9", "no vale lo que hay en el byte 0"},
      {"Zg=", "no vale lo que hay en el byte 3"},
      {"Zg=x", "no vale lo que hay en el byte 2"},
      {"Z===", "no vale lo que hay en el byte 1"},
      {"Zm9v Yg==", "no vale lo que hay en el byte 4"},
      {"Zg==Zg==", "no vale lo que hay en el byte 4"},
      {"Zm8=\nx", "no vale lo que hay en el byte 5"},
      {"Zm9v-_==", "no vale lo que hay en el byte 4"},
  };
  for (const auto& [texto, error] : malos) {
    auto d = Decodificar(texto);
    ASSERT_FALSE(d) << texto;
    EXPECT_EQ(d.error().Texto(), error) << texto;
  }
}

}  // namespace
}  // namespace comun::base64
