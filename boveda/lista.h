// The two word lists of the vault code: the Spanish and the English lists of
// the BIP-39 standard, 2048 words each in the standard's order, embedded
// from "palabras/es.txt" and "palabras/en.txt".
//
// Asset format: UTF-8 text, one word per line, split at any white space (so
// LF and CR LF both serve); the Spanish file writes accented letters
// decomposed (base letter, then its combining mark). Words are kept in NFC;
// each is found by its key, the word folded by `sinMarcas`.
//
// Thread safety: the lists load once, on first use, with every concurrent
// first caller waiting for that one load; afterwards they are read-only.
#ifndef KOBREL_BOVEDA_LISTA_H_
#define KOBREL_BOVEDA_LISTA_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "boveda/codigo.h"
#include "comun/error.h"

namespace boveda {

struct lista {
  std::vector<std::string> palabras;           // 2048 words, NFC, list order
  std::vector<std::string> claves;             // the key of each word, same order
  std::unordered_map<std::string, int> indice;  // key → position 0…2047
};

// The word folded for matching: NFD, without nonspacing marks (category Mn),
// each remaining code point in simple lower case.
std::string sinMarcas(std::string_view s);

// The list of "es" or "en"; any other language takes the Spanish list.
const lista& listaDe(std::string_view idioma);

// Splits `texto` into the runs of code points that `separa` does not take
// as separators. Counts every word but keeps only the first `maximo` in
// `palabras`; returns the count.
std::size_t partir(std::string_view texto, bool (*separa)(char32_t), std::size_t maximo,
                   std::vector<std::string_view>& palabras);

// Builds a list from an asset's text; on a list that is not 2048 distinct
// words, the sentence of the fault in `fallo` and false.
bool cargarLista(std::string_view idioma, std::string_view texto, lista& destino, std::string& fallo);

// Reads 12 typed words with one list: the code, how many words the list
// recognised, and the error (of kind ErrPalabras) when they make no code.
struct Lectura {
  Codigo codigo;
  int reconocidas = 0;
  std::optional<comun::Error> error;
};
Lectura leerEn(const lista& l, const std::vector<std::string_view>& palabras);

}  // namespace boveda

#endif  // KOBREL_BOVEDA_LISTA_H_
