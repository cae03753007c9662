// The S3-compatible store of one vault, with path-style addresses
// (<Direccion>/<Cubo>/<Prefijo><name>) and every request signed with AWS
// Signature Version 4. Every refusal of the storage becomes a store error of
// almacen/almacen.h or an explained error (red::ErrExplicado) whose text is a
// finished sentence naming the store ("el almacén de Torvanek" or "tu
// almacén", QuienEs).
//
// Bodies are read up to fixed limits: 64 KiB of an error reply, 64 MiB of an
// object (one byte more tells an over-long one), 32 MiB of a list page; a
// listing stops after 10,000 pages. No redirect is followed. Nothing that
// the storage echoes of the secret reaches an error text, nor a body that
// reads as no text (compressed, binary).
//
// A success is the store's only when it reads as one: a list reply is a
// ListBucketResult document, a write is confirmed with an ETag and no web
// page, and an object read is no page said to be one (Content-Type
// text/html). Anything else (what a network that asks to sign in first
// answers) is ErrNoEsUnAlmacen, never an empty list, a stored object nor a
// damaged one.
//
// The storage service of the maker also answers registering a vault
// (CrearBoveda), and freezing and moving one (Congelar, Mudar: Mudable).
//
// Thread safety: the store is a plain record that its operations only read;
// any number of threads may use one at once.
#ifndef KOBREL_ALMACEN_S3_H_
#define KOBREL_ALMACEN_S3_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/almacen.h"
#include "almacen/firma.h"
#include "red/cliente.h"

namespace almacen {

// One list page (ListObjectsV2).
struct lista {
  struct Contenido {
    std::string Key;
    std::int64_t Size = 0;
    comun::tiempo::Instante LastModified;
  };
  std::vector<Contenido> Contents;
  std::vector<std::string> CommonPrefixes;
  bool IsTruncated = false;
  std::string NextContinuationToken;
};

// The secrets a store keeps out of every text it makes: its credential, the
// secret of its address as written and decoded (almacen/url.h), and during a
// code change the other vault's credential. One text converts to a list of
// it alone (none when empty).
struct Secretos {
  std::vector<std::string> lista;
  Secretos() = default;
  Secretos(std::string_view uno);
  Secretos(const char* uno) : Secretos(std::string_view(uno)) {}
  Secretos(const std::string& uno) : Secretos(std::string_view(uno)) {}
  explicit Secretos(std::vector<std::string> todos);
  // `texto` with every secret covered (red::Tapar).
  std::string Tapar(std::string texto) const;
};

class S3 : public Almacen, public Mudable {
 public:
  std::string Direccion;  // scheme, host, optional port and path; trailing "/" ignored
  std::string Cubo;       // the bucket
  std::string Region;     // empty: "us-east-1"
  std::string Clave;      // access key id
  std::string Secreto;    // secret access key
  std::string Prefijo;    // put before every object name
  // Other secrets kept out of the texts besides Secreto: the address's
  // (Para fills them in), another vault's credential (TaparTambien).
  std::vector<std::string> Otros;
  // The client of the requests; absent: one limited to 120 s per exchange.
  std::shared_ptr<const red::Cliente> Cliente;
  // The clock of signing and of the clock check; absent: the system's.
  std::function<comun::tiempo::Instante()> Ahora;
  // How one request is exchanged, as red::Cliente::Enviar does it (its
  // failures and cut bodies worded alike); absent: through Cliente.
  std::function<comun::Resultado<red::Respuesta>(const comun::Contexto&, const red::Peticion&)> Enviar;

  comun::Resultado<void> Carpetas(const comun::Contexto& ctx, std::string_view prefijo,
                                  std::vector<std::string>& carpetas) const override;
  comun::Resultado<void> Listar(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                std::vector<Objeto>& objetos) const override;
  comun::Resultado<void> Poner(const comun::Contexto& ctx, std::string_view nombre,
                               std::string_view datos) const override;
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override;
  comun::Resultado<void> Congelar(const comun::Contexto& ctx, std::string_view a) const override;
  comun::Resultado<void> Mudar(const comun::Contexto& ctx, std::string_view a) const override;

  // Sends one signed request: key empty for the bucket itself; `cuerpo`
  // absent for none. Keeps at most `maximo` bytes of the reply body.
  comun::Resultado<red::Respuesta> Pedir(const comun::Contexto& ctx, std::string_view metodo, std::string_view clave,
                                         const Consulta& consulta, const red::Cabeceras& extra,
                                         const std::optional<std::string_view>& cuerpo, std::size_t maximo) const;

  // Lists pages, handing each to `pagina`.
  comun::Resultado<void> listarPaginas(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                std::string_view delimitador, const std::function<void(const lista&)>& pagina) const;

  // The error of a refused reply.
  comun::Error errorDe(const red::Respuesta& respuesta) const;

  comun::tiempo::Instante ahora() const;

  // Secreto and Otros.
  Secretos secretos() const;

 private:
  comun::Resultado<void> mudanza(const comun::Contexto& ctx, std::string_view accion, std::string_view a) const;
  const red::Cliente& clienteDeLasPeticiones() const;
  std::string quien() const;
};

// "el almacén de Torvanek" when the address's host is the maker's storage
// domain or under it; "tu almacén" otherwise (and for an address that does
// not parse).
std::string QuienEs(std::string_view direccion);
std::string QuienEsPara(std::string_view direccion, std::string_view dominio);

// Registers a vault at the maker's storage service (unsigned POST
// "<direccion>/_bovedas"); ErrNoAdmite when the service takes no new vaults.
comun::Resultado<void> CrearBoveda(const comun::Contexto& ctx, std::string_view direccion, std::string_view id,
                                   std::string_view credencial);

// The move codes of a refused reply's body: a Mudada, ErrCongelada, an
// explained "MudanzaNoVale" (the storage's message with `secreto` kept out of
// it), or none.
std::optional<comun::Error> errorDeMudanza(int estado, std::string_view cuerpo, std::string_view quien,
                                           const Secretos& secretos);

// The mapping of a refused reply (everything but the client's own checks),
// given the store's name, the clock, the maker's contact address and the
// secrets to keep out of the texts. What of the reply enters a text is a
// short line (red::Extracto) with the secrets covered in the body as sent
// and again in the line; the words around it are never covered.
comun::Error errorDeRespuesta(const red::Respuesta& respuesta, std::string_view quien,
                              const comun::tiempo::Instante& ahora, std::string_view contacto,
                              const Secretos& secretos);

// True when the body is an XML document whose root element is "Error": what
// an S3 store answers when it refuses, whatever status came with it.
bool EsErrorXML(std::string_view cuerpo);

// A page read from a list reply's XML. A document whose root is not
// ListBucketResult is no list (ErrNoEsUnAlmacen, its text what it answers
// instead). A value that does not read is quoted in the error as a short
// line, with `secretos` covered (red/tapar.h).
comun::Resultado<lista> LeerLista(std::string_view xml, const Secretos& secretos);

// During a code change each vault's store keeps the other's credential out
// of its texts too. Does nothing to a store that makes no texts of replies.
void TaparTambien(Almacen& almacen, std::string_view secreto);

// The maker's storage domain and contact e-mail address, fixed at build
// time; empty in builds that do not carry them.
std::string_view DominioDelFabricante();
std::string_view ContactoDelFabricante();

}  // namespace almacen

#endif  // KOBREL_ALMACEN_S3_H_
