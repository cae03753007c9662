// Test peers run as child processes on 127.0.0.1: the fake storage service
// (servicio.py) and moto's S3 server. Each is started once, waits until it
// prints its port, and is ended by its own process id. A start may take long
// on a busy machine (moto has taken 18 s): the wait has no time limit and
// ends when the port shows or the peer ends (CTest's timeout ends a hang).
#ifndef KOBREL_PRUEBAS_ALMACEN_PROCESOS_H_
#define KOBREL_PRUEBAS_ALMACEN_PROCESOS_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "comun/proceso.h"
#include "pruebas/temporal.h"

namespace pruebas {

class Par {
 public:
  // Starts `argumentos` (the program looked up in PATH) and waits for a line
  // holding `marca` followed by the port's digits, or for the peer's end.
  Par(std::vector<std::string> argumentos, const std::string& marca) {
    const char* path = std::getenv("PATH");
    auto programa = comun::proceso::Buscar(argumentos[0], path ? path : "");
    if (!programa) {
      razon_ = argumentos[0] + " no está en este ordenador";
      return;
    }
    // The peer's output goes to a file, so that it never blocks on a full pipe.
    std::string plantilla = BaseTemporal() + "/kobrel-par-XXXXXX";
    const int archivo = ::mkstemp(plantilla.data());
    if (archivo < 0) return;
    registro_ = plantilla;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(archivo, 1);
      ::dup2(archivo, 2);
      std::vector<char*> argv;
      for (auto& a : argumentos) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(programa->c_str(), argv.data());
      ::_exit(127);
    }
    ::close(archivo);
    std::string leido;
    for (bool vivo = true; vivo;) {
      ::usleep(50000);
      // Read once more after the end: the port may have come with it.
      int estado = 0;
      if (::waitpid(pid_, &estado, WNOHANG) == pid_) {
        vivo = false;
        pid_ = -1;
      }
      leido.clear();
      const int fd = ::open(registro_.c_str(), O_RDONLY | O_CLOEXEC);
      char buf[4096];
      ssize_t n;
      while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0) leido.append(buf, n);
      if (fd >= 0) ::close(fd);
      const auto k = leido.find(marca);
      if (k == std::string::npos) continue;
      std::size_t i = k + marca.size();
      std::string cifras;
      while (i < leido.size() && leido[i] >= '0' && leido[i] <= '9') cifras += leido[i++];
      if (i < leido.size() && !cifras.empty()) {
        puerto_ = std::stoi(cifras);
        return;
      }
    }
    razon_ = argumentos[0] + " terminó sin dar su puerto: " + leido;
  }

  ~Par() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!registro_.empty()) ::unlink(registro_.c_str());
  }

  bool Listo() const { return puerto_ > 0; }
  const std::string& Razon() const { return razon_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(puerto_); }

 private:
  pid_t pid_ = -1;
  std::string registro_;
  int puerto_ = 0;
  std::string razon_;
};

inline std::string Raiz() {
  const char* r = std::getenv("KOBREL_RAIZ");
  return r ? r : KOBREL_RAIZ;
}

// The fake storage service with the given extra arguments.
inline std::vector<std::string> Servicio(std::vector<std::string> extra = {}) {
  std::vector<std::string> a{"python3", Raiz() + "/pruebas/almacen/servicio.py"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_ALMACEN_PROCESOS_H_
