#include "carpeta/clientes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carpeta/lista.h"
#include "pruebas/carpeta/ayudas.h"

namespace carpeta {
namespace {

using Lista = std::vector<std::string>;

TEST(Clientes, Slugs) {
  const struct {
    std::string nombre, slug;
  } casos[] = {
      {"Peluquería Ñandú", "peluqueria-nandu"},
      {"  --Acme, S.L.--  ", "acme-s-l"},
      {"Café 2024", "cafe-2024"},
      {"ß", ""},
      {"!!!", ""},
      {"Æsop", "sop"},
      {"ACME\xFFweb", "acme-web"},  // an invalid byte separates
      {"e\u0301xito", "exito"},      // already decomposed
      {"Ａ", ""},                     // a fullwidth letter is no a-z
      {"a\u0308\u0483b", "a-b"},     // U+0483 is a mark outside U+0300-U+036F
  };
  for (const auto& c : casos) EXPECT_EQ(NombreDeCliente(c.nombre), c.slug) << c.nombre;
}

TEST(Lista, ElegirPorNombre) {
  const Lista lista = {"Perfil.md", "a/perfil.md", "b/perfil.md", "notas/PERFIL.md", "perfil.md", "x/solo.md",
                       "y/dos.md", "z/DOS.md"};
  EXPECT_EQ(*entre(lista, "perfil.md"), "perfil.md");
  EXPECT_EQ(*entre(lista, "PERFIL.MD"), "perfil.md");
  EXPECT_EQ(*entre(lista, "solo.md"), "x/solo.md");
  EXPECT_EQ(*entre(lista, "nada.md"), "");
  auto dos = entre(lista, "dos.md");
  ASSERT_FALSE(dos);
  EXPECT_EQ(dos.error().Texto(), "Hay 2 dos.md (y/dos.md, z/DOS.md) y ninguno en la raíz: no sé cuál es el bueno.");
  EXPECT_EQ(*entre({"notas/PERFIL.md"}, "perfil.md"), "notas/PERFIL.md");
}

TEST(Clientes, DeLaCarpeta) {
  const std::string d = pruebas::CarpetaNueva();
  for (const char* r : {"Perfil-Acme.md", "clientes/perfil-beta.md", "perfil-a_b.md", "perfil-.md", "x/perfil-c.md",
                        "y/perfil-c.md", "perfil-a--b.md", ".oculta/perfil-d.md", "perfil.md"}) {
    pruebas::Poner(d, r, "x");
  }
  auto clientes = Clientes(d);
  ASSERT_TRUE(clientes);
  EXPECT_EQ(*clientes, (std::vector<Cliente>{{"a--b", "perfil-a--b.md"},
                                             {"acme", "Perfil-Acme.md"},
                                             {"beta", "clientes/perfil-beta.md"}}));
  EXPECT_FALSE(Clientes(d + "/no"));
  auto enc = encontrar(d, "PERFIL-BETA.md");
  ASSERT_TRUE(enc);
  EXPECT_EQ(*enc, "clientes/perfil-beta.md");
}

}  // namespace
}  // namespace carpeta
