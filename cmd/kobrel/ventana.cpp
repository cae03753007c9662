// Opening the app window: the page folder written out, the window's own
// bridge session with its worker, the web view in the settings' palette, and
// what is left to finish when the window has closed.
#include "cmd/kobrel/ventana.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "actualizar/numeros.h"
#include "ajustes/ajustes.h"
#include "cmd/kobrel/extension.h"
#include "cmd/kobrel/instalar.h"
#include "cmd/kobrel/kobrel.h"
#include "cmd/kobrel/lado.h"
#include "cmd/kobrel/pagina.h"
#include "comun/proceso.h"
#include "comun/rutas.h"
#include "instalar/instalar.h"
#include "marca/marca.h"
#include "ventanas/anfitrion.h"

namespace kobrel {
namespace {


bool ConAjustesPropios() {
  const char* v = std::getenv("KOBREL_AJUSTES");
  return v != nullptr && *v != '\0';
}

// A decimal integer: an optional sign and decimal digits, all of the text.
std::optional<long long> Entero(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  long long n = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
  return n;
}

int NoSeAbre(const comun::Error& e) {
  ventanas::AvisarQueNoSeAbrio(ventanas::NoHePodidoAbrir("la ventana de Kobrel", e));
  return 1;
}

}  // namespace

const std::vector<std::string>& partesDelPanel() {
  static const std::vector<std::string> partes = {"inicio", "memoria", "ias", "dispositivos",
                                                  "ajustes", "primera", "listo"};
  return partes;
}

comun::Resultado<std::string> dirDeLaVentana() {
  if (auto programa = comun::proceso::EsteEjecutable();
      programa && instalar::Instalada(*programa) && !ConAjustesPropios()) {
    return comun::rutas::Unir(instalar::DirDeEstado(comun::rutas::Dir(*programa)), "ventana");
  }
  auto ruta = ajustes::Ruta();
  if (!ruta) return std::unexpected(ruta.error());
  return comun::rutas::Unir(comun::rutas::Dir(*ruta), "ventana");
}

long long puertoDeDepuracion() {
  if (actualizar::numeros(version).publicada) return 0;
  const char* v = std::getenv("KOBREL_VENTANA_DEPURAR");
  if (v == nullptr) return 0;
  return Entero(v).value_or(0);
}

int abrirVentana(const std::string& partePedida, const std::string& pagina) {
  const auto& partes = partesDelPanel();
  const bool conocida = std::find(partes.begin(), partes.end(), partePedida) != partes.end();
  const std::string parte = conocida ? partePedida : "";
  // A window that cannot open writes nothing first: not its page folder,
  // its lock, nor its script.
  if (auto hay = ventanas::HayAnfitrion(); !hay) return NoSeAbre(hay.error());

  auto dir = dirDeLaVentana();
  if (!dir) return NoSeAbre(dir.error());
  const std::string carpeta = comun::rutas::Unir(*dir, "pagina");
  if (auto r = escribirPagina(carpeta); !r) return NoSeAbre(r.error());

  // The window's own bridge, less the extension's contact: the panel's
  // "hola" is not the extension's.
  std::shared_ptr<ventanaDeKobrel> v;
  Puente p = opcionesDelPuente([&v]() -> std::uint64_t { return v ? v->ventana() : 0; });
  p.opciones.Contacto = nullptr;
  v = ventanaDeKobrel::Nueva({.parte = parte, .pagina = pagina, .puente = p.opciones});

  const ajustes::Ajustes a = ajustes::LeerOVacios().value_or(ajustes::Ajustes{});
  const marca::Paleta paleta = marca::Leer().Paleta(a.Aspecto);
  const auto papel = paleta.Colores.find("papel");

  ventanas::OpcionesWeb o{.Nombre = claseDeLaVentana(),
                          .Titulo = "Kobrel",
                          .Carpeta = carpeta,
                          .Pagina = "panel.html#ventana",
                          .Datos = comun::rutas::Unir(*dir, "datos"),
                          .Ancho = 1040,
                          .Alto = 720,
                          .Fondo = papel == paleta.Colores.end() ? "" : papel->second,
                          .Icono = "",
                          .Depuracion = puertoDeDepuracion()};
  o.AlMensaje = [v](const std::string& t) { v->recibir(t); };
  o.Empezar = [v](ventanas::ControlWeb c) { v->empezar(std::move(c)); };
  o.AlLlamar = [v](const std::string& t) { v->llamada(t); };
  o.SePuedeCerrar = [v] { return v->sePuedeCerrar(); };
  o.AbrirEnlace = [](const std::string& direccion) { (void)abrirEnElNavegador(direccion); };
  auto abierta = ventanas::AbrirWeb(std::move(o));

  v->terminar();
  const int codigo = abierta ? 0 : NoSeAbre(abierta.error());
  p.cerrar();
  return codigo;
}

}  // namespace kobrel
