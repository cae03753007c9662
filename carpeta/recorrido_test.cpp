// Chains of folders far deeper than any person makes: every reader of the
// memory folder (the inventory, the check, the search and its threads)
// reads one down to the walk's depth and ends, on a thread with a small
// stack; the check says what it left out.
#include "carpeta/recorrido.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "carpeta/buscar.h"
#include "carpeta/carpeta.h"
#include "pruebas/carpeta/cadena.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace carpeta {
namespace {

// The path of the folder at `nivel` of the chain HacerCadena makes.
std::string Nivel(int nivel) {
  std::string r = "hondo";
  for (int i = 2; i <= nivel; ++i) r += "/c";
  return r;
}

TEST(Recorrido, UnaCadenaSinFinSeLeeHastaSuHonduraEnUnaPilaPequena) {
  const struct {
    int niveles;
    int dondeNota;
    bool leida;  // the note is within the depth the walk reads
  } casos[] = {{2000, static_cast<int>(kProfundidadMaxima), true},
               {15000, static_cast<int>(kProfundidadMaxima) + 1, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.niveles);
    pruebas::CarpetaTemporal t;
    const std::string& d = t.ruta();
    t.Escribir("perfil.md", "Soy carpintera.\n");
    t.Escribir("quien-soy.md", "Yo.\n");
    t.Escribir("aprendizajes.md", "# Aprendizajes\n");
    // Enough notes that the search runs on several threads.
    for (int i = 0; i < 300; ++i) t.Escribir("notas/n" + std::to_string(i) + ".md", "otra cosa\n");
    pruebas::HacerCadena(d, c.niveles, c.dondeNota, "cadena honda\n");
    const std::string nota = Nivel(c.dondeNota) + "/nota.md";
    const std::string honda = Nivel(static_cast<int>(kProfundidadMaxima) + 1);

    pruebas::ConPila(512 * 1024, [&] {
      auto inv = inventariar(d);
      ASSERT_TRUE(inv) << inv.error().Texto();
      EXPECT_EQ(inv->hondas, std::vector<std::string>{honda});
      EXPECT_EQ(std::count(inv->carpetas.begin(), inv->carpetas.end(), honda), 1);
      EXPECT_EQ(std::count(inv->archivos.begin(), inv->archivos.end(), nota), c.leida ? 1 : 0);
      auto esta = estaEnLaLista(d, nota);
      ASSERT_TRUE(esta);
      EXPECT_EQ(*esta, c.leida);

      auto informe = Comprobar(d);
      ASSERT_TRUE(informe) << informe.error().Texto();
      const Pieza& resto = informe->Piezas.back();
      EXPECT_EQ(resto.Nombre, "el resto");
      EXPECT_EQ(resto.Avisos, std::vector<std::string>{"Kobrel no lee lo que hay dentro de " + honda +
                                                       ": está dentro de demasiadas carpetas. Sácalo a una "
                                                       "carpeta menos honda y lo lee."});

      auto hallados = Buscar(d, "cadena", "");
      ASSERT_TRUE(hallados) << hallados.error().Texto();
      if (c.leida) {
        ASSERT_EQ(hallados->size(), 1u);
        EXPECT_EQ((*hallados)[0].Archivo, nota);
      } else {
        EXPECT_TRUE(hallados->empty());
      }
    });
    pruebas::DeshacerCadena(d);
  }
}

}  // namespace
}  // namespace carpeta
