/*
 * Compares both functions with published digests, written through hex::Codificar so that a
 * mismatch shows as readable text. The HMAC cases use a key of 20 equal bytes and a short text
 * key, both below SHA-256's 64-byte block.
 */
#include "comun/resumen.h"

#include <gtest/gtest.h>

#include "comun/hex.h"

namespace comun::resumen {
namespace {

TEST(Resumen, VectoresConocidos) {
  EXPECT_EQ(hex::Codificar(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex::Codificar(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231, test cases 1 and 2.
  EXPECT_EQ(hex::Codificar(HmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hex::Codificar(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

}  // namespace
}  // namespace comun::resumen
