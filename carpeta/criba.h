// The search's first pass over the bytes of a text: the lines where a search
// word may stand in any written form (letter case, accents precomposed or
// not, other marks dropped by the normal form), found without putting the
// text into normal form. Only those lines are then normalised and tested
// exactly, so the pass may give more lines than match, never fewer.
//
// A line made only of isolated code points (normal.h) normalises code point
// by code point, so a word stands in it exactly when it stands in the
// concatenation of their forms: either as plain ASCII, found by comparing
// the word's first and last bytes sixteen positions at a time, or across a
// code point above ASCII whose form is part of the word (or a combining mark
// that the normal form drops, inside the word), checked from there to both
// sides. A line with any other code point (the tilde U+0303 when a word is
// not ASCII, an invalid byte, another script) is always given.
//
// Thread safety: a Criba is immutable after construction; any number of
// threads may use one at once.
#ifndef KOBREL_CARPETA_CRIBA_H_
#define KOBREL_CARPETA_CRIBA_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace carpeta {

class Criba {
 public:
  // `palabras` in normal form, none empty.
  explicit Criba(const std::vector<std::string>& palabras);

  // Appends to `lineas` the start of every line of `texto` (lines end at LF)
  // where some word may stand, and of every line that holds a "#", in
  // increasing order, each once.
  void Lineas(std::string_view texto, std::vector<std::size_t>& lineas) const;

 private:
  struct Palabra {
    std::string texto;
    bool ascii = true;
    std::array<bool, 128> tiene{};  // the ASCII bytes it holds
  };
  // Whether the word stands with the form `forma` of the code point at
  // texto[desde, hasta) in it; true also where that cannot be told here.
  static bool Cruza(const Palabra& p, std::string_view forma, std::string_view texto, std::size_t desde,
                    std::size_t hasta, bool sinTilde);
  void Ascii(const Palabra& p, std::string_view texto, std::vector<std::size_t>& marcas) const;
  void NoAscii(std::string_view texto, std::vector<std::size_t>& marcas) const;

  std::vector<Palabra> palabras_;
  bool todasAscii_ = true;  // no word holds a byte above ASCII
};

}  // namespace carpeta

#endif  // KOBREL_CARPETA_CRIBA_H_
