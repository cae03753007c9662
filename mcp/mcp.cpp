#include "mcp/mcp.h"

#include <errno.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "comun/archivos.h"
#include "comun/json_crudo.h"
#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/unicode.h"
#include "mcp/herramientas.h"

namespace mcp {

namespace json = comun::json;

namespace {

// The protocol versions the server speaks, the preferred one first.
constexpr std::array<std::string_view, 4> kVersiones = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                         "2024-11-05"};

constexpr std::size_t kBufer = 4096;

std::string TextoDeLineaLarga() {
  return "El mensaje ocupa más de " + std::to_string(kLineaMaxima) +
         " bytes, y Kobrel no atiende mensajes tan largos.";
}

json::Formato FormatoMCP() {
  json::Formato f;
  f.escaparHTML = false;
  return f;
}

// The error text of a value that is not an object.
std::string NoEsObjeto(std::string_view valor) { return json::TipoEquivocado("", json::TipoCrudo(valor), "object"); }

// Two keys of an object that differ only in letter case.
const comun::Clase ErrClavesParecidas{"claves que solo se distinguen por las mayúsculas"};

// Decodes raw text into an object's members; a failure is the reader's
// syntax error, the type error, or two keys that differ only in letter
// case (which this reader, finding keys without regard to case, would read
// as one, where another reader sees two).
comun::Resultado<std::vector<json::MiembroCrudo>> Objeto(std::string_view texto) {
  if (auto v = json::Validar(texto); !v) return std::unexpected(v.error());
  const std::string_view t = json::SinEspacios(texto);
  if (t == "null") return std::vector<json::MiembroCrudo>{};
  if (t[0] != '{') return comun::Falla(NoEsObjeto(t));
  std::vector<json::MiembroCrudo> miembros = json::Miembros(t);
  if (auto dos = json::ClavesQueSoloDifierenEnMayusculas(miembros)) {
    return std::unexpected(comun::Error("hay " + *dos, &ErrClavesParecidas));
  }
  return miembros;
}

// A text member: absent or null gives "", a value of another kind is the
// type error.
comun::Resultado<std::string> Texto(const std::vector<json::MiembroCrudo>& miembros, std::string_view nombre) {
  const auto crudo = json::CampoCrudo(miembros, nombre);
  if (!crudo || *crudo == "null") return std::string();
  if (auto s = json::CadenaCruda(*crudo)) return std::move(*s);
  return comun::Falla(json::TipoEquivocado(nombre, json::TipoCrudo(*crudo), "string"));
}

// An id worth echoing in an error: a text or a number; anything else, or
// none, is answered with null.
std::optional<std::string_view> IdValido(std::optional<std::string_view> id) {
  if (!id) return std::nullopt;
  const std::string_view tipo = json::TipoCrudo(*id);
  if (tipo == "string" || tipo == "number") return id;
  return std::nullopt;
}

std::string ResultadoDeInitialize(std::string_view version, const std::string& instrucciones,
                                  const std::string& versionDelServidor) {
  json::Escritor w(FormatoMCP());
  w.Objeto();
  w.Clave("capabilities").Objeto().Clave("tools").Objeto().Clave("listChanged").Bool(false);
  w.FinObjeto().FinObjeto();
  w.Clave("instructions").Texto(instrucciones);
  w.Clave("protocolVersion").Texto(version);
  w.Clave("serverInfo").Objeto();
  w.Clave("name").Texto("kobrel").Clave("title").Texto("Kobrel").Clave("version").Texto(versionDelServidor);
  w.FinObjeto();
  w.FinObjeto();
  return w.Tomar();
}

std::string ResultadoDeHerramienta(const resultado& r) {
  json::Escritor w(FormatoMCP());
  w.Objeto().Clave("content").Lista();
  w.Objeto().Clave("text").Texto(r.texto).Clave("type").Texto("text").FinObjeto();
  w.FinLista().Clave("isError").Bool(r.isError).FinObjeto();
  return w.Tomar();
}

void EscribirRespuesta(json::Escritor& w, const respuesta& r) {
  w.Objeto().Clave("jsonrpc").Texto("2.0").Clave("id");
  if (r.ID.empty()) {
    w.Nulo();
  } else {
    w.Crudo(r.ID);
  }
  if (r.Result) w.Clave("result").Crudo(*r.Result);
  if (r.Error) {
    w.Clave("error").Objeto().Clave("code").Entero(r.Error->Code).Clave("message").Texto(r.Error->Message);
    w.FinObjeto();
  }
  w.FinObjeto();
}

}  // namespace

comun::Resultado<std::size_t> EntradaDeDescriptor::Leer(char* destino, std::size_t n) {
  for (;;) {
    const ssize_t leidos = ::read(fd_, destino, n);
    if (leidos >= 0) return static_cast<std::size_t>(leidos);
    if (errno == EINTR) continue;
    return std::unexpected(comun::ErrorDeRuta("read", nombre_, errno));
  }
}

comun::Resultado<void> SalidaDeDescriptor::Escribir(std::string_view datos) {
  return comun::archivos::EscribirTodo(fd_, datos, nombre_);
}

respuesta conError(std::optional<std::string_view> id, int codigo, std::string texto) {
  respuesta r;
  if (id && *id != "null") r.ID = json::Compactar(*id);
  r.Error = fallo{codigo, std::move(texto)};
  return r;
}

std::string escribir(const respuesta& r) {
  json::Escritor w(FormatoMCP());
  EscribirRespuesta(w, r);
  return w.Tomar();
}

std::string escribir(const respuestas& r) {
  if (r.lista.empty()) return {};
  if (!r.esLista) return escribir(r.lista.front());
  json::Escritor w(FormatoMCP());
  w.Lista();
  for (const respuesta& una : r.lista) EscribirRespuesta(w, una);
  w.FinLista();
  return w.Tomar();
}

std::string servidor::idioma() const {
  if (opciones_.Idioma && opciones_.Idioma() == "en") return "en";
  return "es";
}

respuestas servidor::atenderLinea(std::string_view linea) {
  respuestas r;
  if (linea.empty() || linea[0] != '[') {
    if (auto una = atender(linea)) r.lista.push_back(std::move(*una));
    return r;
  }
  if (auto v = json::Validar(linea); !v) {
    r.lista.push_back(conError(std::nullopt, -32700, "No es JSON: " + v.error().Texto()));
    return r;
  }
  const auto miembros = json::Elementos(linea);
  if (miembros.empty()) {
    r.lista.push_back(conError(std::nullopt, -32600, "Una lista vacía no es una petición."));
    return r;
  }
  for (std::string_view m : miembros) {
    if (auto una = atender(m)) r.lista.push_back(std::move(*una));
  }
  r.esLista = true;
  return r;
}

std::optional<respuesta> servidor::atender(std::string_view mensaje) {
  // A bare null decodes as an empty message, yet it is no request at all.
  if (json::SinEspacios(mensaje) == "null") {
    return conError(std::nullopt, -32600, "Un null no es una petición.");
  }
  auto miembros = Objeto(mensaje);
  std::string method;
  if (miembros) {
    auto m = Texto(*miembros, "method");
    if (!m) {
      miembros = std::unexpected(m.error());
    } else {
      method = std::move(*m);
    }
  }
  if (!miembros && miembros.error().Es(ErrClavesParecidas)) {
    // Valid JSON, but no request to act on; which id it carries is unsure.
    return conError(std::nullopt, -32600, "El mensaje no se entiende: " + miembros.error().Texto() + ".");
  }
  if (!miembros) return conError(std::nullopt, -32700, "No es JSON: " + miembros.error().Texto());
  const auto id = json::CampoCrudo(*miembros, "id");
  if (method.empty()) {
    // A response the client sends back carries "result" or "error" and is
    // ignored; any other message without a method is an invalid request.
    if (json::CampoCrudo(*miembros, "result") || json::CampoCrudo(*miembros, "error")) return std::nullopt;
    return conError(IdValido(id), -32600, "Sin «method» no es una petición.");
  }
  if (!id || *id == "null") return std::nullopt;
  const auto params = json::CampoCrudo(*miembros, "params");

  auto hecho = hacer(*id, method, params);
  if (!hecho) return conError(*id, hecho.error().codigo, std::move(hecho.error().texto));
  respuesta r;
  r.ID = json::Compactar(*id);
  r.Result = std::move(*hecho);
  return r;
}

std::expected<std::string, errorRPC> servidor::hacer(std::string_view, const std::string& method,
                                                     std::optional<std::string_view> params) {
  if (method == "initialize") {
    std::string pedida;
    if (params) {
      if (auto m = Objeto(*params)) {
        if (auto v = Texto(*m, "protocolVersion")) pedida = std::move(*v);
      }
    }
    std::string_view version = kVersiones.front();
    for (std::string_view v : kVersiones) {
      if (v == pedida) version = v;
    }
    return ResultadoDeInitialize(version, instrucciones(idioma()), opciones_.Version);
  }
  if (method == "ping") return std::string("{}");
  if (method == "tools/list") {
    json::Escritor w(FormatoMCP());
    w.Objeto().Clave("tools").Crudo(herramientas(idioma())).FinObjeto();
    return w.Tomar();
  }
  if (method == "tools/call") {
    // Absent params decode like empty input, which is not JSON.
    auto m = Objeto(params.value_or(std::string_view()));
    comun::Resultado<std::string> nombre;
    if (m) nombre = Texto(*m, "name");
    if (!m || !nombre) {
      const comun::Error& e = m ? nombre.error() : m.error();
      return std::unexpected(errorRPC{-32602, "Los parámetros no se entienden: " + e.Texto()});
    }
    const auto operacion = herramienta(*nombre);
    if (!operacion) {
      return std::unexpected(errorRPC{-32602, "Kobrel no tiene la herramienta «" + *nombre + "»."});
    }
    Argumentos args;
    const auto crudos = json::CampoCrudo(*m, "arguments");
    if (crudos && json::SinEspacios(*crudos) != "null") {
      const std::string_view t = json::SinEspacios(*crudos);
      if (t[0] != '{') {
        return std::unexpected(errorRPC{
            -32602, "Los argumentos no se entienden: " +
                        NoEsObjeto(t)});
      }
      // A map keeps the last of duplicate keys, matched exactly.
      for (auto& miembro : json::Miembros(t)) args.insert_or_assign(std::move(miembro.clave), std::string(miembro.valor));
    }
    return ResultadoDeHerramienta((this->*(*operacion))(args));
  }
  return std::unexpected(errorRPC{-32601, "Kobrel no sabe hacer «" + method + "»."});
}

std::optional<servidor::Herramienta> servidor::herramienta(std::string_view nombre) {
  if (nombre == "perfil") return &servidor::perfil;
  if (nombre == "recordar") return &servidor::recordar;
  if (nombre == "buscar") return &servidor::buscar;
  if (nombre == "deshacer") return &servidor::deshacer;
  return std::nullopt;
}

comun::Resultado<void> Servir(Entrada& entrada, Salida& salida, Opciones opciones) {
  servidor s(std::move(opciones));
  std::string pendiente;   // bytes read and not yet handled, dropped past kLineaMaxima
  std::size_t mirado = 0;  // pendiente[0, mirado) holds no line feed
  bool saltando = false;   // the line being read went past kLineaMaxima
  char bufer[kBufer];

  auto responder = [&](const respuestas& r) -> comun::Resultado<void> {
    if (r.vacia()) return {};
    std::string salidaJSON = escribir(r);
    salidaJSON += '\n';
    return salida.Escribir(salidaJSON);
  };
  auto atenderUna = [&](std::string_view linea) -> comun::Resultado<void> {
    linea = comun::unicode::Recortar(linea);
    if (linea.empty()) return {};
    return responder(s.atenderLinea(linea));
  };
  // An over-long line is answered once, where it ends; the session goes on.
  auto demasiadoLarga = [&]() -> comun::Resultado<void> {
    saltando = false;
    respuestas r;
    r.lista.push_back(conError(std::nullopt, -32600, TextoDeLineaLarga()));
    return responder(r);
  };

  for (;;) {
    auto leidos = entrada.Leer(bufer, sizeof bufer);
    if (!leidos || *leidos == 0) {
      // The last line is whatever came before the end, line feed or not.
      auto r = saltando ? demasiadoLarga() : atenderUna(pendiente);
      if (!r) return r;
      if (!leidos) return std::unexpected(leidos.error());
      return {};
    }
    std::string_view trozo(bufer, *leidos);
    if (saltando) {
      // Drop everything up to the line feed that ends the over-long line.
      const std::size_t fin = trozo.find('\n');
      if (fin == std::string_view::npos) continue;
      if (auto r = demasiadoLarga(); !r) return r;
      trozo.remove_prefix(fin + 1);
    }
    pendiente.append(trozo);
    std::size_t inicio = 0;
    for (;;) {
      const void* p = std::memchr(pendiente.data() + mirado, '\n', pendiente.size() - mirado);
      if (p == nullptr) break;
      const std::size_t fin = static_cast<std::size_t>(static_cast<const char*>(p) - pendiente.data());
      auto r = fin - inicio > kLineaMaxima ? demasiadoLarga()
                                            : atenderUna(std::string_view(pendiente).substr(inicio, fin + 1 - inicio));
      if (!r) return r;
      inicio = fin + 1;
      mirado = inicio;
    }
    mirado = pendiente.size();
    if (inicio > 0) {
      pendiente.erase(0, inicio);
      mirado -= inicio;
    }
    if (pendiente.size() > kLineaMaxima) {
      // Past the limit with no line feed yet: what was read goes, and the
      // rest of the line is skipped as it comes, never kept.
      saltando = true;
      pendiente.clear();
      mirado = 0;
    }
  }
}

}  // namespace mcp
