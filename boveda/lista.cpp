/*
 * Loads the embedded word lists and supplies the folding and splitting they are built with. The
 * first listaDe call makes Todas load both languages; for each, cargarLista splits the text with
 * partir and indexes every word by its sinMarcas key. cargarLista reports a bad list to its
 * caller, whereas Cargar turns that report into an abort.
 */
#include "boveda/lista.h"

#include <utf8proc.h>

#include <cstdio>
#include <cstdlib>
#include <span>

#include "comun/incrustado.h"
#include "comun/unicode.h"

namespace boveda {

extern const std::span<const comun::Incrustado> kPalabras;

namespace {

constexpr std::size_t kPalabrasPorLista = 2048;

struct Listas {
  lista es;
  lista en;
};

[[noreturn]] void Parar(const std::string& mensaje) {
  std::fprintf(stderr, "%s\n", mensaje.c_str());
  std::abort();
}

void Cargar(std::string_view idioma, lista& destino) {
  std::string nombre = std::string(idioma) + ".txt";
  auto texto = comun::BuscarIncrustado(kPalabras, nombre);
  if (!texto) Parar("palabras/" + nombre + " no está dentro del programa");
  std::string fallo;
  if (!cargarLista(idioma, *texto, destino, fallo)) Parar(fallo);
}

const Listas& Todas() {
  static const Listas listas = [] {
    Listas l;
    Cargar("es", l.es);
    Cargar("en", l.en);
    return l;
  }();
  return listas;
}

}  // namespace

// "Árbol" decomposes to A, U+0301, r, b, o, l; the mark is dropped and the rest lowered, giving
// "arbol". Composed and decomposed spellings thus share one key, and ñ folds to n.
std::string sinMarcas(std::string_view s) {
  std::string descompuesto = comun::unicode::NFD(s);
  std::string clave;
  clave.reserve(descompuesto.size());
  for (std::size_t i = 0; i < descompuesto.size();) {
    char32_t c = comun::unicode::Decodificar(descompuesto, i);
    if (utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_MN) continue;
    comun::unicode::Codificar(comun::unicode::Minuscula(c), clave);
  }
  return clave;
}

// The views point into `texto`, which must outlive them. `palabras` is not cleared, so entries
// already there use up `maximo`. "uno dos" with maximo 1 returns 2 and stores only "uno".
std::size_t partir(std::string_view texto, bool (*separa)(char32_t), std::size_t maximo,
                   std::vector<std::string_view>& palabras) {
  std::size_t cuenta = 0;
  std::size_t inicio = 0;
  bool dentro = false;
  auto cerrar = [&](std::size_t fin) {
    if (palabras.size() < maximo) palabras.push_back(texto.substr(inicio, fin - inicio));
    ++cuenta;
    dentro = false;
  };
  for (std::size_t i = 0; i < texto.size();) {
    // Decodificar moves `i` past the code point, so its start is saved first: a word ends before
    // its separator.
    std::size_t aqui = i;
    bool separador = separa(comun::unicode::Decodificar(texto, i));
    if (separador && dentro) {
      cerrar(aqui);
    } else if (!separador && !dentro) {
      inicio = aqui;
      dentro = true;
    }
  }
  // Closes a last word that no separator follows.
  if (dentro) cerrar(texto.size());
  return cuenta;
}

bool cargarLista(std::string_view idioma, std::string_view texto, lista& destino, std::string& fallo) {
  destino = lista{};
  std::vector<std::string_view> palabras;
  std::size_t cuenta = partir(texto, comun::unicode::EsEspacio, kPalabrasPorLista, palabras);
  if (cuenta == kPalabrasPorLista) {
    for (std::string_view palabra : palabras) {
      std::string clave = sinMarcas(palabra);
      // A repeated key overwrites its earlier position, leaving the index smaller than 2048; the
      // check below relies on that. Words differing only in marks or case therefore count as
      // duplicates.
      destino.indice[clave] = static_cast<int>(destino.palabras.size());
      destino.claves.push_back(std::move(clave));
      destino.palabras.push_back(comun::unicode::NFC(palabra));
    }
  }
  if (cuenta != kPalabrasPorLista || destino.indice.size() != kPalabrasPorLista) {
    fallo = "la lista de palabras " + std::string(idioma) + " no tiene 2048 palabras distintas";
    return false;
  }
  return true;
}

const lista& listaDe(std::string_view idioma) {
  const Listas& l = Todas();
  return idioma == "en" ? l.en : l.es;
}

}  // namespace boveda
