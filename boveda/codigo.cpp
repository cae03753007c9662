#include "boveda/codigo.h"

#include <utf8proc.h>

#include "boveda/cripto.h"
#include "boveda/lista.h"
#include "comun/base32.h"
#include "comun/resumen.h"
#include "comun/unicode.h"

namespace boveda {

const comun::Clase ErrPalabras{"boveda.ErrPalabras"};

namespace {

constexpr std::string_view kCuenta = "El código tiene %d palabras, y aquí hay %d.";
constexpr std::string_view kDesconocida = "«%s» no es ninguna de las palabras de un código de Kobrel. Revisa cómo está escrita.";
constexpr std::string_view kNoForman = "Las palabras existen, pero no forman un código: revisa que estén todas, bien escritas y en su orden.";
constexpr std::string_view kEnlace = "kobrel://boveda?";

constexpr int kPalabrasDelCodigo = 12;
constexpr int kBitsPorPalabra = 11;

// `plantilla` with each "%d" or "%s", in order, replaced by the next value.
std::string Rellenar(std::string_view plantilla, std::initializer_list<std::string_view> valores) {
  std::string texto;
  auto valor = valores.begin();
  for (std::size_t i = 0; i < plantilla.size(); ++i) {
    if (plantilla[i] == '%' && i + 1 < plantilla.size() && (plantilla[i + 1] == 'd' || plantilla[i + 1] == 's') &&
        valor != valores.end()) {
      texto.append(*valor++);
      ++i;
    } else {
      texto.push_back(plantilla[i]);
    }
  }
  return texto;
}

comun::Error Falla(std::string texto) { return comun::Error(std::move(texto), &ErrPalabras); }

// Letters of any script and nonspacing marks make words; everything else
// (digits, punctuation, spaces, other marks, invalid bytes) separates them.
bool Separa(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
      return false;
    default:
      return true;
  }
}

std::size_t CodePoints(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) comun::unicode::Decodificar(s, i);
  return n;
}

// The position of a typed key in the list: an exact match, or the one key
// that begins with a typed key of at least four characters; -1 otherwise.
int Posicion(const lista& l, const std::string& clave) {
  if (auto it = l.indice.find(clave); it != l.indice.end()) return it->second;
  if (CodePoints(clave) < 4) return -1;
  int encontrada = -1;
  for (std::size_t i = 0; i < l.claves.size(); ++i) {
    if (l.claves[i].starts_with(clave)) {
      if (encontrada >= 0) return -1;
      encontrada = static_cast<int>(i);
    }
  }
  return encontrada;
}

// Bit `n` of a big-endian bit string, most significant bit of byte 0 first.
bool Bit(const std::uint8_t* bytes, int n) { return (bytes[n / 8] >> (7 - n % 8)) & 1; }

}  // namespace

std::uint8_t Codigo::comprobacion() const {
  std::string resumen = comun::resumen::Sha256(Vista());
  return static_cast<std::uint8_t>(static_cast<unsigned char>(resumen[0]) >> 4);
}

std::vector<std::string> Codigo::Palabras(std::string_view idioma) const {
  const lista& l = listaDe(idioma);
  // 128 code bits then the 4 checksum bits, 11 bits a word.
  std::uint8_t todo[17];
  std::copy(bytes.begin(), bytes.end(), todo);
  todo[16] = static_cast<std::uint8_t>(comprobacion() << 4);
  std::vector<std::string> palabras;
  palabras.reserve(kPalabrasDelCodigo);
  for (int p = 0; p < kPalabrasDelCodigo; ++p) {
    int posicion = 0;
    for (int b = 0; b < kBitsPorPalabra; ++b) posicion = posicion << 1 | Bit(todo, p * kBitsPorPalabra + b);
    palabras.push_back(l.palabras[posicion]);
  }
  return palabras;
}

std::string Codigo::Enlace(std::string_view almacen) const {
  // A query in form encoding: names in byte order, each value form-escaped.
  auto escapar = [](std::string_view valor, std::string& destino) {
    static constexpr char kCifras[] = "0123456789ABCDEF";
    for (unsigned char c : valor) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.' || c == '~') {
        destino.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        destino.push_back('+');
      } else {
        destino.push_back('%');
        destino.push_back(kCifras[c >> 4]);
        destino.push_back(kCifras[c & 0x0f]);
      }
    }
  };
  std::string enlace(kEnlace);
  if (!almacen.empty()) {
    enlace.append("a=");
    escapar(almacen, enlace);
    enlace.push_back('&');
  }
  enlace.append("c=");
  escapar(comun::base32::Mayusculas(Vista()), enlace);
  return enlace;
}

Lectura leerEn(const lista& l, const std::vector<std::string_view>& palabras) {
  Lectura lectura;
  std::uint8_t todo[17] = {};
  int bit = 0;
  std::optional<std::string_view> desconocida;
  for (std::string_view palabra : palabras) {
    int posicion = Posicion(l, sinMarcas(palabra));
    if (posicion < 0) {
      if (!desconocida) desconocida = palabra;
      continue;
    }
    ++lectura.reconocidas;
    for (int b = kBitsPorPalabra - 1; b >= 0; --b, ++bit) {
      if ((posicion >> b) & 1) todo[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
  }
  if (desconocida) {
    lectura.error = Falla(Rellenar(kDesconocida, {*desconocida}));
    return lectura;
  }
  Codigo codigo;
  std::copy(todo, todo + 16, codigo.bytes.begin());
  if (todo[16] >> 4 != codigo.comprobacion()) {
    lectura.error = Falla(std::string(kNoForman));
    return lectura;
  }
  lectura.codigo = codigo;
  return lectura;
}

comun::Resultado<Codigo> DesdePalabras(std::string_view texto) {
  std::vector<std::string_view> palabras;
  std::size_t cuenta = partir(texto, Separa, kPalabrasDelCodigo + 1, palabras);
  if (cuenta != kPalabrasDelCodigo) {
    return std::unexpected(Falla(Rellenar(kCuenta, {std::to_string(kPalabrasDelCodigo), std::to_string(cuenta)})));
  }
  Lectura es = leerEn(listaDe("es"), palabras);
  if (!es.error) return es.codigo;
  Lectura en = leerEn(listaDe("en"), palabras);
  if (!en.error) return en.codigo;
  return std::unexpected(en.reconocidas > es.reconocidas ? *en.error : *es.error);
}

std::string Huella(std::string_view s) { return comun::base32::Minusculas(comun::resumen::Sha256(s).substr(0, 8)); }

}  // namespace boveda
