#include "carpeta/buscar.h"

#include <algorithm>

#include "carpeta/lista.h"
#include "carpeta/perfiles.h"
#include "comun/rutas.h"
#include "comun/unicode.h"

namespace carpeta {

namespace {

constexpr std::size_t kMaximoDeResultados = 20;

bool EsDigito(char c) { return c >= '0' && c <= '9'; }

// Whether s[i, i+10) is four digits, "-", two digits, "-", two digits.
bool FechaEn(std::string_view s, std::size_t i) {
  if (i + 10 > s.size()) return false;
  for (std::size_t k = 0; k < 10; ++k) {
    char c = s[i + k];
    if (k == 4 || k == 7) {
      if (c != '-') return false;
    } else if (!EsDigito(c)) {
      return false;
    }
  }
  return true;
}

// The first text shaped like YYYY-MM-DD in s, or "".
std::string_view PrimeraFecha(std::string_view s) {
  for (std::size_t i = s.find('-'); i != std::string_view::npos; i = s.find('-', i + 1)) {
    if (i >= 4 && FechaEn(s, i - 4)) return s.substr(i - 4, 10);
  }
  return {};
}

// The normal form computed from scratch: decomposition, marks dropped,
// composition, lower case.
std::string NormalizarDespacio(std::string_view texto) {
  std::string descompuesto = comun::unicode::NFD(texto);
  std::string sinMarcas;
  sinMarcas.reserve(descompuesto.size());
  for (std::size_t i = 0; i < descompuesto.size();) {
    std::size_t desde = i;
    char32_t c = comun::unicode::Decodificar(descompuesto, i);
    if (c >= 0x300 && c <= 0x36F && c != 0x303) continue;
    sinMarcas.append(descompuesto, desde, i - desde);
  }
  return comun::unicode::Minusculas(comun::unicode::NFC(sinMarcas));
}

// Code points whose normal form does not depend on their neighbours: no
// combining class, and no part in a composition with the character before or
// after once their own marks are gone. Latin up to U+02FF, general
// punctuation and symbols (less the combining marks for symbols), variation
// selectors. A text made only of them normalises character by character.
bool Aislado(char32_t c) {
  return c < 0x300 || (c >= 0x2000 && c < 0x2C00 && !(c >= 0x20D0 && c <= 0x20FF)) ||
         (c >= 0xFE00 && c <= 0xFE0F);
}

// The normal form of each isolated code point above ASCII, computed once.
class TablaAislados {
 public:
  TablaAislados() {
    for (char32_t c = 0x80; c < 0x300; ++c) Poner(c);
    for (char32_t c = 0x2000; c < 0x2C00; ++c) Poner(c);
    for (char32_t c = 0xFE00; c <= 0xFE0F; ++c) Poner(c);
  }
  std::string_view De(char32_t c) const {
    if (c < 0x300) return latinos_[c];
    if (c < 0x2C00) return simbolos_[c - 0x2000];
    return selectores_[c - 0xFE00];
  }

 private:
  void Poner(char32_t c) {
    std::string uno;
    comun::unicode::Codificar(c, uno);
    std::string normal = NormalizarDespacio(uno);
    if (c < 0x300) latinos_[c] = std::move(normal);
    else if (c < 0x2C00) simbolos_[c - 0x2000] = std::move(normal);
    else selectores_[c - 0xFE00] = std::move(normal);
  }
  std::string latinos_[0x300];
  std::string simbolos_[0xC00];
  std::string selectores_[0x10];
};

// Normalizar into `destino`, reusing its storage. ASCII needs only lower case
// (decomposition and composition leave it as it is); a text of isolated code
// points goes character by character through a table; anything else, the
// whole way.
void NormalizarEn(std::string_view texto, std::string& destino) {
  destino.clear();
  static const TablaAislados tabla;
  for (std::size_t i = 0; i < texto.size();) {
    unsigned char b = static_cast<unsigned char>(texto[i]);
    if (b < 0x80) {
      destino += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
      ++i;
      continue;
    }
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF && i + 1 < texto.size() &&
        (static_cast<unsigned char>(texto[i + 1]) & 0xC0) == 0x80) {
      // Two bytes, U+0080 to U+07FF: always well formed.
      c = (static_cast<char32_t>(b & 0x1F) << 6) | (static_cast<unsigned char>(texto[i + 1]) & 0x3F);
      i += 2;
    } else {
      c = comun::unicode::Decodificar(texto, i);
    }
    if (c == comun::unicode::kReemplazo || !Aislado(c)) {
      destino = NormalizarDespacio(texto);
      return;
    }
    destino += tabla.De(c);
  }
}

// Every "<!--" up to the first "-->" after it, or to the end, removed.
std::string SinComentarios(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  while (true) {
    std::size_t abre = texto.find("<!--");
    if (abre == std::string_view::npos) break;
    salida += texto.substr(0, abre);
    std::size_t cierra = texto.find("-->", abre + 4);
    if (cierra == std::string_view::npos) return salida;
    texto.remove_prefix(cierra + 3);
  }
  salida += texto;
  return salida;
}

bool TerminaEn(std::string_view s, std::string_view fin) { return s.ends_with(fin); }

// `nombre` matches "^<prefijo>.+\.md$": something between the two, no LF.
bool EsPrefijoAlgoMd(std::string_view nombre, std::string_view prefijo) {
  return nombre.size() > prefijo.size() + 3 && nombre.starts_with(prefijo) &&
         nombre.ends_with(".md") &&
         nombre.substr(prefijo.size(), nombre.size() - prefijo.size() - 3).find('\n') ==
             std::string_view::npos;
}

// Adds the results of one file's text to `hallazgos`.
void BuscarEnTexto(const std::string& ruta, std::string_view texto,
                   const std::vector<std::string>& palabras, std::vector<hallada>& hallazgos) {
  if (texto.starts_with("\xEF\xBB\xBF")) texto.remove_prefix(3);
  std::string limpio = SinComentarios(texto);
  std::string_view resto = limpio;
  std::string fechaDeTitulo;
  std::string normal;
  while (!resto.empty()) {
    std::size_t lf = resto.find('\n');
    std::string_view linea = resto.substr(0, lf);
    resto.remove_prefix(lf == std::string_view::npos ? resto.size() : lf + 1);
    // CR LF is read as LF.
    if (linea.ends_with('\r') && lf != std::string_view::npos) linea.remove_suffix(1);
    linea = comun::unicode::Recortar(linea);
    if (linea.empty() || linea.starts_with("```") || linea.starts_with("~~~")) continue;
    if (linea.starts_with('#')) {
      std::string_view fecha = PrimeraFecha(linea);
      if (!fecha.empty()) fechaDeTitulo.assign(fecha);
      continue;
    }
    NormalizarEn(linea, normal);
    int cuantas = 0;
    for (const std::string& p : palabras) {
      if (normal.find(p) != std::string::npos) ++cuantas;
    }
    if (cuantas == 0) continue;
    std::string_view fecha = PrimeraFecha(linea);
    hallada h;
    h.archivo = ruta;
    h.linea.assign(linea);
    h.fecha = fecha.empty() ? fechaDeTitulo : std::string(fecha);
    h.cuantas = cuantas;
    h.orden = static_cast<int>(hallazgos.size());
    hallazgos.push_back(std::move(h));
  }
}

}  // namespace

std::string Normalizar(std::string_view texto) {
  std::string salida;
  NormalizarEn(texto, salida);
  return salida;
}

std::vector<std::string> PalabrasDe(std::string_view consulta) {
  std::vector<std::string> palabras;
  auto tomar = [&](std::string_view pieza) {
    if (pieza.empty()) return;
    std::string p = Normalizar(pieza);
    if (p.empty() || std::find(palabras.begin(), palabras.end(), p) != palabras.end()) return;
    palabras.push_back(std::move(p));
  };
  std::size_t inicio = 0;
  for (std::size_t i = 0; i < consulta.size();) {
    std::size_t antes = i;
    char32_t c = comun::unicode::Decodificar(consulta, i);
    if (c == U',' || comun::unicode::EsEspacio(c)) {
      tomar(consulta.substr(inicio, antes - inicio));
      inicio = i;
    }
  }
  tomar(consulta.substr(inicio));
  return palabras;
}

bool seBusca(std::string_view ruta, std::string_view slug) {
  std::string minusculas = comun::unicode::Minusculas(ruta);
  std::string_view resto = minusculas;
  std::string_view nombre;
  while (true) {
    std::size_t barra = resto.find('/');
    if (barra == std::string_view::npos) {
      nombre = resto;
      break;
    }
    if (resto.substr(0, barra) == "rutinas") return false;
    resto.remove_prefix(barra + 1);
  }
  if (EsPrefijoAlgoMd(nombre, "aprendizajes-")) {
    if (slug.empty()) return false;
    std::string suyo = "aprendizajes-";
    suyo += slug;
    suyo += ".md";
    if (nombre != suyo) return false;
  }
  if (!TerminaEn(nombre, ".md")) return false;
  return nombre != "perfil.md" && !EsPrefijoAlgoMd(nombre, "perfil-") &&
         nombre != "instrucciones.md";
}

comun::Resultado<std::vector<Hallados>> Buscar(const std::string& carpeta, std::string_view consulta,
                                               std::string_view cliente) {
  std::vector<std::string> palabras = PalabrasDe(consulta);
  auto lista = archivosOrdenados(carpeta);
  if (!lista) return std::unexpected(lista.error());
  std::string slug;
  if (!cliente.empty()) {
    auto elegido = ElCliente(carpeta, cliente);
    if (!elegido) return std::unexpected(elegido.error());
    slug = elegido->Nombre;
  }
  std::vector<hallada> hallazgos;
  if (!palabras.empty()) {
    for (const std::string& ruta : *lista) {
      if (!seBusca(ruta, slug)) continue;
      auto texto = leerTexto(carpeta, ruta);
      if (!texto) continue;  // unreadable or not UTF-8: left out without a word
      BuscarEnTexto(ruta, *texto, palabras, hallazgos);
    }
  }
  std::stable_sort(hallazgos.begin(), hallazgos.end(), [](const hallada& a, const hallada& b) {
    if (a.cuantas != b.cuantas) return a.cuantas > b.cuantas;
    if (a.fecha != b.fecha) return a.fecha > b.fecha;
    return a.orden < b.orden;
  });
  if (hallazgos.size() > kMaximoDeResultados) hallazgos.resize(kMaximoDeResultados);
  std::vector<Hallados> grupos;
  for (hallada& h : hallazgos) {
    auto grupo = std::find_if(grupos.begin(), grupos.end(),
                              [&](const Hallados& g) { return g.Archivo == h.archivo; });
    if (grupo == grupos.end()) {
      grupos.push_back(Hallados{h.archivo, {}});
      grupo = grupos.end() - 1;
    }
    grupo->Lineas.push_back(std::move(h.linea));
  }
  return grupos;
}

std::string JuntarResultados(const std::vector<Hallados>& grupos) {
  std::string texto;
  for (const Hallados& g : grupos) {
    if (g.Lineas.empty()) continue;
    if (!texto.empty()) texto += "\n\n";
    texto += g.Archivo;
    texto += ":\n";
    for (std::size_t i = 0; i < g.Lineas.size(); ++i) {
      if (i > 0) texto += '\n';
      texto += g.Lineas[i];
    }
  }
  return texto;
}

}  // namespace carpeta
