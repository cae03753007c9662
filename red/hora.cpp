#include <array>
#include <cstdlib>

#include "comun/tiempo.h"
#include "red/explicado.h"

namespace red {
namespace {

constexpr std::array<std::string_view, 7> kDias{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMeses{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char Baja(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name of `nombres` that `tres` spells without regard to letter case.
std::string_view Nombre(std::string_view tres, auto const& nombres) {
  for (std::string_view n : nombres) {
    if (Baja(n[0]) == Baja(tres[0]) && Baja(n[1]) == Baja(tres[1]) && Baja(n[2]) == Baja(tres[2])) return n;
  }
  return {};
}

}  // namespace

// IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT". Day and month names are
// matched without regard to letter case, as HTTP date parsers do; the day
// name must be one but is not checked against the date.
bool HoraDesviada(std::string_view fecha, const comun::tiempo::Instante& ahora) {
  if (fecha.size() != 29) return false;
  const std::string_view dia = Nombre(fecha.substr(0, 3), kDias);
  const std::string_view mes = Nombre(fecha.substr(8, 3), kMeses);
  if (dia.empty() || mes.empty()) return false;
  std::string canonica(fecha);
  canonica.replace(0, 3, dia);
  canonica.replace(8, 3, mes);
  auto leida = comun::tiempo::LeerIMF(canonica);
  if (!leida) return false;
  const std::int64_t diferencia = ahora.segundos - leida->segundos;
  // Whole seconds decide, except that a fraction past exactly 600 s counts.
  if (diferencia > 600 || diferencia < -600) return true;
  if (diferencia == 600) return ahora.nanos > 0;
  return false;
}

}  // namespace red
