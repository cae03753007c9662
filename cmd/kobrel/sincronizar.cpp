// The background sync process and how the other roles start it.
#include "cmd/kobrel/sincronizar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ajustes/ajustes.h"
#include "boveda/codigo.h"
#include "cmd/kobrel/kobrel.h"
#include "cmd/kobrel/programas.h"
#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/formato.h"
#include "comun/proceso.h"
#include "dispositivos/dispositivos.h"
#include "dispositivos/estado.h"
#include "instalar/instalar.h"
#include "llavero/llavero.h"

namespace kobrel {

namespace {

// Starters and the running process meet through one name: arrancarSincronizacion looks for its
// holder before launching anything, and sincronizarSiempre takes it before opening the log. The
// process then hands app.Siempre two callbacks, one deciding whether to go on and one writing
// dated lines to the log stream. KOBREL_AJUSTES is read afresh at each use and steers the lock
// name, the program to run and whether a login start is set up, so starter and process must see
// the same value.
constexpr auto kEsperaDelCerrojo = std::chrono::seconds(30);

std::string Ajustes() {
  const char* v = std::getenv("KOBREL_AJUSTES");
  return v ? v : "";
}

// The log file: each line one write on a descriptor opened for appending.
class ArchivoDeRegistro : public Flujo {
 public:
  explicit ArchivoDeRegistro(int fd) : fd_(fd) {}
  ~ArchivoDeRegistro() override { Cerrar(); }
  void Escribir(std::string_view datos) override {
    if (fd_ >= 0) (void)!::write(fd_, datos.data(), datos.size());
  }
  void Cerrar() override {
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as gone, so the destructor after an explicit Cerrar does not close a
    // number the system may have reused, and a late Escribir does nothing.
    fd_ = -1;
  }

 private:
  int fd_;
};

std::unique_ptr<Flujo> Descartar() {
  return std::make_unique<nopCloser>([](std::string_view) {});
}

// Cuts a log over the limit to its last bytes; failures leave it as it is.
void Recortar(const std::string& ruta) {
  struct stat st;
  // lstat does not follow a link, so a link fails the regular-file check and is left alone. A log
  // of exactly kRegistroMaximo bytes is kept whole.
  if (::lstat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= kRegistroMaximo) return;
  // The tail has to be in memory before the file is opened for writing below, because that opening
  // empties it.
  const auto todo = comun::archivos::Leer(ruta, std::size_t{1} << 30, O_NOFOLLOW);
  // Shorter than what is kept by now (it shrank meanwhile): kept as it is.
  if (!todo || todo->size() < static_cast<std::size_t>(kRegistroQueQueda)) return;
  // For a log of 524,289 bytes the kept part starts at offset 524,289 - 131,072 = 393,217.
  const std::string_view final = std::string_view(*todo).substr(todo->size() - kRegistroQueQueda);
  auto w = comun::archivos::AbrirParaEscribir(ruta, 0600, false);
  if (!w) return;
  (void)!::write(w->get(), final.data(), final.size());
}

}  // namespace

std::string nombreDeLaSincronizacion() {
  const std::string a = Ajustes();
  if (a.empty()) return "KobrelSincronizacion";
  return "KobrelSincronizacion-" + boveda::Huella(a);
}

comun::tiempo::Instante fechaDe(const std::string& ruta) {
  struct stat st;
  // An empty path and a failed stat both give the zero time, which sincronizarSiempre reads as
  // "unknown", not as a change.
  if (ruta.empty() || ::stat(ruta.c_str(), &st) != 0) return {};
  return comun::tiempo::Instante{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), 0};
}

std::string lineaDelRegistro(const comun::tiempo::Instante& cuando, std::string_view mensaje) {
  const comun::tiempo::Fecha f = comun::tiempo::Partes(comun::tiempo::EnLocal(cuando));
  std::string linea =
      comun::Formato("%04d-%02d-%02d %02d:%02d:%02d ", f.anio, f.mes, f.dia, f.hora, f.minuto, f.segundo);
  if (mensaje.size() > kMensajeMaximo) {
    // Steps back while the first byte to be dropped is a UTF-8 continuation byte (10xxxxxx). With
    // 4,095 letters and then "ñ" (C3 B1), byte 4,096 is B1, so the cut moves to 4,095 and the
    // whole "ñ" goes. The index is in range because the message is longer than the limit.
    std::size_t corte = kMensajeMaximo;
    while (corte > 0 && (static_cast<unsigned char>(mensaje[corte]) & 0xC0) == 0x80) --corte;
    linea.append(mensaje.substr(0, corte)).append("…");
  } else {
    linea.append(mensaje);
  }
  return linea + "\n";
}

std::unique_ptr<Flujo> abrirRegistro() {
  auto dir = dispositivos::Dir();
  if (!dir) return Descartar();
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  const std::string ruta = *dir + "/registro.txt";
  // Trimming rewrites the file through a descriptor of its own, so it comes before the appending
  // one is opened.
  Recortar(ruta);
  // Only the person reads it, like the program's other side files; a log
  // left readable by others by an earlier version keeps its lines and
  // becomes private too. Never through a link, and never held by a pipe:
  // then nothing is logged, and the pass says why.
  auto fd = comun::archivos::AbrirParaEscribir(ruta, 0600, true);
  if (!fd) return Descartar();
  (void)::fchmod(fd->get(), 0600);
  // Soltar gives up the descriptor, and from here ArchivoDeRegistro is the one that closes it.
  return std::make_unique<ArchivoDeRegistro>(fd->Soltar());
}

comun::Resultado<std::string> programaDeLaApp() {
  if (!Ajustes().empty()) return comun::proceso::EsteEjecutable();
  return programaParaConectar();
}

comun::Resultado<void> arrancarSincronizacion() {
  auto programa = programaDeLaApp();
  if (!programa) return std::unexpected(programa.error());
  if (Ajustes().empty()) {
    // A failure to set up the login start is returned before anything is launched.
    if (auto r = instalar::ArrancarConLaSesion(nullptr, *programa); !r) return r;
  }
  // Two starters may both pass this check; the lock in sincronizarSiempre then lets one process
  // stay.
  if (instalar::EnMarcha(nombreDeLaSincronizacion())) return {};
  return instalar::Lanzar(*programa, {"sincronizar", "--aparte"});
}

void seguirSiQuedoActiva() {
  auto e = dispositivos::LeerEstado();
  if (e && e->Activa) (void)arrancarSincronizacion();
}

void alArrancarElPuente() {
  dispositivos::App app;
  app.Llavero = llavero::DelSistema();
  if (auto a = ajustes::Leer(); a && a->Boveda.empty()) (void)app.Codigo();
  auto e = dispositivos::LeerEstado();
  // Checking here as well means that a running process also skips the login setup inside
  // arrancarSincronizacion.
  if (e && e->Activa && !instalar::EnMarcha(nombreDeLaSincronizacion())) (void)arrancarSincronizacion();
}

int sincronizarSiempre() {
  const std::string nombre = nombreDeLaSincronizacion();
  // Not getting the name means another process already syncs these settings, hence exit code 0.
  // The wait gives an outgoing process, which launches its successor before it ends, time to let
  // go of the name.
  if (!instalar::Unico(nombre, kEsperaDelCerrojo)) return 0;
  const std::string programa = programaDeLaApp().value_or("");
  // Taken once, before the loop, as the reference for seguir. Without a program path it is the
  // zero time.
  const comun::tiempo::Instante alEmpezar = fechaDe(programa);
  auto ruta = ajustes::Ruta();
  if (!ruta) return 1;
  std::unique_ptr<Flujo> registro = abrirRegistro();
  const auto registrar = [&](const std::string& mensaje) {
    registro->Escribir(lineaDelRegistro(comun::tiempo::Ahora(), mensaje));
  };
  registrar("empieza la sincronización, versión " + std::string(version));

  const auto seguir = [&] {
    struct stat st;
    // The settings file stands for the installation: once it cannot be examined, the loop is told
    // to end.
    if (::stat(ruta->c_str(), &st) != 0) {
      registrar("la app ya no tiene ajustes: se ha desinstalado");
      return false;
    }
    const comun::tiempo::Instante ahora = fechaDe(programa);
    // A zero time, as when the program file is briefly absent during a replacement, counts as no
    // change. Otherwise any different time, even an earlier one, means another version.
    if (ahora == comun::tiempo::Instante{} || ahora == alEmpezar) return true;
    registrar("hay una versión nueva: sigue ella");
    (void)instalar::Lanzar(programa, {"sincronizar", "--aparte"});
    return false;
  };
  dispositivos::App app;
  app.Llavero = llavero::DelSistema();
  const comun::Contexto ctx;
  // Both callbacks hold references to locals of this function, which stay alive until Siempre
  // returns.
  auto r = app.Siempre(ctx, seguir, registrar);
  int codigo = 0;
  if (!r) {
    registrar("se para: " + r.error().Texto());
    codigo = 1;
  } else {
    registrar("se para");
  }
  registro->Cerrar();
  return codigo;
}

}  // namespace kobrel
