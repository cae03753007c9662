#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "carpeta/carpeta.h"
#include "pruebas/carpeta/ayudas.h"

namespace carpeta {
namespace {

using Lista = std::vector<std::string>;

const char kBuzonBueno[] = "# Aprendizajes\n\n- **2025-05-01** · Prefiere té — *\"sin azúcar\"*\n";

// The folder `d` with the three required files, sound, plus `extra`.
void Basica(const std::string& d) {
  pruebas::Poner(d, "perfil.md", "Soy diseñadora.\n");
  pruebas::Poner(d, "quien-soy.md", "Yo.\n");
  pruebas::Poner(d, "aprendizajes.md", kBuzonBueno);
}

Informe Comprobada(const std::string& d) {
  auto informe = Comprobar(d);
  EXPECT_TRUE(informe) << informe.error().Texto();
  return informe ? *informe : Informe{};
}

const Pieza& PiezaDe(const Informe& i, const std::string& nombre) {
  for (const Pieza& p : i.Piezas) {
    if (p.Nombre == nombre) return p;
  }
  static const Pieza kNinguna{"(ninguna)"};
  ADD_FAILURE() << "no piece " << nombre;
  return kNinguna;
}

Lista Nombres(const Informe& i) {
  Lista n;
  for (const Pieza& p : i.Piezas) n.push_back(p.Nombre);
  return n;
}

TEST(Comprobar, CarpetaVacia) {
  const std::string d = pruebas::CarpetaNueva();
  const Informe i = Comprobada(d);
  EXPECT_EQ(i.Ruta, d);
  EXPECT_EQ(Nombres(i), (Lista{"perfil.md", "quien-soy.md", "aprendizajes.md", "bitacora/", "instrucciones.md",
                               "rutinas/", "el resto"}));
  EXPECT_EQ(i.Errores(), 3);
  EXPECT_EQ(i.Avisos(), 0);
  EXPECT_FALSE(i.Vale());
  EXPECT_EQ(PiezaDe(i, "perfil.md").Resumen, "falta");
  EXPECT_TRUE(PiezaDe(i, "perfil.md").Obligatoria);
  EXPECT_EQ(PiezaDe(i, "rutinas/").Resumen, "no está");
  EXPECT_EQ(PiezaDe(i, "el resto").Resumen, "nada más");
  EXPECT_EQ(PiezaDe(i, "el resto").Ruta, ".");
}

TEST(Comprobar, CopiasYNombres) {
  const std::string d = pruebas::CarpetaNueva();
  pruebas::Poner(d, "PERFIL.md", "Hola mundo");
  pruebas::Poner(d, "viejo/perfil.md", "otro");
  pruebas::Poner(d, "a/quien-soy.md", "x");
  pruebas::Poner(d, "b/quien-soy.md", "y");
  pruebas::Poner(d, "trabajo/aprendizajes.md", kBuzonBueno);
  pruebas::Poner(d, "c/instrucciones.md", "x");
  pruebas::Poner(d, "d/Instrucciones.md", "x");
  const Informe i = Comprobada(d);

  const Pieza& perfil = PiezaDe(i, "perfil.md");
  EXPECT_EQ(perfil.Ruta, "PERFIL.md");
  EXPECT_EQ(perfil.Resumen, "2 palabras");
  EXPECT_EQ(perfil.Avisos, (Lista{"Hay otro en viejo/perfil.md; Kobrel usa el de la raíz.",
                                  "Se llama PERFIL.md; el nombre es perfil.md, en minúsculas."}));

  const Pieza& quien = PiezaDe(i, "quien-soy.md");
  EXPECT_EQ(quien.Ruta, "");
  EXPECT_EQ(quien.Resumen, "");
  EXPECT_EQ(quien.Errores, (Lista{"Hay 2 (a/quien-soy.md, b/quien-soy.md) y ninguno en la raíz: Kobrel no sabe cuál "
                                  "usar. Deja uno, o pon el bueno en la raíz."}));

  EXPECT_EQ(PiezaDe(i, "aprendizajes.md").Resumen, "en trabajo/ · 1 entrada");

  const Pieza& instr = PiezaDe(i, "instrucciones.md");
  EXPECT_EQ(instr.Resumen, "no está");
  EXPECT_TRUE(instr.Errores.empty());
  EXPECT_EQ(instr.Avisos.size(), 1u);

  // The other copies are not taken by their pieces: "el resto" counts them.
  EXPECT_EQ(PiezaDe(i, "el resto").Resumen, "5 archivos markdown más");
  EXPECT_EQ(i.Errores(), 1);
}

TEST(Comprobar, Clientes) {
  const std::string d = pruebas::CarpetaNueva();
  Basica(d);
  pruebas::Poner(d, "clientes/perfil-acme.md", "Cliente grande.");
  pruebas::Poner(d, "clientes/aprendizajes-acme.md", kBuzonBueno);
  pruebas::Poner(d, "Perfil-Acme Corp.md", "Otro cliente.");
  pruebas::Poner(d, "perfil-zeta.md", "Sin buzón.");
  pruebas::Poner(d, "Perfil-Gama.md", "Solo en mayúsculas.");
  pruebas::Poner(d, "aprendizajes-beta.md", "- 2025-05-01 · no se lee como buzón\n");
  pruebas::Poner(d, "perfil-¿?.md", "x");
  const Informe i = Comprobada(d);
  EXPECT_EQ(Nombres(i), (Lista{"perfil.md", "quien-soy.md", "aprendizajes.md", "perfil-acme corp.md",
                               "perfil-acme.md", "aprendizajes-acme.md", "perfil-gama.md", "perfil-zeta.md", "perfil-¿?.md",
                               "aprendizajes-beta.md", "bitacora/", "instrucciones.md", "rutinas/", "el resto"}));
  EXPECT_EQ(PiezaDe(i, "perfil-acme.md").Resumen, "en clientes/ · 2 palabras");
  EXPECT_EQ(PiezaDe(i, "aprendizajes-acme.md").Resumen, "en clientes/ · 1 entrada");
  EXPECT_EQ(PiezaDe(i, "perfil-acme corp.md").Avisos,
            (Lista{"Para que sea un cliente, el nombre va sin espacios, tildes ni signos: perfil-acme-corp.md. Así, "
                   "Kobrel no lo usa."}));
  EXPECT_EQ(PiezaDe(i, "perfil-gama.md").Avisos,
            (Lista{"Se llama Perfil-Gama.md; el nombre es perfil-gama.md, en minúsculas."}));
  EXPECT_EQ(PiezaDe(i, "perfil-¿?.md").Avisos,
            (Lista{"Para que sea un cliente, el nombre va en letras sin tildes, números y guiones. Así, Kobrel no lo "
                   "usa."}));
  const Pieza& beta = PiezaDe(i, "aprendizajes-beta.md");
  EXPECT_TRUE(beta.Errores.empty());
  EXPECT_EQ(beta.Avisos, (Lista{"No hay perfil-beta.md: no es el buzón de ningún cliente. Kobrel no lo usa, ni busca "
                                "en él."}));
  EXPECT_EQ(PiezaDe(i, "el resto").Resumen, "nada más");
  EXPECT_TRUE(i.Vale());
}

TEST(Comprobar, BitacoraRutinasYElResto) {
  const std::string d = pruebas::CarpetaNueva();
  Basica(d);
  for (const char* r : {"Bitacora/2025-04.md", "Bitacora/2025-05.md", "Bitacora/2025-13.md", "Bitacora/2025-06.MD",
                        "Bitacora/notas.txt", "Bitacora/viejo/x.md", "rutinas/a.md", "rutinas/sub/b.MD",
                        "rutinas/c.txt", "otra/nota.md", "foto.png", ".oculto.md", ".git/config"}) {
    pruebas::Poner(d, r, "x");
  }
  pruebas::Poner(d, "rutinas/rota.md", "caf\xE9");
  pruebas::Poner(d, "Bitacora/viejo/rota.md", "caf\xE9");
  pruebas::Poner(d, "otra/rota.md", "caf\xE9");
  ASSERT_EQ(::symlink((d + "/perfil.md").c_str(), (d + "/enlace.md").c_str()), 0);
  const Informe i = Comprobada(d);

  const Pieza& bitacora = PiezaDe(i, "bitacora/");
  EXPECT_EQ(bitacora.Ruta, "Bitacora");
  EXPECT_EQ(bitacora.Resumen, "2 meses");
  EXPECT_EQ(bitacora.Avisos,
            (Lista{"Se llama Bitacora; el nombre es bitacora, en minúsculas.",
                   "Bitacora/2025-06.MD no se llama AAAA-MM.md: la bitácora va un archivo por mes.",
                   "Bitacora/2025-13.md no se llama AAAA-MM.md: la bitácora va un archivo por mes.",
                   "Bitacora/viejo/rota.md no está en UTF-8: se leería con letras rotas."}));

  const Pieza& rutinas = PiezaDe(i, "rutinas/");
  EXPECT_EQ(rutinas.Resumen, "3 rutinas");
  EXPECT_EQ(rutinas.Avisos, (Lista{"rutinas/rota.md no está en UTF-8: se leería con letras rotas."}));

  const Pieza& resto = PiezaDe(i, "el resto");
  EXPECT_EQ(resto.Resumen, "2 archivos markdown más, y 3 que no son markdown: Kobrel no los lee");
  EXPECT_EQ(resto.Avisos, (Lista{"otra/rota.md no está en UTF-8: se leería con letras rotas."}));
  EXPECT_TRUE(i.Vale());
}

TEST(Comprobar, BitacoraVaciaYConSoloMalNombrados) {
  const std::string d = pruebas::CarpetaNueva();
  ::mkdir((d + "/bitacora").c_str(), 0755);
  ::mkdir((d + "/rutinas").c_str(), 0755);
  EXPECT_EQ(PiezaDe(Comprobada(d), "bitacora/").Resumen, "vacía");
  EXPECT_EQ(PiezaDe(Comprobada(d), "rutinas/").Resumen, "0 rutinas");
  pruebas::Poner(d, "bitacora/mayo.md", "x");
  EXPECT_EQ(PiezaDe(Comprobada(d), "bitacora/").Resumen, "0 meses");
  pruebas::Poner(d, "notas/bitacora/2025-01.md", "x");
  pruebas::Poner(d, "notas/rutinas/una.md", "x");
  const Informe i = Comprobada(d);
  EXPECT_EQ(PiezaDe(i, "rutinas/").Resumen, "0 rutinas") << "the folder at the root wins";
  EXPECT_EQ(PiezaDe(i, "rutinas/").Avisos, (Lista{"Hay otro en notas/rutinas; Kobrel usa el de la raíz."}));
  EXPECT_EQ(PiezaDe(i, "el resto").Resumen, "2 archivos markdown más");
  ::rmdir((d + "/rutinas").c_str());
  EXPECT_EQ(PiezaDe(Comprobada(d), "rutinas/").Resumen, "en notas/ · 1 rutina");
}

TEST(Comprobar, NoSePuedeComprobar) {
  const std::string d = pruebas::CarpetaNueva();
  pruebas::Poner(d, "archivo", "x");
  const struct {
    std::string ruta, texto;
  } casos[] = {
      {d + "/no/existe", d + "/no/existe no existe"},
      {d + "/archivo", d + "/archivo no es una carpeta"},
      {d + "/archivo/x", "no he podido mirar " + d + "/archivo/x: una parte del camino no es una carpeta"},
  };
  for (const auto& c : casos) {
    auto r = Comprobar(c.ruta);
    ASSERT_FALSE(r) << c.ruta;
    EXPECT_EQ(r.error().Texto(), c.texto);
  }
}

TEST(Comprobar, RutaRelativaYEnlazada) {
  const std::string d = pruebas::CarpetaNueva();
  Basica(d + "/real");
  ASSERT_EQ(::symlink((d + "/real").c_str(), (d + "/enlace").c_str()), 0);
  char antes[4096];
  ASSERT_NE(::getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(::chdir(d.c_str()), 0);
  auto relativa = Comprobar("enlace/");
  auto actual = Comprobar("");
  ASSERT_EQ(::chdir(antes), 0);
  ASSERT_TRUE(relativa && actual);
  // A folder behind a link is checked as the folder it leads to.
  EXPECT_EQ(relativa->Ruta, d + "/enlace");
  EXPECT_TRUE(relativa->Vale());
  EXPECT_EQ(PiezaDe(*relativa, "perfil.md").Resumen, "2 palabras");
  EXPECT_EQ(actual->Ruta, d);
}

// Runs as an unprivileged user (root reads anything).
TEST(Comprobar, ArchivosYCarpetasIlegibles) {
  KOBREL_COMO_NADIE();
  const std::string d = pruebas::CarpetaNueva();
  Basica(d);
  pruebas::Poner(d, "instrucciones.md", "x");
  pruebas::Poner(d, "bitacora/2025-01.md", "x");
  pruebas::Poner(d, "privado/x.md", "x");
  pruebas::Poner(d, "suelto.md", "x");
  for (const char* r : {"perfil.md", "instrucciones.md", "bitacora/2025-01.md", "suelto.md", "privado"}) {
    ASSERT_EQ(::chmod((d + "/" + r).c_str(), 0), 0);
  }
  const Informe i = Comprobada(d);
  EXPECT_EQ(PiezaDe(i, "perfil.md").Errores,
            (Lista{"No se puede leer: no tienes permiso."}));
  EXPECT_EQ(PiezaDe(i, "perfil.md").Resumen, "");
  EXPECT_EQ(PiezaDe(i, "instrucciones.md").Errores.size(), 1u) << "an optional piece's read failure is an error too";
  EXPECT_EQ(PiezaDe(i, "bitacora/").Avisos,
            (Lista{"bitacora/2025-01.md no se puede leer: no tienes permiso."}));
  EXPECT_EQ(PiezaDe(i, "el resto").Avisos,
            (Lista{"suelto.md no se puede leer: no tienes permiso.",
                   "privado no se puede leer."}));
  EXPECT_EQ(i.Errores(), 2);
  ::chmod((d + "/privado").c_str(), 0700);
}

}  // namespace
}  // namespace carpeta
