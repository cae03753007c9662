/*
 * Checks the folder report from both ends. One test runs the built program on real folders and
 * compares its code and both streams with stored reports; the other calls imprimir on pieces made
 * by hand, for widths, marks and verdicts that the folders may not show.
 */
#include "cmd/kobrel/comprobar.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>

#include "comun/archivos.h"
#include "comun/proceso.h"
#include "pruebas/temporal.h"

namespace kobrel {
namespace {

const std::string kRaiz = KOBREL_RAIZ;

// The golden report with its sample path replaced by `ruta`.
std::string Dorado(const std::string& nombre, const std::string& ruta) {
  // A report that cannot be read fails the test here and goes on as an empty text, so the
  // comparison fails too instead of the program stopping.
  auto texto = comun::archivos::Leer(kRaiz + "/pruebas/carpeta/" + nombre);
  EXPECT_TRUE(texto);
  std::string t = texto ? *texto : "";
  const std::string muestra = "/Users/usuario/Memoria";
  // Only the first appearance of the sample path is replaced, so a stored report may name it once.
  if (auto i = t.find(muestra); i != std::string::npos) t.replace(i, muestra.size(), ruta);
  return t;
}

// Runs the built program, not the function, so the exit code and the split between the two streams
// are the real ones.
comun::proceso::Hecho Kobrel(const std::string& carpeta) {
  comun::proceso::Orden orden;
  orden.programa = std::string(KOBREL_BUILD) + "/kobrel";
  orden.argumentos = {"comprobar", carpeta};
  auto hecho = comun::proceso::Ejecutar(orden);
  EXPECT_TRUE(hecho);
  return hecho ? *hecho : comun::proceso::Hecho{};
}

// An empty folder still gets a report and code 1; a path that is missing or is a file gets code 2
// and nothing on standard output.
TEST(Comprobar, InformesDelPrograma) {
  const std::string vacia = pruebas::Carpeta("kobrel-vacia");
  const std::string muestra = kRaiz + "/pruebas/carpeta/muestra";
  const struct {
    std::string carpeta;
    int codigo;
    std::string salida, errores;
  } casos[] = {
      {vacia, 1, Dorado("informe-vacia.txt", vacia), ""},
      {muestra, 0, Dorado("informe-muestra.txt", muestra), ""},
      {"/no/existe", 2, "", "No se ha podido comprobar: /no/existe no existe.\n"},
      {muestra + "/perfil.md", 2, "", "No se ha podido comprobar: " + muestra + "/perfil.md no es una carpeta.\n"},
  };
  for (const auto& c : casos) {
    const auto hecho = Kobrel(c.carpeta);
    EXPECT_EQ(hecho.codigo, c.codigo) << c.carpeta;
    EXPECT_EQ(hecho.salida, c.salida) << c.carpeta;
    EXPECT_EQ(hecho.errores, c.errores) << c.carpeta;
  }
}

TEST(Comprobar, AnchoEnCaracteresMarcasYVeredicto) {
  // Names are padded to 6, the characters of "año.md". "z" therefore gets 5 spaces and the 2
  // between columns. "x.md" has no summary, so its trailing spaces go. `nada` has no Ruta and so
  // counts as not found.
  carpeta::Informe informe;
  informe.Ruta = "/m";
  carpeta::Pieza ano{.Nombre = "año.md", .Ruta = "año.md", .Resumen = "bien"};
  carpeta::Pieza mal{.Nombre = "x.md", .Ruta = "x.md", .Resumen = "", .Errores = {"E1", "E2"}, .Avisos = {"A"}};
  carpeta::Pieza nada{.Nombre = "z", .Resumen = "no está"};
  informe.Piezas = {ano, mal, nada};
  std::ostringstream w;
  imprimir(w, informe);
  EXPECT_EQ(w.str(),
            "Carpeta: /m\n"
            "\nLo demás\n"
            "  ✓ año.md  bien\n"
            "  ✗ x.md\n"
            "      E1\n"
            "      E2\n"
            "      Aviso: A\n"
            "  · z       no está\n"
            "\nNo vale todavía: hay 2 cosas que arreglar.\n");

  const struct {
    int errores, avisos;
    std::string veredicto;
  } veredictos[] = {
      {1, 0, "No vale todavía: hay 1 cosa que arreglar."},
      {0, 1, "Vale para Kobrel, con 1 aviso."},
      {0, 3, "Vale para Kobrel, con 3 avisos."},
      {0, 0, "Vale para Kobrel."},
  };
  // The report's pieces are replaced in each turn, so the verdict counts only the errors and
  // warnings set here.
  for (const auto& v : veredictos) {
    carpeta::Pieza p{.Nombre = "p", .Ruta = "p"};
    p.Errores.assign(v.errores, "e");
    p.Avisos.assign(v.avisos, "a");
    informe.Piezas = {p};
    std::ostringstream o;
    imprimir(o, informe);
    const std::string s = o.str();
    // The report ends in a newline, so the search starts one character before it and finds the
    // newline that precedes the verdict. What follows is the last line whole.
    EXPECT_EQ(s.substr(s.rfind('\n', s.size() - 2) + 1), v.veredicto + "\n");
    EXPECT_EQ(marca(p), v.errores ? "✗" : v.avisos ? "!" : "✓");
  }
}

}  // namespace
}  // namespace kobrel
