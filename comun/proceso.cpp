/*
 * Starts child processes with posix_spawn and reports how they ended. Ejecutar runs one to its
 * end, with a single poll loop that feeds its input and collects both outputs. Hijo leaves input
 * and output to the caller and gives standard error to a thread, which Esperar joins. Lanzar
 * detaches the child and leaves the reaping to a thread. All three build their arguments with
 * ConPrograma and Argv and their signal state with SenalesPorDefecto.
 */
#include "comun/proceso.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <thread>

#include "comun/descriptor.h"
#include "comun/rutas.h"

extern char** environ;

namespace comun::proceso {

const Clase ErrAgotado{"proceso.Agotado"};

std::string TextoDelFin(const Hecho& hecho) {
  // SIGKILL comes before the general case because it is a nonzero signal too; a senal of 15 gives
  // "se ha parado con la señal 15".
  if (hecho.senal == SIGKILL) return "lo ha parado el sistema";
  if (hecho.senal != 0) return "se ha parado con la señal " + std::to_string(hecho.senal);
  return "ha terminado con el código " + std::to_string(hecho.codigo);
}

namespace {

Error Tuberia(int numero) { return ErrorDeLlamada("pipe", numero); }

// How often a child with a context looks at it, in milliseconds.
constexpr int kVistazoAlContexto = 20;

// The strings and the null-terminated pointer array that posix_spawn takes: two strings give three
// pointers. These lead into textos, so the object must outlive the spawn and must not be copied,
// or the copy would still point at the first object's strings.
struct Argv {
  std::vector<std::string> textos;
  std::vector<char*> punteros;
  explicit Argv(std::vector<std::string> t) : textos(std::move(t)) {
    for (std::string& s : textos) punteros.push_back(s.data());
    punteros.push_back(nullptr);
  }
};

// By convention the first argument is the program itself; without it the child would take its
// first real argument for its own name.
std::vector<std::string> ConPrograma(const std::string& programa, const std::vector<std::string>& args) {
  std::vector<std::string> todo{programa};
  todo.insert(todo.end(), args.begin(), args.end());
  return todo;
}

class AccionesDeArchivo {
 public:
  AccionesDeArchivo() { posix_spawn_file_actions_init(&a_); }
  ~AccionesDeArchivo() { posix_spawn_file_actions_destroy(&a_); }
  posix_spawn_file_actions_t* get() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
};

class Atributos {
 public:
  Atributos() { posix_spawnattr_init(&a_); }
  ~Atributos() { posix_spawnattr_destroy(&a_); }
  posix_spawnattr_t* get() { return &a_; }

 private:
  posix_spawnattr_t a_;
};

// Signals ignored here would stay ignored in the child; give it the defaults.
void SenalesPorDefecto(posix_spawnattr_t* a) {
  sigset_t defecto;
  sigemptyset(&defecto);
  sigaddset(&defecto, SIGPIPE);
  sigaddset(&defecto, SIGINT);
  sigaddset(&defecto, SIGQUIT);
  sigaddset(&defecto, SIGTERM);
  posix_spawnattr_setsigdefault(a, &defecto);
  // The child would otherwise inherit the calling thread's mask, and a signal blocked there would
  // stay blocked after the exec.
  sigset_t vacio;
  sigemptyset(&vacio);
  posix_spawnattr_setsigmask(a, &vacio);
}

}  // namespace

Resultado<Hecho> Ejecutar(const Orden& orden) {
  int salida[2], errores[2], entrada[2] = {-1, -1};
  if (pipe2(salida, O_CLOEXEC) != 0) return std::unexpected(Tuberia(errno));
  Descriptor salidaLee(salida[0]), salidaEscribe(salida[1]);
  if (pipe2(errores, O_CLOEXEC) != 0) return std::unexpected(Tuberia(errno));
  Descriptor erroresLee(errores[0]), erroresEscribe(errores[1]);
  Descriptor entradaLee, entradaEscribe;
  if (orden.entrada) {
    if (pipe2(entrada, O_CLOEXEC) != 0) return std::unexpected(Tuberia(errno));
    entradaLee = Descriptor(entrada[0]);
    entradaEscribe = Descriptor(entrada[1]);
  }

  AccionesDeArchivo acciones;
  if (orden.entrada) {
    posix_spawn_file_actions_adddup2(acciones.get(), entradaLee.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(acciones.get(), 0, "/dev/null", O_RDONLY, 0);
  }
  // The copies made by dup2 lack the close-on-exec flag, so they survive the exec while the
  // original pipe ends do not.
  posix_spawn_file_actions_adddup2(acciones.get(), salidaEscribe.get(), 1);
  // When joined, nobody writes to the errors pipe: once this process closes its own end, that pipe
  // reads as ended and hecho.errores stays empty.
  posix_spawn_file_actions_adddup2(
      acciones.get(), orden.juntarErrores ? salidaEscribe.get() : erroresEscribe.get(), 2);
  // The folder changes before the exec, so a relative programa is resolved from carpeta.
  if (!orden.carpeta.empty()) posix_spawn_file_actions_addchdir_np(acciones.get(), orden.carpeta.c_str());

  Atributos atributos;
  // Group 0 makes the child lead a new group whose id equals its pid, which kill(-pid, ...) below
  // relies on.
  posix_spawnattr_setpgroup(atributos.get(), 0);
  SenalesPorDefecto(atributos.get());
  posix_spawnattr_setflags(atributos.get(),
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  Argv argv(ConPrograma(orden.programa, orden.argumentos));
  std::optional<Argv> envp;
  if (orden.entorno) envp.emplace(*orden.entorno);
  pid_t pid;
  // posix_spawn returns the error number itself, so fallo is used here and not errno.
  const int fallo = posix_spawn(&pid, orden.programa.c_str(), acciones.get(), atributos.get(),
                                argv.punteros.data(), envp ? envp->punteros.data() : environ);
  if (fallo != 0) return std::unexpected(ErrorDeRuta("fork/exec", orden.programa, fallo));
  // The child has its own copies by now. If this process kept a write end open, read would never
  // return 0 and the loop below would not finish.
  salidaEscribe.Cerrar();
  erroresEscribe.Cerrar();
  entradaLee.Cerrar();

  Hecho hecho;
  const bool conLimite = orden.limite.count() > 0;
  const auto limite = std::chrono::steady_clock::now() + orden.limite;
  std::size_t escrito = 0;
  // An empty entrada still counts as given: the child gets a pipe that ends at once.
  if (orden.entrada && orden.entrada->empty()) entradaEscribe.Cerrar();
  // A blocking write could deadlock: the child may be stuck on a full output pipe that this same
  // loop has to empty.
  if (entradaEscribe.valido()) fcntl(entradaEscribe.get(), F_SETFL, O_NONBLOCK);
  char buf[65536];
  // Runs until the three pipes are closed, not until the child exits: a descendant that still
  // holds standard output keeps the loop going, unless the limit or the context stops it.
  while (salidaLee.valido() || erroresLee.valido() || entradaEscribe.valido()) {
    struct pollfd fds[3];
    int n = 0;
    // Closed pipes are left out of fds, so positions shift: with only errors and input open,
    // iErrores is 0 and iEntrada is 1. An index of -1 means there is nothing to look at.
    int iSalida = -1, iErrores = -1, iEntrada = -1;
    if (salidaLee.valido()) { iSalida = n; fds[n++] = {salidaLee.get(), POLLIN, 0}; }
    if (erroresLee.valido()) { iErrores = n; fds[n++] = {erroresLee.get(), POLLIN, 0}; }
    if (entradaEscribe.valido()) { iEntrada = n; fds[n++] = {entradaEscribe.get(), POLLOUT, 0}; }
    int espera = -1;
    if (orden.contexto != nullptr) {
      if (!orden.contexto->Vigente()) {
        hecho.agotado = true;
        break;
      }
      // poll cannot notice a cancellation, so it has to wake up regularly for the check above.
      espera = kVistazoAlContexto;
    }
    if (conLimite) {
      const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(
          limite - std::chrono::steady_clock::now());
      if (queda.count() <= 0) {
        hecho.agotado = true;
        break;
      }
      // The cast drops fractions, so one is added to avoid waking just short of the limit: 99.4 ms
      // left becomes 99 and the wait is 100. The cap keeps the value within an int.
      const int hastaElLimite = static_cast<int>(std::min<long long>(queda.count() + 1, 1 << 30));
      espera = espera < 0 ? hastaElLimite : std::min(espera, hastaElLimite);
    }
    const int listos = poll(fds, static_cast<nfds_t>(n), espera);
    if (listos < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const auto leer = [&](int indice, Descriptor& d, std::string& destino) {
      // Any event counts, not just POLLIN: a hang-up also has to reach read, whose 0 closes the
      // pipe.
      if (indice < 0 || fds[indice].revents == 0) return;
      const ssize_t r = read(d.get(), buf, sizeof buf);
      if (r > 0) {
        // Bytes beyond maximoSalida are read and dropped, so a talkative child does not block on a
        // full pipe. With a maximum of 10 and 8 bytes held, a read of 5 keeps 2.
        const std::size_t cabe = orden.maximoSalida > destino.size() ? orden.maximoSalida - destino.size() : 0;
        destino.append(buf, std::min<std::size_t>(cabe, static_cast<std::size_t>(r)));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        d.Cerrar();
      }
    };
    leer(iSalida, salidaLee, hecho.salida);
    leer(iErrores, erroresLee, hecho.errores);
    if (iEntrada >= 0 && fds[iEntrada].revents != 0) {
      const std::string& e = *orden.entrada;
      const ssize_t w = write(entradaEscribe.get(), e.data() + escrito, e.size() - escrito);
      if (w > 0) escrito += static_cast<std::size_t>(w);
      // Closing after the last byte is what lets the child see the end of its input. A partial
      // write only advances escrito, and the next round sends the rest.
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || escrito == e.size()) entradaEscribe.Cerrar();
    }
  }
  // Must come before waitpid, which would otherwise last until the child ended by itself.
  if (hecho.agotado) kill(-pid, SIGKILL);
  int estado = 0;
  while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(estado)) {
    hecho.codigo = WEXITSTATUS(estado);
  } else if (WIFSIGNALED(estado)) {
    hecho.senal = WTERMSIG(estado);
  }
  // Whatever the group left behind goes with it.
  if (hecho.agotado) kill(-pid, SIGKILL);
  return hecho;
}

Resultado<std::unique_ptr<Hijo>> Hijo::Empezar(const Orden& orden) {
  int entrada[2], salida[2], errores[2];
  if (pipe2(entrada, O_CLOEXEC) != 0) return std::unexpected(Tuberia(errno));
  Descriptor entradaLee(entrada[0]), entradaEscribe(entrada[1]);
  if (pipe2(salida, O_CLOEXEC) != 0) return std::unexpected(Tuberia(errno));
  Descriptor salidaLee(salida[0]), salidaEscribe(salida[1]);
  if (pipe2(errores, O_CLOEXEC) != 0) return std::unexpected(Tuberia(errno));
  Descriptor erroresLee(errores[0]), erroresEscribe(errores[1]);

  AccionesDeArchivo acciones;
  posix_spawn_file_actions_adddup2(acciones.get(), entradaLee.get(), 0);
  posix_spawn_file_actions_adddup2(acciones.get(), salidaEscribe.get(), 1);
  posix_spawn_file_actions_adddup2(acciones.get(), erroresEscribe.get(), 2);
  if (!orden.carpeta.empty()) posix_spawn_file_actions_addchdir_np(acciones.get(), orden.carpeta.c_str());
  Atributos atributos;
  SenalesPorDefecto(atributos.get());
  posix_spawnattr_setflags(atributos.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  Argv argv(ConPrograma(orden.programa, orden.argumentos));
  std::optional<Argv> envp;
  if (orden.entorno) envp.emplace(*orden.entorno);
  pid_t pid;
  const int fallo = posix_spawn(&pid, orden.programa.c_str(), acciones.get(), atributos.get(),
                                argv.punteros.data(), envp ? envp->punteros.data() : environ);
  if (fallo != 0) return std::unexpected(ErrorDeRuta("fork/exec", orden.programa, fallo));

  std::unique_ptr<Hijo> h(new Hijo());
  h->pid_ = pid;
  // From here the Hijo owns these two numbers; CerrarEntrada and Esperar close them.
  h->entrada_ = entradaEscribe.Soltar();
  h->salida_ = salidaLee.Soltar();
  const std::size_t maximo = orden.maximoSalida;
  // The thread appends straight to errores_, whose address is stable because the Hijo is on the
  // heap and cannot be copied. There is no lock: Esperar reads errores_ only after joining.
  // Reading goes on past maximo so that the child is not held up by its own messages.
  h->lectorDeErrores_ = std::thread([fd = erroresLee.Soltar(), maximo, destino = &h->errores_] {
    Descriptor d(fd);
    char buf[4096];
    for (;;) {
      const ssize_t r = read(d.get(), buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      const std::size_t cabe = maximo > destino->size() ? maximo - destino->size() : 0;
      destino->append(buf, std::min<std::size_t>(cabe, static_cast<std::size_t>(r)));
    }
  });
  return h;
}

// The -1 makes a second call do nothing, so Esperar can call this whether or not the owner already
// did.
void Hijo::CerrarEntrada() {
  if (entrada_ >= 0) ::close(entrada_);
  entrada_ = -1;
}

// A child can be reaped only once, so later calls return the stored hecho_. The input is closed
// before waiting because a child that reads to the end of it would never finish. Salida is not
// drained here: the owner should read it to its end first, or a child with more output than the
// pipe holds will block.
Hecho Hijo::Esperar() {
  if (hecho_) return *hecho_;
  CerrarEntrada();
  Hecho hecho;
  int estado = 0;
  while (waitpid(pid_, &estado, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(estado)) {
    hecho.codigo = WEXITSTATUS(estado);
  } else if (WIFSIGNALED(estado)) {
    hecho.senal = WTERMSIG(estado);
  }
  // Standard error ends when the child and whatever inherited it have gone.
  if (lectorDeErrores_.joinable()) lectorDeErrores_.join();
  hecho.errores = std::move(errores_);
  if (salida_ >= 0) ::close(salida_);
  salida_ = -1;
  hecho_ = hecho;
  return hecho;
}

// After an explicit Esperar this returns at once; otherwise it joins the reader, since destroying
// a joinable std::thread ends the program.
Hijo::~Hijo() { (void)Esperar(); }

Resultado<std::string> Buscar(std::string_view nombre, std::string_view path) {
  const auto ejecutable = [](const std::string& ruta) {
    struct stat st;
    // stat follows symbolic links, so a link to a program counts. Folders often carry execute bits
    // too, hence the regular-file test.
    return stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
  };
  if (nombre.find('/') != std::string_view::npos) {
    std::string ruta(nombre);
    if (ejecutable(ruta)) return ruta;
    return Falla("no encuentro el programa " + ruta);
  }
  std::size_t i = 0;
  // For "a:/b", of size 4, i takes the values 0 and 2, then 5 ends the loop. An empty path gives
  // one empty entry, which is skipped.
  while (i <= path.size()) {
    std::size_t fin = path.find(':', i);
    if (fin == std::string_view::npos) fin = path.size();
    const std::string_view dir = path.substr(i, fin - i);
    i = fin + 1;
    if (!rutas::EsAbsoluta(dir)) continue;  // relative entries could run a stranger's file
    std::string ruta = std::string(dir) + "/" + std::string(nombre);
    if (ejecutable(ruta)) return ruta;
  }
  return Falla("no encuentro el programa " + std::string(nombre) + " en las carpetas de programas (PATH)");
}

Resultado<void> Lanzar(const std::string& programa, const std::vector<std::string>& argumentos,
                       const std::string& carpeta) {
  AccionesDeArchivo acciones;
  posix_spawn_file_actions_addopen(acciones.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(acciones.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(acciones.get(), 2, "/dev/null", O_WRONLY, 0);
  if (!carpeta.empty()) posix_spawn_file_actions_addchdir_np(acciones.get(), carpeta.c_str());
  Atributos atributos;
  SenalesPorDefecto(atributos.get());
  posix_spawnattr_setflags(atributos.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  Argv argv(ConPrograma(programa, argumentos));
  pid_t pid;
  const int fallo =
      posix_spawn(&pid, programa.c_str(), acciones.get(), atributos.get(), argv.punteros.data(), environ);
  // Only a failure to start reaches the caller; the thread below reads the exit status and drops
  // it.
  if (fallo != 0) return std::unexpected(ErrorDeRuta("fork/exec", programa, fallo));
  // Reap it whenever it ends, so it never lingers as a zombie of ours.
  std::thread([pid] {
    int estado;
    while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Resultado<std::string> EsteEjecutable() {
  // Read once: the link follows the file, so after an update has moved it
  // aside it would name "kobrel.viejo", and later "kobrel.viejo (deleted)".
  static const Resultado<std::string> propio = []() -> Resultado<std::string> {
    std::string buf(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::unexpected(ErrorDeRuta("readlink", "/proc/self/exe", errno));
    // readlink writes no terminator, so the returned length sets the size.
    buf.resize(static_cast<std::size_t>(n));
    constexpr std::string_view kBorrado = " (deleted)";
    if (buf.ends_with(kBorrado)) buf.resize(buf.size() - kBorrado.size());
    return rutas::Abs(buf);
  }();
  // The static keeps the first outcome, a failure included, and its initialisation runs once even
  // when threads race.
  return propio;
}

}  // namespace comun::proceso
