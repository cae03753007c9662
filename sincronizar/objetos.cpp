#include "sincronizar/objetos.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "comun/base64.h"
#include "comun/formato.h"
#include "comun/hex.h"
#include "comun/json_crudo.h"
#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/resumen.h"
#include "sincronizar/estado.h"
#include "sincronizar/lector.h"

namespace sincronizar {

namespace {

namespace json = comun::json;

// zlib's default level: the same trade of size for time.
constexpr int kNivelDeGzip = 6;

json::Escritor Compacto() { return json::Escritor(json::Formato{.escaparHTML = true}); }

void Hora(json::Escritor& e, const char* clave, const comun::tiempo::Instante& i) {
  e.Clave(clave).Texto(comun::tiempo::RFC3339Nano(i));
}

// Who made a record and when: "hora", "dispositivo" and "nombre", in this
// order in every record that has them.
template <typename R>
void Autor(json::Escritor& e, const R& r) {
  Hora(e, "hora", r.Hora);
  e.Clave("dispositivo").Texto(r.Dispositivo);
  e.Clave("nombre").Texto(r.Nombre);
}
template <typename R>
void LeerAutor(Lector& l, const Lector::Valor& v, R& r) {
  l.Instante(v, "hora", r.Hora);
  l.Texto(v, "dispositivo", r.Dispositivo);
  l.Texto(v, "nombre", r.Nombre);
}

// Whether `huellas` is a change's "huellas" as a device writes one: one
// beside each of `bases`, each "" or 64 lower-case hex digits, not all "".
bool HuellasValidas(const std::vector<std::string>& bases, const std::vector<std::string>& huellas) {
  if (huellas.size() != bases.size()) return false;
  bool alguna = false;
  for (const std::string& h : huellas) {
    if (h.empty()) continue;
    if (h.size() != 64 || !std::all_of(h.begin(), h.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
      return false;
    }
    alguna = true;
  }
  return alguna;
}

// A number as a device writes it in a name: ASCII digits only, no sign and
// no spaces, that fit in 64 bits.
bool Cifras(std::string_view texto, std::int64_t& n) {
  if (texto.empty() || !std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // Up to 18 digits fit with no check (every name's number has 12).
  if (texto.size() <= 18) {
    n = 0;
    for (const char c : texto) n = n * 10 + (c - '0');
    return true;
  }
  const auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  return ec == std::errc() && fin == texto.data() + texto.size();
}

// No device uploads a file over 32 MiB.
std::string Grande(std::size_t n) {
  return comun::Formato("\"datos\" tiene %zu bytes, más de los %zu de un archivo que se sincroniza", n,
                        kMaximoContenido);
}

std::string Sobra(std::size_t n) {
  return comun::Formato("tiene %zu bytes fuera de \"datos\", más de lo que ocupan un nombre y sus bases", n);
}

std::vector<std::string_view> Partir(std::string_view s, char c) {
  std::vector<std::string_view> partes;
  for (;;) {
    const auto k = s.find(c);
    partes.push_back(s.substr(0, k));
    if (k == std::string_view::npos) return partes;
    s.remove_prefix(k + 1);
  }
}

}  // namespace

bool dispositivoValido(std::string_view id) {
  return id.size() == 13 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7');
         });
}

std::string nombreDeRelevo(std::string_view viejo, std::string_view nuevo, bool sigue) {
  std::string nombre = "dispositivos/" + std::string(viejo) + "." + std::string(nuevo);
  if (sigue) nombre += ".sigue";
  return nombre;
}

std::optional<deUnRelevo> deRelevo(std::string_view nombre) {
  constexpr std::string_view kPrefijo = "dispositivos/";
  constexpr std::string_view kSigue = ".sigue";
  if (!nombre.starts_with(kPrefijo)) return std::nullopt;
  std::string_view resto = nombre.substr(kPrefijo.size());
  deUnRelevo r;
  r.sigue = resto.ends_with(kSigue);
  if (r.sigue) resto.remove_suffix(kSigue.size());
  const std::size_t punto = resto.find('.');
  if (punto == std::string_view::npos || !dispositivoValido(resto.substr(0, punto)) ||
      !dispositivoValido(resto.substr(punto + 1))) {
    return std::nullopt;
  }
  r.viejo = std::string(resto.substr(0, punto));
  r.nuevo = std::string(resto.substr(punto + 1));
  return r;
}

std::string numeroDeNombre(std::int64_t numero) {
  constexpr std::size_t kDigitos = 12;
  if (numero < 0 || numero > kMaximoNumero) return comun::Formato("%012lld", static_cast<long long>(numero));
  // Written without printf: this is built for every version a pass weighs,
  // and for every change of this device each save of the state writes.
  std::string digitos(kDigitos, '0');
  for (std::size_t i = kDigitos; numero > 0; numero /= 10) digitos[--i] = static_cast<char>('0' + numero % 10);
  return digitos;
}

std::string nombreDeCambio(std::string_view dispositivo, std::int64_t numero) {
  const std::string digitos = numeroDeNombre(numero);
  std::string nombre;
  nombre.reserve(8 + dispositivo.size() + 1 + digitos.size());
  nombre.append("cambios/").append(dispositivo).append("/").append(digitos);
  return nombre;
}

std::optional<deUnCambio> deCambio(std::string_view nombre) {
  // "cambios/", an id of 13 characters, "/", 12 digits: read in place, as
  // it is asked of every name a pass meets, often more than once.
  constexpr std::string_view kCambios = "cambios/";
  constexpr std::size_t kId = 13, kNumero = 12;
  if (nombre.size() != kCambios.size() + kId + 1 + kNumero || !nombre.starts_with(kCambios) ||
      nombre[kCambios.size() + kId] != '/') {
    return std::nullopt;
  }
  const std::string_view id = nombre.substr(kCambios.size(), kId);
  deUnCambio d{std::string(), 0};
  if (!dispositivoValido(id) || !Cifras(nombre.substr(nombre.size() - kNumero), d.numero)) return std::nullopt;
  d.dispositivo = id;
  return d;
}

std::string nombreDeFoto(std::string_view dispositivo, std::int64_t numero,
                         const std::map<std::string, std::int64_t>& cubre) {
  std::vector<std::string> piezas;
  for (const auto& [id, n] : cubre) piezas.push_back(id + "-" + std::to_string(n));
  std::sort(piezas.begin(), piezas.end());
  std::string nombre = "fotos/" + std::string(dispositivo) + "/" + numeroDeNombre(numero) + "_";
  for (std::size_t i = 0; i < piezas.size(); ++i) nombre += (i ? "." : "") + piezas[i];
  return nombre;
}

std::optional<std::map<std::string, std::int64_t>> CubreDeFoto(std::string_view nombre) {
  const auto partes = Partir(nombre, '/');
  if (partes.size() != 3 || partes[0] != "fotos" || !dispositivoValido(partes[1])) return std::nullopt;
  const auto raya = partes[2].find('_');
  std::int64_t numero = 0;
  if (raya != 12 || !Cifras(partes[2].substr(0, raya), numero)) return std::nullopt;
  std::map<std::string, std::int64_t> cubre;
  const std::string_view resto = partes[2].substr(raya + 1);
  if (resto.empty()) return cubre;
  for (std::string_view pieza : Partir(resto, '.')) {
    const auto guion = pieza.find('-');
    if (guion == std::string_view::npos || !dispositivoValido(pieza.substr(0, guion))) return std::nullopt;
    std::int64_t n = 0;
    // A number no device reaches is no coverage: trusted, it would hide
    // that device's changes for good.
    if (!Cifras(pieza.substr(guion + 1), n) || n > kMaximoNumero) return std::nullopt;
    cubre[std::string(pieza.substr(0, guion))] = n;
  }
  return cubre;
}

std::string codificar(const dispositivo& r) {
  auto e = Compacto();
  e.Objeto().Clave("nombre").Texto(r.Nombre);
  Hora(e, "desde", r.Desde);
  if (!r.Reemplaza.empty()) {
    e.Clave("reemplaza").Texto(r.Reemplaza);
    e.Clave("hasta").Entero(r.Hasta);
  }
  e.FinObjeto();
  return e.Tomar();
}

std::string codificar(const cambio& r) {
  auto e = Compacto();
  std::size_t cabe = 512 + r.Ruta.size() + (r.Datos.size() + 2) / 3 * 4;
  for (const std::string& b : r.Bases) cabe += b.size() + 72;
  e.Reservar(cabe);
  e.Objeto().Clave("ruta").Texto(r.Ruta);
  if (!r.Bases.empty()) {
    e.Clave("bases");
    escribirTextos(e, r.Bases);
  }
  if (HuellasValidas(r.Bases, r.HuellasDeBases)) {
    e.Clave("huellas");
    escribirTextos(e, r.HuellasDeBases);
  }
  Autor(e, r);
  if (r.Borrado) e.Clave("borrado").Bool(true);
  if (r.Anterior) e.Clave("anterior").Entero(*r.Anterior);
  if (r.AlUnirse) e.Clave("alUnirse").Bool(true);
  if (!r.Reenvia.empty()) {
    e.Clave("reenvia").Lista();
    for (const std::int64_t n : r.Reenvia) e.Entero(n);
    e.FinLista();
  }
  // The content, most of the record, is encoded into its room at once.
  if (!r.Datos.empty()) e.Clave("datos").Base64(r.Datos);
  e.FinObjeto();
  return e.Tomar();
}

std::string codificar(const foto& r) {
  auto e = Compacto();
  // Every file in base64 with its path, version and time: written into its
  // room at once, never copied into a twice as large one.
  std::size_t cabe = 4096 + 64 * r.Cubre.size();
  for (const archivoDeFoto& a : r.Archivos) {
    cabe += (a.Datos.size() + 2) / 3 * 4 + a.Ruta.size() + a.Version.size() + 96;
    if (a.Bases.size() > 1) {
      cabe += 12;
      for (const std::string& b : a.Bases) cabe += b.size() + 4;
    }
  }
  e.Reservar(cabe);
  e.Objeto();
  Autor(e, r);
  e.Clave("cubre").Objeto();
  for (const auto& [id, n] : r.Cubre) e.Clave(id).Entero(n);
  e.FinObjeto();
  e.Clave("archivos");
  if (r.Archivos.empty()) {
    e.Nulo();
  } else {
    e.Lista();
    for (const archivoDeFoto& a : r.Archivos) {
      e.Objeto().Clave("ruta").Texto(a.Ruta);
      e.Clave("version").Texto(a.Version);
      if (a.Bases.size() > 1) {
        e.Clave("bases");
        escribirTextos(e, a.Bases);
      }
      Hora(e, "hora", a.Hora);
      e.Clave("datos").Base64(a.Datos);
      e.FinObjeto();
    }
    e.FinLista();
  }
  escribirLeidos(e, "leidos", r.Leidos);
  escribirLeidos(e, "enviados", r.Enviados);
  e.FinObjeto();
  return e.Tomar();
}

std::string codificar(const Mudanza& r) {
  auto e = Compacto();
  e.Objeto().Clave("de");
  escribirTextos(e, r.De);
  Autor(e, r);
  e.FinObjeto();
  return e.Tomar();
}

comun::Resultado<void> decodificar(std::string_view texto, dispositivo& r) {
  return Decodificar(texto, [&](Lector& l, const Lector::Valor& v) {
    l.Texto(v, "nombre", r.Nombre);
    l.Instante(v, "desde", r.Desde);
    l.Texto(v, "reemplaza", r.Reemplaza);
    l.Entero(v, "hasta", r.Hasta);
  });
}

comun::Resultado<void> decodificar(std::string_view texto, cambio& r) {
  // A large content is most of the record: its base64, which holds no
  // escapes, is read straight from the text, and the rest decoded apart.
  // Beyond a content no device uploads, or a rest larger than names and
  // bases fill, the record is refused before anything is built from it.
  if (texto.size() > (std::size_t{1} << 16) && json::Validar(texto)) {
    const auto miembros = json::Miembros(json::SinEspacios(texto));
    const auto datos = json::CampoCrudo(miembros, "datos");
    if (datos && datos->size() > 2 && datos->front() == '"' && datos->find('\\') == std::string_view::npos) {
      const std::size_t desde = static_cast<std::size_t>(datos->data() - texto.data());
      if (datos->size() - 2 > (kMaximoContenido + 2) / 3 * 4) return comun::Falla(Grande((datos->size() - 2) / 4 * 3));
      if (texto.size() - datos->size() > kMaximoDeOtro) return comun::Falla(Sobra(texto.size() - datos->size()));
      auto bytes = comun::base64::Decodificar(datos->substr(1, datos->size() - 2));
      if (!bytes) return comun::Falla("\"datos\" no es base64: " + bytes.error().Texto());
      const std::string resto =
          std::string(texto.substr(0, desde)) + "\"\"" + std::string(texto.substr(desde + datos->size()));
      if (auto d = decodificar(resto, r); !d) return d;
      if (bytes->size() > kMaximoContenido) return comun::Falla(Grande(bytes->size()));
      r.Datos = std::move(*bytes);
      return {};
    }
  }
  if (texto.size() > kMaximoDeOtro) return comun::Falla(Sobra(texto.size()));
  auto d = Decodificar(texto, [&](Lector& l, const Lector::Valor& v) {
    l.Texto(v, "ruta", r.Ruta);
    l.Textos(v, "bases", r.Bases);
    if (const Lector::Valor* h = Lector::Miembro(v, "huellas"); h != nullptr && h->is_array()) {
      std::vector<std::string> huellas;
      for (const Lector::Valor& x : *h) {
        if (!x.is_string()) break;
        huellas.push_back(x.get<std::string>());
      }
      if (huellas.size() == h->size() && HuellasValidas(r.Bases, huellas)) r.HuellasDeBases = std::move(huellas);
    }
    LeerAutor(l, v, r);
    l.Bool(v, "borrado", r.Borrado);
    if (Lector::Miembro(v, "anterior") != nullptr) {
      std::int64_t n = 0;
      l.Entero(v, "anterior", n);
      if (n < 0 || n > kMaximoNumero) l.Fallo("\"anterior\" no es un número de cambio");
      r.Anterior = n;
    }
    l.Bool(v, "alUnirse", r.AlUnirse);
    // Only numbers a change takes; anything else reads as left out.
    if (const Lector::Valor* x = Lector::Miembro(v, "reenvia"); x != nullptr && x->is_array()) {
      for (const Lector::Valor& n : *x) {
        if (!n.is_number_integer() || n.get<std::int64_t>() < 1 || n.get<std::int64_t>() > kMaximoNumero) {
          r.Reenvia.clear();
          break;
        }
        r.Reenvia.push_back(n.get<std::int64_t>());
      }
    }
    l.Bytes(v, "datos", r.Datos);
    // Every device writes when and by whom: a change without them was not
    // made by one (it would read as made in 1970 by nobody).
    for (const char* clave : {"hora", "nombre"}) {
      if (Lector::Miembro(v, clave) == nullptr) l.Fallo(std::string("falta \"") + clave + "\"");
    }
  });
  if (!d) return d;
  if (r.Datos.size() > kMaximoContenido) return comun::Falla(Grande(r.Datos.size()));
  return {};
}

comun::Resultado<void> decodificar(std::string_view texto, foto& r) {
  return Decodificar(texto, [&](Lector& l, const Lector::Valor& v) {
    LeerAutor(l, v, r);
    l.Enteros(v, "cubre", r.Cubre);
    if (const Lector::Valor* lista = l.Lista(v, "archivos")) {
      for (const Lector::Valor& e : *lista) {
        archivoDeFoto& a = r.Archivos.emplace_back();
        if (e.is_null()) continue;
        if (!e.is_object()) {
          l.Desajuste("archivos", e, "un objeto");
          continue;
        }
        l.Texto(e, "ruta", a.Ruta);
        l.Texto(e, "version", a.Version);
        // Bounded before anything is copied out of it.
        if (const Lector::Valor* bases = Lector::Miembro(e, "bases")) {
          if (bases->is_array() && bases->size() > kMaximoBasesDeFoto) {
            l.Fallo(comun::Formato("\"bases\" tiene %zu nombres, más de los %zu que escribe un dispositivo",
                                   bases->size(), kMaximoBasesDeFoto));
            continue;
          }
          if (bases->is_array() && std::any_of(bases->begin(), bases->end(), [](const Lector::Valor& b) {
                return b.is_string() && b.get_ref<const std::string&>().size() > kMaximoNombreDeBase;
              })) {
            l.Fallo(comun::Formato("\"bases\" tiene un nombre de más de %zu bytes", kMaximoNombreDeBase));
            continue;
          }
          l.Textos(e, "bases", a.Bases);
        }
        l.Instante(e, "hora", a.Hora);
        l.Bytes(e, "datos", a.Datos);
        if (a.Datos.size() > kMaximoContenido) l.Fallo(Grande(a.Datos.size()));
      }
    }
    leerLeidos(l, v, "leidos", r.Leidos);
    leerLeidos(l, v, "enviados", r.Enviados);
  });
}

comun::Resultado<void> decodificar(std::string_view texto, Mudanza& r) {
  return Decodificar(texto, [&](Lector& l, const Lector::Valor& v) {
    l.Textos(v, "de", r.De);
    LeerAutor(l, v, r);
  });
}

comun::Resultado<std::string> comprimir(std::string_view datos) {
  // One compressor per thread, kept: most records are a few KiB, and setting
  // up a compressor would cost more than compressing them. libdeflate writes
  // plain RFC 1952 (no file name, no time), which any gzip reader opens.
  struct Liberar {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  thread_local std::unique_ptr<libdeflate_compressor, Liberar> compresor(
      libdeflate_alloc_compressor(kNivelDeGzip));
  if (!compresor) return comun::Falla("gzip: no se puede empezar a comprimir");
  // Room for the worst case, never filled: only the pages written are
  // memory; the result keeps exactly what was written.
  const std::size_t cota = libdeflate_gzip_compress_bound(compresor.get(), datos.size());
  const std::unique_ptr<char[]> espacio(new char[cota]);
  const std::size_t escrito = libdeflate_gzip_compress(compresor.get(), datos.data(), datos.size(), espacio.get(), cota);
  if (escrito == 0) return comun::Falla("gzip: no se ha podido comprimir");
  return std::string(espacio.get(), escrito);
}

comun::Resultado<std::string> descomprimir(std::string_view datos, std::size_t maximo) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return comun::Falla("gzip: no se puede empezar a descomprimir");
  std::string salida;
  // The gzip trailer holds the size (modulo 4 GiB) of the last member: room
  // for it once, so the content is not copied as it grows.
  if (datos.size() >= 18) {
    const auto* p = reinterpret_cast<const unsigned char*>(datos.data() + datos.size() - 4);
    const std::size_t dicho = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::size_t>(p[3]) << 24);
    salida.reserve(std::min(dicho, maximo));
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
  z.avail_in = static_cast<uInt>(datos.size());
  // Pieces as large as the content said (one for most records), at most
  // 256 KiB: a small record does not pay for a large buffer.
  std::string trozo(std::clamp(salida.capacity() + 1, std::size_t{4096}, std::size_t{1} << 18), '\0');
  std::string fallo;
  while (salida.size() < maximo) {
    z.next_out = reinterpret_cast<Bytef*>(trozo.data());
    z.avail_out = static_cast<uInt>(std::min(trozo.size(), maximo - salida.size()));
    const uInt antes = z.avail_out;
    const int r = inflate(&z, Z_NO_FLUSH);
    salida.append(trozo.data(), antes - z.avail_out);
    if (r == Z_STREAM_END) {
      // Members follow one another.
      if (z.avail_in == 0) break;
      if (inflateReset(&z) != Z_OK) {
        fallo = "gzip: la cabecera no vale";
        break;
      }
      continue;
    }
    if (r == Z_BUF_ERROR && z.avail_in == 0) {
      fallo = "gzip: se corta a medias";
      break;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      fallo = r == Z_DATA_ERROR && z.total_out == 0 && salida.empty() ? "gzip: la cabecera no vale"
                                                                      : "gzip: lo comprimido está dañado";
      break;
    }
  }
  inflateEnd(&z);
  if (!fallo.empty()) return comun::Falla(fallo);
  return salida;
}

comun::Error danado(std::string_view nombre, const comun::Error& causa) {
  // The text names the object and the cause; the kind and the cause both stay
  // reachable.
  comun::Error conCausa = comun::Error::Envolver(
      std::string(nombre) + ": " + ErrDanado.nombre + "\n" + causa.Texto(), causa, &ErrDanado);
  return conCausa;
}

const comun::Clase errAjeno{"no es un objeto de ninguna bóveda"};

comun::Resultado<std::string> abrirJSON(const boveda::Llaves& llaves, std::string_view nombre,
                                        std::string_view datos, std::size_t maximo) {
  auto gz = llaves.Descifrar(nombre, datos);
  if (!gz) {
    return std::unexpected(comun::Error::Envolver(std::string(nombre) + ": " + gz.error().Texto(), gz.error(),
                                                  boveda::PuedeSerSellado(datos) ? nullptr : &errAjeno));
  }
  auto plano = descomprimir(*gz, maximo);
  if (!plano) return std::unexpected(danado(nombre, plano.error()));
  return plano;
}

bool esLoSellado(const boveda::Llaves& llaves, std::string_view nombre, std::string_view datos,
                 std::string_view huella) {
  if (boveda::HuellaDeSellado(datos) == huella) return llaves.Descifrar(nombre, datos).has_value();
  // Kept before the salt and tag were: the SHA-256 of the whole object.
  return comun::hex::Codificar(comun::resumen::Sha256(datos)) == huella;
}

bool noSeAbre(const comun::Error& error) {
  return error.Es(boveda::ErrNoSeAbre) || error.Es(ErrDanado) || error.Es(almacen::ErrDelObjeto);
}

}  // namespace sincronizar
