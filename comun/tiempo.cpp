/*
 * Converts between seconds since 1970 and calendar fields with integer arithmetic, and builds the
 * text forms on that. Writers split an instant with Partes, which first shifts it by its own
 * offset; readers check the shape, then the ranges, and join the fields with DesdePartes, which
 * takes the offset off again. The system is asked only for the current time and for the local
 * offset.
 */
#include "comun/tiempo.h"

#include <time.h>

#include <cstdio>

namespace comun::tiempo {

namespace {

// Indexed by Fecha::diaSemana. Fixed English words, so the HTTP form doesn't change with the
// locale.
constexpr const char* kDias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DiasDesdeCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the very end: 1970-01-01 falls in
  // month 10 of year 1969.
  y -= m <= 2;
  // The calendar repeats every 400 years, or 146097 days. Subtracting 399 rounds negative years
  // down, which keeps yoe between 0 and 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // (153 * month + 2) / 5 is the number of days before a month counted from March: 0, 31, 61, 92
  // and on to 306 for January.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the distance from 0000-03-01 to 1970-01-01. For 1970-01-01 era is 4 and doe is
  // 135080, so 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilDesdeDias(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing, so the last day of a leap year doesn't spill into the
  // next. For doe 135080 it is (135080 - 92 + 3 - 0) / 365 = 369, which with era 4 is 1969 counted
  // from March.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Division rounded down, where C++ rounds toward zero: -1 over 86400 gives -1, so a second before
// 1970 belongs to the day before.
std::int64_t Piso(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int32_t DesfaseLocal(std::int64_t segundos) {
  const time_t t = static_cast<time_t>(segundos);
  struct tm tm;
  // An instant the system can't convert is shown in UTC.
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

// Reads exactly n decimal digits at desde, with no sign or space allowed. It checks the length
// itself, so callers may ask past the end of s.
bool Digitos(std::string_view s, std::size_t desde, std::size_t n, int& valor) {
  if (desde + n > s.size()) return false;
  valor = 0;
  for (std::size_t k = desde; k < desde + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    valor = valor * 10 + (s[k] - '0');
  }
  return true;
}

int DiasDelMes(int anio, int mes) {
  static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bisiesto = (anio % 4 == 0 && anio % 100 != 0) || anio % 400 == 0;
  // mes must already be 1 to 12, as it indexes the table; both readers rule out other months
  // before calling.
  return mes == 2 && bisiesto ? 29 : dias[mes - 1];
}

std::string Zona(std::int32_t desfase) {
  if (desfase == 0) return "Z";
  char buf[16];
  const char signo = desfase < 0 ? '-' : '+';
  const int a = desfase < 0 ? -desfase : desfase;
  // For -19800 seconds a is 19800, giving "-05:30".
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", signo, a / 3600, (a / 60) % 60);
  return buf;
}

}  // namespace

Instante Ahora() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  Instante i{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int32_t>(ts.tv_nsec), 0};
  return EnLocal(i);
}

Instante EnLocal(Instante i) {
  i.desfase = DesfaseLocal(i.segundos);
  return i;
}

Instante EnUTC(Instante i) {
  i.desfase = 0;
  return i;
}

Fecha Partes(const Instante& i) {
  const std::int64_t local = i.segundos + i.desfase;
  const std::int64_t dias = Piso(local, 86400);
  // Never negative thanks to Piso: for local -1, dias is -1 and resto is 86399, which reads
  // 23:59:59.
  const std::int64_t resto = local - dias * 86400;
  Fecha f{};
  CivilDesdeDias(dias, f.anio, f.mes, f.dia);
  f.hora = static_cast<int>(resto / 3600);
  f.minuto = static_cast<int>((resto / 60) % 60);
  f.segundo = static_cast<int>(resto % 60);
  f.diaSemana = static_cast<int>(((dias % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  return f;
}

Instante DesdePartes(int anio, int mes, int dia, int hora, int minuto, int segundo, std::int32_t desfase) {
  const std::int64_t dias = DiasDesdeCivil(anio, static_cast<unsigned>(mes), static_cast<unsigned>(dia));
  Instante i;
  // Clocks east of UTC run ahead, so the offset is subtracted: 09:05:03 at +3600 is 08:05:03 in
  // UTC.
  i.segundos = dias * 86400 + hora * 3600 + minuto * 60 + segundo - desfase;
  i.desfase = desfase;
  return i;
}

std::string RFC3339(const Instante& i) {
  const Fecha f = Partes(i);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", f.anio, f.mes, f.dia, f.hora, f.minuto,
                f.segundo);
  return buf + Zona(i.desfase);
}

std::string RFC3339Nano(const Instante& i) {
  const Fecha f = Partes(i);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", f.anio, f.mes, f.dia, f.hora, f.minuto,
                f.segundo);
  std::string s = buf;
  // A nonzero fraction has a digit other than 0, so the trimming below stops before the dot:
  // 120000000 becomes ".12".
  if (i.nanos != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09d", i.nanos);
    std::string fr = frac;
    while (fr.back() == '0') fr.pop_back();
    s += fr;
  }
  return s + Zona(i.desfase);
}

Resultado<Instante> LeerRFC3339(std::string_view t) {
  const auto malo = [&] {
    return Falla("«" + std::string(t) + "» no es una fecha con su hora (como 2006-01-02T15:04:05Z)");
  };
  int anio, mes, dia, hora, minuto, segundo;
  // The size test must come before the first index into t; 19 covers everything up to the seconds.
  if (!Digitos(t, 0, 4, anio) || t.size() < 19 || t[4] != '-' || !Digitos(t, 5, 2, mes) || t[7] != '-' ||
      !Digitos(t, 8, 2, dia) || (t[10] != 'T' && t[10] != 't') || !Digitos(t, 11, 2, hora) || t[13] != ':' ||
      !Digitos(t, 14, 2, minuto) || t[16] != ':' || !Digitos(t, 17, 2, segundo)) {
    return malo();
  }
  // Lower bounds are missing for the time fields because Digitos can't give a negative value. The
  // month is tested before DiasDelMes uses it.
  if (mes < 1 || mes > 12 || dia < 1 || dia > DiasDelMes(anio, mes) || hora > 23 || minuto > 59 ||
      segundo > 59) {
    return malo();
  }
  std::size_t k = 19;
  std::int32_t nanos = 0;
  if (k < t.size() && t[k] == '.') {
    ++k;
    std::size_t n = 0;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') {
      // Digits after the ninth are read but dropped, so the value is cut, not rounded, and can't
      // overflow.
      if (n < 9) nanos = nanos * 10 + (t[k] - '0');
      ++n;
      ++k;
    }
    if (n == 0) return malo();
    // Scales a short fraction to nanoseconds: ".12" gives 12, then seven more zeros make
    // 120000000.
    for (; n < 9; ++n) nanos *= 10;
  }
  std::int32_t desfase = 0;
  if (k < t.size() && (t[k] == 'Z' || t[k] == 'z')) {
    ++k;
  } else {
    int hh, mm;
    // Exactly six characters must remain, which also makes the indexes that follow valid. A text
    // with no zone at all is refused here.
    if (k + 6 != t.size() || (t[k] != '+' && t[k] != '-') || !Digitos(t, k + 1, 2, hh) || t[k + 3] != ':' ||
        !Digitos(t, k + 4, 2, mm) || hh > 23 || mm > 59) {
      return malo();
    }
    desfase = (hh * 3600 + mm * 60) * (t[k] == '-' ? -1 : 1);
    k += 6;
  }
  // Catches text left over after a "Z".
  if (k != t.size()) return malo();
  Instante i = DesdePartes(anio, mes, dia, hora, minuto, segundo, desfase);
  i.nanos = nanos;
  return i;
}

std::string IMF(const Instante& i) {
  const Fecha f = Partes(EnUTC(i));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDias[f.diaSemana], f.dia,
                kMeses[f.mes - 1], f.anio, f.hora, f.minuto, f.segundo);
  return buf;
}

Resultado<Instante> LeerIMF(std::string_view t) {
  const auto malo = [&] {
    return Falla("«" + std::string(t) + "» no es una fecha de HTTP (como Mon, 02 Jan 2006 15:04:05 GMT)");
  };
  // "Mon, 02 Jan 2006 15:04:05 GMT"
  if (t.size() != 29 || t.substr(3, 2) != ", " || t.substr(25) != " GMT") return malo();
  int dia, anio, hora, minuto, segundo;
  int mes = 0;
  for (int k = 0; k < 12; ++k) {
    if (t.substr(8, 3) == kMeses[k]) mes = k + 1;
  }
  if (mes == 0 || !Digitos(t, 5, 2, dia) || t[7] != ' ' || t[11] != ' ' || !Digitos(t, 12, 4, anio) ||
      t[16] != ' ' || !Digitos(t, 17, 2, hora) || t[19] != ':' || !Digitos(t, 20, 2, minuto) || t[22] != ':' ||
      !Digitos(t, 23, 2, segundo)) {
    return malo();
  }
  if (dia < 1 || dia > DiasDelMes(anio, mes) || hora > 23 || minuto > 59 || segundo > 59) return malo();
  return DesdePartes(anio, mes, dia, hora, minuto, segundo, 0);
}

std::string Dia(const Instante& i) {
  const Fecha f = Partes(i);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", f.anio, f.mes, f.dia);
  return buf;
}

}  // namespace comun::tiempo
