// The background loop: when to pass, backing off after failures, and a code
// change left unfinished carried on before anything else.
#include <algorithm>
#include <thread>

#include "ajustes/ajustes.h"
#include "comun/formato.h"
#include "dispositivos/dispositivos.h"

namespace dispositivos {

std::string LoQueMovio(const sincronizar::Informe& informe) {
  std::string s = comun::Formato("subidos %d, bajados %d, conflictos %zu, pendientes %d", informe.Subidos,
                                 informe.Aplicados, informe.Conflictos.size(), informe.Pendientes);
  if (informe.Esperando > 0) s += comun::Formato(", en espera %d", informe.Esperando);
  if (informe.Reenviados > 0) {
    s += comun::Formato(", enviados otra vez %d (el almacén había perdido o estropeado lo que se subió de aquí)",
                        informe.Reenviados);
  }
  return s;
}

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kTic = std::chrono::seconds(5);
constexpr milliseconds kIntervalo = std::chrono::minutes(2);
constexpr milliseconds kCompleta = std::chrono::hours(1);
constexpr milliseconds kSuelo = std::chrono::seconds(30);
constexpr milliseconds kTecho = std::chrono::minutes(10);

// A length of time as a person reads it: whole minutes, else whole seconds.
std::string Duracion(milliseconds d) {
  const long long minutos = std::chrono::duration_cast<std::chrono::minutes>(d).count();
  if (minutos > 0) return minutos == 1 ? "1 minuto" : comun::Formato("%lld minutos", minutos);
  const long long segundos = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (segundos > 0) return segundos == 1 ? "1 segundo" : comun::Formato("%lld segundos", segundos);
  return "menos de un segundo";
}

// A pass cut at its deadline.
comun::Error Cortada(milliseconds plazo, const comun::Error& causa) {
  return comun::Error::Envolver("se ha cortado al llevar " + Duracion(plazo) +
                                    " sin acabar, porque el almacén no contesta o algo que hay en él no se deja leer",
                                causa);
}

// How long from `desde` to `hasta`, in milliseconds.
milliseconds Entre(const comun::tiempo::Instante& desde, const comun::tiempo::Instante& hasta) {
  const std::int64_t ms = (hasta.segundos - desde.segundos) * 1000 + (hasta.nanos - desde.nanos) / 1000000;
  return milliseconds(ms);
}

}  // namespace

bool dormirDelSistema(const comun::Contexto& ctx, std::chrono::milliseconds cuanto) {
  const auto fin = std::chrono::steady_clock::now() + cuanto;
  for (;;) {
    if (!ctx.Vigente()) return false;
    const auto ahora = std::chrono::steady_clock::now();
    if (ahora >= fin) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(fin - ahora, milliseconds(100)));
  }
}

comun::Resultado<void> App::Siempre(const comun::Contexto& ctx, const std::function<bool()>& seguir,
                                    const Registrar& registrar) const {
  milliseconds espera{0};
  std::optional<comun::tiempo::Instante> ultima;          // the end of the last pass
  std::optional<comun::tiempo::Instante> ultimaCompleta;  // of the last successful full one
  const auto dormir = [&](milliseconds cuanto) { return Dormir ? Dormir(ctx, cuanto) : dormirDelSistema(ctx, cuanto); };
  const auto atras = [&] { espera = std::clamp(espera * 2, kSuelo, kTecho); };

  for (;;) {
    if (!seguir()) return {};
    if (!ctx.Vigente()) return {};

    // A code change left under way goes on first.
    if (auto a = ajustes::Leer(); a && a->Sincronizacion && !a->Sincronizacion->Mudanza.empty()) {
      auto r = cambiarCodigoEsperando(ctx, milliseconds(0), {});
      if (r) {
        registrar("el cambio de código ha acabado");
        espera = milliseconds(0);
      } else if (!r.error().Es(ErrOcupada)) {
        contarFallo(r.error());
        registrar("el cambio de código no ha acabado: " + r.error().Texto());
        atras();
      }
      if (!dormir(std::max(espera, kTic))) return {};
      continue;
    }

    auto motor = Motor();
    if (!motor) {
      if (motor.error().Es(ErrNoSincroniza)) return {};
      contarFallo(motor.error());
      registrar("no puede empezar: " + motor.error().Texto());
      atras();
      if (!dormir(espera)) return {};
      continue;
    }

    // Due: 2 minutes after the last pass, or sooner when the folder holds
    // something new; never before the back-off has passed.
    const comun::tiempo::Instante antes = ahora();
    bool toca = true;
    if (ultima) {
      const milliseconds desde = Entre(*ultima, antes);
      if (desde < kIntervalo) {
        auto hay = motor->HayCambios();
        toca = !hay || *hay;
      }
      toca = toca && desde >= espera;
    }
    if (!toca) {
      if (!dormir(kTic)) return {};
      continue;
    }

    auto [soltar, obtenido] = turno(milliseconds(0));
    if (!obtenido) {
      if (!dormir(kTic)) return {};
      continue;
    }
    // No pass waits on the store for ever: past its deadline, whatever it
    // still waits for is given up, and the pass is a failed one.
    const milliseconds limite = PlazoDeLaPasada > milliseconds(0) ? PlazoDeLaPasada : kPlazoDeLaPasada;
    const comun::Contexto plazo = ctx.ConPlazo(limite);
    sincronizar::Informe informe;
    // The first pass of this process makes sure of everything this device
    // has in the vault (it may have been put back from a copy meanwhile);
    // the next ones look once a day, or when something they meet says to.
    motor->Revisar = !ultima;
    comun::Resultado<void> r = pasadaDe(plazo, *motor, informe, registrar);
    soltar();
    if (!r && ctx.Vigente() && !plazo.Vigente()) r = std::unexpected(Cortada(limite, r.error()));

    const comun::tiempo::Instante despues = ahora();
    const bool completa = !ultimaCompleta || Entre(*ultimaCompleta, despues) >= kCompleta;
    contar(plazo, *motor, informe, r, completa);
    if (completa && r) ultimaCompleta = despues;
    ultima = despues;
    if (r) {
      if (informe.Subidos + informe.Aplicados > 0 || !informe.Conflictos.empty()) {
        registrar(LoQueMovio(informe));
      }
      espera = milliseconds(0);
    } else {
      registrar("la pasada no ha ido bien: " + r.error().Texto());
      atras();
    }
    if (!dormir(kTic)) return {};
  }
}

}  // namespace dispositivos
