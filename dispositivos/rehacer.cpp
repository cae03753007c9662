// A pass of the engine that goes on from a damaged engine state. The engine
// itself goes on from what can still be read (the records of a file
// damaged after them, or the state its last save replaced), and this says
// so; a state that is missing or cannot be read, with no earlier one that
// can, while the settings say the device syncs, is made again as joining
// makes it, the damaged file kept beside it.
//
// Rebuilding loses nothing: the memory folder is whole and the vault code is
// in the keychain (the engine could not be built otherwise). The fresh state
// has a new device id and has agreed nothing yet, so its first pass restores
// from the vault's best snapshot, takes every other device's changes in and
// uploads what the folder holds beyond them, as a device joining with a
// folder that already holds the files does; it never uploads a deletion.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ajustes/ajustes.h"
#include "comun/error.h"
#include "comun/formato.h"
#include "comun/palabras.h"
#include "dispositivos/dispositivos.h"
#include "sincronizar/estado.h"

namespace dispositivos {

namespace {

// The state cannot be made again: one sentence that says what to do. Of the
// damaged state's kind, so that the status asks the person to act and
// promises no retry.
comun::Error SinRehacer(const comun::Error& causa) {
  return comun::Error::Envolver(
      "el estado de la sincronización de este dispositivo está dañado, y no he podido rehacerlo (" + causa.Texto() +
          "): en «Tus dispositivos», pulsa «Dejar de sincronizar» y vuelve a unir este dispositivo con tus 12 "
          "palabras en «Ya la uso en otro dispositivo»; tu carpeta sigue entera",
      causa, &sincronizar::ErrEstadoDanado);
}

// A state made again knows nothing this device agreed: its first copy sent
// the person's edit here dated after every version the vault held at its
// path, the latest one with nothing made on top of it, on top of that
// version, which went to a copy; it gave way to the vault everywhere else
// it held another version, this device's file going to a copy; and what
// was deleted here since the last pass is in the vault still, and came back.
constexpr char kRehecho[] =
    "El estado de la sincronización de este dispositivo no se podía usar: lo he hecho de nuevo como al unirse, y "
    "sigue sincronizando.";
constexpr char kRehechoArriba[] =
    " Lo que cambiaste aquí después de la última versión del almacén se ha enviado a los demás, y esa versión está "
    "en la carpeta conflictos: %s.";
constexpr char kRehechoSinCopias[] = " Nada de lo que tenías aquí ha ido a la carpeta conflictos.";
constexpr char kRehechoConCopias[] =
    " Donde el almacén tenía otra versión, he dejado la suya, y lo que tenías aquí está en la carpeta conflictos: "
    "%s.";
constexpr char kRehechoBorrados[] =
    " Lo que hubieras borrado aquí desde la última sincronización ha vuelto: si no lo quieres, bórralo otra vez.";
// The most copies the sentence names one by one.
constexpr std::size_t kCopiasNombradas = 5;

// Whether the conflict copy `copia` holds a version of the device named
// `nombre`: its name, after the copy's time, is that device's.
bool CopiaDe(const std::string& copia, const std::string& nombre) {
  const std::string hueco = sincronizar::nombreDeConflicto("", nombre, comun::tiempo::Instante{1767225600, 0, 0});
  const std::size_t hora = std::string_view("conflictos/0000-00-00 00.00 ").size();
  return copia.size() > hora && hueco.size() > hora &&
         std::string_view(copia).substr(hora).starts_with(std::string_view(hueco).substr(hora));
}

// The copies named in a sentence, the first few one by one.
std::string Nombradas(const std::vector<std::string>& copias) {
  std::string texto;
  for (std::size_t i = 0; i < copias.size() && i < kCopiasNombradas; ++i) {
    if (i > 0) texto += i + 1 == copias.size() ? " y " : ", ";
    texto += "«" + copias[i] + "»";
  }
  if (copias.size() > kCopiasNombradas) texto += comun::Formato(" y %zu más", copias.size() - kCopiasNombradas);
  return texto;
}

// What the first pass of a state made again did, in one text: the vault's
// versions this device's later edits went up over, in their copies, and
// the copies of this device's versions that gave way, named.
std::string LoRehecho(const sincronizar::Motor& motor, const sincronizar::Informe& informe) {
  std::vector<std::string> propias;
  for (const std::string& c : informe.Conflictos) {
    if (CopiaDe(c, motor.Nombre) && std::find(informe.Debajo.begin(), informe.Debajo.end(), c) == informe.Debajo.end()) {
      propias.push_back(c);
    }
  }
  std::string texto = kRehecho;
  if (!informe.Debajo.empty()) texto += comun::Formato(kRehechoArriba, Nombradas(informe.Debajo).c_str());
  texto += propias.empty() ? std::string(kRehechoSinCopias)
                           : comun::Formato(kRehechoConCopias, Nombradas(propias).c_str());
  return texto + kRehechoBorrados;
}

// A pass that met changes made elsewhere under this device's id: what it
// did here, and whether a version of the person's met another one.
constexpr char kNuevoId[] =
    "En el almacén había cambios con el nombre de este dispositivo que no salieron de aquí (otro ordenador "
    "sincroniza con una copia de este, o este se volvió a poner desde una copia de seguridad): los he traído como de "
    "otro dispositivo, y este sigue con un nombre nuevo, con lo que habías hecho aquí enviado encima.";
constexpr char kNuevoIdSinCopias[] = " No ha hecho falta ninguna copia en conflictos.";
constexpr char kNuevoIdConCopias[] =
    " Donde esos cambios y los tuyos tocaron la misma nota, la versión que perdió está en la carpeta conflictos.";

constexpr char kRehechoSinLoPropio[] =
    "Los cambios de este dispositivo ya no estaban en el almacén (alguien los quitó de allí): lo he enviado todo otra "
    "vez como un dispositivo nuevo, para que los demás y los que se unan lo tengan. No se ha perdido nada.";

constexpr char kRescatadoAnterior[] =
    "El estado de la sincronización de este dispositivo no se podía leer: he seguido desde el que guardó justo antes "
    "y solo he vuelto a repasar lo de la última sincronización. Lo que hiciste aquí sigue en su sitio; si algo cambió "
    "a la vez en otro dispositivo, la otra versión está en la carpeta conflictos.";
constexpr char kRescatadaParte[] =
    "El estado de la sincronización de este dispositivo estaba dañado al final: he seguido con lo que se podía leer "
    "de él, que es todo lo que este dispositivo había acordado con los demás. No se ha perdido nada.";

// Says in the summary, and in the log, that the pass went on from a state
// rescued by the engine, and from what.
void ContarRescate(const sincronizar::Motor& motor, sincronizar::Informe& informe, const Registrar& registrar) {
  if (informe.Rescatado == sincronizar::Rescate::kEntero) return;
  const bool parte = informe.Rescatado == sincronizar::Rescate::kParte;
  informe.Rehecho = parte ? kRescatadaParte : kRescatadoAnterior;
  if (!registrar) return;
  registrar(informe.Causa + (parte ? ": he seguido con sus registros, que se leían enteros"
                                   : ": he seguido desde el anterior, " + motor.Estado + sincronizar::kEstadoAnterior) +
            "; lo que no se leía está en " + motor.Estado + sincronizar::kEstadoDanado);
}

// The settings keep the id this device is announced under, which outlives
// the sync state: a state made again announces itself as going on from it
// (Motor::anunciarse). Settings that cannot be written now are written at
// a later pass.
void RecordarId(sincronizar::Motor& motor, const sincronizar::Informe& informe) {
  if (informe.Dispositivo.empty() || informe.Dispositivo == motor.IdAnterior) return;
  auto a = ajustes::Cambiar([&](ajustes::Ajustes& n) -> comun::Resultado<void> {
    if (n.Sincronizacion) n.Sincronizacion->Dispositivo = informe.Dispositivo;
    return {};
  });
  if (a) motor.IdAnterior = informe.Dispositivo;
}

}  // namespace

bool EstadoPorRehacer(const comun::Error& error) {
  return error.Es(sincronizar::ErrEstadoDanado) || error.Es(sincronizar::ErrNoSincroniza);
}

comun::Resultado<bool> App::rehacerEstado(const std::string& ruta, const std::string& boveda) const {
  auto a = ajustes::Leer();
  if (!a) return std::unexpected(a.error());
  if (!a->Sincronizacion) return std::unexpected(comun::Error(ErrNoSincroniza.nombre, &ErrNoSincroniza));
  // The folder the device syncs, where it is: otherwise the person has that
  // to put right first, and the state waits for it.
  const std::string& carpeta = a->Sincronizacion->Carpeta;
  if (!sincronizar::mismaCarpeta(a->Carpeta, carpeta)) {
    return std::unexpected(sincronizar::Error(sincronizar::ErrOtraCarpeta));
  }
  struct stat st;
  if (::stat(carpeta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(sincronizar::SinCarpeta(carpeta));
  }
  auto apartado = sincronizar::Rehacer(ruta, boveda, carpeta);
  if (!apartado) return std::unexpected(SinRehacer(apartado.error()));
  return *apartado;
}

comun::Resultado<void> App::pasadaDe(const comun::Contexto& ctx, sincronizar::Motor& motor,
                                     sincronizar::Informe& informe, const Registrar& registrar) const {
  // The log the background loop appends to is one of the files the sync
  // writes beside the state: something else there stops the pass, said.
  if (auto registro = rutaEn("registro.txt")) {
    if (auto r = sincronizar::ComprobarEscribibles({*registro}); !r) return r;
  }
  // What the store passed over is said in the log.
  const auto avisar = [&] {
    if (!registrar) return;
    if (std::string aviso = motor.Almacen->Avisos(); !aviso.empty()) registrar(aviso);
  };
  auto r = motor.Pasada(ctx, informe);
  avisar();
  RecordarId(motor, informe);
  if (informe.NuevoId) {
    informe.Rehecho = std::string(kNuevoId) + (informe.Conflictos.empty() ? kNuevoIdSinCopias : kNuevoIdConCopias);
  }
  ContarRescate(motor, informe, registrar);
  if (r || !EstadoPorRehacer(r.error())) return r;
  auto apartado = rehacerEstado(motor.Estado, motor.Llaves.ID);
  if (!apartado) return std::unexpected(apartado.error());
  if (registrar) {
    registrar(*apartado ? r.error().Texto() + ": lo he hecho de nuevo como al unirse, y el dañado está en " +
                              motor.Estado + sincronizar::kEstadoDanado
                        : std::string("faltaba el estado de la sincronización: lo he hecho de nuevo como al unirse"));
  }
  auto otra = motor.Pasada(ctx, informe);
  avisar();
  RecordarId(motor, informe);
  const std::string& causa = r.error().Texto();
  informe.Rehecho = causa == sincronizar::kSinLoPropio ? kRehechoSinLoPropio : LoRehecho(motor, informe);
  return otra;
}

}  // namespace dispositivos
