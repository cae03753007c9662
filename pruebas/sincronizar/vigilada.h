// A simulation run in a child process under a watch, so that a pass that
// never ends fails the run instead of holding it: when no pass has ended for
// `sinAvance`, the child and every process it started are killed, and the
// failure names the seed, the round and the device whose pass did not end.
// The child's peak memory is measured when it ends and held to a limit.
//
// Thread safety: call from one thread; the simulation's results come back
// into it.
#ifndef KOBREL_PRUEBAS_SINCRONIZAR_VIGILADA_H_
#define KOBREL_PRUEBAS_SINCRONIZAR_VIGILADA_H_

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "comun/formato.h"
#include "pruebas/sincronizar/simulacion.h"

namespace pruebas {

struct Vigilancia {
  std::chrono::seconds sinAvance{300};  // the longest a pass may take
  long maximoKiB = 200 * 1024;          // the child's peak, resident
  long picoKiB = 0;                     // what it was
};

namespace vigilada {

// What the child tells the watch, in memory both share.
struct Compartido {
  std::atomic<long> pasadas{0};
  std::atomic<int> ronda{0};
  std::atomic<int> dispositivo{-1};
  int lineasPerdidas = 0;
  int versionesPerdidas = 0;
  int pasadasHechas = 0;
  int inyectados = 0;
  int rehechos = 0;
  int relajados = 0;
  int sinExcusa = 0;
  int porGemelo = 0;
  int encontrados = 0;
  int tardios = 0;
  int acordadas = 0;
  int tomadas = 0;
  int restaurados = 0;
  int unidos = 0;
  int retrasados = 0;
  int gemelos = 0;
  int choques = 0;
  bool acabada = false;
  char fallo[4096] = {};
};

}  // namespace vigilada

// Runs `s` in a child process; its results (fallo, and every count the
// simulation keeps) come back into `s`. False when an invariant broke,
// no pass ended in time, the child ended otherwise than by finishing, or its
// peak passed the limit: `s.fallo` says which.
inline bool CorrerVigilada(Simulacion& s, Vigilancia& v) {
  void* mapa = ::mmap(nullptr, sizeof(vigilada::Compartido), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mapa == MAP_FAILED) {
    s.fallo = "no he podido compartir memoria con la simulación";
    return false;
  }
  auto* c = new (mapa) vigilada::Compartido();
  const auto semilla = static_cast<unsigned long long>(s.semilla);
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    // A group of its own, so that the crashes it forks go with it.
    ::setpgid(0, 0);
    s.avance = [c](int ronda, int d, bool acaba) {
      if (acaba) {
        ++c->pasadas;
        return;
      }
      c->ronda = ronda;
      c->dispositivo = d;
    };
    s.Correr();
    c->lineasPerdidas = s.lineasPerdidas;
    c->versionesPerdidas = s.versionesPerdidas;
    c->pasadasHechas = s.pasadas;
    c->inyectados = s.inyectados;
    c->rehechos = s.rehechos;
    c->relajados = s.relajados;
    c->sinExcusa = s.sinExcusa;
    c->porGemelo = s.porGemelo;
    c->encontrados = s.encontrados;
    c->tardios = s.tardios;
    c->acordadas = s.acordadas;
    c->tomadas = s.tomadas;
    c->restaurados = s.restaurados;
    c->unidos = s.unidos;
    c->retrasados = s.retrasados;
    c->gemelos = s.gemelos;
    c->choques = s.choques;
    std::snprintf(c->fallo, sizeof c->fallo, "%s", s.fallo.c_str());
    c->acabada = true;
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(0);
  }
  if (hijo < 0) {
    ::munmap(mapa, sizeof(vigilada::Compartido));
    s.fallo = "no he podido crear el proceso de la simulación";
    return false;
  }
  ::setpgid(hijo, hijo);
  long visto = 0;
  auto desde = std::chrono::steady_clock::now();
  int estado = 0;
  struct rusage uso {};
  for (;;) {
    if (::wait4(hijo, &estado, WNOHANG, &uso) == hijo) break;
    ::poll(nullptr, 0, 200);
    const long ahora = c->pasadas;
    if (ahora != visto) {
      visto = ahora;
      desde = std::chrono::steady_clock::now();
      continue;
    }
    if (std::chrono::steady_clock::now() - desde > v.sinAvance) {
      ::kill(-hijo, SIGKILL);
      ::wait4(hijo, &estado, 0, &uso);
      const long long segundos = v.sinAvance.count();
      s.fallo = c->dispositivo < 0
                    ? comun::Formato("semilla %llu: ninguna pasada ha empezado en %lld s", semilla, segundos)
                    : comun::Formato("semilla %llu, ronda %d: una pasada de D%d lleva más de %lld s sin acabar",
                                     semilla, c->ronda.load(), c->dispositivo.load(), segundos);
      ::munmap(mapa, sizeof(vigilada::Compartido));
      return false;
    }
  }
  v.picoKiB = uso.ru_maxrss;
  s.lineasPerdidas = c->lineasPerdidas;
  s.versionesPerdidas = c->versionesPerdidas;
  s.pasadas = c->pasadasHechas;
  s.inyectados = c->inyectados;
  s.rehechos = c->rehechos;
  s.relajados = c->relajados;
  s.sinExcusa = c->sinExcusa;
  s.porGemelo = c->porGemelo;
  s.encontrados = c->encontrados;
  s.tardios = c->tardios;
  s.acordadas = c->acordadas;
  s.tomadas = c->tomadas;
  s.restaurados = c->restaurados;
  s.unidos = c->unidos;
  s.retrasados = c->retrasados;
  s.gemelos = c->gemelos;
  s.choques = c->choques;
  s.fallo = c->fallo;
  if (!c->acabada) {
    s.fallo = comun::Formato("semilla %llu, ronda %d: la simulación ha acabado sin terminar (estado %d)", semilla,
                             c->ronda.load(), estado);
  } else if (s.fallo.empty() && v.picoKiB > v.maximoKiB) {
    s.fallo = comun::Formato("semilla %llu: la simulación ha llegado a %ld MB en memoria", semilla, v.picoKiB / 1024);
  }
  ::munmap(mapa, sizeof(vigilada::Compartido));
  return s.fallo.empty();
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_SINCRONIZAR_VIGILADA_H_
