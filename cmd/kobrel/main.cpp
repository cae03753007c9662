#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cmd/kobrel/arranque.h"
#include "cmd/kobrel/kobrel.h"

int main(int argc, char** argv) {
  // A closed pipe is an error to report, not a reason to die silently.
  signal(SIGPIPE, SIG_IGN);
  kobrel::alArrancar();
  const kobrel::Argumentos crudos(argv + 1, argv + argc);
  const int codigo = kobrel::elegirRol(crudos, static_cast<int>(getppid()), kobrel::RolesReales(), std::cerr);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Background work of the role ends with the process, before any destructor.
  std::_Exit(codigo);
}
