/*
 * Turns the bytes of a memory file into a Revision, with messages worded for the person. Each rule
 * first passes its bytes through enUTF8 and, when they are not valid UTF-8, reports that alone, so
 * the decoding and matching further on meet valid text only. The profile rule then judges what
 * LoQueSeEnvia leaves once comments are gone, while the inbox rule takes the text line by line
 * through a chain of patterns, strictest first. The patterns are the only state that outlives a
 * call, and they are constant.
 */
#include "carpeta/texto.h"

#include <re2/re2.h>

#include <algorithm>

#include "comun/formato.h"
#include "comun/unicode.h"

namespace carpeta {

namespace {

namespace uni = comun::unicode;

constexpr std::string_view kMarca = "\xEF\xBB\xBF";
constexpr int kPalabrasDelPerfil = 400;

const char kNoEstaEnUTF8[] = "No está en UTF-8: Kobrel lo leería con letras rotas. Ábrelo y guárdalo como UTF-8.";
const char kComentarioAbierto[] = "línea %d: un comentario <!-- que no se cierra con -->. Todo lo que va detrás no se enviaría";
const char kSinRellenar[] = "Está sin rellenar: Kobrel no tendría nada que poner en el chat.";
const char kDemasiadasPalabras[] = "Tiene %d palabras y conviene que no pase de %d: va en cada chat nuevo. Lo que sea solo tuyo va en quien-soy.md.";
const char kVacio[] = "Está vacío: Kobrel no sabe nada de ti todavía.";
const char kNoExiste[] = "Línea %d: %s no es una fecha que exista.";
const char kSinCita[] = "Línea %d: sin cita ni ⚠️. Si lo dijo la persona, falta su frase; si es deducción, falta ⚠️.";
const char kSinTexto[] = "Línea %d: la entrada no dice qué se aprendió.";
const char kSinPunto[] = "Línea %d: entre la fecha y el texto va « · ».";
const char kCasiFecha[] = "Línea %d: la fecha va en negrita y como AAAA-MM-DD: - **2026-10-05** · …";

// The marks that show the person's own words are quoted, and the sign of a
// deduction.
constexpr std::string_view kComillas[] = {"\"", "\u201C", "\u00AB", "\u26A0"};

// Each pattern is built on its function's first call and then shared; C++ runs the initialiser of
// a local static once even when threads race for it.
const RE2& reEtiqueta() {
  static const RE2 re(R"(^[-*+]\s+\*\*[^*]+:\*\*\s*$)");
  return re;
}
// RE2's \s knows ASCII white space alone, so a bullet followed by a no-break space is no list
// item.
const RE2& reLineaDeLista() {
  static const RE2 re(R"(^\s*[-*+]\s+(.*)$)");
  return re;
}
const RE2& reDeduccion() {
  static const RE2 re(R"(^\x{26A0}\x{FE0F}?\s*)");
  return re;
}
// Asks for white space on both sides of the "·" and some text after it; "**2025-05-01**·Algo"
// fails here and falls through to reFechaEnNegrita.
const RE2& reEntrada() {
  static const RE2 re(R"(^\*\*(\d{4}-\d{2}-\d{2})\*\*\s+·\s+(\S.*)$)");
  return re;
}
const RE2& reFechaEnNegrita() {
  static const RE2 re(R"(^\*\*(\d{4}-\d{2}-\d{2})\*\*(.*)$)");
  return re;
}
const RE2& reSinTexto() {
  static const RE2 re(R"(^\s*·?\s*$)");
  return re;
}
// A bare date counts as a near miss only with "·" behind it: "01/05 · Algo" matches, "2025 fue un
// buen año" does not.
const RE2& reCasiFecha() {
  static const RE2 re(R"(^(\*\*\s*\d|\d{1,4}[-/.]\d{1,2}([-/.]\d{1,4})?\s*·))");
  return re;
}

// Checks nothing: the caller must pass ASCII digits, few enough for an int. The dates that reach
// it have matched \d{4}-\d{2}-\d{2}.
int Numero(std::string_view digitos) {
  int n = 0;
  for (char c : digitos) n = n * 10 + (c - '0');
  return n;
}

// "YYYY-MM-DD" names a day of the proleptic Gregorian calendar.
bool FechaQueExiste(std::string_view dia) {
  const int anio = Numero(dia.substr(0, 4)), mes = Numero(dia.substr(5, 2)), d = Numero(dia.substr(8, 2));
  if (mes < 1 || mes > 12 || d < 1) return false;
  static constexpr int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bisiesto = (anio % 4 == 0 && anio % 100 != 0) || anio % 400 == 0;
  // The month check above keeps the index within 0 to 11. Year 0000 divides by 400, so 0000-02-29
  // exists, while 1900 has 28 days in February.
  return d <= kDias[mes - 1] + (mes == 2 && bisiesto ? 1 : 0);
}

std::string Contados(int n, const char* uno, const char* varios) {
  return n == 1 ? std::string(uno) : comun::Formato(varios, n);
}

}  // namespace

EnUTF8 enUTF8(std::string_view datos) {
  if (datos.starts_with(kMarca)) datos.remove_prefix(kMarca.size());
  return EnUTF8{datos, uni::EsValido(datos)};
}

comun::Resultado<std::string> LoQueSeEnvia(std::string_view texto) {
  std::string kept;
  std::size_t desde = 0;
  for (;;) {
    const std::size_t abre = texto.find("<!--", desde);
    if (abre == std::string_view::npos) {
      kept.append(texto.substr(desde));
      break;
    }
    kept.append(texto.substr(desde, abre - desde));
    // Searching from behind the four characters of "<!--" keeps its dashes from closing the
    // comment: in "<!-->x-->y" the second "-->" ends it and "y" is left.
    const std::size_t cierra = texto.find("-->", abre + 4);
    if (cierra == std::string_view::npos) {
      const auto saltos = std::count(texto.begin(), texto.begin() + static_cast<std::ptrdiff_t>(abre), '\n');
      return comun::Falla(comun::Formato(kComentarioAbierto, static_cast<int>(saltos) + 1));
    }
    desde = cierra + 3;
  }
  return std::string(uni::Recortar(kept));
}

bool sinRellenar(std::string_view texto) {
  std::size_t desde = 0;
  for (;;) {
    const std::size_t fin = texto.find('\n', desde);
    const std::string_view linea =
        uni::Recortar(texto.substr(desde, fin == std::string_view::npos ? std::string_view::npos : fin - desde));
    const bool sinContenido = linea.empty() || linea.starts_with('#') || linea == "-" || linea == "*" ||
                              linea == "- [ ]" || RE2::PartialMatch(linea, reEtiqueta());
    if (!sinContenido) return false;
    if (fin == std::string_view::npos) return true;
    desde = fin + 1;
  }
}

int lineas(std::string_view texto) {
  const auto saltos = std::count(texto.begin(), texto.end(), '\n');
  return static_cast<int>(saltos) + (texto.ends_with('\n') ? 0 : 1);
}

std::string mayuscula(std::string_view s) {
  if (s.empty()) return std::string();
  std::size_t i = 0;
  const char32_t primera = uni::Decodificar(s, i);
  std::string salida;
  uni::Codificar(uni::Mayuscula(primera), salida);
  salida.append(s.substr(i));
  return salida;
}

int palabras(std::string_view texto) {
  int n = 0;
  bool dentro = false;
  for (std::size_t i = 0; i < texto.size();) {
    const bool espacio = uni::EsEspacio(uni::Decodificar(texto, i));
    if (!espacio && !dentro) ++n;
    dentro = !espacio;
  }
  return n;
}

Revision revisarPerfil(std::string_view datos) {
  Revision r;
  const EnUTF8 u = enUTF8(datos);
  if (!u.ok) {
    r.errores.push_back(kNoEstaEnUTF8);
    return r;
  }
  auto enviado = LoQueSeEnvia(u.texto);
  if (!enviado) {
    r.errores.push_back(mayuscula(enviado.error().Texto()) + ".");
    return r;
  }
  const int n = palabras(*enviado);
  // The text judged has lost its comments, so a template of notes alone is unfilled too, and that
  // warning takes the place of the length one.
  if (sinRellenar(*enviado)) {
    r.avisos.push_back(kSinRellenar);
  } else if (n > kPalabrasDelPerfil) {
    r.avisos.push_back(comun::Formato(kDemasiadasPalabras, n, kPalabrasDelPerfil));
  }
  r.resumen = Contados(n, "1 palabra", "%d palabras");
  return r;
}

Revision revisarQuienSoy(std::string_view datos) {
  Revision r;
  const EnUTF8 u = enUTF8(datos);
  if (!u.ok) {
    r.errores.push_back(kNoEstaEnUTF8);
    return r;
  }
  if (uni::Recortar(u.texto).empty()) {
    r.resumen = "vacío";
    r.avisos.push_back(kVacio);
    return r;
  }
  r.resumen = Contados(lineas(u.texto), "1 línea", "%d líneas");
  return r;
}

// Bad UTF-8 is a warning here, not an error as in the other rules, so an optional file cannot make
// the folder unusable.
Revision revisarOpcional(std::string_view datos) {
  Revision r;
  if (!enUTF8(datos).ok) r.avisos.push_back(kNoEstaEnUTF8);
  return r;
}

Revision revisarAprendizajes(std::string_view datos) {
  Revision r;
  const EnUTF8 u = enUTF8(datos);
  if (!u.ok) {
    r.errores.push_back(kNoEstaEnUTF8);
    return r;
  }
  const std::string_view texto = u.texto;
  int entradas = 0;
  bool enValla = false;
  std::size_t desde = 0;
  for (int numero = 1;; ++numero) {
    const std::size_t fin = texto.find('\n', desde);
    std::string_view linea = texto.substr(desde, fin == std::string_view::npos ? std::string_view::npos : fin - desde);
    // On the last line `fin` is npos and this wraps to 0; the value is never read, as `ultima`
    // ends the loop.
    desde = fin + 1;
    const bool ultima = fin == std::string_view::npos;

    const std::string_view recortada = uni::Recortar(linea);
    if (recortada.starts_with("```") || recortada.starts_with("~~~")) {
      enValla = !enValla;
    } else if (!enValla) {
      while (linea.ends_with('\r')) linea.remove_suffix(1);
      re2::StringPiece item;
      if (RE2::PartialMatch(linea, reLineaDeLista(), &item)) {
        // `cuerpo` keeps the deduction sign for the search for marks, and `limpio` loses it so
        // that the date comes first. `dia` and `resto` point into `limpio`, which must not change
        // while they are in use.
        const std::string_view cuerpo = uni::Recortar(std::string_view(item.data(), item.size()));
        std::string limpio(cuerpo);
        RE2::Replace(&limpio, reDeduccion(), "");
        re2::StringPiece dia, resto;
        // Order matters: reFechaEnNegrita also matches every line reEntrada accepts, so the full
        // entry has to be tried first. A list item that matches none of the three is ordinary text
        // and passes in silence.
        if (RE2::PartialMatch(limpio, reEntrada(), &dia)) {
          const std::string d(dia.data(), dia.size());
          if (!FechaQueExiste(d)) {
            r.errores.push_back(comun::Formato(kNoExiste, numero, d.c_str()));
          } else {
            ++entradas;
            bool citado = false;
            for (std::string_view c : kComillas) citado = citado || cuerpo.find(c) != std::string_view::npos;
            if (!citado) r.avisos.push_back(comun::Formato(kSinCita, numero));
          }
        } else if (RE2::PartialMatch(limpio, reFechaEnNegrita(), &dia, &resto)) {
          r.errores.push_back(
              comun::Formato(RE2::PartialMatch(resto, reSinTexto()) ? kSinTexto : kSinPunto, numero));
        } else if (RE2::PartialMatch(limpio, reCasiFecha())) {
          r.errores.push_back(comun::Formato(kCasiFecha, numero));
        }
      }
    }
    if (ultima) break;
  }
  r.resumen = Contados(entradas, "1 entrada", "%d entradas");
  return r;
}

}  // namespace carpeta
