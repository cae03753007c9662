#include "red/tapar.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "comun/json_cadena.h"
#include "comun/unicode.h"

namespace red {
namespace {

// Decoding passes over one text: a secret written inside a JSON string that
// sits in an XML element comes out after the second.
constexpr int kPasadas = 4;

// A stretch [first, second) of the text being covered (error texts and
// reply bodies are far below 4 GiB).
using Tramo = std::pair<std::uint32_t, std::uint32_t>;

// A text as read at one level of decoding: each byte knows the stretch of
// the original text it comes from.
struct Capa {
  std::string bytes;
  std::vector<Tramo> origen;
};

// A text folded for comparison, one code point at a time, each with the
// stretch of the original text it comes from.
struct Plegado {
  std::u32string letras;
  std::vector<Tramo> origen;
};

int ValorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One unit of a text and what it reads as: its bytes, and how many bytes of
// the text it takes.
struct Unidad {
  std::string bytes;
  std::size_t largo = 1;
};

void EnUTF8(char32_t c, std::string& d) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  comun::unicode::Codificar(c, d);
}

// Reads "&#NNN;", "&#xHH;", the five named XML entities and "&nbsp;".
bool Referencia(std::string_view t, std::size_t i, Unidad& u) {
  const std::size_t fin = t.find(';', i);
  if (fin == std::string_view::npos || fin - i > 12) return false;
  const std::string_view r = t.substr(i + 1, fin - i - 1);
  static const std::pair<std::string_view, std::string_view> kNombres[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\u00A0"}};
  for (const auto& [n, c] : kNombres) {
    if (r == n) {
      u = {std::string(c), fin - i + 1};
      return true;
    }
  }
  if (r.size() < 2 || r[0] != '#') return false;
  const bool hex = r[1] == 'x' || r[1] == 'X';
  std::string_view cifras = r.substr(hex ? 2 : 1);
  if (cifras.empty()) return false;
  char32_t c = 0;
  for (char d : cifras) {
    const int v = hex ? ValorHex(d) : (d >= '0' && d <= '9' ? d - '0' : -1);
    if (v < 0 || c > 0x10FFFF) return false;
    c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
  }
  u.bytes.clear();
  EnUTF8(c, u.bytes);
  u.largo = fin - i + 1;
  return true;
}

// Reads a JSON escape: "\uXXXX" (a surrogate pair too) or "\x" for one char.
bool Escape(std::string_view t, std::size_t i, Unidad& u) {
  if (i + 1 >= t.size()) return false;
  const char c = t[i + 1];
  static const std::string_view kSimples = "\"\\/bfnrt";
  static const std::string_view kValores = "\"\\/\b\f\n\r\t";
  if (const auto k = kSimples.find(c); k != std::string_view::npos) {
    u = {std::string(1, kValores[k]), 2};
    return true;
  }
  const comun::json::EscapeU e = comun::json::LeerEscapeU(t, i);
  if (e.largo == 0) return false;
  const char32_t v = e.codigo;
  u.largo = e.largo;
  u.bytes.clear();
  EnUTF8(v, u.bytes);
  return true;
}

// The unit at t[i] as a secret's characters may be written in it; line
// breaks and CDATA section markers read as nothing.
Unidad UnidadEn(std::string_view t, std::size_t i) {
  Unidad u;
  if (t[i] == '%' && i + 2 < t.size() && ValorHex(t[i + 1]) >= 0 && ValorHex(t[i + 2]) >= 0) {
    return {std::string(1, static_cast<char>(ValorHex(t[i + 1]) * 16 + ValorHex(t[i + 2]))), 3};
  }
  if (t[i] == '&' && Referencia(t, i, u)) return u;
  if (t[i] == '\\' && Escape(t, i, u)) return u;
  if (t[i] == '\n' || t[i] == '\r') return {"", 1};
  if (t.substr(i).starts_with("<![CDATA[")) return {"", 9};
  if (t.substr(i).starts_with("]]>")) return {"", 3};
  return {std::string(1, t[i]), 1};
}

Capa Leida(const Capa& c) {
  Capa d;
  d.bytes.reserve(c.bytes.size());
  d.origen.reserve(c.bytes.size());
  for (std::size_t i = 0; i < c.bytes.size();) {
    // Most bytes read as themselves.
    if (std::string_view("%&\\\n\r<]").find(c.bytes[i]) == std::string_view::npos) {
      d.bytes += c.bytes[i];
      d.origen.push_back(c.origen[i++]);
      continue;
    }
    const Unidad u = UnidadEn(c.bytes, i);
    const Tramo t{c.origen[i].first, c.origen[i + u.largo - 1].second};
    d.bytes += u.bytes;
    for (std::size_t k = 0; k < u.bytes.size(); ++k) d.origen.push_back(t);
    i += u.largo;
  }
  return d;
}

// The text at every level of decoding, the text itself first.
std::vector<Capa> Capas(Capa c) {
  std::vector<Capa> capas;
  capas.push_back(std::move(c));
  for (int n = 1; n < kPasadas; ++n) {
    Capa siguiente = Leida(capas.back());
    if (siguiente.bytes == capas.back().bytes) break;
    capas.push_back(std::move(siguiente));
  }
  return capas;
}

Capa Entera(std::string_view texto) {
  Capa c{std::string(texto), std::vector<Tramo>(texto.size())};
  for (std::uint32_t i = 0; i < texto.size(); ++i) c.origen[i] = {i, i + 1};
  return c;
}

// Appends c case-folded and decomposed to its compatibility form; a
// default-ignorable character (a zero-width space, say) appends nothing.
void PlegarLetra(char32_t c, std::u32string& d) {
  utf8proc_int32_t buf[32];
  int clase = 0;
  const auto opciones = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD |
                                                       UTF8PROC_IGNORE);
  const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buf, 32, opciones, &clase);
  if (n < 0 || n > 32) {
    d += c;
    return;
  }
  for (utf8proc_ssize_t k = 0; k < n; ++k) d += static_cast<char32_t>(buf[k]);
}

Plegado Plegar(const Capa& c) {
  Plegado p;
  p.letras.reserve(c.bytes.size());
  p.origen.reserve(c.bytes.size());
  for (std::size_t i = 0; i < c.bytes.size();) {
    const std::size_t a = i;
    const char32_t letra = comun::unicode::Decodificar(c.bytes, i);
    const std::size_t antes = p.letras.size();
    PlegarLetra(letra, p.letras);
    const Tramo t{c.origen[a].first, c.origen[i - 1].second};
    for (std::size_t k = antes; k < p.letras.size(); ++k) p.origen.push_back(t);
  }
  return p;
}

// The runs of kTramoSecreto folded characters of one secret (all of it when
// shorter), and where they stand in a folded text.
class Buscador {
 public:
  explicit Buscador(std::string_view secreto) : letras_(Plegar(Entera(secreto)).letras) {
    ancho_ = std::min(kTramoSecreto, letras_.size());
    if (ancho_ == 0) return;
    const std::u32string_view v(letras_);
    for (std::size_t k = 0; k + ancho_ <= v.size(); ++k) tramos_.insert(v.substr(k, ancho_));
  }
  Buscador(const Buscador&) = delete;
  Buscador& operator=(const Buscador&) = delete;

  bool Vacio() const { return ancho_ == 0; }

  // The shortest base64 text that a run can be encoded in: a run holds at
  // least one byte per character.
  std::size_t MinimoBase64() const { return (ancho_ * 4 + 2) / 3; }

  // Calls marcar with the stretch of the original text under each run found.
  template <typename F>
  void Buscar(const Plegado& p, F&& marcar) const {
    const std::u32string_view v(p.letras);
    for (std::size_t k = 0; k + ancho_ <= v.size(); ++k) {
      if (tramos_.contains(v.substr(k, ancho_))) marcar(Tramo{p.origen[k].first, p.origen[k + ancho_ - 1].second});
    }
  }

  // Whether any run reads in `bytes`, at any level of decoding.
  bool Hay(std::string_view bytes) const {
    bool hay = false;
    for (const Capa& c : Capas(Entera(bytes))) {
      Buscar(Plegar(c), [&](Tramo) { hay = true; });
      if (hay) return true;
    }
    return false;
  }

 private:
  std::u32string letras_;
  std::size_t ancho_ = 0;
  std::unordered_set<std::u32string_view> tramos_;
};

int Valor64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Every run of base64 characters (standard or URL-safe) of a layer that,
// decoded from any of the four positions a group can start at, holds a run
// of the secret: the whole run is marked.
template <typename F>
void BuscarEnBase64(const Capa& c, const Buscador& b, F&& marcar) {
  const std::string& t = c.bytes;
  for (std::size_t i = 0; i < t.size();) {
    if (Valor64(t[i]) < 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && Valor64(t[j]) >= 0) ++j;
    if (j - i >= b.MinimoBase64()) {
      for (std::size_t desde = i; desde < i + 4; ++desde) {
        // Groups of four characters give three bytes; a last group of two
        // or three (its padding dropped) gives one or two.
        std::string bytes;
        for (std::size_t k = desde; k + 2 <= j; k += 4) {
          const std::size_t n = std::min<std::size_t>(4, j - k);
          unsigned v = 0;
          for (std::size_t m = 0; m < 4; ++m) v = (v << 6) | (m < n ? unsigned(Valor64(t[k + m])) : 0u);
          for (std::size_t m = 0; m + 1 < n; ++m) bytes += static_cast<char>((v >> (16 - 8 * m)) & 0xFF);
        }
        if (b.Hay(bytes)) {
          marcar(Tramo{c.origen[i].first, c.origen[j - 1].second});
          break;
        }
      }
    }
    i = j;
  }
}

bool EmpiezaSinCaso(std::string_view t, std::size_t i, std::string_view prefijo) {
  if (t.size() - i < prefijo.size()) return false;
  for (std::size_t k = 0; k < prefijo.size(); ++k) {
    char c = t[i + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefijo[k]) return false;
  }
  return true;
}

bool EsLetraAscii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The body with its markup dropped: tags, comments, scripts and styles give
// way to a space, CDATA sections keep their text, references are read.
std::string SinMarcas(std::string_view t) {
  std::string d;
  d.reserve(t.size());
  bool enCdata = false;
  for (std::size_t i = 0; i < t.size();) {
    if (enCdata) {
      if (t.substr(i).starts_with("]]>")) {
        enCdata = false;
        i += 3;
      } else {
        d += t[i++];
      }
      continue;
    }
    if (t[i] == '<') {
      if (t.substr(i).starts_with("<![CDATA[")) {
        enCdata = true;
        i += 9;
        continue;
      }
      std::size_t fin = std::string_view::npos;
      if (t.substr(i).starts_with("<!--")) {
        fin = t.find("-->", i + 4);
        fin = fin == std::string_view::npos ? t.size() : fin + 3;
      } else {
        for (std::string_view bloque : {"script", "style"}) {
          const std::size_t tras = i + 1 + bloque.size();
          if (EmpiezaSinCaso(t, i + 1, bloque) && (tras >= t.size() || !EsLetraAscii(t[tras]))) {
            std::size_t cierre = tras;
            while ((cierre = t.find("</", cierre)) != std::string_view::npos &&
                   !EmpiezaSinCaso(t, cierre + 2, bloque)) {
              cierre += 2;
            }
            fin = cierre == std::string_view::npos ? t.size() : t.find('>', cierre);
            fin = fin == std::string_view::npos ? t.size() : fin + 1;
          }
        }
        if (fin == std::string_view::npos && i + 1 < t.size() &&
            (EsLetraAscii(t[i + 1]) || t[i + 1] == '/' || t[i + 1] == '!' || t[i + 1] == '?')) {
          fin = t.find('>', i);
          fin = fin == std::string_view::npos ? t.size() : fin + 1;
        }
      }
      if (fin != std::string_view::npos) {
        d += ' ';
        i = fin;
        continue;
      }
    }
    Unidad u;
    if (t[i] == '&' && Referencia(t, i, u)) {
      d += u.bytes;
      i += u.largo;
      continue;
    }
    d += t[i++];
  }
  return d;
}

}  // namespace

std::string Tapar(std::string texto, std::string_view secreto) {
  const Buscador buscador(secreto);
  if (buscador.Vacio() || texto.empty()) return texto;
  if (texto.size() >= UINT32_MAX) return "[oculto]";
  std::vector<Tramo> tapas;
  const auto marcar = [&](Tramo t) { tapas.push_back(t); };
  for (const Capa& c : Capas(Entera(texto))) {
    buscador.Buscar(Plegar(c), marcar);
    BuscarEnBase64(c, buscador, marcar);
  }
  if (tapas.empty()) return texto;
  std::sort(tapas.begin(), tapas.end());
  std::vector<Tramo> juntas;
  for (const Tramo& t : tapas) {
    if (!juntas.empty() && t.first <= juntas.back().second) {
      juntas.back().second = std::max(juntas.back().second, t.second);
    } else {
      juntas.push_back(t);
    }
  }
  for (auto it = juntas.rbegin(); it != juntas.rend(); ++it) texto.replace(it->first, it->second - it->first, "[oculto]");
  return texto;
}

std::string Extracto(std::string_view cuerpo, std::size_t maximo) {
  const std::string plano = SinMarcas(comun::unicode::Sanear(cuerpo));
  std::string d;
  bool espacio = false;
  for (std::size_t i = 0; i < plano.size();) {
    const std::size_t a = i;
    const char32_t c = comun::unicode::Decodificar(plano, i);
    if (comun::unicode::EsEspacio(c)) {
      espacio = true;
      continue;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFEFF) continue;
    if (espacio && !d.empty()) d += ' ';
    espacio = false;
    d.append(plano, a, i - a);
  }
  if (d.size() <= maximo) return d;
  std::size_t corte = maximo;
  while (corte > 0 && (static_cast<unsigned char>(d[corte]) & 0xC0) == 0x80) --corte;
  d.resize(corte);
  while (!d.empty() && d.back() == ' ') d.pop_back();
  return d + "…";
}

}  // namespace red
