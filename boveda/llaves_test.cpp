/*
 * Checks how keys are derived from a Codigo and how the resulting Llaves seal and open named
 * objects. Codes come from fixed hex through DeHex; Cifrar seals under a name and Descifrar opens
 * under one. An object is bound to its key, its name and its exact bytes, so changing one of them
 * has to end in a refusal. NoSeAbre checks those refusals against one error kind and one text,
 * whatever was wrong. The tests share no mutable state and can run in any order.
 */
#include "boveda/llaves.h"

#include <gtest/gtest.h>

#include "comun/hex.h"

namespace boveda {
namespace {

const std::string kNoSeAbre =
    "este objeto no se abre con la llave de esta bóveda: no es suyo, no está en su sitio o lo han cambiado";

// Takes valid hex of 32 digits, which fills the 16 bytes of a Codigo; the decoded value is
// dereferenced and copied without a length check, so keep new literals to that size.
Codigo DeHex(std::string_view hex) {
  std::string bytes = *comun::hex::Decodificar(hex);
  Codigo c;
  std::copy(bytes.begin(), bytes.end(), c.bytes.begin());
  return c;
}

// The ASSERT leaves only this helper, not the calling test, and keeps error() from being read on a
// success. `que` tells which case failed, which matters inside the loops.
void NoSeAbre(const comun::Resultado<std::string>& r, std::string_view que) {
  ASSERT_FALSE(r) << que;
  EXPECT_TRUE(r.error().Es(ErrNoSeAbre)) << que;
  EXPECT_EQ(r.error().Texto(), kNoSeAbre) << que;
}

// Made once by pruebas/boveda/conocido.py with python3-cryptography. These
// values pin the derivation labels and the object format: if this test
// fails, existing vaults no longer open.
TEST(Llaves, RespuestasConocidas) {
  Llaves llaves = DeHex("000102030405060708090a0b0c0d0e0f").Llaves();
  EXPECT_EQ(llaves.ID, "44ty5lyfk77jdjng");
  EXPECT_EQ(llaves.Credencial, "0b4a86822ef723205326007576aadc7afc6dc696083149d965c9527bc35e67ca");
  // The object is 50 bytes: the 4 of "KBR1", the 16 of salt (a0 to af), then 30 for a text of 14
  // bytes ("ó" takes two) and 16 more. The name passed below is part of the known answer too.
  const std::string objeto = *comun::hex::Decodificar(
      "4b425231a0a1a2a3a4a5a6a7a8a9aaabacadaeaf9d99ce4210d22956f5aad8344dadd456e45fc27c99c555d56b2fb6f4b27a");
  auto claro = llaves.Descifrar("cambios/k3x7q2ab/000000000001", objeto);
  ASSERT_TRUE(claro) << claro.error().Texto();
  EXPECT_EQ(*claro, "hola, bóveda\n");
}

TEST(Llaves, DerivacionEstableYConFormato) {
  Codigo a = DeHex("9e885d952ad362caeb4efe34a8e91bd2");
  Codigo b = a;
  // One bit of the last byte differs, so a derivation that ignored the end of the code would show
  // up as equal values below.
  b.bytes[15] ^= 1;
  Llaves la = a.Llaves();
  Llaves otra = a.Llaves();
  EXPECT_EQ(la.ID, otra.ID);
  EXPECT_EQ(la.Credencial, otra.Credencial);
  EXPECT_NE(la.ID, b.Llaves().ID);
  EXPECT_NE(la.Credencial, b.Llaves().Credencial);
  ASSERT_EQ(la.ID.size(), 16u);
  EXPECT_EQ(la.ID.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos);
  ASSERT_EQ(la.Credencial.size(), 64u);
  EXPECT_EQ(la.Credencial.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The same master key: what one derivation seals, the other opens.
  auto claro = otra.Descifrar("x", la.Cifrar("x", "datos"));
  ASSERT_TRUE(claro);
  EXPECT_EQ(*claro, "datos");
}

TEST(Llaves, SellarYAbrir) {
  Llaves llaves = DeHex("c0ba5a8e914111210f2bd131f3d5e08d").Llaves();
  // Covers the empty text, NUL bytes that a C string would cut short, and 70008 bytes with CR LF
  // and non-ASCII text, which is past 64 KiB.
  const std::string datos[] = {"", "x", std::string(1000, '\0'), "línea\r\n" + std::string(70000, 'a')};
  for (const std::string& d : datos) {
    std::string objeto = llaves.Cifrar("fotos/abc/000000000003_", d);
    // The overhead is fixed at 36 bytes: 4 of mark, 16 of salt and 16 more. An empty text
    // therefore still gives an object of 36.
    ASSERT_EQ(objeto.size(), d.size() + 36);
    EXPECT_EQ(objeto.substr(0, 4), "KBR1");
    auto claro = llaves.Descifrar("fotos/abc/000000000003_", objeto);
    ASSERT_TRUE(claro) << d.size();
    EXPECT_EQ(*claro, d);
  }
  // A fresh salt each time: two objects, both open.
  std::string uno = llaves.Cifrar("n", "igual");
  std::string dos = llaves.Cifrar("n", "igual");
  EXPECT_NE(uno.substr(4, 16), dos.substr(4, 16));
  EXPECT_NE(uno, dos);
  EXPECT_EQ(*llaves.Descifrar("n", dos), "igual");
}

TEST(Llaves, NoSeAbreFueraDeSuSitio) {
  Codigo codigo = DeHex("23db8160a31d3e97bca3a5eabd8e3d8c");
  Llaves llaves = codigo.Llaves();
  Codigo otro = codigo;
  // Flips the top bit of the first byte, the opposite end from the derivation test, to get the
  // keys of another vault.
  otro.bytes[0] ^= 0x80;
  const std::string objeto = llaves.Cifrar("cambios/a/000000000001", "contenido");
  NoSeAbre(llaves.Descifrar("cambios/a/000000000002", objeto), "otro nombre");
  NoSeAbre(llaves.Descifrar("cambios/a/000000000001/", objeto), "nombre más largo");
  NoSeAbre(llaves.Descifrar("", objeto), "nombre vacío");
  NoSeAbre(otro.Llaves().Descifrar("cambios/a/000000000001", objeto), "otra bóveda");
  // Default-constructed Llaves hold no key. Opening with them is an ordinary error, whereas
  // sealing with them ends the process, as the last test checks.
  NoSeAbre(Llaves().Descifrar("cambios/a/000000000001", objeto), "llaves sin llave");
}

TEST(Llaves, CualquierCambioOCorteNoSeAbre) {
  Llaves llaves = DeHex("80808080808080808080808080808080").Llaves();
  for (const std::string& claro : {std::string(), std::string("nota\n")}) {
    const std::string objeto = llaves.Cifrar("o", claro);
    for (std::size_t i = 0; i < objeto.size(); ++i) {
      // Low bit, high bit and all bits of each byte in turn, so the mark, the salt and the rest
      // are all covered. The empty text gives 36 × 3 = 108 altered objects, "nota\n" 41 × 3 = 123.
      for (unsigned char mascara : {0x01, 0x80, 0xff}) {
        std::string malo = objeto;
        malo[i] = static_cast<char>(malo[i] ^ mascara);
        NoSeAbre(llaves.Descifrar("o", malo), "byte " + std::to_string(i));
      }
    }
    // Goes from the empty object to one byte short of whole, so lengths below the 36 bytes of
    // overhead must be refused with the same error too.
    for (std::size_t largo = 0; largo < objeto.size(); ++largo) {
      NoSeAbre(llaves.Descifrar("o", objeto.substr(0, largo)), "cortado a " + std::to_string(largo));
    }
    NoSeAbre(llaves.Descifrar("o", objeto + "x"), "alargado");
  }
}

TEST(Llaves, Recifrar) {
  Llaves de = DeHex("7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f").Llaves();
  Llaves a = DeHex("ffffffffffffffffffffffffffffffff").Llaves();
  const std::string nombre = "cambios/d1/000000000007";
  const std::string viejo = de.Cifrar(nombre, "memoria");
  auto nuevo = Recifrar(de, a, nombre, viejo);
  ASSERT_TRUE(nuevo);
  EXPECT_EQ(*a.Descifrar(nombre, *nuevo), "memoria");
  NoSeAbre(de.Descifrar(nombre, *nuevo), "con las llaves viejas");
  NoSeAbre(a.Descifrar("otro", *nuevo), "con otro nombre");
  // The first argument has to be the keys that open the object; with the two swapped, nothing is
  // sealed again and the error is that of a failed opening.
  NoSeAbre(Recifrar(a, de, nombre, viejo), "objeto de otra bóveda");
  NoSeAbre(Recifrar(de, a, "otro", viejo), "bajo otro nombre");
}

TEST(Llaves, NingunSecretoEnLosErrores) {
  Codigo codigo = DeHex("9e885d952ad362caeb4efe34a8e91bd2");
  Llaves llaves = codigo.Llaves();
  // Starts with the right mark and is 54 bytes long, more than the 36 of overhead, so neither the
  // mark nor the length gives it away.
  auto r = llaves.Descifrar("n", "KBR1 y nada más que esto, treinta y seis bytes o más");
  ASSERT_FALSE(r);
  const std::string& texto = r.error().Texto();
  EXPECT_EQ(texto.find(comun::hex::Codificar(codigo.Vista())), std::string::npos);
  EXPECT_EQ(texto.find(llaves.Credencial), std::string::npos);
  EXPECT_EQ(texto.find(llaves.ID), std::string::npos);
}

TEST(LlavesMuerte, SellarSinLlaveParaElPrograma) {
  // A missing key when sealing is treated as a programming error, not a Resultado. EXPECT_DEATH
  // runs the call in a child process and matches the message against its stderr.
  EXPECT_DEATH(Llaves().Cifrar("n", "d"), "boveda: llaves sin llave");
}

}  // namespace
}  // namespace boveda
