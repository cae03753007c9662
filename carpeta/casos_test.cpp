// The rules the extension's scripts share with the program, checked against
// the case tables of pruebas/casos, which the scripts' tests read too.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "carpeta/buscar.h"
#include "carpeta/buzon.h"
#include "carpeta/clientes.h"
#include "carpeta/perfiles.h"
#include "carpeta/texto.h"
#include "comun/json_lector.h"
#include "pruebas/carpeta/ayudas.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/casos.h"

namespace carpeta {
namespace {

using comun::json::Valor;

std::string Texto(const Valor& v) { return v.get<std::string>(); }

// Writes `archivos` ({path: content}) into `carpeta`.
void Llenar(const pruebas::CarpetaTemporal& carpeta, const Valor& archivos) {
  for (const auto& [ruta, texto] : archivos.items()) carpeta.Escribir(ruta, Texto(texto));
}

// The output or the error sentence of one case.
template <typename T>
void Comparar(const Valor& caso, const comun::Resultado<T>& r, const char* salida) {
  // The presence of "error" decides the case: the call must then fail with exactly that sentence.
  // Otherwise it must succeed with the text stored under the key named by salida.
  if (caso.contains("error")) {
    // An ASSERT in a helper leaves only the helper, so the caller's loop still goes on to the next
    // case.
    ASSERT_FALSE(r.has_value()) << *r;
    EXPECT_EQ(r.error().Texto(), caso["error"].get<std::string>());
  } else {
    ASSERT_TRUE(r.has_value()) << r.error().Texto();
    EXPECT_EQ(*r, caso[salida].get<std::string>());
  }
}

TEST(casos, LineaDelBuzon) {
  for (const Valor& c : pruebas::Casos("linea-del-buzon.json")) {
    SCOPED_TRACE(c["nombre"].get<std::string>());
    // A null quote in the table is passed on as an empty string.
    std::string cita = c["cita"].is_null() ? "" : c["cita"].get<std::string>();
    Comparar(c, LineaDelBuzon(c["texto"].get<std::string>(), cita, c["deduccion"].get<bool>(),
                              c["fecha"].get<std::string>()),
             "linea");
  }
}

TEST(casos, QuitarComentarios) {
  for (const Valor& c : pruebas::Casos("comentarios.json")) {
    SCOPED_TRACE(c["nombre"].get<std::string>());
    Comparar(c, QuitarComentarios(c["entrada"].get<std::string>()), "salida");
  }
}

TEST(casos, Componer) {
  for (const Valor& c : pruebas::Casos("componer.json")) {
    SCOPED_TRACE(c["nombre"].get<std::string>());
    std::map<std::string, std::string> valores;
    // Collects the replacement values by name, in the form Componer takes them.
    for (const auto& [k, v] : c["valores"].items()) valores[k] = v.get<std::string>();
    Comparar(c, Componer(c["texto"].get<std::string>(), valores), "salida");
  }
}

TEST(casos, NombreDeCliente) {
  for (const Valor& c : pruebas::Casos("slugs.json")) {
    EXPECT_EQ(NombreDeCliente(Texto(c["nombre"])), Texto(c["slug"])) << Texto(c["nombre"]);
  }
}

TEST(casos, Entradas) {
  for (const Valor& c : pruebas::Casos("entradas.json")) {
    SCOPED_TRACE(Texto(c["nombre"]));
    EXPECT_EQ(esEntrada(Texto(c["linea"])), c["entrada"].get<bool>());
    // Checked for every row, so the table also fixes what cuerpo gives for lines that are not
    // entries.
    EXPECT_EQ(cuerpo(Texto(c["linea"])), Texto(c["cuerpo"]));
  }
}

TEST(casos, Apuntar) {
  for (const Valor& c : pruebas::Casos("apuntar.json")) {
    SCOPED_TRACE(Texto(c["nombre"]));
    // Each case gets its own folder, because Apuntar changes files and one case must not see
    // another's lines.
    pruebas::CarpetaTemporal t;
    Llenar(t, c["archivos"]);
    const std::string& dir = t.ruta();
    std::string linea = Texto(c["linea"]);
    // Lets the table describe long lines briefly: with "veces" 3 and "texto" "ab", "ababab" is
    // added to the end of the line.
    if (c.contains("repetir")) {
      for (int k = 0; k < c["repetir"]["veces"].get<int>(); ++k) linea += Texto(c["repetir"]["texto"]);
    }
    // A case without "cliente" passes an empty client name.
    auto r = Apuntar(dir, linea, c.contains("cliente") ? Texto(c["cliente"]) : "");
    if (c.contains("error")) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Texto(), Texto(c["error"]));
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().Texto();
    EXPECT_EQ(r->Ruta, Texto(c["ruta"]));
    // Only the presence of the "repetida" key counts; its value is not read.
    EXPECT_EQ(r->Repetida, c.contains("repetida"));
    // A repeated line must leave the file as it was, so the expected text is the initial content
    // of that same file. Other cases state the resulting text themselves.
    std::string esperado = c.contains("repetida") ? Texto(c["archivos"][Texto(c["ruta"])]) : Texto(c["resultado"]);
    // The marker is 11 characters long and counts only at the very start. It stands for the
    // program's own template, so the table need not copy it.
    if (esperado.starts_with("<plantilla>")) esperado.replace(0, 11, PlantillaDelBuzon());
    // Replaces the first "<linea>" (7 characters) with the line as sent, including any repeated
    // text added above. It runs after the template is in place, so the search covers that text
    // too.
    if (auto k = esperado.find("<linea>"); k != std::string::npos) esperado.replace(k, 7, linea);
    EXPECT_EQ(pruebas::Leer(dir + "/" + Texto(c["ruta"])), esperado);
  }
}

TEST(casos, DeshacerApunte) {
  for (const Valor& c : pruebas::Casos("deshacer.json")) {
    SCOPED_TRACE(Texto(c["nombre"]));
    pruebas::CarpetaTemporal t;
    t.Escribir("aprendizajes.md", Texto(c["texto"]));
    const std::string& dir = t.ruta();
    // The file name is fixed here, so a case needs to give only the text before, the line to
    // remove and the text after or the error.
    auto r = DeshacerApunte(dir, "aprendizajes.md", Texto(c["linea"]));
    if (c.contains("error")) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Texto(), Texto(c["error"]));
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().Texto();
      EXPECT_EQ(pruebas::Leer(dir + "/aprendizajes.md"), Texto(c["resultado"]));
    }
  }
}

TEST(casos, ErroresDelBuzon) {
  for (const Valor& c : pruebas::Casos("errores-buzon.json")) {
    SCOPED_TRACE(Texto(c["nombre"]));
    std::vector<std::string> esperados;
    for (const Valor& e : c["errores"]) esperados.push_back(Texto(e));
    // Compares whole lists, so the number and order of the errors matter, and a text without
    // errors must give an empty list.
    EXPECT_EQ(revisarAprendizajes(Texto(c["texto"])).errores, esperados);
  }
}

TEST(casos, SinRellenarYPalabras) {
  for (const Valor& c : pruebas::Casos("sin-rellenar.json")) {
    SCOPED_TRACE(Texto(c["nombre"]));
    EXPECT_EQ(sinRellenar(Texto(c["texto"])), c["sinRellenar"].get<bool>());
    // The word count is taken from the same text, whether or not it is still to be filled in.
    EXPECT_EQ(palabras(Texto(c["texto"])), c["palabras"].get<int>());
  }
  // A new client's profile is still to be filled in.
  std::string plantilla = pruebas::Leer(std::string(KOBREL_RAIZ) + "/plantillas/perfil-cliente.md");
  // Comments are removed first, so what marks the template as unfilled has to be in the text that
  // remains, not only inside a comment.
  auto enviado = QuitarComentarios(plantilla);
  ASSERT_TRUE(enviado.has_value());
  EXPECT_TRUE(sinRellenar(*enviado)) << *enviado;
}

TEST(casos, Clientes) {
  for (const Valor& c : pruebas::Casos("clientes.json")) {
    pruebas::CarpetaTemporal t;
    Llenar(t, c["archivos"]);
    const std::string& dir = t.ruta();
    auto lista = Clientes(dir);
    ASSERT_TRUE(lista.has_value());
    // Plain name and path pairs let the whole lists be compared at once, order included.
    std::vector<std::pair<std::string, std::string>> vistos, esperados;
    for (const Cliente& x : *lista) vistos.emplace_back(x.Nombre, x.Ruta);
    for (const Valor& x : c["clientes"]) esperados.emplace_back(Texto(x["nombre"]), Texto(x["ruta"]));
    EXPECT_EQ(vistos, esperados);
    // All the searches of a case run against the one folder filled above.
    for (const Valor& b : c["busquedas"]) {
      SCOPED_TRACE(Texto(b["escrito"]));
      auto r = ElCliente(dir, Texto(b["escrito"]));
      if (b.contains("error")) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().Texto(), Texto(b["error"]));
      } else {
        ASSERT_TRUE(r.has_value()) << r.error().Texto();
        // Only the name is compared here; the paths were already checked through the list.
        EXPECT_EQ(r->Nombre, Texto(b["cliente"]));
      }
    }
  }
}

TEST(casos, Buscar) {
  const Valor tabla = pruebas::TablaDeCasos("buscar.json");
  pruebas::CarpetaTemporal t;
  // The folder is filled once, outside the loop: all queries of this table search the same files.
  Llenar(t, tabla["archivos"]);
  const std::string& dir = t.ruta();
  for (const Valor& c : pruebas::CasosDe(tabla, "buscar.json", "consultas")) {
    SCOPED_TRACE(Texto(c["texto"]));
    auto r = Buscar(dir, Texto(c["texto"]), c.contains("cliente") ? Texto(c["cliente"]) : "");
    ASSERT_TRUE(r.has_value()) << r.error().Texto();
    const std::string texto = JuntarResultados(*r);
    // A null result means the table has no expected text yet. The case fails but prints what the
    // program gives, and the loop goes on, so one run shows every such gap.
    if (c["resultado"].is_null()) {
      ADD_FAILURE() << "sin resultado en la tabla; el programa da:\n" << texto;
      continue;
    }
    // Compares the joined text, so the order and layout of the results count as well as what was
    // found.
    EXPECT_EQ(texto, Texto(c["resultado"]));
  }
}

}  // namespace
}  // namespace carpeta
