// Instants and their text forms: RFC 3339 (with up to nine fractional digits,
// trailing zeros dropped, as JSON files hold them), the IMF-fixdate of HTTP
// headers, and local calendar days.
#ifndef KOBREL_COMUN_TIEMPO_H_
#define KOBREL_COMUN_TIEMPO_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "comun/error.h"

namespace comun::tiempo {

// An instant, with the offset from UTC (seconds east) it is shown in.
struct Instante {
  std::int64_t segundos = 0;  // since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;     // 0 to 999999999
  std::int32_t desfase = 0;

  friend bool operator==(const Instante& a, const Instante& b) {
    return a.segundos == b.segundos && a.nanos == b.nanos;
  }
  friend bool operator<(const Instante& a, const Instante& b) {
    return a.segundos != b.segundos ? a.segundos < b.segundos : a.nanos < b.nanos;
  }
};

// Calendar fields of an instant in its own offset.
struct Fecha {
  int anio, mes, dia, hora, minuto, segundo;
  int diaSemana;  // 0 Sunday
};

Instante Ahora();                  // now, in local time
Instante EnLocal(Instante i);      // the same instant in local time
Instante EnUTC(Instante i);        // the same instant in UTC
Fecha Partes(const Instante& i);
// The instant of a calendar date and time at the given offset.
Instante DesdePartes(int anio, int mes, int dia, int hora, int minuto, int segundo, std::int32_t desfase);

// "2006-01-02T15:04:05Z07:00", without fraction.
std::string RFC3339(const Instante& i);
// As above with the fraction of a second, trailing zeros dropped.
std::string RFC3339Nano(const Instante& i);
// Reads either form (any fraction length, "Z" or "±hh:mm").
Resultado<Instante> LeerRFC3339(std::string_view texto);

// "Mon, 02 Jan 2006 15:04:05 GMT", always in UTC.
std::string IMF(const Instante& i);
Resultado<Instante> LeerIMF(std::string_view texto);

// "YYYY-MM-DD" in the instant's own offset.
std::string Dia(const Instante& i);

}  // namespace comun::tiempo

#endif  // KOBREL_COMUN_TIEMPO_H_
