/*
 * Checks key derivation and AES-256-GCM against published vectors, and the random source for size
 * and repetition. Inputs are built from hex or byte runs, and most results are compared as hex, so
 * that a mismatch prints readably. The GCM cases run both ways: sealing must give the expected
 * bytes, and opening those must give the plaintext back.
 */
#include "boveda/cripto.h"

#include <gtest/gtest.h>

#include "comun/hex.h"

namespace boveda::cripto {
namespace {

// Dereferences the decoded value unchecked, so it is meant for well-formed hex literals.
std::string H(std::string_view hex) { return *comun::hex::Decodificar(hex); }
// The upper end is excluded: Serie(0x00, 0x0d) gives 13 bytes. The bounds are int so that 0x100
// can close a run ending in 0xff.
std::string Serie(int desde, int hasta) {
  std::string s;
  for (int b = desde; b < hasta; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// RFC 5869, appendix A, cases 1 to 3 (case 3: no salt, no info).
TEST(Cripto, HkdfRfc5869) {
  struct Caso {
    std::string ikm;
    std::optional<std::string> sal;
    std::string info;
    std::string okm;
  };
  const Caso casos[] = {
      {std::string(22, '\x0b'), Serie(0x00, 0x0d), Serie(0xf0, 0xfa),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {Serie(0x00, 0x50), Serie(0x60, 0xb0), Serie(0xb0, 0x100),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
       "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {std::string(22, '\x0b'), std::nullopt, "",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Caso& c : casos) {
    // Stays empty for the third case, which sends Derivar down its path without a salt.
    std::optional<std::string_view> sal;
    if (c.sal) sal = *c.sal;
    // okm is hex, two characters a byte, so half its size is the length to derive: 84 characters
    // ask for 42 bytes.
    EXPECT_EQ(comun::hex::Codificar(Derivar(c.ikm, sal, c.info, c.okm.size() / 2)), c.okm);
  }
  // No salt and 32 zero bytes of salt are the same extraction.
  EXPECT_EQ(Derivar("x", std::nullopt, "i", 32), Derivar("x", std::string(32, '\0'), "i", 32));
}

// The AES-256 cases 13 to 16 of the original GCM paper (McGrew and Viega);
// 13 and 14 use the zero key and the zero nonce of the object format.
TEST(Cripto, GcmVectores) {
  // `sellado` is the ciphertext followed by the tag, the layout Abrir takes.
  struct Caso {
    std::string llave, nonce, claro, atado, sellado;
  };
  const std::string k15 = H("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const std::string iv15 = H("cafebabefacedbaddecaf888");
  const std::string p15 = H(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa"
      "0de657ba637b391aafd255");
  const std::string c15 = H(
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e63"
      "93ba7a0abcc9f662898015ad");
  const Caso casos[] = {
      {std::string(32, '\0'), std::string(12, '\0'), "", "", H("530f8afbc74536b9a963b4f1c4cb738b")},
      {std::string(32, '\0'), std::string(12, '\0'), std::string(16, '\0'), "",
       H("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919")},
      {k15, iv15, p15, "", c15 + H("b094dac5d93471bdec1a502270e3cc6c")},
      {k15, iv15, p15.substr(0, 60), H("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
       c15.substr(0, 60) + H("76fc6ece0f4e1768cddf8853bb2d551b")},
  };
  for (const Caso& c : casos) {
    // The prefix proves that Sellar appends and leaves earlier content alone.
    std::string sellado = "pre";
    Sellar(c.llave, c.nonce, c.atado, c.claro, sellado);
    EXPECT_EQ(comun::hex::Codificar(sellado), comun::hex::Codificar("pre" + c.sellado));
    auto claro = Abrir(c.llave, c.nonce, c.atado, c.sellado);
    ASSERT_TRUE(claro);
    EXPECT_EQ(*claro, c.claro);
    // Only the associated data differs here, so the refusal shows that the tag covers it.
    EXPECT_FALSE(Abrir(c.llave, c.nonce, c.atado + "x", c.sellado));
  }
  // One byte less than a tag: refused by the length check before any decryption.
  EXPECT_FALSE(Abrir(std::string(32, '\0'), std::string(12, '\0'), "", std::string(15, '\0')));
}

TEST(Cripto, AzarNoSeRepite) {
  EXPECT_EQ(Azar(0), "");
  std::string a = Azar(16);
  EXPECT_EQ(a.size(), 16u);
  // Two honest draws of 16 bytes coincide with a chance of 2^-128, so a failure here means a
  // broken source.
  EXPECT_NE(a, Azar(16));
}

}  // namespace
}  // namespace boveda::cripto
