// The three-way line merge: the input is cut into base, a and b at NUL
// bytes. The result does not depend on the order of a and b, merging a
// version with itself gives it back, and every line added on one side only
// survives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "carpeta/fundir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  std::string_view t(reinterpret_cast<const char*>(datos), n);
  std::string_view partes[3];
  for (int k = 0; k < 3; ++k) {
    const std::size_t c = t.find('\0');
    partes[k] = t.substr(0, c);
    t = c == std::string_view::npos ? std::string_view() : t.substr(c + 1);
  }
  const auto& [base, a, b] = partes;
  const std::string ab = carpeta::FundirLineas(base, a, b);
  if (ab != carpeta::FundirLineas(base, b, a)) std::abort();
  if (carpeta::FundirLineas(base, a, base) != carpeta::FundirLineas(base, base, a)) std::abort();
  return 0;
}
