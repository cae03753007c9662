// The app bundle around the install folder and the browsers' native-host
// manifests: writing them at install time (and again after a self-update, so
// the bundle's version and the manifests follow the new program), and taking
// them out of the system at uninstall time.
//
// Kobrel.app/Contents/Info.plist           InfoPlist(version)
// Kobrel.app/Contents/PkgInfo              "APPL????"
// Kobrel.app/Contents/Resources/Kobrel.icns  Icono()
// Kobrel.app/Contents/MacOS/kobrel         the program (copied by Instalar)
//
// A manifest "com.torvanek.kobrel.json" goes into the NativeMessagingHosts
// folder of each browser below, whether or not the browser is present; the
// uninstall removes the folders that only the manifest kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <span>
#include <system_error>

#include "comun/archivos.h"
#include "comun/incrustado.h"
#include "comun/json_escritor.h"
#include "comun/rutas.h"
#include "instalar/instalar.h"
#include "instalar/interno.h"

namespace instalar {

extern const std::span<const comun::Incrustado> kIconos;

namespace {

constexpr std::string_view kDescripcion = "Kobrel: la carpeta de tu memoria, para la extensión del navegador";

// The browsers' folders under ~/Library/Application Support, in order.
constexpr std::array<std::string_view, 5> kNavegadores = {
    "Google/Chrome", "Microsoft Edge", "BraveSoftware/Brave-Browser", "Vivaldi", "com.operasoftware.Opera",
};

std::string Soporte(const std::string& casa) { return comun::rutas::Unir(casa, "Library", "Application Support"); }

std::string ArchivoDelManifiesto() { return std::string(kNombreDelPuente) + ".json"; }

void Grande(std::string& s, std::uint32_t n) {
  s += static_cast<char>(n >> 24);
  s += static_cast<char>(n >> 16);
  s += static_cast<char>(n >> 8);
  s += static_cast<char>(n);
}

std::string HacerIcono() {
  // The PNGs drawn from the logo at build time: the small symbol for the
  // two small sizes, the large one for the others.
  const auto png = [](std::string_view nombre) {
    return comun::BuscarIncrustado(kIconos, nombre).value_or(std::string_view{});
  };
  return icns({{"icp4", png("pequeno-16.png")},
               {"icp5", png("pequeno-32.png")},
               {"ic07", png("grande-128.png")},
               {"ic08", png("grande-256.png")}});
}

}  // namespace

std::string InfoPlist(std::string_view version) {
  const std::pair<std::string_view, std::string_view> entradas[] = {
      {"CFBundleDevelopmentRegion", "es"},
      {"CFBundleDisplayName", "Kobrel"},
      {"CFBundleExecutable", "kobrel"},
      {"CFBundleIconFile", "Kobrel.icns"},
      {"CFBundleIdentifier", "com.torvanek.kobrel"},
      {"CFBundleInfoDictionaryVersion", "6.0"},
      {"CFBundleName", "Kobrel"},
      {"CFBundlePackageType", "APPL"},
      {"CFBundleShortVersionString", version},
      {"CFBundleVersion", version},
      {"LSMinimumSystemVersion", "13.0"},
  };
  std::string t = kAperturaDePlist;
  for (const auto& [clave, valor] : entradas) {
    t += "\t<key>";
    t += escapar(clave);
    t += "</key>\n\t<string>";
    t += escapar(valor);
    t += "</string>\n";
  }
  t += "\t<key>LSUIElement</key>\n\t<true/>\n</dict>\n</plist>\n";
  return t;
}

std::string icns(const std::vector<std::pair<std::string, std::string_view>>& elementos) {
  std::size_t total = 8;
  for (const auto& [tipo, datos] : elementos) total += 8 + datos.size();
  std::string s;
  s.reserve(total);
  s += "icns";
  Grande(s, static_cast<std::uint32_t>(total));
  for (const auto& [tipo, datos] : elementos) {
    s += tipo.substr(0, 4);
    Grande(s, static_cast<std::uint32_t>(8 + datos.size()));
    s += datos;
  }
  return s;
}

std::string_view Icono() {
  static const std::string* icono = new std::string(HacerIcono());
  return *icono;
}

comun::Resultado<std::string> manifiestoDelPuente(std::string_view programa, const Opciones& o) {
  comun::json::Escritor e({.escaparHTML = true, .sangria = "  "});
  e.Objeto();
  e.Clave("name").Texto(kNombreDelPuente);
  e.Clave("description").Texto(kDescripcion);
  e.Clave("path").Texto(programa);
  e.Clave("type").Texto("stdio");
  e.Clave("allowed_origins").Lista();
  for (const std::string& origen : o.Origenes) e.Texto(origen);
  e.FinLista();
  e.FinObjeto();
  return e.Tomar() + "\n";
}

void traducirAplicaciones(const std::string& carpeta) {
  if (comun::rutas::Base(carpeta) != "Applications") return;
  // Created only when missing: one that exists stays as it is.
  const std::string ruta = comun::rutas::Unir(carpeta, ".localized");
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) ::close(fd);
}

comun::Resultado<void> Registrar(std::string_view programa, const Opciones& o) {
  const std::string paquete = raizDelPaquete(o.Dir);
  if (!paquete.empty()) {
    traducirAplicaciones(comun::rutas::Dir(paquete));
    const std::string contenidos = comun::rutas::Unir(paquete, "Contents");
    const std::pair<std::string, std::string> archivos[] = {
        {comun::rutas::Unir(contenidos, "Info.plist"), InfoPlist(o.Version)},
        {comun::rutas::Unir(contenidos, "PkgInfo"), "APPL????"},
        {comun::rutas::Unir(contenidos, "Resources", "Kobrel.icns"), std::string(Icono())},
    };
    for (const auto& [ruta, datos] : archivos) {
      if (auto r = comun::archivos::CrearCarpetas(comun::rutas::Dir(ruta), 0755); !r) return r;
      if (auto r = comun::archivos::Escribir(ruta, datos, 0644); !r) return r;
    }
  }

  auto manifiesto = manifiestoDelPuente(programa, o);
  if (!manifiesto) return std::unexpected(manifiesto.error());
  auto h = casa();
  if (!h) return std::unexpected(h.error());
  for (std::string_view navegador : kNavegadores) {
    const std::string carpeta = comun::rutas::Unir(Soporte(*h), navegador, "NativeMessagingHosts");
    auto r = comun::archivos::CrearCarpetas(carpeta, 0755);
    if (r) r = comun::archivos::Escribir(comun::rutas::Unir(carpeta, ArchivoDelManifiesto()), *manifiesto, 0644);
    if (!r) {
      return std::unexpected(comun::Error::Envolver(
          "no he podido registrar el puente para los navegadores: " + r.error().Texto(), r.error()));
    }
  }
  return {};
}

std::vector<comun::Error> quitarDelSistema(const Opciones& o) {
  std::vector<comun::Error> fallos;
  auto h = casa();
  if (!h) return {h.error()};

  const std::string base = Soporte(*h);
  for (std::string_view navegador : kNavegadores) {
    std::string carpeta = comun::rutas::Unir(base, navegador, "NativeMessagingHosts");
    const std::string manifiesto = comun::rutas::Unir(carpeta, ArchivoDelManifiesto());
    if (::unlink(manifiesto.c_str()) != 0 && errno != ENOENT) {
      fallos.push_back(comun::ErrorDeRuta("remove", manifiesto, errno));
    }
    // Up through the folders the install made, each only when empty, never
    // Application Support itself nor anything outside it.
    while (carpeta.size() > base.size() && carpeta.starts_with(base + "/") && ::rmdir(carpeta.c_str()) == 0) {
      carpeta = comun::rutas::Dir(carpeta);
    }
  }

  if (auto r = NoArrancarConLaSesion(o.Registro); !r) fallos.push_back(r.error());

  std::error_code ec;
  std::filesystem::remove_all(CarpetaDeCerrojos(), ec);
  return fallos;
}

bool EnElSistema(const Opciones&) {
  const auto esta = [](const std::string& ruta) {
    struct stat st;
    return ::lstat(ruta.c_str(), &st) == 0;
  };
  auto h = casa();
  if (!h) return false;
  for (std::string_view navegador : kNavegadores) {
    if (esta(comun::rutas::Unir(Soporte(*h), navegador, "NativeMessagingHosts", ArchivoDelManifiesto()))) return true;
  }
  auto agente = rutaDelAgente();
  return agente && esta(*agente);
}

}  // namespace instalar
