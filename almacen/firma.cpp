/*
 * Signs storage requests with AWS Signature Version 4. Firmar puts the time and the body's hash on
 * the request, picks the headers to sign and passes the parts of the URL to firmaDe, which builds
 * the canonical text and signs its hash with a key derived from the secret. The order matters: the
 * two headers must be in place before the signed names are gathered, and a signed header changed
 * afterwards no longer matches the signature.
 */
#include "almacen/firma.h"

#include <algorithm>
#include <cstdio>

#include "almacen/url.h"
#include "comun/hex.h"
#include "comun/resumen.h"

namespace almacen {
namespace {

constexpr char kAlgoritmo[] = "AWS4-HMAC-SHA256";
std::string Minusculas(std::string_view s) {
  std::string m(s);
  for (char& c : m) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return m;
}

bool EsBlanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Leading and trailing white space removed, inner runs made one space.
std::string ValorCanonico(std::string_view v) {
  std::string s;
  // Remembers a run of white space until another character follows, so a run at the end is never
  // written: "  a \t b " becomes "a b".
  bool blanco = false;
  for (char c : v) {
    if (EsBlanco(c)) {
      blanco = true;
      continue;
    }
    if (blanco && !s.empty()) s += ' ';
    blanco = false;
    s += c;
  }
  return s;
}

// Replaces a header of the same name in whatever case, so signing a request again leaves one of
// each and not two.
void Poner(red::Cabeceras& cabeceras, std::string_view nombre, std::string valor) {
  const std::string bajo = Minusculas(nombre);
  std::erase_if(cabeceras, [&](const auto& c) { return Minusculas(c.first) == bajo; });
  cabeceras.emplace_back(std::string(nombre), std::move(valor));
}

// Repeated names keep all their values and a name without '=' gets an empty one: "a=1&b&a=2" gives
// a two values and b one.
Consulta LeerConsulta(std::string_view texto) {
  Consulta consulta;
  while (!texto.empty()) {
    const std::size_t fin = std::min(texto.find('&'), texto.size());
    const std::string_view par = texto.substr(0, fin);
    // The last pair has no '&' after it, so the cut is held to the text's length.
    texto.remove_prefix(std::min(fin + 1, texto.size()));
    if (par.empty()) continue;
    const std::size_t igual = par.find('=');
    auto nombre = Decodificar(par.substr(0, igual), true);
    auto valor = Decodificar(igual == std::string_view::npos ? "" : par.substr(igual + 1), true);
    if (!nombre || !valor) continue;
    consulta[*nombre].push_back(*valor);
  }
  return consulta;
}

}  // namespace

std::string HashDe(std::string_view datos) { return comun::hex::Codificar(comun::resumen::Sha256(datos)); }

std::string codificar(std::string_view s, bool barra) {
  std::string r;
  r.reserve(s.size());
  // Unsigned, so that a byte above 127 shifts to a digit index from 8 to 15 and not to a negative
  // one: "ñ" in UTF-8 becomes "%C3%B1".
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || (barra && c == '/')) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += "0123456789ABCDEF"[c >> 4];
      r += "0123456789ABCDEF"[c & 15];
    }
  }
  return r;
}

std::string consultaCanonica(const Consulta& consulta) {
  std::vector<std::string> pares;
  for (const auto& [nombre, valores] : consulta) {
    for (const std::string& valor : valores) pares.push_back(codificar(nombre, false) + "=" + codificar(valor, false));
  }
  std::sort(pares.begin(), pares.end());
  std::string r;
  for (const std::string& p : pares) {
    if (!r.empty()) r += '&';
    r += p;
  }
  return r;
}

// In UTC and of fixed width; Firmar relies on the first eight characters being the day.
std::string MarcaDeTiempo(const comun::tiempo::Instante& ahora) {
  const comun::tiempo::Fecha f = comun::tiempo::Partes(comun::tiempo::EnUTC(ahora));
  char marca[32];
  std::snprintf(marca, sizeof marca, "%04d%02d%02dT%02d%02d%02dZ", f.anio, f.mes, f.dia, f.hora, f.minuto, f.segundo);
  return marca;
}

// The names in firmadas must be lower case and already sorted: they are compared with lowered
// header names and written out in the order given.
std::string firmaDe(std::string_view metodo, std::string_view ruta, const Consulta& consulta,
                    const red::Cabeceras& cabeceras, std::string_view anfitrion,
                    const std::vector<std::string>& firmadas, std::string_view hashDelCuerpo,
                    std::string_view secreto, std::string_view marca, std::string_view ambito) {
  std::string canonicas;
  std::string nombres;
  for (const std::string& nombre : firmadas) {
    std::string valor;
    if (nombre == "host") {
      // The host comes from the URL, not from the header list.
      valor = std::string(anfitrion);
    } else {
      for (const auto& [n, v] : cabeceras) {
        if (Minusculas(n) == nombre) {
          valor = ValorCanonico(v);
          break;
        }
      }
    }
    canonicas += nombre + ":" + valor + "\n";
    if (!nombres.empty()) nombres += ';';
    nombres += nombre;
  }
  std::string peticion;
  peticion.append(metodo).append("\n");
  // The path is encoded here, so a '%' already in it becomes "%25".
  peticion.append(codificar(ruta, true)).append("\n");
  peticion.append(consultaCanonica(consulta)).append("\n");
  // Each header line already ends in a line break; this second one makes the blank line the format
  // asks for.
  peticion.append(canonicas).append("\n");
  peticion.append(nombres).append("\n");
  peticion.append(hashDelCuerpo);

  std::string aFirmar;
  aFirmar.append(kAlgoritmo).append("\n").append(marca).append("\n").append(ambito).append("\n");
  aFirmar.append(HashDe(peticion));

  // The key is chained through the scope: each part is hashed with the previous result as key. For
  // Firmar's scope that is four rounds: day, region, "s3" and "aws4_request".
  std::string llave = "AWS4" + std::string(secreto);
  std::string_view resto = ambito;
  while (true) {
    const std::size_t barra = std::min(resto.find('/'), resto.size());
    llave = comun::resumen::HmacSha256(llave, resto.substr(0, barra));
    if (barra == resto.size()) break;
    resto.remove_prefix(barra + 1);
  }
  return comun::hex::Codificar(comun::resumen::HmacSha256(llave, aFirmar));
}

void Firmar(red::Peticion& peticion, std::string_view cuerpo, std::string_view clave, std::string_view secreto,
            std::string_view region, const comun::tiempo::Instante& ahora) {
  const std::string marca = MarcaDeTiempo(ahora);
  // The day must be cut from the same time mark that is sent and signed, or the two could disagree
  // around midnight.
  const std::string ambito = marca.substr(0, 8) + "/" + std::string(region) + "/s3/aws4_request";
  const std::string hash = HashDe(cuerpo);
  Poner(peticion.cabeceras, "X-Amz-Date", marca);
  Poner(peticion.cabeceras, "X-Amz-Content-Sha256", hash);

  std::vector<std::string> firmadas{"host"};
  for (const auto& [nombre, valor] : peticion.cabeceras) {
    const std::string bajo = Minusculas(nombre);
    // Other headers stay unsigned, so they can be added or changed later without spoiling the
    // signature.
    if (bajo.starts_with("x-amz-") || bajo == "content-md5") firmadas.push_back(bajo);
  }
  // unique drops only neighbours that are equal, so the sort has to come first; the format wants
  // sorted names as well.
  std::sort(firmadas.begin(), firmadas.end());
  firmadas.erase(std::unique(firmadas.begin(), firmadas.end()), firmadas.end());

  Url url;
  if (auto leida = LeerUrl(peticion.url)) url = std::move(*leida);
  const std::string firma = firmaDe(peticion.metodo, url.ruta, LeerConsulta(url.consulta), peticion.cabeceras,
                                    url.anfitrion, firmadas, hash, secreto, marca, ambito);
  std::string nombres;
  // Must match, in names and order, the list that firmaDe put into the signed text.
  for (const std::string& n : firmadas) nombres += (nombres.empty() ? "" : ";") + n;
  Poner(peticion.cabeceras, "Authorization",
        std::string(kAlgoritmo) + " Credential=" + std::string(clave) + "/" + ambito + ", SignedHeaders=" + nombres +
            ", Signature=" + firma);
}

}  // namespace almacen
