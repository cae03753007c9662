// The main of every test program. It runs the tests with a scratch folder of
// its own as TMPDIR, "kobrel-pruebas.<pid>-XXXXXX" under the TMPDIR it was
// given (or /tmp), and removes it when the program ends, passed or failed:
// whatever a test makes under TMPDIR, and every program it starts, goes away
// with it. A program that crashed leaves its folder behind; the next one to
// start removes the folders whose process is gone.
//
// The folder has mode 0755, so a test that runs itself again as another user
// (pruebas/carpeta/ayudas.h) can reach the folder it prepared for that user.
//
// Thread safety: runs on the main thread, before and after the tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
  // A forked child that calls exit() must not take its parent's folder.
  if (::getpid() != duena || propia.empty()) return;
  std::error_code e;
  std::filesystem::remove_all(propia, e);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base = pruebas::BaseTemporal();
  Barrer(base);
  propia = pruebas::Carpeta(std::string(pruebas::kPrefijoPropio) + std::to_string(::getpid()));
  if (!propia.empty() && ::chmod(propia.c_str(), 0755) == 0) {
    duena = ::getpid();
    ::setenv("TMPDIR", propia.c_str(), 1);
    std::atexit(Quitar);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
