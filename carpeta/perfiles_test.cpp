/*
 * Checks the cleaning of texts, the filling of templates and the reading of profiles and clients.
 * The cleaning and filling tests work on strings, including the program's own prompt texts, while
 * the reading tests write small files into a temporary folder and compare every field or the exact
 * error text. Those messages are therefore fixed here, and a change of wording in the code has to
 * be made in both places. The last test joins the parts by running the templates of a new folder
 * through the check and the profile reader.
 */
#include "carpeta/perfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "carpeta/carpeta.h"
#include "plantillas/plantillas.h"
#include "protocolo/textos.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace carpeta {
namespace {

// Only the comment itself goes, so the spaces on both sides of it remain and "Hola  mundo" has
// two. In the "antes" case, removing the comment leaves five LFs in a row, which shrink to two,
// whereas "a\n  \nb" has only two and stays as it is.
TEST(QuitarComentarios, Cases) {
  struct Caso {
    std::string entrada, salida;
  } casos[] = {
      {"Hola <!-- nota --> mundo", "Hola  mundo"},
      {"a\r\nb\rc", "a\nb\nc"},
      {"a\n\n\n\nb", "a\n\nb"},
      {"a\n \t\n\nb", "a\n\nb"},
      {"a\n  \nb", "a\n  \nb"},
      {"\n\n  texto  \n", "texto"},
      {"a<!---->b", "ab"},
      {"a <!-- x <!-- y --> b", "a  b"},
      {"antes\n<!-- c -->\n\n\n\ndespués", "antes\n\ndespués"},
      {"\xC2\xA0 con NBSP \xE2\x80\xA8", "con NBSP"},
      {"x --> y", "x --> y"},
  };
  for (const Caso& c : casos) {
    auto r = QuitarComentarios(c.entrada);
    // ASSERT rather than EXPECT, because the next line reads the value, which does not exist when
    // the result is an error.
    ASSERT_TRUE(r.has_value()) << c.entrada;
    EXPECT_EQ(*r, c.salida) << c.entrada;
  }
  // In "<!-->" the closing mark would have to share dashes with the opening one, which does not
  // count. In the last input the first comment closes and the second does not, so one good comment
  // does not hide a later open one.
  for (std::string sinCerrar : {"x <!-- y", "<!-->", "a <!-- b --> c <!-- d"}) {
    auto r = QuitarComentarios(sinCerrar);
    ASSERT_FALSE(r.has_value()) << sinCerrar;
    EXPECT_EQ(r.error().Texto(), "un comentario <!-- que no se cierra con -->");
  }
}

TEST(Componer, FillsInOnePassAndReportsTheFirstMissingName) {
  // Two values are traps: "otro-b" holds something that looks like a placeholder and "com"
  // something that looks like a comment. Both must come out untouched.
  const std::map<std::string, std::string> valores = {
      {"nombre", "Ana"}, {"otro-b", "{{nombre}}"}, {"vacio", ""}, {"com", "<!-- se queda -->"}};
  // The second case stays whole because a capital, a space, an underscore and an empty name each
  // break the form of a placeholder; none of them is reported as missing.
  struct Caso {
    std::string plantilla, salida;
  } casos[] = {
      {"Hola {{nombre}}", "Hola Ana"},
      {"{{Nombre}} {{ a }} {{a_b}} {{}}", "{{Nombre}} {{ a }} {{a_b}} {{}}"},
      {"x{{otro-b}}y", "x{{nombre}}y"},  // values are not scanned again
      {"[{{vacio}}]", "[]"},
      {"{{{nombre}}}", "{Ana}"},
      {"<!-- {{falta}} -->{{com}}", "<!-- se queda -->"},
      {"a\r\n{{nombre}}\r\n", "a\nAna"},
  };
  for (const Caso& c : casos) {
    auto r = Componer(c.plantilla, valores);
    ASSERT_TRUE(r.has_value()) << c.plantilla << ": " << r.error().Texto();
    EXPECT_EQ(*r, c.salida) << c.plantilla;
  }
  // Both b and a are missing. The error names b, the first in the text, although a sorts first in
  // a map.
  auto r = Componer("{{nombre}} {{b}} {{a}}", valores);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(), "falta el valor de {{b}}");
  r = Componer("Hola {{nombre}}", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(), "falta el valor de {{nombre}}");
  // The open comment is reported instead of the missing x, since cleaning runs before any
  // placeholder is looked up.
  r = Componer("{{x}} <!--", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(), "un comentario <!-- que no se cierra con -->");
}

// Every prompt text composes with exactly its own placeholders, in both
// languages: a stray placeholder would stop the program where it is read.
TEST(Componer, EveryPromptTextComposesWithItsPlaceholders) {
  // The names each prompt text must use, no more and no fewer. A placeholder added to or taken
  // from a text has to be changed here too.
  const std::map<std::string, std::set<std::string>> textos = {
      {"mcp", {}},
      {"mcp-perfil", {"carpeta", "perfil"}},
      {"cliente", {"cliente", "perfil"}},
      {"apuntado", {"lineas"}},
      {"apuntado-cliente", {"cliente", "lineas"}},
      {"habilidad", {"instrucciones"}},
      {"cowork", {}},
      {"preferencias", {}},
      {"instrucciones", {"perfil"}},
      {"instrucciones-adjunto", {"perfil"}},
      {"busqueda", {"palabras", "lineas"}},
      {"busqueda-vacia", {"palabras"}},
  };
  for (const auto& [nombre, marcas] : textos) {
    for (const char* idioma : {"es", "en"}) {
      SCOPED_TRACE(nombre + "." + idioma);
      std::map<std::string, std::string> valores;
      // Wrapping the name in "@" gives a value that can be told apart from the same word in the
      // prose, so finding it proves the replacement took place.
      for (const std::string& m : marcas) valores[m] = "@" + m + "@";
      auto r = Componer(protocolo::Texto(nombre, idioma), valores);
      ASSERT_TRUE(r.has_value()) << r.error().Texto();
      EXPECT_EQ(r->find('\r'), std::string::npos);
      EXPECT_EQ(r->find("<!--"), std::string::npos);
      // Catches malformed placeholders such as "{{Perfil}}", which Componer leaves in the text
      // without an error.
      EXPECT_EQ(r->find("{{"), std::string::npos);
      for (const std::string& m : marcas) EXPECT_NE(r->find("@" + m + "@"), std::string::npos) << m;
      // Each placeholder is needed: leaving one out fails.
      for (const std::string& m : marcas) {
        // A fresh copy for each name, so exactly one value is missing at a time.
        auto sin = valores;
        sin.erase(m);
        EXPECT_FALSE(Componer(protocolo::Texto(nombre, idioma), sin).has_value()) << m;
      }
    }
  }
}

TEST(NoEsCliente, TextAndKind) {
  comun::Error e = ErrorNoEsCliente("!!!");
  EXPECT_EQ(e.Texto(),
            "No hay ningún cliente «!!!» en tu carpeta: un cliente es un archivo perfil-<nombre>.md.");
  EXPECT_TRUE(e.Es(NoEsCliente));
}

// The first case needs a file system that tells upper from lower case: both files are at the root
// and the exact name wins. In the third, the count of 8 includes every lone dash and bracket, and
// the words inside the comment do not make the profile count as filled.
TEST(LeerPerfil, FindsReadsAndCleans) {
  struct Caso {
    std::map<std::string, std::string> archivos;
    std::string ruta, texto;
    int palabras;
    bool sinRellenar;
  } casos[] = {
      {{{"Perfil.md", "# Mayúscula"}, {"perfil.md", "# Perfil\n\nDiseño webs"}},
       "perfil.md", "# Perfil\n\nDiseño webs", 4, false},
      {{{"notas/PERFIL.md", "\xEF\xBB\xBF<!-- x -->\r\nHola  a\xC2\xA0todos"}},
       "notas/PERFIL.md", "Hola  a\xC2\xA0todos", 3, false},
      {{{"perfil.md", "# Perfil\n- \n- [ ]\n- **Sector:**\n<!-- Diseño webs -->\n"}},
       "perfil.md", "# Perfil\n- \n- [ ]\n- **Sector:**", 8, true},
      {{{"perfil.md", ""}}, "perfil.md", "", 0, true},
  };
  for (const Caso& caso : casos) {
    // A new folder for each case, so that no profile left by an earlier one can be found.
    pruebas::CarpetaTemporal c;
    for (const auto& [ruta, texto] : caso.archivos) c.Escribir(ruta, texto);
    auto p = LeerPerfil(c.ruta());
    ASSERT_TRUE(p.has_value()) << p.error().Texto();
    EXPECT_FALSE(p->Falta);
    EXPECT_EQ(p->Cliente, "");
    EXPECT_EQ(p->Ruta, caso.ruta);
    EXPECT_EQ(p->Texto, caso.texto);
    EXPECT_EQ(p->Palabras, caso.palabras) << caso.texto;
    EXPECT_EQ(p->SinRellenar, caso.sinRellenar) << caso.texto;
  }
}

TEST(LeerPerfil, MissingAmbiguousAndUnreadable) {
  pruebas::CarpetaTemporal c;
  c.Escribir(".oculta/perfil.md", "x");
  c.Escribir("fuera/perfil.txt", "x");
  // A link at the root with the right name, pointing to a regular file. Together with the copy in
  // the hidden folder it must still count as no profile.
  ASSERT_EQ(::symlink((c.ruta() + "/fuera/perfil.txt").c_str(), (c.ruta() + "/perfil.md").c_str()), 0);
  auto p = LeerPerfil(c.ruta());
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->Falta);
  EXPECT_EQ(p->Ruta, "");
  EXPECT_EQ(p->Texto, "");

  // The message says 2, so the hidden copy and the link are not candidates here either.
  c.Escribir("a/perfil.md", "x");
  c.Escribir("b/perfil.md", "x");
  p = LeerPerfil(c.ruta());
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Texto(),
            "Hay 2 perfil.md (a/perfil.md, b/perfil.md) y ninguno en la raíz: no sé cuál es el bueno.");

  pruebas::CarpetaTemporal latin1;
  // 0xF1 opens a four-byte sequence in UTF-8, but a plain "o" follows, so the text is not valid.
  latin1.Escribir("perfil.md", "Dise\xF1o y caf\xE9");
  p = LeerPerfil(latin1.ruta());
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Texto(), "perfil.md no está en UTF-8: ábrelo y guárdalo como UTF-8.");

  pruebas::CarpetaTemporal abierto;
  // The general profile's comment error comes without a path, unlike that of a client's profile.
  abierto.Escribir("perfil.md", "Hola\n<!-- sin cerrar");
  p = LeerPerfil(abierto.ruta());
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Texto(), "un comentario <!-- que no se cierra con -->");

  // A folder that does not exist is an error, not a missing profile with Falta set.
  EXPECT_FALSE(LeerPerfil(c.ruta() + "/no-existe").has_value());
}

// Covers both ways to a client: a profile at the root, and one found by listing the folders below.
// Capitals in the file name do not reach the slug, but the path keeps them.
TEST(ElCliente, ResolvesAnyFormOfTheName) {
  pruebas::CarpetaTemporal c;
  c.Escribir("perfil-peluqueria-nandu.md", "x");
  c.Escribir("clientes/Perfil-Acme.md", "x");
  c.Escribir("perfil-a--b.md", "x");
  struct Caso {
    std::string nombre, slug, ruta;
  } casos[] = {
      {"Peluquería Ñandú", "peluqueria-nandu", "perfil-peluqueria-nandu.md"},
      {"  --ACME--  ", "acme", "clientes/Perfil-Acme.md"},
      {"acme", "acme", "clientes/Perfil-Acme.md"},
  };
  for (const Caso& caso : casos) {
    auto r = ElCliente(c.ruta(), caso.nombre);
    ASSERT_TRUE(r.has_value()) << caso.nombre << ": " << r.error().Texto();
    EXPECT_EQ(r->Nombre, caso.slug);
    EXPECT_EQ(r->Ruta, caso.ruta);
  }
  // "a--b" is listed, but no slug holds two dashes in a row.
  for (std::string nombre : {"!!!", "", "a--b", "a b", "beta"}) {
    auto r = ElCliente(c.ruta(), nombre);
    ASSERT_FALSE(r.has_value()) << nombre;
    EXPECT_TRUE(r.error().Es(NoEsCliente));
    // The error must quote the name exactly as it was asked, even when it is empty.
    EXPECT_EQ(r.error().Texto(), ErrorNoEsCliente(nombre).Texto());
  }
}

TEST(LeerPerfilDe, ReadsTheClientsProfile) {
  pruebas::CarpetaTemporal c;
  c.Escribir("clientes/perfil-acme.md", "\xEF\xBB\xBF# Acme\n\n<!-- nota -->Paga a 30 días\n");
  auto p = LeerPerfilDe(c.ruta(), "Acme");
  ASSERT_TRUE(p.has_value()) << p.error().Texto();
  EXPECT_FALSE(p->Falta);
  EXPECT_EQ(p->Cliente, "acme");
  EXPECT_EQ(p->Ruta, "clientes/perfil-acme.md");
  EXPECT_EQ(p->Texto, "# Acme\n\nPaga a 30 días");
  // The six are "#", "Acme", "Paga", "a", "30" and "días"; the comment was removed before the
  // count.
  EXPECT_EQ(p->Palabras, 6);
  EXPECT_FALSE(p->SinRellenar);

  c.Escribir("perfil-beta.md", "# Beta\n<!-- abierto");
  p = LeerPerfilDe(c.ruta(), "beta");
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Texto(), "perfil-beta.md: un comentario <!-- que no se cierra con -->");
  // The kind of the error survives the way through LeerPerfilDe, so a caller can tell an unknown
  // client from an unreadable profile.
  EXPECT_TRUE(LeerPerfilDe(c.ruta(), "gamma").error().Es(NoEsCliente));
}

// A new folder holds the three templates: it is usable, with the one warning
// of a profile still to fill in, and reads as an unfilled profile.
TEST(CarpetaNueva, TemplatesPassTheCheckWithAnUnfilledProfile) {
  pruebas::CarpetaTemporal c;
  for (const auto& [nombre, contenido] : plantillas::DeUnaCarpetaNueva()) c.Escribir(nombre, contenido);
  auto informe = Comprobar(c.ruta());
  ASSERT_TRUE(informe.has_value()) << informe.error().Texto();
  EXPECT_TRUE(informe->Vale());
  EXPECT_EQ(informe->Errores(), 0);
  EXPECT_EQ(informe->Avisos(), 1);
  // The total alone would not say which file the warning belongs to; this ties it to perfil.md and
  // requires the others to have none.
  for (const Pieza& p : informe->Piezas) {
    if (p.Nombre == "perfil.md") {
      EXPECT_EQ(p.Avisos, std::vector<std::string>{
                              "Está sin rellenar: Kobrel no tendría nada que poner en el chat."});
    } else {
      EXPECT_TRUE(p.Avisos.empty()) << p.Nombre;
    }
  }
  auto perfil = LeerPerfil(c.ruta());
  ASSERT_TRUE(perfil.has_value());
  EXPECT_TRUE(perfil->SinRellenar);
  // Only the headings are left once the comments are removed, so a change to a heading of the
  // template must be repeated here.
  EXPECT_EQ(perfil->Texto,
            "# Perfil\n\n## A qué me dedico\n\n## En qué estoy ahora\n\n## Lo que domino y lo que "
            "no\n\n## Cómo quiero que me respondas");
}

}  // namespace
}  // namespace carpeta
