// What the fuzz targets of the stores share: a secret of letters and digits
// drawn from the input's bytes, and the checks that a text the program
// shows holds no secret and that an error stays a short sentence. A check
// that fails ends the run (std::abort), as libFuzzer expects.
//
// Thread safety: plain functions.
#ifndef KOBREL_FUZZ_SECRETO_H_
#define KOBREL_FUZZ_SECRETO_H_

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// The longest error taken for a short sentence.
inline constexpr std::size_t kErrorMaximo = 2048;

// A secret of letters and digits, one for each of `bytes`.
inline std::string Secreto(std::string_view bytes) {
  static constexpr std::string_view kLetras = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string secreto;
  for (const char b : bytes) secreto += kLetras[static_cast<unsigned char>(b) % kLetras.size()];
  return secreto;
}

inline std::string Minusculas(std::string_view s) {
  std::string d(s);
  for (char& c : d) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return d;
}

// The secret is letters and digits only: a text the cover has made can then
// hold it only where the text it was made from held it.
inline void SinSecreto(std::string_view texto, std::string_view secreto) {
  if (Minusculas(texto).find(Minusculas(secreto)) != std::string::npos) std::abort();
}

// An error's text: a short sentence without the secret.
inline void ErrorSinSecreto(std::string_view texto, std::string_view secreto) {
  if (texto.size() > kErrorMaximo) std::abort();
  SinSecreto(texto, secreto);
}

}  // namespace fuzz

#endif  // KOBREL_FUZZ_SECRETO_H_
