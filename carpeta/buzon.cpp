#include "carpeta/buzon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "carpeta/archivo.h"
#include "carpeta/candado.h"
#include "carpeta/lista.h"
#include "carpeta/perfiles.h"
#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/rutas.h"
#include "comun/temporal.h"
#include "comun/unicode.h"
#include "plantillas/plantillas.h"

namespace carpeta {

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";
constexpr std::string_view kPunto = "\xC2\xB7";           // U+00B7 MIDDLE DOT
constexpr std::string_view kAviso = "\xE2\x9A\xA0";       // U+26A0 WARNING SIGN
constexpr std::string_view kVariante = "\xEF\xB8\x8F";    // U+FE0F VARIATION SELECTOR-16
constexpr std::string_view kRaya = " \xE2\x80\x94 *";     // " — *"

EscrituraDeApunte& Escritura() {
  static EscrituraDeApunte escritura = comun::archivos::EscribirTodo;
  return escritura;
}

// The ASCII white space of the patterns (\s): space, tab, LF, FF, CR.
bool EsBlanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool EsDigito(char c) { return c >= '0' && c <= '9'; }
bool EsVineta(char c) { return c == '-' || c == '*' || c == '+'; }

std::size_t SaltarBlancos(std::string_view s, std::size_t i) {
  while (i < s.size() && EsBlanco(s[i])) ++i;
  return i;
}

// Consumes "^[-*+]\s+"; npos when it is not there.
std::size_t TrasVineta(std::string_view s) {
  if (s.empty() || !EsVineta(s[0]) || s.size() < 2 || !EsBlanco(s[1])) return std::string_view::npos;
  return SaltarBlancos(s, 1);
}

// Removes "^\x{26A0}\x{FE0F}?\s*".
std::string_view SinAviso(std::string_view s) {
  if (!s.starts_with(kAviso)) return s;
  s.remove_prefix(kAviso.size());
  if (s.starts_with(kVariante)) s.remove_prefix(kVariante.size());
  return s.substr(SaltarBlancos(s, 0));
}

// Consumes "^\*\*\d{4}-\d{2}-\d{2}\*\*\s+·\s+"; npos when it is not there.
std::size_t TrasFecha(std::string_view s) {
  if (s.size() < 14 || !s.starts_with("**")) return std::string_view::npos;
  for (std::size_t k = 0; k < 10; ++k) {
    char c = s[2 + k];
    if ((k == 4 || k == 7) ? c != '-' : !EsDigito(c)) return std::string_view::npos;
  }
  if (s.substr(12, 2) != "**") return std::string_view::npos;
  std::size_t i = SaltarBlancos(s, 14);
  if (i == 14 || s.substr(i, kPunto.size()) != kPunto) return std::string_view::npos;
  std::size_t j = SaltarBlancos(s, i + kPunto.size());
  if (j == i + kPunto.size()) return std::string_view::npos;
  return j;
}

// The lines of the text less a leading byte-order mark, with CR LF read as
// LF: cut at LF, each piece that ended at a LF without its CR.
std::vector<std::string_view> Lineas(std::string_view texto) {
  if (texto.starts_with(kBOM)) texto.remove_prefix(kBOM.size());
  std::vector<std::string_view> lineas;
  while (true) {
    std::size_t lf = texto.find('\n');
    if (lf == std::string_view::npos) {
      lineas.push_back(texto);
      return lineas;
    }
    std::string_view l = texto.substr(0, lf);
    if (l.ends_with('\r')) l.remove_suffix(1);
    lineas.push_back(l);
    texto.remove_prefix(lf + 1);
  }
}

std::string ConLF(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size() + 1);
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') continue;
    salida += texto[i];
  }
  if (salida.empty() || salida.back() != '\n') salida += '\n';
  return salida;
}

comun::Resultado<Apunte> Crear(const std::string& carpeta, const Buzon& buzon,
                               std::string_view linea) {
  auto sitio = Situar(carpeta, buzon.ruta);
  if (!sitio) return std::unexpected(sitio.error());
  const std::string& ruta = sitio->absoluta;
  auto abierto = AbrirDentro(*sitio, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!abierto) return std::unexpected(abierto.error());
  comun::Descriptor fd = std::move(*abierto);
  std::string datos = buzon.cliente.empty() ? PlantillaDelBuzon() : CabeceraDelBuzonDe(buzon.cliente);
  datos += linea;
  datos += '\n';
  // On a failed write the new file stays with what was written.
  auto escrito = Escritura()(fd.get(), datos, ruta);
  if (!escrito) return std::unexpected(escrito.error());
  if (::close(fd.Soltar()) != 0) return std::unexpected(comun::ErrorDeRuta("close", ruta, errno));
  return Apunte{buzon.ruta, std::string(linea), false};
}

comun::Resultado<Apunte> Anadir(const std::string& carpeta, const Buzon& buzon,
                                std::string_view linea) {
  auto texto = leerTexto(carpeta, buzon.ruta);
  if (!texto) return std::unexpected(texto.error());
  std::string_view nuevo = cuerpo(linea);
  for (std::string_view l : Lineas(*texto)) {
    if (cuerpo(l) == nuevo) return Apunte{buzon.ruta, "", true};
  }
  std::string_view fin = texto->find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string adicion;
  std::string_view sinBOM = *texto;
  if (sinBOM.starts_with(kBOM)) sinBOM.remove_prefix(kBOM.size());
  if (!sinBOM.empty() && texto->back() != '\n') adicion += fin;
  adicion += linea;
  adicion += fin;

  // Walked from the folder without following a link: the inbox, or a folder
  // on its way, may have been swapped for one since it was listed.
  auto sitio = Situar(carpeta, buzon.ruta);
  if (!sitio) return std::unexpected(NoSeGuarda(buzon.ruta, sitio.error()));
  const std::string& ruta = sitio->absoluta;
  auto abierto = AbrirDentro(*sitio, O_WRONLY | O_APPEND);
  if (!abierto) return std::unexpected(NoSeGuarda(buzon.ruta, abierto.error()));
  comun::Descriptor fd = std::move(*abierto);
  struct stat st;
  bool conTamano = ::fstat(fd.get(), &st) == 0;
  auto escrito = Escritura()(fd.get(), adicion, ruta);
  if (!escrito) {
    // No partial line may stay behind.
    if (conTamano) (void)!::ftruncate(fd.get(), st.st_size);
    return std::unexpected(NoSeGuarda(buzon.ruta, escrito.error()));
  }
  if (::close(fd.Soltar()) != 0) return std::unexpected(comun::ErrorDeRuta("close", ruta, errno));
  return Apunte{buzon.ruta, std::string(linea), false};
}

}  // namespace

void CambiarEscrituraDeApunte(EscrituraDeApunte escritura) {
  Escritura() = escritura ? std::move(escritura) : EscrituraDeApunte(comun::archivos::EscribirTodo);
}

comun::Resultado<std::string> LineaDelBuzon(std::string_view aprendido, std::string_view palabras,
                                            bool deduccion, std::string_view fecha) {
  bool forma = fecha.size() == 10;
  for (std::size_t k = 0; forma && k < 10; ++k) {
    forma = (k == 4 || k == 7) ? fecha[k] == '-' : EsDigito(fecha[k]);
  }
  if (!forma) {
    std::string texto = "la fecha va como AAAA-MM-DD, no «";
    texto += fecha;
    texto += "»";
    return comun::Falla(std::move(texto));
  }
  std::string linea = "- **";
  linea += fecha;
  linea += "** ";
  linea += kPunto;
  linea += ' ';
  if (deduccion) {
    linea += kAviso;
    linea += kVariante;
    linea += ' ';
  }
  linea += aprendido;
  if (!palabras.empty()) {
    bool comillas = palabras.find('"') != std::string_view::npos;
    linea += kRaya;
    linea += comillas ? "\xC2\xAB" : "\"";
    linea += palabras;
    linea += comillas ? "\xC2\xBB" : "\"";
    linea += '*';
  }
  return linea;
}

std::string PlantillaDelBuzon() {
  auto tabla = plantillas::DeUnaCarpetaNueva();
  auto p = tabla.find("aprendizajes.md");
  return ConLF(p == tabla.end() ? std::string_view() : std::string_view(p->second));
}

std::string CabeceraDelBuzonDe(std::string_view slug) {
  std::string s(slug);
  return "# Aprendizajes \xC2\xB7 " + s +
         "\n\n<!--\nEl buzón de lo que se aprende en los chats de este cliente. Va solo a esos "
         "chats, detrás de su perfil, perfil-" +
         s +
         ".md. Kobrel añade cada entrada al final, con su fecha y tu frase, como en "
         "aprendizajes.md.\n-->\n\n";
}

comun::Resultado<Buzon> elBuzon(const std::string& carpeta, std::string_view cliente) {
  if (cliente.empty()) {
    auto ruta = encontrar(carpeta, "aprendizajes.md");
    if (!ruta) return std::unexpected(ruta.error());
    if (ruta->empty()) return Buzon{"aprendizajes.md", true};
    return Buzon{*ruta, false};
  }
  auto elegido = ElCliente(carpeta, cliente);
  if (!elegido) return std::unexpected(elegido.error());
  std::string nombre = "aprendizajes-" + elegido->Nombre + ".md";
  auto ruta = encontrar(carpeta, nombre);
  if (!ruta) return std::unexpected(ruta.error());
  if (!ruta->empty()) return Buzon{*ruta, false, elegido->Nombre};
  return Buzon{comun::rutas::Unir(comun::rutas::Dir(elegido->Ruta), nombre), true, elegido->Nombre};
}

bool esEntrada(std::string_view linea) {
  std::size_t i = SaltarBlancos(linea, 0);
  std::size_t resto = TrasVineta(linea.substr(i));
  if (resto == std::string_view::npos) return false;
  std::string_view r = linea.substr(i + resto);
  if (r.find('\n') != std::string_view::npos) return false;
  r = SinAviso(comun::unicode::Recortar(r));
  std::size_t texto = TrasFecha(r);
  // At least one character that is not white space.
  return texto != std::string_view::npos && texto < r.size();
}

std::string_view cuerpo(std::string_view linea) {
  std::string_view c = comun::unicode::Recortar(linea);
  std::size_t i = TrasVineta(c);
  if (i != std::string_view::npos) c.remove_prefix(i);
  c = SinAviso(c);
  i = TrasFecha(c);
  if (i != std::string_view::npos) c.remove_prefix(i);
  return c;
}

comun::Resultado<std::vector<std::string>> Apuntado(const std::string& carpeta, std::size_t n,
                                                    std::string_view cliente) {
  auto buzon = elBuzon(carpeta, cliente);
  if (!buzon) return std::unexpected(buzon.error());
  std::vector<std::string> entradas;
  if (buzon->nuevo) return entradas;
  auto texto = leerTexto(carpeta, buzon->ruta);
  if (!texto) return std::unexpected(texto.error());
  bool enBloque = false;
  for (std::string_view l : Lineas(*texto)) {
    std::string_view t = l.substr(SaltarBlancos(l, 0));
    if (t.starts_with("```") || t.starts_with("~~~")) {
      enBloque = !enBloque;
      continue;
    }
    if (enBloque || !esEntrada(l)) continue;
    entradas.emplace_back(comun::unicode::Recortar(l));
  }
  if (entradas.size() > n) entradas.erase(entradas.begin(), entradas.end() - n);
  return entradas;
}

comun::Resultado<Apunte> Apuntar(const std::string& carpeta, std::string_view linea,
                                 std::string_view cliente) {
  Soltar soltar = Candado(carpeta);
  auto buzon = elBuzon(carpeta, cliente);
  if (!buzon) return std::unexpected(buzon.error());
  if (!buzon->nuevo) return Anadir(carpeta, *buzon, linea);
  return Crear(carpeta, *buzon, linea);
}

comun::Resultado<void> DeshacerApunte(const std::string& carpeta, std::string_view ruta,
                                      std::string_view linea) {
  Soltar soltar = Candado(carpeta);
  auto lista = archivosOrdenados(carpeta);
  if (!lista) return std::unexpected(lista.error());
  bool listado = false;
  for (const std::string& r : *lista) listado = listado || r == ruta;
  if (!listado) return comun::Falla(std::string(ruta) + " ya no está en tu carpeta.");
  std::string relativa(ruta);
  auto texto = leerTexto(carpeta, relativa);
  if (!texto) return std::unexpected(texto.error());
  // Pieces that keep their LF; what follows the last LF is a piece too.
  std::vector<std::string_view> piezas;
  std::string_view resto = *texto;
  while (true) {
    std::size_t lf = resto.find('\n');
    if (lf == std::string_view::npos) {
      piezas.push_back(resto);
      break;
    }
    piezas.push_back(resto.substr(0, lf + 1));
    resto.remove_prefix(lf + 1);
  }
  std::size_t quitar = piezas.size();
  for (std::size_t k = piezas.size(); k-- > 0;) {
    std::string_view p = piezas[k];
    if (p.ends_with('\n')) {
      p.remove_suffix(1);
      if (p.ends_with('\r')) p.remove_suffix(1);
    }
    if (p == linea) {
      quitar = k;
      break;
    }
  }
  if (quitar == piezas.size()) return comun::Falla("La entrada ya no está en " + relativa + ".");
  std::string nuevo;
  nuevo.reserve(texto->size());
  for (std::size_t k = 0; k < piezas.size(); ++k) {
    if (k != quitar) nuevo += piezas[k];
  }
  auto sitio = Situar(carpeta, relativa);
  if (!sitio) return std::unexpected(sitio.error());
  auto r = ReemplazarDentro(*sitio, nuevo, 0600);
  if (!r && r.error().Es(comun::temporal::ErrAlRenombrar)) {
    return std::unexpected(
        comun::Error::Envolver("no he podido guardar " + sitio->nombre + ": " + r.error().Texto(), r.error()));
  }
  return r;
}

}  // namespace carpeta
