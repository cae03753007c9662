// printf-style formatting into a std::string for the verbs %s and %d, for
// the sentences the program builds from fixed texts.
#ifndef KOBREL_COMUN_FORMATO_H_
#define KOBREL_COMUN_FORMATO_H_

#include <string>
#include <string_view>

namespace comun {

std::string Formato(const char* formato, ...) __attribute__((format(printf, 1, 2)));

// `s` quoted: between double quotes, with
// backslash escapes for double quotes, backslashes, control characters and
// the bytes of invalid UTF-8; other characters as they are.
std::string Citar(std::string_view s);

}  // namespace comun

#endif  // KOBREL_COMUN_FORMATO_H_
