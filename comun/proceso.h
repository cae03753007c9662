// Child processes. Arguments never pass through a shell; standard input is
// /dev/null unless given; every descriptor of ours is close-on-exec, so a
// child inherits only its three standard streams.
//
// Thread safety: every function may be called from any thread.
#ifndef KOBREL_COMUN_PROCESO_H_
#define KOBREL_COMUN_PROCESO_H_

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "comun/contexto.h"
#include "comun/error.h"

namespace comun::proceso {

struct Orden {
  std::string programa;                 // a path; see Buscar for names
  std::vector<std::string> argumentos;  // after the program's own name
  std::optional<std::string> entrada;   // standard input; /dev/null when absent
  // The whole environment of the child ("NOMBRE=valor"); the parent's when absent.
  std::optional<std::vector<std::string>> entorno;
  std::string carpeta;                        // working folder; the parent's when empty
  std::chrono::milliseconds limite{0};        // 0: no limit
  std::size_t maximoSalida = 64u << 20;       // bytes kept of each output stream
  // Standard error goes into the same pipe as standard output (`salida`),
  // so the two keep their order.
  bool juntarErrores = false;
  // When given, its cancellation or deadline ends the child as the limit
  // does (the caller keeps it alive until Ejecutar returns).
  const Contexto* contexto = nullptr;
};

struct Hecho {
  int codigo = -1;       // exit status, or -1 when ended by a signal
  int senal = 0;         // the signal that ended it, or 0
  bool agotado = false;  // killed at the time limit
  std::string salida;    // standard output
  std::string errores;   // standard error
};

// The end of a child that did not succeed, in words: "ha terminado con el
// código N", "se ha parado con la señal N" ("lo ha parado el sistema": SIGKILL).
std::string TextoDelFin(const Hecho& hecho);

// Kind of the error of a child that ran out of time.
extern const Clase ErrAgotado;

// Runs the order to its end. The child gets a process group of its own, and
// at the time limit (or the end of the order's context) the whole group is
// killed; the result then says `agotado`. Failing to start is an error; a non-zero exit is not.
Resultado<Hecho> Ejecutar(const Orden& orden);

// A child that runs beside this process and is spoken to through pipes: its
// standard input is ours to write (`Entrada`), its standard output ours to
// read (`Salida`), and its standard error is collected in memory (up to
// `maximoSalida` bytes) by a thread of its own. It gets the order's program,
// arguments, environment and folder, and the process group of its parent;
// `entrada`, `limite` and `juntarErrores` are not used. There is no time
// limit: `Esperar` waits as long as the child runs.
//
// Thread safety: one owner; `Entrada` may be written from one thread while
// another reads `Salida`.
class Hijo {
 public:
  static Resultado<std::unique_ptr<Hijo>> Empezar(const Orden& orden);
  ~Hijo();  // closes the input and waits, when Esperar was not called
  Hijo(const Hijo&) = delete;
  Hijo& operator=(const Hijo&) = delete;

  int Entrada() const { return entrada_; }
  int Salida() const { return salida_; }
  // Closes our end of the child's standard input: it then reads its end.
  void CerrarEntrada();
  // Closes the input, waits for the child's end and for the end of its
  // standard error; the result holds the status and `errores` (no `salida`).
  Hecho Esperar();

 private:
  Hijo() = default;
  pid_t pid_ = -1;
  int entrada_ = -1;
  int salida_ = -1;
  std::thread lectorDeErrores_;
  std::string errores_;
  std::optional<Hecho> hecho_;
};

// Finds a command: a name with a "/" is taken as it
// is; otherwise the entries of `path` (":"-separated) are tried in order,
// relative and empty entries skipped, and the first regular file with an
// execute bit wins.
Resultado<std::string> Buscar(std::string_view nombre, std::string_view path);

// Starts a program detached from this process: a new session, standard
// streams to /dev/null, in `carpeta` (when not empty); it is not waited for.
Resultado<void> Lanzar(const std::string& programa, const std::vector<std::string>& argumentos,
                       const std::string& carpeta);

// The path of this program's own file, absolute, as it was at the first
// call: the program calls it at start-up, so a later rename of the file
// (an update) does not change the answer.
Resultado<std::string> EsteEjecutable();

}  // namespace comun::proceso

#endif  // KOBREL_COMUN_PROCESO_H_
