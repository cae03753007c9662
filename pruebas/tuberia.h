// A named pipe put where a program's file should be, and a read of it that
// cannot hold the test: readers must open such a path without blocking and
// refuse it. Should one block in its open (a pipe with no writer) or its read,
// the test opens the pipe for writing and closes it after a generous wait,
// which lets the reader go on and the test fail instead of hanging.
//
// Thread safety: for the test's own thread.
#ifndef KOBREL_PRUEBAS_TUBERIA_H_
#define KOBREL_PRUEBAS_TUBERIA_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace pruebas {

// Makes a named pipe at `ruta`; false when it cannot be made.
inline bool Tuberia(const std::string& ruta) { return ::mkfifo(ruta.c_str(), 0600) == 0; }

// Runs `leer` (a read of the pipe at `ruta`) and answers whether it ended by
// itself, without a writer ever coming.
inline bool TerminaSinEscritor(const std::string& ruta, const std::function<void()>& leer) {
  auto hecho = std::async(std::launch::async, leer);
  if (hecho.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return true;
  // A reader is waiting on the pipe: a writer that opens and closes it
  // lets it see the end of the data.
  const int w = ::open(ruta.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (w >= 0) ::close(w);
  hecho.wait();
  return false;
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_TUBERIA_H_
