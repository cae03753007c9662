#include "ventanas/paginas.h"

#include <fcntl.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "comun/archivos.h"
#include "comun/base64.h"
#include "comun/descriptor.h"
#include "comun/json_escritor.h"
#include "comun/rutas.h"
#include "comun/temporal.h"
#include "marca/marca.h"

namespace ventanas {

namespace {

// True when `ruta` is a regular file (not a link, device or pipe) holding
// exactly `bytes`. Reads no more than one byte past their length.
bool Igual(const std::string& ruta, std::string_view bytes) {
  const auto leido = comun::archivos::Leer(ruta, bytes.size(), O_NOFOLLOW);
  return leido && *leido == bytes;
}

// Puts `bytes` at `ruta` through a new file beside it, mode 0644, renamed
// over whatever stands there.
comun::Resultado<void> Poner(const std::string& ruta, std::string_view bytes) {
  const std::string carpeta = comun::rutas::Dir(ruta);
  auto temporal = comun::temporal::Crear(carpeta, "." + comun::rutas::Base(ruta) + ".kobrel-*");
  if (!temporal) return std::unexpected(comun::temporal::AlGuardar(ruta, temporal.error()));
  const auto fallar = [&](const comun::Error& e) -> comun::Resultado<void> {
    ::unlink(temporal->ruta.c_str());
    return std::unexpected(comun::temporal::AlGuardar(ruta, e));
  };
  if (::fchmod(temporal->fd.get(), 0644) != 0) return fallar(comun::ErrorDeRuta("chmod", temporal->ruta, errno));
  if (auto escrito = comun::archivos::EscribirTodo(temporal->fd.get(), bytes, temporal->ruta); !escrito) {
    return fallar(escrito.error());
  }
  if (::close(temporal->fd.Soltar()) != 0) return fallar(comun::ErrorDeRuta("close", temporal->ruta, errno));
  if (auto r = comun::temporal::Renombrar(temporal->ruta, ruta, 1, std::chrono::milliseconds(0)); !r) {
    return fallar(r.error());
  }
  return {};
}

std::unexpected<comun::Error> FallaDelPNG(int codigo) {
  // libspng words its failures in English: the cause is said here instead.
  const comun::Error causa(codigo == SPNG_EMEM ? comun::TextoDeErrno(ENOMEM)
                                               : "el codificador de PNG ha dado el error número " +
                                                     std::to_string(codigo));
  return std::unexpected(comun::Error::Envolver("el QR: " + causa.Texto(), causa));
}

}  // namespace

comun::Resultado<std::string> AspectoDeLaVentana(const std::string& dir, std::string_view paleta) {
  const marca::Aspecto aspecto = marca::Leer();
  comun::json::Escritor e;  // compact, "<", ">" and "&" escaped, UTF-8 kept
  e.Objeto().Clave("colores").Objeto();
  for (const auto& [nombre, color] : aspecto.Paleta(paleta).Colores) e.Clave(nombre).Texto(color);
  e.FinObjeto().Clave("letras").Lista();
  for (const marca::Letra& l : aspecto.Letras) {
    auto bytes = marca::ArchivoDeLetras(l.Archivo);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string ruta = comun::rutas::Unir(dir, l.Archivo);
    if (!Igual(ruta, *bytes)) {
      if (auto puesto = Poner(ruta, *bytes); !puesto) return std::unexpected(puesto.error());
    }
    e.Objeto()
        .Clave("ruta").Texto(ruta)
        .Clave("familia").Texto(l.Familia)
        .Clave("grosor").Entero(l.Grosor)
        .Clave("postscript").Texto(l.PostScript)
        .FinObjeto();
  }
  e.FinLista().FinObjeto();
  return "var ASPECTO = " + e.Tomar() + ";\n";
}

comun::Resultado<std::string> pngDelCodigo(const qr::Codigo& codigo) {
  constexpr int kPixeles = 10;  // per module
  constexpr int kMargen = 4;    // modules of light margin on each side
  const int n = codigo.Tamano();
  const std::size_t lado = static_cast<std::size_t>(n + 2 * kMargen) * kPixeles;
  std::string imagen(lado * lado, static_cast<char>(255));
  // One row of pixels per row of modules (margin included), copied ten times.
  for (int r = -kMargen; r < n + kMargen; ++r) {
    char* primera = imagen.data() + static_cast<std::size_t>(r + kMargen) * kPixeles * lado;
    for (int c = -kMargen; c < n + kMargen; ++c) {
      if (codigo.Oscuro(c, r)) std::memset(primera + static_cast<std::size_t>(c + kMargen) * kPixeles, 0, kPixeles);
    }
    for (int i = 1; i < kPixeles; ++i) std::memcpy(primera + static_cast<std::size_t>(i) * lado, primera, lado);
  }

  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return FallaDelPNG(SPNG_EMEM);
  int r = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Each row of pixels repeats the one above it nine times in ten: the "up"
  // filter alone makes those rows zeros, and spares trying every filter.
  if (r == 0) r = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  spng_ihdr cabecera{};
  cabecera.width = static_cast<std::uint32_t>(lado);
  cabecera.height = static_cast<std::uint32_t>(lado);
  cabecera.bit_depth = 8;
  cabecera.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  if (r == 0) r = spng_set_ihdr(ctx.get(), &cabecera);
  if (r == 0) r = spng_encode_image(ctx.get(), imagen.data(), imagen.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t largo = 0;
  std::unique_ptr<void, void (*)(void*)> png(r == 0 ? spng_get_png_buffer(ctx.get(), &largo, &r) : nullptr, std::free);
  if (r != 0 || !png) return FallaDelPNG(r != 0 ? r : SPNG_EMEM);
  return std::string(static_cast<const char*>(png.get()), largo);
}

comun::Resultado<std::string> PNGDelQR(std::string_view texto) {
  auto codigo = qr::Hacer(texto, qr::kM);
  if (!codigo) return std::unexpected(codigo.error());
  auto png = pngDelCodigo(*codigo);
  if (!png) return std::unexpected(png.error());
  return comun::base64::Codificar(*png);
}

}  // namespace ventanas
