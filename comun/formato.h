// printf-style formatting into a std::string (Go's fmt.Sprintf for the verbs
// %s and %d), for the sentences the program builds from fixed texts.
#ifndef KOBREL_COMUN_FORMATO_H_
#define KOBREL_COMUN_FORMATO_H_

#include <string>

namespace comun {

std::string Formato(const char* formato, ...) __attribute__((format(printf, 1, 2)));

}  // namespace comun

#endif  // KOBREL_COMUN_FORMATO_H_
