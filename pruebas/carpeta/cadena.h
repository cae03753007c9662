// A chain of folders inside folders far deeper than any person makes, and a
// thread with a small stack to walk it on, for the tests of every walker of
// the memory folder.
#ifndef KOBREL_PRUEBAS_CARPETA_CADENA_H_
#define KOBREL_PRUEBAS_CARPETA_CADENA_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace pruebas {

// Makes `niveles` folders "c", each inside the one before, under
// `carpeta`/"hondo", one descriptor at a time (the full path is far past
// what the system takes); `nota` goes into the folder at level `dondeNota`
// as "nota.md", dated an hour before 2026-01-01.
inline void HacerCadena(const std::string& carpeta, int niveles, int dondeNota, const std::string& nota) {
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const char* nombre = "hondo";
  for (int i = 1; i <= niveles; ++i) {
    ASSERT_EQ(::mkdirat(fd, nombre, 0755), 0) << i;
    const int sub = ::openat(fd, nombre, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(sub, 0) << i;
    ::close(fd);
    fd = sub;
    nombre = "c";
    if (i == dondeNota) {
      const int f = ::openat(fd, "nota.md", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(f, 0);
      ASSERT_EQ(::write(f, nota.data(), nota.size()), static_cast<ssize_t>(nota.size()));
      const timespec atras[2] = {{1767225600 - 3600, 0}, {1767225600 - 3600, 0}};
      ::futimens(f, atras);
      ::close(f);
    }
  }
  ::close(fd);
}

// Takes the chain apart from the top, a constant number of descriptors at
// a time: the child of "hondo" moves up beside it and takes its name.
inline void DeshacerCadena(const std::string& carpeta) {
  const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (;;) {
    const int hondo = ::openat(fd, "hondo", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hondo < 0) break;
    ::unlinkat(hondo, "nota.md", 0);
    const bool hijo = ::renameat(hondo, "c", fd, "hondo.sube") == 0;
    ::close(hondo);
    ASSERT_EQ(::unlinkat(fd, "hondo", AT_REMOVEDIR), 0);
    if (!hijo) break;
    ASSERT_EQ(::renameat(fd, "hondo.sube", fd, "hondo"), 0);
  }
  ::close(fd);
}

// Runs `f` in a thread of its own with a stack of `pila` bytes, as a
// secondary thread of a window runs a pass, or as macOS gives every thread
// but the first; the threads `f` starts get the same stack size.
template <typename F>
void ConPila(std::size_t pila, F f) {
  pthread_attr_t antes;
  ASSERT_EQ(::pthread_getattr_default_np(&antes), 0);
  pthread_attr_t attr;
  ASSERT_EQ(::pthread_attr_init(&attr), 0);
  ASSERT_EQ(::pthread_attr_setstacksize(&attr, pila), 0);
  ASSERT_EQ(::pthread_setattr_default_np(&attr), 0);
  pthread_t hilo;
  auto cuerpo = [](void* p) -> void* {
    (*static_cast<F*>(p))();
    return nullptr;
  };
  ASSERT_EQ(::pthread_create(&hilo, &attr, cuerpo, &f), 0);
  ::pthread_join(hilo, nullptr);
  ::pthread_setattr_default_np(&antes);
  ::pthread_attr_destroy(&antes);
  ::pthread_attr_destroy(&attr);
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_CARPETA_CADENA_H_
