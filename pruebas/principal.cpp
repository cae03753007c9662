// The main of every test program. It runs the tests with a scratch folder of
// its own as TMPDIR, "kobrel-pruebas.<pid>-XXXXXX" under the TMPDIR it was
// given (or /tmp; in /tmp too when that TMPDIR is too deep for a socket
// inside the folder, pruebas::kHondoMaximo), and removes it when the program
// ends, passed or failed:
// whatever a test makes under TMPDIR, and every program it starts, goes away
// with it. A program that crashed leaves its folder behind; the next one to
// start removes the folders whose process is gone.
//
// The program's home is a folder inside it, "casa", and so are the XDG
// folders (configuration, cache, data, state, and "ejecucion" for the
// runtime): nothing a test, or a program it starts, writes under the home
// reaches the person's own. A test that needs another home sets its own.
//
// The folder has mode 0755, so a test that runs itself again as another user
// (pruebas/otra_vez.h) can reach the folder it prepared for that user when
// every folder on the way lets others pass; otherwise that test works under
// a folder of its own in /tmp (pruebas::Alcanzable), removed here as well.
//
// Thread safety: runs on the main thread, before and after the tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pruebas/temporal.h"

namespace {

std::string propia;
pid_t duena = 0;

// Removes the folders of test programs that ended without removing theirs.
void Barrer(const std::string& base) {
  std::error_code e;
  for (const auto& entrada : std::filesystem::directory_iterator(base, e)) {
    const std::string nombre = entrada.path().filename().string();
    if (!nombre.starts_with(pruebas::kPrefijoPropio)) continue;
    const char* inicio = nombre.data() + pruebas::kPrefijoPropio.size();
    pid_t pid = 0;
    const auto [fin, error] = std::from_chars(inicio, nombre.data() + nombre.size(), pid);
    if (error != std::errc() || fin == inicio || *fin != '-' || pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignorado;
    std::filesystem::remove_all(entrada.path(), ignorado);
  }
}

void Quitar() {
  // A forked child that calls exit() must not take its parent's folders.
  if (::getpid() != duena) return;
  std::error_code e;
  if (!pruebas::AlcanzablePropia().empty()) std::filesystem::remove_all(pruebas::AlcanzablePropia(), e);
  if (!propia.empty()) std::filesystem::remove_all(propia, e);
}

// The home and the XDG folders inside the scratch folder.
bool PonerCasa() {
  const std::string casa = propia + "/casa";
  const std::string ejecucion = propia + "/ejecucion";
  if (::mkdir(casa.c_str(), 0700) != 0 || ::mkdir(ejecucion.c_str(), 0700) != 0) return false;
  ::setenv("HOME", casa.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (casa + "/.config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (casa + "/.cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (casa + "/.local/share").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (casa + "/.local/state").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", ejecucion.c_str(), 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base = pruebas::BaseTemporal();
  Barrer(base);
  Barrer(pruebas::kTemporalDeTodos);
  const std::string nombre = std::string(pruebas::kPrefijoPropio) + std::to_string(::getpid());
  propia = pruebas::CarpetaEn(pruebas::BaseDeLaPropia(base, nombre), nombre);
  if (propia.empty() || ::chmod(propia.c_str(), 0755) != 0) {
    std::fprintf(stderr, "No he podido hacer la carpeta temporal de las pruebas en %s.\n", base.c_str());
    return 1;
  }
  duena = ::getpid();
  // Made before the handler is registered, so it is still there when the handler runs.
  pruebas::AlcanzablePropia();
  std::atexit(Quitar);
  if (!PonerCasa()) {
    std::fprintf(stderr, "No he podido hacer la casa de las pruebas en %s.\n", propia.c_str());
    return 1;
  }
  ::setenv("TMPDIR", propia.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
