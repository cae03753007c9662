// The pass: checks, announcement, download, upload.
#include "sincronizar/motor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "carpeta/candado.h"
#include "carpeta/fundir.h"
#include "comun/archivos.h"
#include "comun/json_escritor.h"
#include "comun/palabras.h"

#include "red/explicado.h"
#include "sincronizar/lector.h"
#include "sincronizar/subida.h"

namespace sincronizar {

namespace {

constexpr std::int64_t kDiasDeSaltados = 7;
constexpr int kGuardarCada = 20;
// Uploads save the state at most this often (and at the end of the pass):
// a crash in between loses no object, the next pass takes back what this
// device stored past its saved number.
constexpr std::int64_t kSegundosEntreGuardados = 2;
// How often a pass makes sure of what stands under this device's own name
// in the vault when nothing met says otherwise.
constexpr std::int64_t kSegundosEntreRevisiones = 86400;
// How old a temporary file an upload of this device left in the store is
// before it is removed: no write takes that long.
constexpr std::int64_t kSegundosDeUnResto = 3600;

// Bytes past the prefix, and without a trailing "/".
std::string IdDeCarpeta(const std::string& carpeta) {
  std::string id = carpeta.substr(std::string_view("cambios/").size());
  if (id.ends_with('/')) id.pop_back();
  return id;
}

// Another device's change `c`, as the store listed it (`o`) and it opened;
// `huella`, when given, the fingerprint of its content already taken.
leido Leido(const almacen::Objeto& o, const cambio& c, const std::string* huella = nullptr) {
  return leido{o.Tamano, comun::tiempo::RFC3339Nano(o.Fecha), c.Ruta,
               c.Borrado ? std::string() : huella != nullptr ? *huella : huellaDe(c.Datos), c.Bases};
}

// Whether two records of a change at one number tell one change: its
// path, content and line (the listing may differ: another store's copy).
bool MismoLeido(const leido& a, const leido& b) {
  return a.Ruta == b.Ruta && a.Huella == b.Huella && a.Bases == b.Bases;
}

// The fingerprint of the content this device read at each of `bases`
// (Estado::Leidos), or sent there, for a change of its own it still tells
// apart (Estado::Propios): another computer sending under this id may have
// sent something else at that number, and a reader that holds that one
// tells the two apart. "" where it read or sent a deletion or does not
// remember; empty when it remembers none.
std::vector<std::string> LeidasEn(const Estado& estado, const std::vector<std::string>& bases) {
  std::vector<std::string> huellas;
  bool alguna = false;
  for (const std::string& b : bases) {
    const auto l = estado.Leidos.find(b);
    const auto dc = deCambio(b);
    const auto p = dc && dc->dispositivo == estado.Dispositivo ? estado.Propios.find(dc->numero) : estado.Propios.end();
    huellas.push_back(l != estado.Leidos.end()     ? l->second.Huella
                      : p != estado.Propios.end() ? p->second.Contenido
                                                  : std::string());
    alguna = alguna || !huellas.back().empty();
  }
  if (!alguna) huellas.clear();
  return huellas;
}

// `bases`, and, where they name only this device's own earlier change of
// `ruta`, the other devices' versions that change was made on top of. A
// change names what it was made on; one made on top of this device's own
// change alone names too what that one stood on, so that its line is known
// wherever that change is not: a reader whose store holds another
// computer's object at its number (a file-sync program kept it there,
// under the same id) still finds the version it agreed beneath the change,
// and takes it as a step forward, never as a conflict of two sides only one
// device changed. Only other devices' versions are carried on: a line of
// this device's own edits names each one once, whatever its length. A
// change made on several versions (an answer to a conflict) names them as
// they are, and so does one made over a deletion of this device's (a note
// written again stands on that deletion alone).
std::vector<std::string> ConLoDeDebajo(const Estado& estado, const std::string& ruta, std::vector<std::string> bases) {
  const auto reg = estado.Archivos.find(ruta);
  if (bases.size() != 1 || reg == estado.Archivos.end() || reg->second.Huella.empty()) return bases;
  const auto b = deCambio(bases.front());
  if (!b || b->dispositivo != estado.Dispositivo) return bases;
  const auto p = estado.Propios.find(b->numero);
  if (p == estado.Propios.end() || p->second.Ruta != ruta) return bases;
  for (const std::string& debajo : p->second.Bases) {
    const auto d = deCambio(debajo);
    if (d && d->dispositivo == estado.Dispositivo) continue;
    if (std::find(bases.begin(), bases.end(), debajo) == bases.end()) bases.push_back(debajo);
  }
  return bases;
}

std::int64_t Visto(const Estado& estado, const std::string& d) {
  const auto it = estado.Vistos.find(d);
  return it == estado.Vistos.end() ? 0 : it->second;
}

// A recorded file counts as deleted only when it is gone or no longer a
// regular file; one that is there but could not be read is no deletion.
bool Borrado(const std::string& carpeta, const std::string& ruta) {
  struct stat st;
  if (::lstat((carpeta + "/" + ruta).c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return !S_ISREG(st.st_mode);
}

// Drops the entries met before `limite`.
void Olvidar(std::map<std::string, comun::tiempo::Instante>& m, const comun::tiempo::Instante& limite) {
  for (auto it = m.begin(); it != m.end();) it = it->second < limite ? m.erase(it) : std::next(it);
}

// Drops the changes of device `d` up to number `visto` from what waits.
void Olvidar(std::map<std::string, comun::tiempo::Instante>& m, const std::string& d, std::int64_t visto) {
  const std::string prefijo = "cambios/" + d + "/";
  for (auto it = m.lower_bound(prefijo); it != m.end() && it->first.starts_with(prefijo);) {
    const auto dc = deCambio(it->first);
    it = !dc || dc->numero <= visto ? m.erase(it) : std::next(it);
  }
}

// The other devices' changes given up that some device wrote (damaged, not
// another program's entries): a note of theirs may be missing.
int DanadosDeOtros(const Estado& estado) {
  int n = 0;
  for (const auto& [nombre, hora] : estado.Saltados) {
    const auto dc = deCambio(nombre);
    if (dc && dc->dispositivo != estado.Dispositivo && !estado.Ajenos.contains(nombre)) ++n;
  }
  return n;
}

// The highest number of device `d`'s changes among `objetos` (0: none).
std::int64_t MayorListado(const std::vector<almacen::Objeto>& objetos, const std::string& d) {
  std::int64_t m = 0;
  for (const almacen::Objeto& o : objetos) {
    const auto dc = deCambio(o.Nombre);
    if (dc && dc->dispositivo == d && dc->numero <= kMaximoNumero) m = std::max(m, dc->numero);
  }
  return m;
}

// What an object that did not come whole is: the store's failure (the
// pass ends), an object that may still come readable (a read that failed
// for a reason that can pass, or it is gone for a moment), one that does
// not open with the vault's key (empty, cut: given up after a day, or
// sooner if its device says it never wrote it), a record that opens and is
// no change, or an entry no device wrote (not a plain file, larger than any
// object, or bytes no vault sealed).
enum class Falta { kDelAlmacen, kEspera, kDanado, kNoEsCambio, kAjeno };

Falta ComoFalta(const comun::Error& e) {
  // Opened with the vault's key, but what it holds is no change.
  if (e.Es(ErrDanado)) return Falta::kNoEsCambio;
  if (e.Es(errAjeno)) return Falta::kAjeno;
  // Empty, cut or sealed with another key: it may still come whole.
  if (e.Es(boveda::ErrNoSeAbre)) return Falta::kDanado;
  if (e.Es(almacen::ErrNoEsta)) return Falta::kEspera;
  if (e.Es(almacen::ErrDelObjeto)) {
    switch (e.Numero()) {
      case 0:
      case ELOOP:
      case EISDIR:
      case EFBIG:
      case ENOTDIR:
      case ENAMETOOLONG:
      case EOVERFLOW:
        return Falta::kAjeno;
      default:
        return Falta::kEspera;
    }
  }
  return Falta::kDelAlmacen;
}

// How far past what this device has read of a device an unreadable change
// still holds a decision back.
constexpr std::int64_t kVentanaDeDudas = 64;

// How long a change that does not open is waited for before it is given up.
constexpr std::int64_t kSegundosDeEspera = 86400;

bool Caducado(const comun::tiempo::Instante& desde, const comun::tiempo::Instante& ahora) {
  return ahora.segundos - desde.segundos >= kSegundosDeEspera;
}

// Whether device `d` waits, this pass, on a change numbered `n` or before.
bool Espera(const std::map<std::string, std::int64_t>& bloqueados, const std::string& d, std::int64_t n) {
  const auto it = bloqueados.find(d);
  return it != bloqueados.end() && it->second <= n;
}

// Whether the change `b` is one this device has not read yet: another
// device's past what it has seen, or one under its own id past what its
// state accounts for (made elsewhere).
bool PorLeerAun(const Estado& estado, const deUnCambio& b) {
  if (b.dispositivo == estado.Dispositivo) return b.numero >= estado.SiguienteCambio;
  return !leida(estado, b);
}

// What becomes of a change of d held back at an earlier pass when the
// reading meets it again.
enum class Retenido {
  kTraer,    // no longer held back: fetched and read as any other
  kAparte,   // held back again, not fetched; the reading goes on past it
  kParar,    // held back again, not fetched; the reading of d stops there
             // for this round of the pass (next in line, or it waits for a
             // later round)
};

// Where this pass's reading of device d's changes stands.
struct Lectura {
  Estado& estado;
  const std::string& d;
  std::map<std::string, std::int64_t>& bloqueados;
  std::int64_t visto;
  // The first number this device waits on. Every object past it is still
  // fetched: one may say the numbers before it were never d's changes, and
  // one not made on top of what waits is taken in meanwhile.
  std::optional<std::int64_t> espera;

  // Moves what this device has read of d to `n`, when nothing before it
  // waits and every number between `anterior` and `n` was left unused.
  bool seguir(std::int64_t n, std::int64_t anterior) {
    if (espera || anterior > visto) return false;
    visto = n;
    estado.Vistos[d] = n;
    return true;
  }
  void esperarA(std::int64_t n) {
    if (espera) return;
    espera = n;
    bloqueados[d] = n;
  }
  // d's change `nombre` cannot be read now (empty, cut, not readable yet;
  // `delPaso`: met so in this pass): fetched again at the next pass, and
  // what is made on top of it waits with it.
  void sinPoderLeer(const std::string& nombre, std::set<std::string>& delPaso) {
    sinLeer.insert(nombre);
    delPaso.insert(nombre);
    esperarA(visto + 1);
  }
  // The numbers of d after `anterior` and before `nombre` were never d's
  // changes: nothing waits on them (what waited there is nobody's), and a
  // wait that lay in that run ends.
  void sinUsar(std::int64_t anterior, const std::string& nombre, std::set<std::string>& ajenos) {
    for (auto it = estado.Esperando.upper_bound(nombreDeCambio(d, anterior));
         it != estado.Esperando.end() && it->first < nombre;) {
      ajenos.insert(it->first);
      it = estado.Esperando.erase(it);
    }
    if (espera && *espera > anterior) {
      espera.reset();
      bloqueados.erase(d);
    }
  }
  // Whether d's change `b`, numbered `n`, is one this device has: read,
  // taken in ahead, or given up.
  bool tenido(const std::string& b, std::int64_t n) const {
    return n <= visto || estado.Adelantados.contains(b) || estado.Saltados.contains(b);
  }
  // d's change `k`, which d says the store lost or spoiled and whose
  // version a later change of d sends again (cambio::Reenvia): one this
  // device has not had is given up, with nothing of a note missing for it,
  // and no longer waited on. Waiting on it would hold back what was made on
  // top of it (the version sent again among them) for a day, and then count
  // a note as missing that every device has.
  void reenviada(std::int64_t k, const comun::tiempo::Instante& ahora) {
    const std::string nombre = nombreDeCambio(d, k);
    if (tenido(nombre, k)) return;
    estado.Esperando.erase(nombre);
    estado.Saltados[nombre] = ahora;
    estado.Ajenos[nombre] = ahora;
  }
  // A number of d given up here counts as read whether the store still
  // lists it or not: the numbers given up right past what was read are
  // read past, up to `hasta`, when nothing before them waits.
  void pasarDados(std::int64_t hasta) {
    while (!espera && visto < hasta && estado.Saltados.contains(nombreDeCambio(d, visto + 1))) {
      ++visto;
      estado.Vistos[d] = visto;
    }
  }
  // A number of d missing below a change of d that is listed: the reading
  // waits from the first number not read on.
  void faltaAntes(const comun::tiempo::Instante& ahora) {
    if (espera) return;
    estado.Esperando.try_emplace(nombreDeCambio(d, visto + 1), ahora);
    esperarA(visto + 1);
  }
  // d's changes this reading met and could not read: they wait.
  std::set<std::string> sinLeer;
  // The names of d's changes the store lists from what this device has
  // read of d on.
  std::set<std::string> listados;
  // Whether d's change `b` still waits in this pass: not had, and met by
  // this reading unreadable or held back itself (`retenidos`).
  bool sostenida(const std::string& b, const std::set<std::string>& retenidos) const {
    const auto n = deCambio(b);
    return n && n->dispositivo == d && !tenido(b, n->numero) && (sinLeer.contains(b) || retenidos.contains(b));
  }
  // Whether d's change `b`, named by a later change of d that is listed, is
  // a number missing here: not had, and not listed.
  bool falta(const std::string& b) const {
    const auto n = deCambio(b);
    return n && n->dispositivo == d && !tenido(b, n->numero) && !listados.contains(b);
  }
  // Whether d's change `nombre`, held back at an earlier pass, is held back
  // again without being fetched: what it waits on still waits here (a
  // number missing then, still missing or met unreadable now; another
  // device's change, still not read). Once that one is read or given up, or
  // no longer waited on (one met unreadable then: no longer listed), it is
  // forgotten, and the change is fetched and read as any other.
  // One held back on another device's change decides as it did when it was
  // fetched (it said no number before its own was left unused): next in
  // line, it stops the reading while the pass may still read that change
  // in a later round (`esperar`) or that device's reading waits on it;
  // past a change of d that waits (or a number missing), it waits for a
  // later round while `esperar`, and is held back aside after.
  Retenido sigueRetenido(const std::string& nombre, std::set<std::string>& retenidos,
                         const comun::tiempo::Instante& ahora, bool esperar) {
    if (const auto h = estado.Retenidos.find(nombre); h != estado.Retenidos.end()) {
      const auto base = deCambio(h->second);
      if (base && base->dispositivo != d) {
        if (PorLeerAun(estado, *base)) {
          const std::int64_t n = deCambio(nombre)->numero;
          if (!espera && n == visto + 1) {
            if (esperar || Espera(bloqueados, base->dispositivo, base->numero)) {
              retenidos.insert(nombre);
              bloqueados[d] = n;
              return Retenido::kParar;
            }
          } else {
            faltaAntes(ahora);
            retenidos.insert(nombre);
            return esperar ? Retenido::kParar : Retenido::kAparte;
          }
        }
        estado.Retenidos.erase(h);
        return Retenido::kTraer;
      }
      if (espera && sostenida(h->second, retenidos)) {
        retenidos.insert(nombre);
        return Retenido::kAparte;
      }
      estado.Retenidos.erase(h);
    }
    if (const auto h = estado.RetenidosEnHueco.find(nombre); h != estado.RetenidosEnHueco.end()) {
      const bool hueco = falta(h->second);
      if (hueco) faltaAntes(ahora);
      if (hueco || (espera && sostenida(h->second, retenidos))) {
        retenidos.insert(nombre);
        return Retenido::kAparte;
      }
      estado.RetenidosEnHueco.erase(h);
    }
    return Retenido::kTraer;
  }
  // Holds back d's change `nombre`, numbered `n`, and remembers the change
  // among its `bases` that it waits on here, so that it is not fetched
  // again while that one waits: a change of d met unreadable or held back,
  // else a number of d missing, else (only when the change says no number
  // before its own was left unused, so that where it stands in d's line is
  // known without fetching it) another device's change not read yet, one
  // whose device's reading waits on it first.
  void retener(const std::string& nombre, std::int64_t n, const std::vector<std::string>& bases,
               std::int64_t anterior, std::set<std::string>& retenidos) {
    retenidos.insert(nombre);
    const auto sobre = [&](const std::function<bool(const deUnCambio&, const std::string&)>& aguarda) {
      return std::find_if(bases.begin(), bases.end(), [&](const std::string& b) {
        const auto base = deCambio(b);
        return base && aguarda(*base, b);
      });
    };
    const auto deD = [&](const std::function<bool(const std::string&)>& aguarda) {
      return sobre([&](const deUnCambio& base, const std::string& b) {
        return base.dispositivo == d && base.numero <= anterior && aguarda(b);
      });
    };
    const auto deOtro = [&](bool bloqueado) {
      return sobre([&](const deUnCambio& base, const std::string&) {
        return base.dispositivo != d && PorLeerAun(estado, base) &&
               (!bloqueado || Espera(bloqueados, base.dispositivo, base.numero));
      });
    };
    auto b = deD([&](const std::string& b) { return sostenida(b, retenidos); });
    if (b == bases.end()) {
      if (const auto h = deD([&](const std::string& b) { return falta(b); }); h != bases.end()) {
        estado.RetenidosEnHueco[nombre] = *h;
        estado.Retenidos.erase(nombre);
        return;
      }
      if (anterior == n - 1) b = deOtro(true);
      if (anterior == n - 1 && b == bases.end()) b = deOtro(false);
    }
    if (b != bases.end()) {
      estado.Retenidos[nombre] = *b;
      estado.RetenidosEnHueco.erase(nombre);
    }
  }
  // Forgets as held back what no longer waits here.
  void olvidarRetenidos(const std::set<std::string>& retenidos) {
    const std::string prefijo = "cambios/" + d + "/";
    for (auto* m : {&estado.Retenidos, &estado.RetenidosEnHueco}) {
      for (auto it = m->lower_bound(prefijo); it != m->end() && it->first.starts_with(prefijo);) {
        it = retenidos.contains(it->first) ? std::next(it) : m->erase(it);
      }
    }
  }
  // Drops what was taken in ahead and is read now.
  void olvidarAdelantados() {
    const std::string prefijo = "cambios/" + d + "/";
    for (auto it = estado.Adelantados.lower_bound(prefijo);
         it != estado.Adelantados.end() && it->first.starts_with(prefijo);) {
      const auto dc = deCambio(it->first);
      it = !dc || dc->numero <= visto ? estado.Adelantados.erase(it) : std::next(it);
    }
  }
};

// The mark beside the state: from which number this device's changes may be
// in the store without the state knowing them. Written before the first
// upload of a pass, removed once the pass has saved what it stored; a crash,
// or an upload whose reply was lost, leaves it for the next pass. Each
// change is sealed into it before the store may hold it (LeerMarca).
std::string Marca(const std::string& estado) { return estado + ".subiendo"; }

constexpr char kNumeroOcupado[] =
    "el almacén ya tiene un cambio con el número que tocaba a este dispositivo, y no salió de aquí: lo traigo en la "
    "próxima pasada";

// What the mark says: its number, and the fingerprint of each change a
// pass sealed under it before the store could hold it (one line each after
// the number; a later line of a number takes the place of an earlier one,
// and one without a fingerprint says nothing went up there). A mark of only
// a number (written before the fingerprints were kept) names none.
struct marca {
  std::int64_t desde = 0;
  std::map<std::int64_t, propio> sellados;
};

std::optional<marca> LeerMarca(const std::string& estado) {
  auto texto = comun::archivos::Leer(Marca(estado), std::size_t{1} << 26, O_NOFOLLOW);
  if (!texto) return std::nullopt;
  const std::string_view todo = *texto;
  const std::size_t corte = std::min(todo.find('\n'), todo.size());
  marca m;
  const auto [fin, ec] = std::from_chars(todo.data(), todo.data() + corte, m.desde);
  if (ec != std::errc() || fin != todo.data() + corte || m.desde < 1 || m.desde > kMaximoNumero) return std::nullopt;
  for (std::size_t i = corte + 1; i < todo.size();) {
    const std::size_t finDeLinea = std::min(todo.find('\n', i), todo.size());
    const std::string_view linea = todo.substr(i, finDeLinea - i);
    i = finDeLinea + 1;
    std::int64_t n = 0;
    bool sellado = false;
    propio p;
    // A line cut short by a crash was written before its upload began.
    const auto leida = Decodificar(linea, [&](Lector& l, const Lector::Valor& v) {
      l.Entero(v, "numero", n);
      sellado = Lector::Miembro(v, "huella") != nullptr;
      l.Entero(v, "tamaño", p.Tamano);
      l.Texto(v, "huella", p.Huella);
      l.Texto(v, "ruta", p.Ruta);
      l.Textos(v, "bases", p.Bases);
      l.Texto(v, "antes", p.Antes);
    });
    if (!leida || n < 1 || n > kMaximoNumero) continue;
    if (sellado) {
      m.sellados[n] = std::move(p);
    } else {
      m.sellados.erase(n);
    }
  }
  return m;
}

// One line of the mark: the change sealed for number `n` (none: nothing
// of this device's went up there).
std::string LineaDeMarca(std::int64_t n, const propio* p) {
  comun::json::Escritor e;
  e.Objeto().Clave("numero").Entero(n);
  if (p != nullptr) {
    e.Clave("tamaño").Entero(p->Tamano);
    e.Clave("huella").Texto(p->Huella);
    e.Clave("ruta").Texto(p->Ruta);
    e.Clave("bases").Lista();
    for (const std::string& b : p->Bases) e.Texto(b);
    e.FinLista();
    e.Clave("antes").Texto(p->Antes);
  }
  e.FinObjeto();
  return e.Tomar() + "\n";
}

// Writes the mark anew from number `desde`, keeping the fingerprints an
// earlier one holds from there on: the changes they name may be in the
// store still unknown to the state.
comun::Resultado<void> Marcar(const std::string& estado, std::int64_t desde) {
  std::string texto;
  if (auto antes = LeerMarca(estado)) {
    desde = std::min(desde, antes->desde);
    for (const auto& [n, p] : antes->sellados) {
      if (n >= desde) texto += LineaDeMarca(n, &p);
    }
  }
  texto.insert(0, std::to_string(desde) + "\n");
  auto r = comun::archivos::EscribirNormal(Marca(estado), texto, 0644);
  if (!r && r.error().Es(comun::archivos::ErrNoEsArchivo)) return std::unexpected(NoEsArchivo(Marca(estado)));
  return r;
}

// Adds a line to the mark.
comun::Resultado<void> AnadirAMarca(const std::string& estado, std::int64_t n, const propio* p) {
  auto f = comun::archivos::AbrirParaEscribir(Marca(estado), 0644, true);
  if (!f) return std::unexpected(f.error());
  return comun::archivos::EscribirTodo(f->get(), LineaDeMarca(n, p), Marca(estado));
}

// Paths recorded as live that the scan did not list, in ascending order.
std::vector<std::string> Ausentes(const Estado& estado, const Motor::escaneo& e) {
  std::vector<std::string> rutas;
  for (const auto& [ruta, reg] : estado.Archivos) {
    if (reg.Huella.empty() || e.archivos.contains(ruta) || Contiene(e.grandes, ruta)) continue;
    rutas.push_back(ruta);
  }
  return rutas;
}

// Goes on from a state rescued (LeerConRescate): the file that could not be
// read is put aside where a state made again puts it, so that no save keeps
// it as the previous one; when it cannot be, the state is of the damaged
// kind as before, and the devices front end says what to do. What was
// rescued stays where a pass cut short before its own save finds it again:
// the records read from the file itself take its place at once (a second
// name of it kept aside first), since the previous state may be gone too;
// the previous state stays where it is. On the previous state, the changes
// this device stored since are taken back from the mark (adoptar), as after
// a pass that stored and did not save, and the state says it was rescued.
comun::Resultado<void> Rescatar(const std::string& ruta, EstadoLeido& leido) {
  if (leido.rescate == Rescate::kEntero) return {};
  const std::string aparte = ruta + kEstadoDanado;
  const auto noApartado = [&](int e) -> comun::Resultado<void> {
    return std::unexpected(
        comun::Error::Envolver(leido.causa, comun::ErrorAlMover(ruta, aparte, e), &ErrEstadoDanado));
  };
  if (leido.rescate == Rescate::kParte) {
    if (const int e = SegundoNombre(ruta, aparte); e != 0) return noApartado(e);
    return leido.estado.Guardar(ruta, false);
  }
  if (::rename(ruta.c_str(), aparte.c_str()) != 0 && errno != ENOENT) return noApartado(errno);
  leido.estado.Rescatado = true;
  return Marcar(ruta, leido.estado.SiguienteCambio);
}

// A folder that shows no file at all while the state records live ones has
// been replaced or unmounted: uploading its "deletions" would empty every
// other device. Not one that still holds the folder lock's file, which
// every pass that sees a file makes sure is there (Anclar) and nothing
// removes: that is the folder synced, whose every note was deleted, and
// the deletions are the person's.
bool Vaciada(const std::string& raiz, const Motor::escaneo& e, const std::vector<std::string>& ausentes) {
  if (!e.archivos.empty() || ausentes.empty()) return false;
  struct stat st;
  return ::lstat((raiz + "/" + carpeta::kArchivoDelCandado).c_str(), &st) != 0;
}

// Makes sure the folder lock's file is in a folder where the scan saw
// files, so that the folder, emptied later, is still told from one put in
// its place (Vaciada). Best effort: without it, an emptied folder counts as
// replaced, as before.
void Anclar(const std::string& raiz, const Motor::escaneo& e) {
  if (e.archivos.empty()) return;
  const std::string ruta = raiz + "/" + carpeta::kArchivoDelCandado;
  struct stat st;
  if (::lstat(ruta.c_str(), &st) == 0) return;
  (void)carpeta::abrirCandado(ruta);
}

}  // namespace

comun::Resultado<void> Motor::Pasada(const comun::Contexto& ctx, Informe& informe) {
  informe = Informe{};
  auto leido = LeerConRescate(Estado);
  if (!leido) return std::unexpected(leido.error());
  sincronizar::Estado* estado = &leido->estado;
  // A state of another vault says nothing of this one: of the damaged
  // state's kind, so that it is made again as joining makes it.
  if (estado->Boveda != Llaves.ID) {
    return comun::Falla("el estado de la sincronización es de otra bóveda", &ErrEstadoDanado);
  }
  if (!mismaCarpeta(estado->Carpeta, Carpeta)) return std::unexpected(Error(ErrOtraCarpeta));
  struct stat st;
  if (::stat(Carpeta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(SinCarpeta(Carpeta));
  if (auto r = ComprobarNumeros(*estado); !r) return r;
  const std::int64_t siguienteAlLeer = estado->SiguienteCambio;
  if (auto r = ComprobarEscribibles({Estado + ".nuevo", Marca(Estado)}); !r) return r;
  if (auto r = Rescatar(Estado, *leido); !r) return r;
  informe.Rescatado = leido->rescate;
  rescatada_ = leido->rescate != Rescate::kEntero;
  vistasDelAnterior_.clear();
  if (leido->rescate == Rescate::kAnterior) vistasDelAnterior_ = estado->Huellas;
  vistasAlEmpezar_.clear();
  guardadoHasta_ = leido->guardadoHasta;
  guardados_ = std::move(leido->guardados);
  informe.Causa = std::move(leido->causa);

  escritos_.clear();
  numerosVistos_ = false;
  otraCopia_ = false;
  sinTomar_ = 0;
  marcaSinTomar_ = 0;
  fotosVistas_ = false;
  guardadoEn_ = ahora();
  marcada_ = false;
  sellaEnMarca_ = false;
  inciertos_ = false;
  ajenos_.clear();
  bloqueados_.clear();
  retenidos_.clear();
  sinLeer_.clear();
  fotosQueEsperan_.clear();
  libresDesde_ = 0;
  sinLeerEnFotos_.reset();
  tenidos_.clear();
  deFotos_.clear();
  carpetas_.reset();
  hayFotos_ = false;
  propiosPorVer_ = false;
  relevos_.clear();
  reenviar_.clear();
  const bool habiaMarca = LeerMarca(Estado).has_value();
  historia_.empezar(&*estado);
  auto r = pasadaConEstado(ctx, *estado, informe);
  // Changes made elsewhere under this id were taken in by a pass that
  // ended before it went on under a new one: it does so now, before the
  // state that no longer counts them as made elsewhere is saved (once
  // none put in the place of its own waits).
  if (otraCopia_ && sinTomar_ == 0) {
    if (auto relevo = relevar(ctx, *estado, informe); !relevo && r) r = std::unexpected(relevo.error());
  }
  historia_.terminar();
  // Every device read up to what was listed: what the passes since the
  // rescued state did has been read again.
  if (r && informe.Pendientes == 0 && bloqueados_.empty()) estado->Rescatado = false;
  const comun::tiempo::Instante limite{ahora().segundos - kDiasDeSaltados * 86400, ahora().nanos, 0};
  Olvidar(estado->Saltados, limite);
  Olvidar(estado->Rechazados, limite);
  std::erase_if(estado->Ajenos, [&](const auto& par) { return !estado->Saltados.contains(par.first); });
  informe.Saltados = DanadosDeOtros(*estado);
  informe.Ajenos = static_cast<int>(estado->Ajenos.size());
  informe.Rechazados = static_cast<int>(estado->Rechazados.size());
  esperan(ctx, *estado, informe);
  // The state a save replaces is the one gone on from when the saved one is
  // lost. It must know every number this device stored at (or took back)
  // whose mark the save lets go: else a change made here, and saved, would
  // be read from under it as another writer's under this id, and an edit
  // made on top of it meet it as a conflict only this device made. So a
  // pass that moved this device's numbers makes the previous state a copy
  // of the one it saves, written from the same bytes. Best effort: the mark
  // goes only on the save's word, as ever.
  auto guardado = guardar(ctx, *estado, estado->SiguienteCambio != siguienteAlLeer);
  // Everything this pass stored is in the saved state, and whatever an
  // earlier pass may have stored has been taken back; numbers found unused
  // are kept marked until a change has named them.
  const bool sinNombrar = libresDesde_ > 0 && libresDesde_ < estado->SiguienteCambio;
  if (guardado && !inciertos_ && !sinNombrar && (marcada_ || (habiaMarca && numerosVistos_))) {
    ::unlink(Marca(Estado).c_str());
  }
  if (!r) return r;
  return guardado;
}

comun::Resultado<void> Motor::pasadaConEstado(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe) {
  // What stands under this device's own name (its announcement, its changes
  // past its number) is looked at when asked (Revisar), once a day, on a
  // first copy, after a pass that stored and never saved (the mark), at the
  // pass after one that sent changes once joined (subirCambio), when
  // something met says it is not what this device left there (bajar,
  // tomarDe), and before anything goes up (subir): an idle pass lists only
  // the device folders and the changes of the devices it reads, and its
  // own numbers where a listing costs no request (bajar).
  if (std::exchange(Revisar, false)) estado.Revisado = Nunca();
  const comun::tiempo::Instante hora = ahora();
  revisar_ = !estado.Arrancado || EsNunca(estado.Revisado) || hora < estado.Revisado ||
             hora.segundos - estado.Revisado.segundos >= kSegundosEntreRevisiones || LeerMarca(Estado).has_value();
  quitarRestosDelAlmacen(ctx, estado);
  if (!estado.Anunciado) {
    if (auto r = anunciarse(ctx, estado); !r) return r;
  }
  informe.Dispositivo = estado.Dispositivo;
  // A pass that stored changes and never saved them, or lost a store's reply:
  // those changes are taken back before anything comes in on top of them.
  if (const auto marcada = LeerMarca(Estado)) {
    if (auto r = adoptar(ctx, estado, marcada->desde, marcada->sellados); !r) return r;
  }
  entrando_ = !estado.Arrancado;
  struct Fin {
    bool& entrando;
    ~Fin() { entrando = false; }
  } fin{entrando_};
  if (entrando_) {
    if (auto r = desdeFoto(ctx, estado, informe, "", 0); !r) {
      if (!r.error().Es(ErrCambiando)) return r;
      // A file of the snapshot is being written here. Nothing more this
      // pass: what the restore would have agreed is not known yet, and
      // downloading every change from the start on top of half a copy,
      // and uploading from it, would take in versions the snapshot has
      // already seen deleted or replaced. The next pass restores again.
      ++informe.Pendientes;
      return {};
    }
    // What the restore wrote is agreed on the disk at once: a pass cut short
    // later would leave those files without a record, and an edit made on
    // one of them before the next pass would meet the snapshot again as a
    // conflict.
    (void)guardar(ctx, estado);
  }
  auto bajado = bajar(ctx, estado, informe);
  // Nothing more goes up under an id another writer uses too. The pass goes
  // on under a new id only once every object put in the place of one of
  // its changes is taken in: what it owes for each (its own change sent
  // again, the object's path sent again for the devices that read its
  // change there) is known under the old id only, where that number is one
  // of its own. Until then it sends nothing, and the next pass reads on.
  if (otraCopia_) {
    if (sinTomar_ > 0) {
      if (!bajado) return bajado;
      ++informe.Pendientes;
      return {};
    }
    if (auto r = relevar(ctx, estado, informe); !r) return r;
  }
  if (!bajado) return bajado;
  if (auto r = seguirTrasRelevos(ctx, estado, informe); !r) return r;
  if (entrando_) quitados(ctx, estado, informe);
  // A first copy that could not take in every change yet sends nothing: a
  // file here without a record may be a version still to be read, and sent
  // as this device's own it would come to the others as a new version made
  // on top of nothing. The next pass goes on reading.
  if (entrando_ && informe.Pendientes > 0) return {};
  if (auto r = subir(ctx, estado, informe); !r) return r;
  if (entrando_ && informe.Pendientes == 0) estado.Arrancado = true;
  return quizaFoto(ctx, estado, informe);
}

comun::Resultado<void> Motor::bajar(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe) {
  std::vector<std::string> carpetas;
  if (auto r = Almacen->Carpetas(ctx, "cambios/", carpetas); !r) return r;
  std::sort(carpetas.begin(), carpetas.end());
  // This device's changes were taken out of the vault (nothing is ever
  // removed from one but by hand): no device joining would get what they
  // held. The state is made again under a new id, which sends every file
  // anew. Only a change its records name as stored counts: an upload whose
  // reply was lost may never have been stored, or may land later.
  const std::string propias = "cambios/" + estado.Dispositivo + "/";
  if (!std::binary_search(carpetas.begin(), carpetas.end(), propias) &&
      std::any_of(estado.Archivos.begin(), estado.Archivos.end(), [&](const auto& par) {
        return std::any_of(par.second.Bases.begin(), par.second.Bases.end(),
                           [&](const std::string& b) { return b.starts_with(propias); });
      })) {
    return std::unexpected(comun::Error(kSinLoPropio, &ErrEstadoDanado));
  }
  // A folder under this id while this device never stored a change, or none
  // while it did: what stands under its name is not what it left there.
  if (std::binary_search(carpetas.begin(), carpetas.end(), propias) != (estado.SiguienteCambio > 1)) revisar_ = true;
  if (revisar_) {
    if (auto r = revisarLoPropio(ctx, estado); !r) return r;
  }
  carpetas_.emplace();
  for (const std::string& c : carpetas) carpetas_->insert(IdDeCarpeta(c));
  // What is under this device's own id past its number is read with the
  // other devices' changes, first, when this pass looks at it, and at
  // every pass where a listing costs no request: a folder store may be
  // one a file-sync program keeps in step with another computer's, whose
  // copy of this device sends under this id or puts its objects in the
  // place of this device's at any time, and a device that sends nothing
  // would otherwise meet them only a day later.
  std::vector<std::string> ids;
  if (revisar_ || Almacen->ListarSinCoste()) ids.push_back(estado.Dispositivo);
  for (const std::string& c : carpetas) {
    std::string id = IdDeCarpeta(c);
    if (id.empty() || id == estado.Dispositivo) continue;
    // A folder no device would make (a copy another program left beside a
    // device's, a name out of the alphabet) holds no device's changes.
    if (!dispositivoValido(id)) {
      ajenos_.insert(c);
      continue;
    }
    ids.push_back(std::move(id));
  }
  // A device whose change was made on top of another device's change not
  // here yet waits for a later round of this pass; a round that moves
  // nothing ends the waiting, and the waiting devices are then taken as
  // they are.
  bool esperar = true;
  bool propiosLeidos = false;
  while (!ids.empty()) {
    const auto antes = estado.Vistos;
    const std::size_t adelantadosAntes = estado.Adelantados.size();
    const std::int64_t siguienteAntes = estado.SiguienteCambio;
    std::vector<std::string> esperan;
    for (const std::string& d : ids) {
      auto r = d == estado.Dispositivo ? bajarPropios(ctx, estado, informe, esperar)
                                       : bajarDe(ctx, estado, informe, d, esperar);
      if (!r) {
        if (!r.error().Es(ErrCambiando)) return std::unexpected(r.error());
        ++informe.Pendientes;
        // Its reading stopped at a change that waits (what decides it waits
        // for a change that cannot be read yet, or its file is being
        // written): what was made on top of that change or a later one of
        // d waits with it this pass, as on a change that cannot be read.
        // Taken in first, a version made on top of one of them would count
        // them as taken in, and they would change nothing when they come.
        if (d != estado.Dispositivo) {
          const std::int64_t n = Visto(estado, d) + 1;
          if (const auto [it, nuevo] = bloqueados_.try_emplace(d, n); !nuevo) it->second = std::min(it->second, n);
        }
        continue;
      }
      if (*r) esperan.push_back(d);
      if (!*r && d == estado.Dispositivo) propiosLeidos = true;
    }
    // A change read in this round was made on top of one under this id that
    // this pass has not listed: those are read in the next round, first.
    const bool propiosAhora = propiosPorVer_ && !numerosVistos_;
    if (!esperar && !propiosAhora) break;
    if (estado.Vistos == antes && estado.Adelantados.size() == adelantadosAntes &&
        estado.SiguienteCambio == siguienteAntes && !propiosAhora) {
      esperar = false;
    }
    ids = std::move(esperan);
    if (propiosAhora) ids.insert(ids.begin(), estado.Dispositivo);
  }
  // A version of its own to send again keeps the look due until it is sent.
  if (revisar_ && propiosLeidos && reenviar_.empty()) estado.Revisado = ahora();
  return {};
}

comun::Resultado<void> Motor::anunciarse(const comun::Contexto& ctx, sincronizar::Estado& estado) {
  // An id is listed only while changes keep coming under it. A state made
  // again has a new id and knows nothing of the one this device had (the
  // settings keep it): this device went on from that id as relevar goes on
  // from one another computer also used. The announcement names it, with
  // the last of its changes the vault lists now, and the mark beside it
  // lets a computer still using it (one copied from this) answer: the old
  // id leaves the list once nothing more comes under it.
  dispositivo anuncio{Nombre, ahora()};
  if (estado.Rehecho && IdAnterior != estado.Dispositivo && dispositivoValido(IdAnterior)) {
    std::vector<almacen::Objeto> cambios;
    if (auto r = Almacen->Listar(ctx, "cambios/" + IdAnterior + "/", "", cambios); !r) return r;
    anuncio.Reemplaza = IdAnterior;
    anuncio.Hasta = MayorListado(cambios, IdAnterior);
    auto r = poner(ctx, *Almacen, Llaves, nombreDeRelevo(IdAnterior, estado.Dispositivo), anuncio);
    if (!r && !r.error().Es(almacen::ErrYaHay)) return r;
  }
  auto r = poner(ctx, *Almacen, Llaves, "dispositivos/" + estado.Dispositivo, anuncio);
  if (!r && !r.error().Es(almacen::ErrYaHay)) return r;
  estado.Anunciado = true;
  return {};
}

comun::Resultado<void> Motor::revisarLoPropio(const comun::Contexto& ctx, sincronizar::Estado& estado) {
  const std::string nombre = "dispositivos/" + estado.Dispositivo;
  relevos_.clear();
  if (estado.Anunciado) {
    // An announcement removed by hand is written again: without one, no
    // device can join the vault.
    std::vector<almacen::Objeto> anuncio;
    if (auto r = Almacen->Listar(ctx, nombre, "", anuncio); !r) return r;
    estado.Anunciado = std::any_of(anuncio.begin(), anuncio.end(),
                                   [&](const almacen::Objeto& o) { return o.Nombre == nombre; });
    // The same listing holds the marks of the devices that went on from
    // this id, and the answers given to them.
    std::set<std::string> marcas, respuestas;
    for (const almacen::Objeto& o : anuncio) {
      const auto r = deRelevo(o.Nombre);
      if (r && r->viejo == estado.Dispositivo) (r->sigue ? respuestas : marcas).insert(r->nuevo);
    }
    std::set_difference(marcas.begin(), marcas.end(), respuestas.begin(), respuestas.end(),
                        std::back_inserter(relevos_));
  }
  if (!estado.Anunciado) {
    auto r = poner(ctx, *Almacen, Llaves, nombre, dispositivo{Nombre, ahora()});
    if (!r && !r.error().Es(almacen::ErrYaHay)) return r;
    estado.Anunciado = true;
  }
  return {};
}

comun::Resultado<void> Motor::seguirTrasRelevos(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                const Informe& informe) {
  // Another computer went on from this id under its own, and this one, which
  // read what stands under the id past its number and met nothing made
  // elsewhere, still uses it: both are devices. Only the one that went on
  // leaves the id; this one answers the mark, and the devices list shows it
  // again. One that goes on under a new id itself answers nothing.
  const std::vector<std::string> relevos = std::exchange(relevos_, {});
  if (informe.NuevoId || otraCopia_ || !numerosVistos_) return {};
  for (const std::string& nuevo : relevos) {
    auto r = poner(ctx, *Almacen, Llaves, nombreDeRelevo(estado.Dispositivo, nuevo, true),
                   dispositivo{Nombre, ahora()});
    if (!r && !r.error().Es(almacen::ErrYaHay)) {
      // Looked at again at the next pass.
      estado.Revisado = Nunca();
      return r;
    }
  }
  return {};
}

void Motor::quitarRestosDelAlmacen(const comun::Contexto& ctx, const sincronizar::Estado& estado) {
  // Only this device writes in its own folders, and only one pass of it
  // runs at a time: a temporary file there that is old was left by an
  // upload that was killed.
  const comun::tiempo::Instante hora = ahora();
  const comun::tiempo::Instante antes{hora.segundos - kSegundosDeUnResto, hora.nanos, 0};
  for (const char* carpeta : {"cambios/", "fotos/"}) {
    Almacen->QuitarRestos(ctx, carpeta + estado.Dispositivo + "/", antes);
  }
}

// The lowest number of d among the changes this device remembers reading
// (Estado::Leidos) or taking past as a snapshot's writer read them
// (Estado::LeidosDeFoto), or the highest number there is when it remembers
// none.
std::int64_t PrimeroLeido(const sincronizar::Estado& estado, const std::string& d) {
  const std::string prefijo = "cambios/" + d + "/";
  std::int64_t primero = kMaximoNumero;
  for (const auto* leidos : {&estado.Leidos, &estado.LeidosDeFoto}) {
    const auto l = leidos->lower_bound(prefijo);
    if (l == leidos->end() || !l->first.starts_with(prefijo)) continue;
    const auto dc = deCambio(l->first);
    if (dc && dc->dispositivo == d) primero = std::min(primero, dc->numero);
  }
  return primero;
}

comun::Resultado<std::optional<bool>> Motor::listarPorLeer(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                           Informe& informe, const std::string& d,
                                                           std::vector<almacen::Objeto>& objetos) {
  const std::int64_t v = Visto(estado, d);
  Olvidar(estado.Esperando, d, v);
  // Listed from the last change read on, that one included: when neither it
  // nor anything past it is there, what this device has seen of d is past
  // what d wrote, and is brought back. The changes of d read lately are
  // listed too, to be told from another writer's objects in their place.
  const std::int64_t desde = std::min(v, PrimeroLeido(estado, d));
  if (auto r = Almacen->Listar(ctx, "cambios/" + d + "/", desde > 1 ? nombreDeCambio(d, desde - 1) : "", objetos);
      !r) {
    return std::unexpected(r.error());
  }
  if (v > 0 && MayorListado(objetos, d) < v) {
    auto atras = traerAtras(ctx, estado, d, v);
    if (!atras) return std::unexpected(atras.error());
    return std::optional<bool>{*atras};
  }
  if (auto r = releer(ctx, estado, informe, d, objetos); !r) return std::unexpected(r.error());
  // The rest is read from the last change read on, as listed without them.
  if (v > 1) {
    std::erase_if(objetos, [corte = nombreDeCambio(d, v - 1)](const almacen::Objeto& o) { return o.Nombre <= corte; });
  }
  return std::nullopt;
}

comun::Resultado<bool> Motor::bajarDe(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                     const std::string& d, bool esperar) {
  std::vector<almacen::Objeto> objetos;
  if (auto r = listarPorLeer(ctx, estado, informe, d, objetos); !r) {
    return std::unexpected(r.error());
  } else if (*r) {
    return **r;
  }
  if (auto r = antesDeLeer(ctx, estado, informe, d, objetos); !r) return std::unexpected(r.error());
  if (auto r = loDadoDesdeSuFoto(ctx, estado, informe, d); !r) return std::unexpected(r.error());
  Lectura l{estado, d, bloqueados_, Visto(estado, d), std::nullopt, {}, {}};
  for (const almacen::Objeto& o : objetos) {
    if (deCambio(o.Nombre)) l.listados.insert(o.Nombre);
  }
  const auto recordado = [&](const std::string& nombre) { return estado.Saltados.contains(nombre); };
  for (std::size_t i = 0; i < objetos.size(); ++i) {
    const std::string& nombre = objetos[i].Nombre;
    const auto dc = deCambio(nombre);
    if (!dc) {
      // No device wrote it: nobody's change, never a number read past.
      ajenos_.insert(nombre);
      continue;
    }
    if (dc->numero <= l.visto || dc->numero > kMaximoNumero) continue;
    l.pasarDados(dc->numero - 1);
    if (recordado(nombre)) {
      l.seguir(dc->numero, dc->numero - 1);
      continue;
    }
    if (const auto a = estado.Adelantados.find(nombre); a != estado.Adelantados.end()) {
      if (l.seguir(dc->numero, a->second)) estado.Adelantados.erase(a);
      continue;
    }
    if (const Retenido r = l.sigueRetenido(nombre, retenidos_, ahora(), esperar); r == Retenido::kAparte) {
      continue;
    } else if (r == Retenido::kParar) {
      return true;
    }
    if (sinLeer_.contains(nombre)) {
      // Met unreadable in an earlier round of this pass: it waits as then.
      l.sinPoderLeer(nombre, sinLeer_);
      continue;
    }
    cambio c;
    if (auto r = historia().tomar(ctx, objetos[i], c); !r) {
      auto dejado = dejarSinLeer(estado, nombre, r.error());
      if (!dejado) return std::unexpected(dejado.error());
      if (*dejado) {
        l.seguir(dc->numero, dc->numero - 1);
      } else {
        l.sinPoderLeer(nombre, sinLeer_);
      }
      continue;
    }
    const std::int64_t anterior = c.Anterior ? std::clamp<std::int64_t>(*c.Anterior, 0, dc->numero - 1)
                                             : dc->numero - 1;
    l.sinUsar(anterior, nombre, ajenos_);
    for (const std::int64_t k : c.Reenvia) {
      if (k < dc->numero) l.reenviada(k, ahora());
    }
    l.pasarDados(anterior);
    leido comoSeLeyo = Leido(objetos[i], c, historia().huellaTomada(nombre));
    if (!l.espera && anterior <= l.visto) {
      bloqueados_.erase(d);
      auto enSuLugar = enLugarDeLaFoto(ctx, estado, nombre, comoSeLeyo, c);
      if (!enSuLugar) return std::unexpected(enSuLugar.error());
      const std::string quien = c.Nombre;
      auto aguarda = tomarDe(ctx, estado, informe, d, nombre, dc->numero, c, esperar);
      if (!aguarda) return std::unexpected(aguarda.error());
      if (*aguarda) {
        l.retener(nombre, dc->numero, c.Bases, anterior, retenidos_);
        return true;
      }
      l.visto = dc->numero;
      estado.Vistos[d] = l.visto;
      if (*enSuLugar) {
        reenviarLoDeMiNombre(estado, nombre, **enSuLugar, comoSeLeyo, quien);
        comoSeLeyo.Ocupado = true;
      }
      estado.LeidosDeFoto.erase(nombre);
      estado.Leidos[nombre] = std::move(comoSeLeyo);
    } else {
      // A number missing before it: wait for it.
      l.faltaAntes(ahora());
      const auto tenido = [&l](const std::string& b, std::int64_t n) { return l.tenido(b, n); };
      auto aguarda = tomarAdelantado(ctx, estado, informe, d, nombre, anterior, c, tenido, esperar);
      if (!aguarda) return std::unexpected(aguarda.error());
      if (*aguarda || retenidos_.contains(nombre)) l.retener(nombre, dc->numero, c.Bases, anterior, retenidos_);
      if (*aguarda) return true;
      if (estado.Adelantados.contains(nombre)) estado.Leidos[nombre] = std::move(comoSeLeyo);
    }
    if ((i + 1) % kGuardarCada == 0) (void)guardar(ctx, estado);
  }
  l.olvidarAdelantados();
  l.olvidarRetenidos(retenidos_);
  return false;
}

comun::Resultado<bool> Motor::dejarSinLeer(sincronizar::Estado& estado, const std::string& nombre,
                                           const comun::Error& e) {
  const Falta falta = ComoFalta(e);
  if (falta == Falta::kDelAlmacen) return std::unexpected(e);
  const auto desde = estado.Esperando.try_emplace(nombre, ahora()).first->second;
  if (falta == Falta::kNoEsCambio || falta == Falta::kAjeno || (falta == Falta::kDanado && Caducado(desde, ahora()))) {
    // Given up: it counts as seen, and the status says a note may be
    // missing (unless no device wrote it).
    estado.Esperando.erase(nombre);
    saltar(estado, nombre, falta == Falta::kAjeno);
    return true;
  }
  return false;
}

comun::Resultado<std::optional<leido>> Motor::enLugarDeLaFoto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                              const std::string& nombre, const leido& comoSeLeyo,
                                                              const cambio& c) {
  // A number a snapshot's coverage named before it was listed here (its
  // version taken from the snapshot: a change missing from the store is
  // filled from one at once) holds the object the snapshot's writer read
  // or sent there, or another writer's put there instead: a version a
  // snapshot names is the object the vault holds at that name. Another is
  // met as releer meets one in the place of a change read: what the
  // snapshot's version held goes out again from here.
  const auto q = estado.LeidosDeFoto.find(nombre);
  if (q == estado.LeidosDeFoto.end() || MismoLeido(q->second, comoSeLeyo)) return std::nullopt;
  leido enSuLugar = q->second;
  if (auto r = antesDeOtroObjeto(ctx, estado, nombre, enSuLugar, c); !r) return std::unexpected(r.error());
  return enSuLugar;
}

comun::Resultado<void> Motor::releer(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                     const std::string& d, const std::vector<almacen::Objeto>& objetos) {
  // A change read here is remembered as the store listed it for as many
  // days (on the store's clock) as this device's own are: a file-sync
  // program that meets two computers sending under one id keeps one
  // object at a clashing number, maybe after other devices read the other.
  std::optional<comun::tiempo::Instante> ultimo;
  for (const almacen::Objeto& o : objetos) {
    if (!ultimo || *ultimo < o.Fecha) ultimo = o.Fecha;
  }
  const std::string prefijo = "cambios/" + d + "/";
  for (auto* leidos : {&estado.Leidos, &estado.LeidosDeFoto}) {
    for (auto it = leidos->lower_bound(prefijo); it != leidos->end() && it->first.starts_with(prefijo);) {
      const auto listado = LeerEtiqueta(it->second.Etiqueta);
      const bool viejo = !listado || (ultimo && listado->segundos < ultimo->segundos - kDiasDePropios * 86400);
      it = viejo ? leidos->erase(it) : std::next(it);
    }
  }
  for (const almacen::Objeto& o : objetos) {
    const auto dc = deCambio(o.Nombre);
    // What this device read there, or what the snapshot whose coverage took
    // it past the number read there: the object there now is told from it
    // alike, and read as the change it is when it is another.
    auto* leidos = estado.Leidos.contains(o.Nombre) ? &estado.Leidos : &estado.LeidosDeFoto;
    const auto it = leidos->find(o.Nombre);
    if (!dc || dc->numero > Visto(estado, d) || it == leidos->end()) continue;
    // Listed as when it was read: the same object (an idle pass reads none).
    if (o.Tamano == it->second.Tamano && comun::tiempo::RFC3339Nano(o.Fecha) == it->second.Etiqueta) continue;
    cambio c;
    if (auto r = traerListado(ctx, *Almacen, Llaves, o, c); !r) {
      if (ComoFalta(r.error()) == Falta::kDelAlmacen) return std::unexpected(r.error());
      // Not readable now: told apart at a later pass.
      continue;
    }
    leido ahora = Leido(o, c);
    const leido antes = it->second;
    if (MismoLeido(antes, ahora)) {
      ahora.Ocupado = antes.Ocupado;
      it->second = std::move(ahora);
      continue;
    }
    // Another writer's object in the place of the change read there: taken
    // in as any change of d. What the change read there held is no longer
    // in the vault; its writer, which finds another object at its number,
    // sends it again (or, made again, sends its file as a note it holds),
    // and so does this device where it still agrees it as read; a version
    // of the path that names the number was made on the change read there,
    // not on this object.
    if (auto r = antesDeOtroObjeto(ctx, estado, o.Nombre, antes, c); !r) return std::unexpected(r.error());
    const std::string quien = c.Nombre;
    auto aguarda = tomarDe(ctx, estado, informe, d, o.Nombre, dc->numero, c, false);
    if (!aguarda) return std::unexpected(aguarda.error());
    if (*aguarda) continue;
    reenviarLoDeMiNombre(estado, o.Nombre, antes, ahora, quien);
    ahora.Ocupado = true;
    estado.LeidosDeFoto.erase(o.Nombre);
    estado.Leidos[o.Nombre] = std::move(ahora);
  }
  return {};
}

comun::Resultado<void> Motor::antesDeOtroObjeto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                const std::string& nombre, const leido& antes, const cambio& c) {
  historia().enLugarDeLoPropio(nombre, antes.Ruta, antes.Huella, c.Ruta);
  // Three steps, each for its own case: a deletion read there, or a
  // version of a path the object there is not of, goes out again from
  // this device as a reader (deshacerLoPerdido); a version of the path the
  // object is of stays in the file, made beside it (sinLoLeidoAlli); and a
  // version this device's lost state wrote goes up again from its file,
  // this device being that writer made again (reenviarLoDeMiNombre, once
  // the object is taken in).
  if (auto r = deshacerLoPerdido(ctx, estado, nombre, antes, c); !r) return r;
  sinLoLeidoAlli(estado, nombre, antes, c);
  return {};
}

void Motor::sinLoLeidoAlli(sincronizar::Estado& estado, const std::string& nombre, const leido& antes,
                           const cambio& c) const {
  // A record names a version as it was read: the file agrees what the
  // change read there held, not the object the store keeps there now. Where
  // the path agrees that change (the version named last), still with its
  // content, and the object kept is of that path too, the record goes back
  // to what that change was made on, so that the object meets the file as a
  // version made beside that change, never as one this device has taken in
  // already: its content would be in no file here, and what goes up next
  // from here would be made on top of it. The content read there is sent
  // again by its writer, which finds its number taken, and a deletion read
  // there goes out again (deshacerLoPerdido). This device made again from that writer
  // (the object there is another computer's of its name) is that writer,
  // which no longer knows the number as its own: its file, still holding
  // what was read there, is the one place that content is left, an edit of
  // its own that meets the object as made beside it (merged, for a growing
  // file) and goes up; an object of another path or a deletion leaves the
  // record as it is, and the file goes up after (reenviarLoDeMiNombre).
  const auto reg = estado.Archivos.find(antes.Ruta);
  if (antes.Huella.empty() || c.Ruta != antes.Ruta || reg == estado.Archivos.end() ||
      reg->second.Huella != antes.Huella || reg->second.Bases.empty() || reg->second.Bases.back() != nombre) {
    return;
  }
  // Named last, as the version the file is (a first copy, or a merge, may
  // name others beside it, beneath it or met before): that change gives way
  // to what it was made on, and the others stay named.
  auto& bases = reg->second.Bases;
  bases.pop_back();
  for (const std::string& b : antes.Bases) {
    if (!Contiene(bases, b)) bases.push_back(b);
  }
  if (estado.Rehecho && c.Nombre == Nombre) reg->second.Huella.clear();
}

void Motor::reenviarLoDeMiNombre(sincronizar::Estado& estado, const std::string& nombre, const leido& antes,
                                 const leido& ahora, const std::string& quien) {
  // Two computers of this device's name sent under one id, and the state of
  // the one that sent the version read there was lost and made again here:
  // that writer, the only one that would find another object at its number
  // and send its version again, is this device, which no longer knows the
  // number as its own. Whatever the other computer's object there is, a
  // deletion of the path or a change of another path, the content read
  // there would be in no object any more, though nothing was made on top
  // of it: the devices that read the other object keep what came before.
  // The file, still holding what was read there, is an edit of its own and
  // goes up: on top of the deletion the number now holds, or, where the
  // number no longer names a version of this path, on top of what the
  // version read there was made on.
  const auto reg = estado.Archivos.find(antes.Ruta);
  const bool otraRuta = ahora.Ruta != antes.Ruta;
  if (!estado.Rehecho || quien != Nombre || antes.Huella.empty() || (!otraRuta && !ahora.Huella.empty()) ||
      reg == estado.Archivos.end() || reg->second.Huella != antes.Huella || reg->second.Bases.empty() ||
      reg->second.Bases.back() != nombre) {
    return;
  }
  auto l = leerLocal(estado, antes.Ruta, false);
  if (!l || !l->existe || l->huella != antes.Huella) return;
  if (otraRuta) {
    auto& bases = reg->second.Bases;
    bases.pop_back();
    for (const std::string& b : antes.Bases) {
      if (!Contiene(bases, b)) bases.push_back(b);
    }
  }
  reg->second.Huella.clear();
}

comun::Resultado<void> Motor::deshacerLoPerdido(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                const std::string& nombre, const leido& antes, const cambio& c) {
  // A change read there, which this device agrees as it read it, is in no
  // object of the vault any more: the devices that read the other object
  // never had it. It goes out again from here, made on what the lost one
  // was made on: the path's record goes back to those versions, and the
  // file, gone (a deletion carried out) or still holding the content read,
  // is a change of this device on top of them. A deletion is sent again by
  // no one else. A version that holds content is sent again by its writer
  // too, which finds its number taken, but a writer made again that never
  // read it there meets the version the lost one was made on as a first
  // copy does and never sends the version at its path; sent twice, the two
  // meet as one content, under one name (reenviadas_). Not where the
  // other object is a version of that very path (sinLoLeidoAlli: it meets
  // the file as the edit it is), nor where this device is the writer made
  // again, which sends its file as its own (reenviarLoDeMiNombre).
  //
  // Agreed as read: the record holds what was read there and names that
  // change, beside nothing but versions it was made on top of. Those lie
  // beneath it and tell nothing more: a file already gone when a deletion
  // came keeps the version it was made on named beside it (mismoContenido),
  // and a pass stopped after carrying out the deletion reads it again so.
  const auto reg = estado.Archivos.find(antes.Ruta);
  const bool contenido = !antes.Huella.empty();
  const auto comoSeLeyo = [&](const std::vector<std::string>& bases) {
    return Contiene(bases, nombre) && std::all_of(bases.begin(), bases.end(), [&](const std::string& b) {
             return b == nombre || Contiene(antes.Bases, b);
           });
  };
  if (reg == estado.Archivos.end() || !comoSeLeyo(reg->second.Bases) || reg->second.Huella != antes.Huella ||
      (contenido && (c.Ruta == antes.Ruta || (estado.Rehecho && c.Nombre == Nombre)))) {
    return {};
  }
  // A new note, made on top of nothing: the path had no record before it,
  // and has none again, so the file goes up as a note on top of nothing. Its
  // writer may never send it again (made again from a snapshot that holds
  // it, or gone), and the computer whose object took the number never read
  // it. Not while a first copy is made here: what it sends on top of nothing
  // is a note it held when it joined.
  if (antes.Bases.empty()) {
    if (!contenido || entrando_) return {};
    estado.Archivos.erase(reg);
    reenviadas_[antes.Ruta] = {antes.Huella, c.Nombre};
    return {};
  }
  // What the change was made on: one version, or several of this path that
  // hold one content (a conflict two devices resolved alike, each sending
  // it); the record goes back to all of them, agreeing that content. Made
  // on versions that differ, nothing here tells which one the file held.
  std::optional<std::string> debajo;  // "" for a deletion
  for (const std::string& b : antes.Bases) {
    auto previa = historia().leer(ctx, b);
    if (!previa) return std::unexpected(previa.error());
    if (!previa->valor || previa->valor->Ruta != antes.Ruta) return {};
    const std::string h = previa->valor->Borrado ? std::string() : previa->valor->Huella;
    if (debajo && *debajo != h) return {};
    debajo = h;
  }
  // A deletion made on a deletion changes nothing.
  if (antes.Huella.empty() && debajo->empty()) return {};
  reg->second = Registro{antes.Bases, *debajo};
  // Sent again here and by its writer, the content is one version: both go
  // up on what it was made on, dated as the file is (its version's time),
  // and under its writer's name, so that every device that keeps it as a
  // conflict copy names the copy alike whichever of the two it met first.
  // The number is of the writer's id: the computers sending under it are
  // copies of that device, under its name.
  if (contenido) reenviadas_[antes.Ruta] = {antes.Huella, c.Nombre};
  return {};
}

std::string Motor::autorDeLoQueSube(const std::string& ruta, const std::string& huella) const {
  const auto r = reenviadas_.find(ruta);
  return r != reenviadas_.end() && r->second.first == huella ? r->second.second : Nombre;
}

comun::Resultado<void> Motor::antesDeLeer(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                          Informe& informe, const std::string& d,
                                          const std::vector<almacen::Objeto>& objetos) {
  const std::int64_t v = Visto(estado, d);
  const std::string prefijo = "cambios/" + d + "/";
  // A name no longer listed past every change of d that is listed is no
  // longer waited on: it was no change (another program's, taken away
  // again). One below a listed change stays: a number missing there.
  const std::int64_t mayor = MayorListado(objetos, d);
  for (auto it = estado.Esperando.lower_bound(prefijo);
       it != estado.Esperando.end() && it->first.starts_with(prefijo);) {
    const auto dc = deCambio(it->first);
    it = dc && dc->numero > mayor ? estado.Esperando.erase(it) : std::next(it);
  }
  // An object already given up is not fetched again while it is remembered;
  // it never counts for the gap either.
  const auto primero = std::find_if(objetos.begin(), objetos.end(), [&](const almacen::Objeto& o) {
    const auto dc = deCambio(o.Nombre);
    return dc && dc->numero > v && !estado.Saltados.contains(o.Nombre);
  });
  if (primero == objetos.end()) return {};
  const auto dc = deCambio(primero->Nombre);
  if (dc->numero <= v + 1) return {};
  // A snapshot on its way is read at a later pass: meanwhile the numbers
  // missing wait, and what was not made on top of them comes.
  if (auto r = desdeFoto(ctx, estado, informe, d, dc->numero - 1); !r && !r.error().Es(errFotoEnCamino)) return r;
  return {};
}

comun::Resultado<bool> Motor::tomarAdelantado(
    const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe, const std::string& d,
    const std::string& nombre, std::int64_t anterior, cambio& c,
    const std::function<bool(const std::string&, std::int64_t)>& tenido, bool esperar) {
  // An earlier change of d waits. This one is taken in now unless it was
  // made on top of what waits: a change of d this device does not have
  // (which names what waits, directly or through d's later ones, or is a
  // number missing), or another device's change not read yet (which may
  // name it: read in a later round of this pass, or a later pass).
  bool encima = false;
  bool deOtro = false;
  for (const std::string& b : c.Bases) {
    const auto base = deCambio(b);
    if (!base) continue;
    if (base->dispositivo == d) {
      encima = encima || !tenido(b, base->numero);
    } else {
      deOtro = deOtro || PorLeerAun(estado, *base);
    }
  }
  if (!encima && deOtro && esperar) return true;
  if (encima || deOtro) {
    retenidos_.insert(nombre);
    return false;
  }
  auto aguarda = tomarDe(ctx, estado, informe, d, nombre, deCambio(nombre)->numero, c, false);
  if (!aguarda) return std::unexpected(aguarda.error());
  estado.Adelantados[nombre] = anterior;
  return false;
}

comun::Resultado<bool> Motor::tomarDe(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                     const std::string& d, const std::string& nombre, std::int64_t numero, cambio& c,
                                     bool esperar) {
  if (rutaValida(c.Ruta)) {
    for (const std::string& b : c.Bases) {
      const auto base = deCambio(b);
      if (base && base->dispositivo == estado.Dispositivo && PorLeerAun(estado, *base)) propiosPorVer_ = true;
      if (base && base->dispositivo != d && PorLeerAun(estado, *base) &&
          (esperar || Espera(bloqueados_, base->dispositivo, base->numero))) {
        // Made on top of a change not read yet: it waits for that one.
        bloqueados_[d] = numero;
        return true;
      }
    }
  }
  estado.Esperando.erase(nombre);
  retenidos_.erase(nombre);
  estado.Retenidos.erase(nombre);
  estado.RetenidosEnHueco.erase(nombre);
  if (!rutaValida(c.Ruta)) {
    estado.Rechazados[nombre] = ahora();
  } else {
    entrante e{nombre, historia().sinAjenas(ctx, c, historia().sinOcupadas(nombre, c.Ruta, c.Bases)), false,
               c.Borrado, std::move(c.Datos), c.Hora, c.Nombre};
    e.alUnirse = c.AlUnirse && !c.Borrado && c.Bases.empty();
    if (auto r = aplicar(ctx, estado, c.Ruta, informe, e); !r) {
      if (!r.error().Es(errRutaRechazada)) return std::unexpected(r.error());
      estado.Rechazados[nombre] = ahora();
    }
  }
  return false;
}

comun::Resultado<bool> Motor::traerAtras(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                         const std::string& d, std::int64_t v) {
  std::vector<almacen::Objeto> todos;
  if (auto r = Almacen->Listar(ctx, "cambios/" + d + "/", "", todos); !r) return std::unexpected(r.error());
  const std::int64_t m = MayorListado(todos, d);
  if (m >= v) return false;
  const auto pasado = [&](const auto& par) {
    const auto dc = deCambio(par.first);
    return dc && dc->dispositivo == d && dc->numero > m;
  };
  std::erase_if(estado.Leidos, pasado);
  std::erase_if(estado.LeidosDeFoto, pasado);
  if (m == 0) {
    estado.Vistos.erase(d);
  } else {
    estado.Vistos[d] = m;
  }
  return false;
}

comun::Resultado<Sabido<bool>> Motor::vueltaHallada(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                             const std::string& ruta, const local& l) {
  // A file this first copy found holding a version of the vault, not dated
  // as that version (halladoAlEntrar), holding the content agreed: where
  // the vault holds a later version of the path (another content, or a
  // deletion, still to be read), the file holds an older content, and it is
  // the person's edit back to it: the first copy ends here, and with it
  // what it remembers, so the edit goes up on top of the version it holds,
  // and that later version meets it as a conflict, never taking its place
  // unseen. Where the content agreed is the latest the vault holds there,
  // the file is that same note (a folder copied from another device, a
  // backup put back): only the record, nothing goes up. In doubt (a
  // change still to be read that cannot be read yet), the file waits: the
  // first copy goes on at the next pass, and asks again.
  if (!entrando_ || !tenidos_.contains(ruta) || carpeta::Crece(ruta)) return Sabido<bool>{};
  return historia().otroPorVenir(ctx, estado, ruta, l.huella);
}

comun::Resultado<void> Motor::subir(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe) {
  auto escaneado = escanear(estado);
  if (!escaneado) return std::unexpected(escaneado.error());
  informe.Grandes = escaneado->grandes;
  informe.Hondas = escaneado->hondas;
  quitarRestos(escaneado->restos);
  const std::vector<std::string> ausentes = Ausentes(estado, *escaneado);
  if (Vaciada(Carpeta, *escaneado, ausentes)) return std::unexpected(SinCarpeta(Carpeta));
  Anclar(Carpeta, *escaneado);
  auto seguir = subirArchivos(ctx, estado, informe, *escaneado);
  if (!seguir) return std::unexpected(seguir.error());
  if (!*seguir) return {};
  return subirBorrados(ctx, estado, informe, *escaneado, ausentes);
}

comun::Resultado<bool> Motor::subidaAbierta(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                            Informe& informe) {
  // Nothing goes up under this id before this pass has looked past its
  // number: changes there made elsewhere (another computer running from a
  // copy of this one) are taken in first, and then nothing more goes up
  // under it: the pass ends under a new id (relevar), and the next one
  // sends what waits. A file being written here leaves the uploads for the
  // next pass.
  if (numerosVistos_) return true;
  auto r = bajarPropios(ctx, estado, informe, false);
  if (r && !otraCopia_) return true;
  if (!r && !r.error().Es(ErrCambiando)) return std::unexpected(r.error());
  ++informe.Pendientes;
  return false;
}

comun::Resultado<bool> Motor::subirArchivos(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                            Informe& informe, const escaneo& escaneado) {
  // This pass's reading of some device stopped short of what it listed (a
  // change that cannot be read yet, or one whose file is being written).
  const bool cortada = informe.Pendientes > 0 || !bloqueados_.empty();
  for (const auto& [ruta, l] : escaneado.archivos) {
    const auto reg = estado.Archivos.find(ruta);
    if (reg != estado.Archivos.end() && reg->second.Huella == l.huella && !reenviar_.contains(ruta)) {
      auto vuelta = vueltaHallada(ctx, estado, ruta, l);
      if (!vuelta) return std::unexpected(vuelta.error());
      if (!vuelta->valor && vuelta->duda) {
        ++informe.Pendientes;
        continue;
      }
      if (!vuelta->valor) {
        reenviadas_.erase(ruta);  // agreed as it is: nothing of it goes up
        continue;
      }
    }
    if (!l.estable) {
      ++informe.Pendientes;
      continue;
    }
    // The file holds the content of another device's version still to be
    // read: a pass wrote it there (that version, or a later one of its
    // device over it) and stopped before its state knew it, or its state
    // lost it since, and it comes as that same content once read. Sent from
    // here, it would be that content again as an edit or a note of this
    // device's, made on top of what this device agreed before: the vault
    // would hold another device's version under this device's name, and a
    // copy of it where it loses would be named after this device, or the
    // versions read between would meet it as a conflict. It waits for that
    // reading: no person's edit here is ever another device's version.
    if (cortada && !entrando_) {
      auto vendra = historia().porVenir(ctx, estado, ruta, l.huella, nullptr);
      if (!vendra) return std::unexpected(vendra.error());
      if (vendra->valor) {
        ++informe.Pendientes;
        continue;
      }
    }
    local leido = l;
    if (!leido.datos) {
      auto otra = leerLocal(estado, ruta, true);
      if (!otra || !otra->existe) continue;
      leido = std::move(*otra);
    }
    cambio c{ruta,
             reg != estado.Archivos.end() ? reg->second.Bases : std::vector<std::string>{},
             leido.hora,
             estado.Dispositivo,
             autorDeLoQueSube(ruta, leido.huella),
             false,
             std::move(*leido.datos)};
    // A file held when this device joined, with no record yet: the
    // person's own note, kept where the vault deleted it before.
    c.AlUnirse = entrando_ && !estado.Rehecho && reg == estado.Archivos.end();
    auto abierta = subidaAbierta(ctx, estado, informe);
    if (!abierta || !*abierta) return abierta;
    if (auto r = subirCambio(ctx, estado, std::move(c), leido.huella, informe); !r) return std::unexpected(r.error());
    reenviadas_.erase(ruta);
    ++informe.Subidos;
  }
  return true;
}

comun::Resultado<void> Motor::subirBorrados(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                            Informe& informe, const escaneo& escaneado,
                                            std::vector<std::string> borrados) {
  // A deletion of this device's that the store lost goes up again as the
  // deletion it was, where the path is still agreed deleted and gone here.
  for (const auto& [ruta, numeros] : reenviar_) {
    const auto reg = estado.Archivos.find(ruta);
    if (reg != estado.Archivos.end() && reg->second.Huella.empty() && !escaneado.archivos.contains(ruta)) {
      borrados.push_back(ruta);
    }
  }
  std::sort(borrados.begin(), borrados.end());
  for (const std::string& ruta : borrados) {
    if (!Borrado(Carpeta, ruta)) continue;
    auto abierta = subidaAbierta(ctx, estado, informe);
    if (!abierta) return std::unexpected(abierta.error());
    if (!*abierta) return {};
    cambio c{ruta, estado.Archivos[ruta].Bases, ahora(), estado.Dispositivo, Nombre, true, {}};
    if (auto r = subirCambio(ctx, estado, std::move(c), "", informe); !r) return r;
    ++informe.Subidos;
  }
  return {};
}

comun::Resultado<void> Motor::subirCambio(const comun::Contexto& ctx, sincronizar::Estado& estado, cambio c,
                                          const std::string& huella, Informe& informe) {
  if (auto r = marcarAntesDeSubir(estado); !r) return r;
  const std::string ruta = c.Ruta;
  const auto reenvio = reenviar_.find(ruta);
  basesDeLoQueSube(estado, c, reenvio);
  const auto antes = estado.Archivos.find(ruta);
  // What tells this change from another writer's object at its number.
  propio huellaPropia{0, {}, {}, ruta, c.Bases, antes == estado.Archivos.end() ? std::string() : antes->second.Huella,
                      huella};
  if (libresDesde_ <= 0) libresDesde_ = estado.SiguienteCambio;
  std::int64_t intentado = 0;
  auto n = ponerNumerado(estado.SiguienteCambio, [&](std::int64_t k) -> comun::Resultado<void> {
    intentado = k;
    return ponerCambio(ctx, estado, k, c, huellaPropia);
  });
  if (!n) {
    if (sinRespuesta(n.error())) {
      inciertos_ = true;
      libresDesde_ = -1;  // that number may hold the change: nothing is known past it
      // What the store may have kept there is told apart from another
      // writer's object at that number (which a file-sync program may put
      // in its place before the next pass looks) as a change stored is.
      if (intentado > 0) estado.Propios[intentado] = std::move(huellaPropia);
    }
    return std::unexpected(n.error());
  }
  libresDesde_ = estado.SiguienteCambio;
  estado.Archivos[ruta] = Registro{{nombreDeCambio(estado.Dispositivo, *n)}, huella};
  estado.Propios[*n] = std::move(huellaPropia);
  if (reenvio != reenviar_.end()) {
    // Sent again: those numbers are no longer told apart from another
    // writer's object there, and nothing more goes up for them.
    for (const std::int64_t k : reenvio->second) estado.Propios.erase(k);
    informe.Reenviados += static_cast<int>(reenvio->second.size());
    reenviar_.erase(reenvio);
  }
  // The next pass makes sure what went up still stands under this id: a
  // computer sending from a copy of this device (on a store folder of its
  // own that a file-sync program keeps in step with this one's) shows only
  // there. No copy can share what the pass that joined sends: none of its
  // state existed before it.
  if (!entrando_) estado.Revisado = Nunca();
  estado.CambiosDesdeFoto = std::min(estado.CambiosDesdeFoto + 1, kMaximoNumero);
  const comun::tiempo::Instante hora = ahora();
  if (hora.segundos - guardadoEn_.segundos >= kSegundosEntreGuardados || hora < guardadoEn_) {
    (void)guardar(ctx, estado);
  }
  return {};
}

comun::Resultado<void> Motor::marcarAntesDeSubir(const sincronizar::Estado& estado) {
  if (marcada_) return {};
  // Best effort: without the mark the next pass still finds what is past
  // its number before it uploads. Never through something that is not a
  // file of its own. A mark left by an earlier pass keeps its number: the
  // changes this pass took back from it may not be in the saved state
  // yet, and a pass that stops before saving must take them back again.
  auto r = Marcar(Estado, estado.SiguienteCambio);
  if (!r && r.error().Es(ErrNoEsArchivo)) return r;
  marcada_ = true;
  sellaEnMarca_ = r.has_value();
  return {};
}

void Motor::basesDeLoQueSube(const sincronizar::Estado& estado, cambio& c,
                             std::map<std::string, std::set<std::int64_t>>::const_iterator reenvio) const {
  // Made on this device's own change alone, it names what that one stood on.
  c.Bases = ConLoDeDebajo(estado, c.Ruta, std::move(c.Bases));
  // Its own changes of the path the store lost, whose version this one
  // sends again: it names what each was made on too (its own earlier
  // changes among them), so that a reader that never had them takes it as
  // a step forward from what it agreed there.
  if (reenvio != reenviar_.end()) {
    c.Reenvia.assign(reenvio->second.begin(), reenvio->second.end());
    for (const std::int64_t k : reenvio->second) {
      for (const std::string& b : estado.Propios.at(k).Bases) {
        if (!Contiene(c.Bases, b)) c.Bases.push_back(b);
      }
    }
  }
  // Beside each base, the content this device read there: a reader that
  // holds another writer's object at that number tells the two apart.
  c.HuellasDeBases = LeidasEn(estado, c.Bases);
}

comun::Resultado<void> Motor::ponerCambio(const comun::Contexto& ctx, sincronizar::Estado& estado, std::int64_t k,
                                          cambio& c, propio& huellaPropia) {
  const std::string nombre = nombreDeCambio(estado.Dispositivo, k);
  // The numbers left unused before this one (taken by an object that is
  // not this device's, or used by an upload that was never kept) are
  // named, so no reader waits on them.
  c.Anterior = libresDesde_ < k ? std::optional<std::int64_t>(libresDesde_ - 1) : std::nullopt;
  auto sellado = cerrar(Llaves, nombre, c);
  if (!sellado) return std::unexpected(sellado.error());
  huellaPropia.Tamano = static_cast<std::int64_t>(sellado->size());
  huellaPropia.Huella = boveda::HuellaDeSellado(*sellado);
  // Into the mark before the store may hold it, for a pass that dies
  // before it saves: the next one takes back only what is this very
  // change at its number (a file-sync program may keep another
  // computer's object there). Unwritten, nothing goes up.
  if (sellaEnMarca_) {
    if (auto a = AnadirAMarca(Estado, k, &huellaPropia); !a) return a;
  }
  // Gone on from a rescued state, a pass cut short after the store took
  // the change goes on again from a state that has no record of it, and
  // the folder may hold a later edit of its path by then: only the
  // change's fingerprint, saved before the store may hold it, tells it
  // from another writer's object at its number (DeEstaCarpeta).
  const bool antesDePoner = rescatada_ || estado.Rescatado;
  if (antesDePoner) {
    estado.Propios[k] = huellaPropia;
    if (auto g = guardar(ctx, estado); !g) {
      estado.Propios.erase(k);
      return g;
    }
  }
  auto r = Almacen->Poner(ctx, nombre, *sellado);
  if (!r && antesDePoner) estado.Propios.erase(k);
  // Refused, it is not there: the mark says so (best effort, and any
  // other object found there is read as another writer's).
  if (!r && sellaEnMarca_ && !sinRespuesta(r.error())) (void)AnadirAMarca(Estado, k, nullptr);
  // The number is taken by something this device did not send (what a
  // pass of its own stored was taken back from the mark). An object met
  // already that is no change is passed over; anything else is read by
  // the next pass, as a change made elsewhere under this id, and this
  // pass gives the number back and sends nothing more.
  if (!r && r.error().Es(almacen::ErrYaHay) && !estado.Saltados.contains(nombre)) {
    estado.Revisado = Nunca();
    return comun::Falla(kNumeroOcupado);
  }
  return r;
}
void Motor::esperan(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe) {
  std::map<std::string, std::vector<std::int64_t>> porDispositivo;
  for (auto it = estado.Esperando.begin(); it != estado.Esperando.end();) {
    // A snapshot waits only while a restore of this pass waited on it.
    if (fotosQueEsperan_.contains(it->first)) {
      ++it;
      continue;
    }
    const auto dc = deCambio(it->first);
    if (!dc || dc->numero <= Visto(estado, dc->dispositivo)) {
      it = estado.Esperando.erase(it);
      continue;
    }
    ++informe.Esperando;
    if (Caducado(it->second, ahora())) porDispositivo[dc->dispositivo].push_back(dc->numero);
    ++it;
  }
  // And those made on top of them, taken in once these are.
  for (const std::string& r : retenidos_) {
    const auto dc = deCambio(r);
    if (dc && PorLeerAun(estado, *dc) && !estado.Esperando.contains(r)) ++informe.Esperando;
  }
  for (auto& [d, numeros] : porDispositivo) {
    // Named as the device announced itself; its id when that cannot be read.
    dispositivo anuncio;
    const bool nombrado = traer(ctx, *Almacen, Llaves, "dispositivos/" + d, anuncio).has_value();
    auto& lista = informe.Esperan[nombrado && !anuncio.Nombre.empty() ? anuncio.Nombre : d];
    lista.insert(lista.end(), numeros.begin(), numeros.end());
    std::sort(lista.begin(), lista.end());
  }
}

bool leida(const Estado& estado, const deUnCambio& c) {
  // Asked once per file of a snapshot: the name is built only when there is a
  // change read ahead to look it up among.
  return c.numero <= Visto(estado, c.dispositivo) ||
         (!estado.Adelantados.empty() && estado.Adelantados.contains(nombreDeCambio(c.dispositivo, c.numero)));
}

bool puedeVenirEntero(const comun::Error& error) {
  const Falta falta = ComoFalta(error);
  return falta == Falta::kEspera || falta == Falta::kDanado;
}

bool esAjeno(const comun::Error& error) { return ComoFalta(error) == Falta::kAjeno; }

bool yaNoSeEspera(const comun::tiempo::Instante& desde, const comun::tiempo::Instante& ahora) {
  return Caducado(desde, ahora);
}

bool puedeLlegarAun(const Estado& estado, const comun::Error& error, const std::string& nombre) {
  const Falta falta = ComoFalta(error);
  if (falta != Falta::kEspera && falta != Falta::kDanado) return false;
  // Only a change near where this device's reading of its device is (one
  // a snapshot took it past may still be on its way here too), not an
  // object far past that device's numbers.
  const auto dc = deCambio(nombre);
  if (!dc || dc->dispositivo == estado.Dispositivo || estado.Saltados.contains(nombre)) return false;
  const std::int64_t visto = Visto(estado, dc->dispositivo);
  return dc->numero - visto <= kVentanaDeDudas && visto - dc->numero <= kVentanaDeDudas;
}

void Motor::saltar(sincronizar::Estado& estado, const std::string& nombre, bool ajeno) {
  // Only a name the store takes goes into the state; every object fetched
  // has one, so the other kind is only counted.
  if (almacen::NombreValido(nombre)) {
    estado.Saltados[nombre] = ahora();
    if (ajeno) estado.Ajenos[nombre] = ahora();
  } else {
    ajenos_.insert(nombre);
  }
}

comun::Resultado<void> Motor::guardar(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                      bool conAnterior) {
  guardadoEn_ = ahora();
  // What the state names is on the disk before the state is.
  if (auto r = Almacen->Asentar(ctx); !r) return r;
  return conAnterior ? estado.GuardarConAnterior(Estado) : estado.Guardar(Estado);
}

namespace {

// This device's last change at a path, past the mark's number: what it left
// there (empty: a deletion), and when it was made.
struct ultimoCambio {
  std::string huella;
  comun::tiempo::Instante hora;
};

// Whether the file `l` is an edit made here on top of this device's last
// change at `ruta`, `u`, where a rescued state holds no record of the path
// (the lost state agreed that change there, and the edit had not gone up
// yet): the change left a file, and this one is dated after the change was
// made, so the pass that made it read an earlier content. Taken back, the
// file goes up as an edit on top of the change; read as another writer's,
// the change would meet that edit as a conflict copy only this device made.
// Where the state agreed a file, the date tells nothing: the edit here and
// another writer's change under this id may both be made on top of it, and
// the two are kept as a conflict. With no record, only another writer
// making the same path anew before this file was written is taken so.
// The date alone never says the file was made on top of the change: a
// folder put back from an older copy of itself, with its state, holds no
// file there, and a file the person writes there after (dated later than
// the change) was made on top of nothing the change left. Only where the
// rescued state agreed the change's very content at another path (the note
// moved here, whose move the lost state agreed) did this folder hold what
// the change left; without that, taken back, the file would go up on top
// of the change and end it on every device, while kept as a conflict both
// stay.
// `acordadas` holds the contents the rescued state agrees at any path.
bool editadoDespues(const Estado& estado, const std::string& ruta, const ultimoCambio& u, const local& l,
                    const std::set<std::string>& acordadas) {
  if (u.huella.empty() || !l.existe || estado.Archivos.contains(ruta) || !(u.hora < l.hora)) return false;
  return acordadas.contains(u.huella);
}

// The file at `ruta` as it is while the mark's changes are taken back,
// leaving the fingerprint cache as it was: the cache tells what the state
// saw before those changes were made (DeEstaCarpeta) only while no look
// since has entered it. A pass that read the file then and stopped before
// taking them all back (a fetch that failed) would save the file's
// fingerprint, and the next pass would take the person's edit made since
// for one put back, and this device's own changes for another writer's.
comun::Resultado<local> MirarSinAnotar(Motor& m, Estado& estado, const std::string& ruta) {
  const auto antes = estado.Huellas.find(ruta);
  const std::optional<huellaVista> vista =
      antes == estado.Huellas.end() ? std::nullopt : std::optional<huellaVista>(antes->second);
  auto l = m.leerLocal(estado, ruta, false);
  if (vista) {
    estado.Huellas[ruta] = *vista;
  } else {
    estado.Huellas.erase(ruta);
  }
  return l;
}

// Whether the changes under this device's id from the mark's number `desde`
// on may be this folder's own, stored by a pass that did not save: none is
// taken back otherwise, and they are read as made elsewhere under this id
// (by this device's later self, whose folder and state were then put back
// from an older copy of them).
// - Gone on from an earlier state (rescued): only when the folder holds
//   what each path's last one holds, or an edit made here on top of it
//   (editadoDespues).
// - Whatever the state: a change past the state's number was made from
//   what its pass found at the path, after the state last looked there. A
//   file that is again exactly as the state saw it (its size and time in
//   the fingerprint cache) while the last such change at its path holds
//   something else (another content, or a deletion) was put back since:
//   taking that change as agreed would send the older file on top of it,
//   and the later self's version would be on no device. A change that
//   left a file at a path where the folder holds none was made elsewhere
//   too (another computer under this id, whose object a file-sync program
//   put in the place of this one's, or this device's later self): taken
//   back as agreed, the missing file would go up as a deletion on top of
//   it, and that version would be on no device. Only a deletion the person
//   made right after a crash is traded so: the file comes back, taken in
//   as another writer's, rather than a note being lost.
//   A growing file here only gains lines on top of what went up from it:
//   a change at its path holding a line the file holds fewer times was made
//   elsewhere (another computer under this id, whose object a file-sync
//   program brought to a number this device's dead pass had marked and
//   never stored at). Taken back as agreed, the file would go up on top of
//   it, and every device would drop that line as removed here. Only a line
//   the person took out of a growing file right after a crash is traded so:
//   it comes back, rather than a line being lost.
// A path whose last such change is one the state knows it stored (its
// fingerprint among the state's own, saved before the store could hold it
// while the state was a rescued one) tells nothing either: that change was
// made from this folder, and what the path holds now was made after it.
comun::Resultado<bool> DeEstaCarpeta(const comun::Contexto& ctx, Motor& m, Estado& estado,
                                     const std::vector<almacen::Objeto>& objetos, std::int64_t desde) {
  const std::int64_t primero = estado.Rescatado ? desde : std::max(desde, estado.SiguienteCambio);
  // Each path's last change, by content; none when that change is one the
  // state knows it stored, by its fingerprint: made from this folder, on
  // top of which any later edit of the path was made.
  std::map<std::string, std::optional<ultimoCambio>> ultimas;
  // The content of each growing path's last such change, past those.
  std::map<std::string, std::string> crecidas;
  for (const almacen::Objeto& o : objetos) {
    const auto dc = deCambio(o.Nombre);
    if (!dc || dc->dispositivo != estado.Dispositivo || dc->numero < primero || dc->numero > kMaximoNumero) continue;
    cambio c;
    if (auto r = traerListado(ctx, *m.Almacen, m.Llaves, o, c); !r) {
      if (!noSeAbre(r.error())) return std::unexpected(r.error());
      continue;
    }
    if (!rutaValida(c.Ruta)) continue;
    if (estado.Propios.contains(dc->numero)) {
      auto mio = m.esPropio(ctx, estado, dc->numero, o);
      if (!mio) return std::unexpected(mio.error());
      if (*mio) {
        ultimas[c.Ruta] = std::nullopt;
        continue;
      }
    }
    ultimas[c.Ruta] = ultimoCambio{c.Borrado ? std::string() : huellaDe(c.Datos), c.Hora};
    if (carpeta::Crece(c.Ruta) && !c.Borrado) {
      crecidas[c.Ruta] = std::move(c.Datos);
    } else {
      crecidas.erase(c.Ruta);
    }
  }
  // What the rescued state agrees, gathered once for every path below.
  std::set<std::string> acordadas;
  if (estado.Rescatado) {
    for (const auto& [ruta, reg] : estado.Archivos) {
      if (!reg.Huella.empty()) acordadas.insert(reg.Huella);
    }
  }
  for (const auto& [ruta, ultima] : ultimas) {
    if (!ultima) continue;
    const std::string& huella = ultima->huella;
    auto l = MirarSinAnotar(m, estado, ruta);
    if (estado.Rescatado &&
        (!l || (l->huella != huella && !editadoDespues(estado, ruta, *ultima, *l, acordadas)))) {
      return false;
    }
    const bool comoLaVio = l && l->existe && !l->datos;
    if (comoLaVio && l->huella != huella) return false;
    if (l && !l->existe && !huella.empty()) return false;
    const auto crecida = crecidas.find(ruta);
    if (crecida != crecidas.end() && l && l->datos && carpeta::ConLineasDeMas(crecida->second, *l->datos)) return false;
  }
  return true;
}

}  // namespace

comun::Resultado<void> Motor::sinLosDeOtro(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                           std::vector<almacen::Objeto>& objetos) {
  std::vector<almacen::Objeto> suyos;
  for (almacen::Objeto& o : objetos) {
    const auto dc = deCambio(o.Nombre);
    if (dc && dc->dispositivo == estado.Dispositivo && estado.Propios.contains(dc->numero)) {
      auto mio = esPropio(ctx, estado, dc->numero, o);
      if (!mio) return std::unexpected(mio.error());
      if (!*mio) continue;
    }
    suyos.push_back(std::move(o));
  }
  objetos = std::move(suyos);
  return {};
}

// A device knows its own objects. Each change sealed under the mark is
// remembered as one sent with no reply is: what stands at its number is
// taken back only if it is that very change. From the first of them on,
// every change a pass sealed is in the mark, so an object at a number
// without one was put there by another computer sending under this id (a
// file-sync program brings its objects, at numbers of a pass here that
// died too): left out of `objetos`, read as another writer's, never taken
// back.
namespace {

void SoloLoSellado(sincronizar::Estado& estado, const std::map<std::int64_t, propio>& sellados,
                   std::vector<almacen::Objeto>& objetos) {
  if (sellados.empty()) return;
  std::erase_if(objetos, [&](const almacen::Objeto& o) {
    const auto dc = deCambio(o.Nombre);
    if (!dc || dc->dispositivo != estado.Dispositivo || dc->numero < sellados.begin()->first) return false;
    const auto s = sellados.find(dc->numero);
    if (s == sellados.end()) return !estado.Propios.contains(dc->numero);
    estado.Propios.try_emplace(dc->numero, s->second);
    return false;
  });
}

// What the path of this device's change `nombre` (`c`), taken back from
// the mark, agrees from now on; `previas` are the versions it was made on
// that this device has not read, and `loTiene` says the file holds it.
void AcordarLoTomado(sincronizar::Estado& estado, const std::string& nombre, const cambio& c,
                     const std::string& huella, std::vector<std::string> previas, bool loTiene) {
  const auto reg = estado.Archivos.find(c.Ruta);
  if (reg != estado.Archivos.end() && Contiene(reg->second.Bases, nombre)) {
    // Named by the record, the change was saved (a later upload's lost
    // reply kept the mark): what the path agreed since knew it, such as a
    // version beside it the file won against, and stands; going back to
    // the change would forget that version, and no later change end it.
    return;
  }
  if (reg == estado.Archivos.end() || reg->second.Bases.empty() || reg->second.Bases == c.Bases || loTiene) {
    // The record is still the one the change was made on, or the file
    // holds it: as if its upload had been saved, what the path agrees is
    // that change (a later edit goes up on top of it).
    previas.push_back(nombre);
    estado.Archivos[c.Ruta] = Registro{std::move(previas), huella};
    return;
  }
  // The file holds something else since (an edit, or a version that came
  // in on top of it): the change joins the record's bases, so what goes up
  // next descends from it too.
  auto& r = reg->second;
  r.Bases.erase(std::remove(r.Bases.begin(), r.Bases.end(), nombre), r.Bases.end());
  for (const std::string& p : previas) {
    if (!Contiene(r.Bases, p)) r.Bases.insert(r.Bases.end() - (r.Bases.empty() ? 0 : 1), p);
  }
  r.Bases.insert(r.Bases.end() - (r.Bases.empty() ? 0 : 1), nombre);
}

}  // namespace

comun::Resultado<void> Motor::adoptar(const comun::Contexto& ctx, sincronizar::Estado& estado, std::int64_t desde,
                                      const std::map<std::int64_t, propio>& sellados) {
  // A crash after a store took a change but before the state was saved, or
  // a reply lost on the way back, leaves the number used there and the path
  // without its record: take those changes back as what this device agreed,
  // together with the versions they were made on top of that it has not
  // read yet (so none of them comes in later as newer), and start past them.
  // Only a change that opens counts: anything else under this device's name
  // moves nothing, and one that cannot be fetched or opened is remembered
  // so that it is not fetched again at every pass.
  std::int64_t propio = 0;
  std::vector<almacen::Objeto> objetos;
  const std::string prefijo = "cambios/" + estado.Dispositivo + "/";
  if (auto r = Almacen->Listar(ctx, prefijo, desde > 1 ? nombreDeCambio(estado.Dispositivo, desde - 1) : "", objetos);
      !r) {
    return r;
  }
  SoloLoSellado(estado, sellados, objetos);
  // An object at a number whose upload this device remembers (one whose
  // reply was lost, or sealed under the mark) that is not what it sent
  // there is another writer's, never taken back: bajarPropios takes it in
  // as one, and sends again what this device's change there held.
  if (auto r = sinLosDeOtro(ctx, estado, objetos); !r) return r;
  auto propias = DeEstaCarpeta(ctx, *this, estado, objetos, desde);
  if (!propias) return std::unexpected(propias.error());
  if (!*propias) {
    marcaSinTomar_ = desde;
    return {};
  }
  for (const almacen::Objeto& o : objetos) {
    const auto dc = deCambio(o.Nombre);
    if (!dc) {
      ajenos_.insert(o.Nombre);
      continue;
    }
    if (dc->dispositivo != estado.Dispositivo || dc->numero < desde || dc->numero > kMaximoNumero ||
        estado.Saltados.contains(o.Nombre)) {
      continue;
    }
    // The sealed bytes are kept until the change is known to be this
    // device's: what tells it from another writer's object at its number
    // later is their fingerprint.
    cambio c;
    comun::Resultado<std::string> sellado = std::unexpected(almacen::Error(almacen::ErrDelObjeto));
    if (o.Tamano <= almacen::kMaximoObjeto) sellado = Almacen->Traer(ctx, o.Nombre);
    comun::Resultado<void> abierto =
        sellado ? abrir(Llaves, o.Nombre, *sellado, c) : comun::Resultado<void>(std::unexpected(sellado.error()));
    if (!abierto) {
      if (!noSeAbre(abierto.error())) return abierto;
      saltar(estado, o.Nombre, esAjeno(abierto.error()));
      continue;
    }
    propio = std::max(propio, dc->numero);
    if (!rutaValida(c.Ruta)) continue;
    const std::string huella = c.Borrado ? std::string() : huellaDe(c.Datos);
    const auto reg = estado.Archivos.find(c.Ruta);
    // Taken back, it is told apart from another writer's object at its
    // number as a change this pass stored is: a file-sync program may put
    // the object of another computer sending under this id in its place.
    // What the path agreed before it is what its upload remembered, where
    // it did: a pass that lost the reply of a later upload saved the record
    // of this one, which names the change itself by now.
    std::string antes = reg == estado.Archivos.end() ? std::string() : reg->second.Huella;
    if (const auto recordado = estado.Propios.find(dc->numero); recordado != estado.Propios.end()) {
      antes = recordado->second.Antes;
    }
    estado.Propios[dc->numero] =
        sincronizar::propio{static_cast<std::int64_t>(sellado->size()), boveda::HuellaDeSellado(*sellado),
                            comun::tiempo::RFC3339Nano(o.Fecha), c.Ruta, c.Bases, std::move(antes), huella};
    std::string().swap(*sellado);
    std::vector<std::string> previas = noLeidas(estado, c.Bases, nullptr);
    auto l = MirarSinAnotar(*this, estado, c.Ruta);
    const bool loTiene = l && l->huella == huella;
    AcordarLoTomado(estado, o.Nombre, c, huella, std::move(previas), loTiene);
    estado.SiguienteCambio = std::max(estado.SiguienteCambio, dc->numero + 1);
  }
  // No number listed past `desde` holds this device's change beyond the
  // highest that does.
  if (libresDesde_ >= 0) libresDesde_ = std::max(desde, propio + 1);
  numerosVistos_ = true;
  return {};
}

comun::Resultado<bool> Motor::bajarPropios(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                           Informe& informe, bool esperar) {
  // What is under this id and is not what this device stored there was
  // made elsewhere: by a copy of this device on another computer, or by
  // this device before it was put back from an older copy of itself (a
  // pass of its own that stored and did not save left the mark, and the
  // mark's changes were taken back already). That is each change past its
  // number, and each object at one of the numbers it remembers storing at
  // (Estado::Propios) that is not the change it stored (a file-sync program
  // kept the other computer's object there and put this one's aside, maybe
  // long after this device found its own there). Each is taken in as
  // any other device's version is, in the same order (one made on top of
  // another device's change not read yet waits for it), a conflict copy
  // included, and never as agreed; this device's numbers go on past them,
  // and the pass goes on under a new id (relevar).
  const std::string yo = estado.Dispositivo;
  std::vector<almacen::Objeto> objetos;
  std::map<std::string, std::vector<std::string>> perdidos;
  std::map<std::string, std::vector<std::string>> ocupados;
  const std::int64_t desde =
      estado.Propios.empty() ? estado.SiguienteCambio : std::min(estado.SiguienteCambio, estado.Propios.begin()->first);
  if (auto r = Almacen->Listar(ctx, "cambios/" + yo + "/", desde > 1 ? nombreDeCambio(yo, desde - 1) : "", objetos);
      !r) {
    return std::unexpected(r.error());
  }
  numerosVistos_ = true;
  std::set<std::int64_t> listados;
  for (const almacen::Objeto& o : objetos) {
    const auto dc = deCambio(o.Nombre);
    if (!dc) {
      ajenos_.insert(o.Nombre);
      continue;
    }
    if (dc->dispositivo != yo || dc->numero > kMaximoNumero) continue;
    listados.insert(dc->numero);
    // One of the numbers this device stored a change at since its last
    // snapshot: that change, or another writer's object in its place.
    const bool enSuSitio = estado.Propios.contains(dc->numero);
    if (enSuSitio) {
      auto mio = esPropio(ctx, estado, dc->numero, o);
      if (!mio) return std::unexpected(mio.error());
      if (*mio) {
        estado.SiguienteCambio = std::max(estado.SiguienteCambio, dc->numero + 1);
        continue;
      }
    } else if (dc->numero < estado.SiguienteCambio) {
      continue;
    }
    auto espera = tomarDeMiNumero(ctx, estado, informe, o, dc->numero, enSuSitio, esperar, perdidos, ocupados);
    if (!espera) return std::unexpected(espera.error());
    if (*espera) return true;
  }
  // A number this device stored its change at that the store no longer
  // lists: the change is gone from the store.
  for (const auto& [n, p] : estado.Propios) {
    if (n < estado.SiguienteCambio && !listados.contains(n)) perdidoEnElAlmacen(estado, n);
  }
  bloqueados_.erase(yo);
  return false;
}

comun::Resultado<bool> Motor::tomarDeMiNumero(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                              Informe& informe, const almacen::Objeto& o, std::int64_t numero,
                                              bool enSuSitio, bool esperar,
                                              std::map<std::string, std::vector<std::string>>& perdidos,
                                              std::map<std::string, std::vector<std::string>>& ocupados) {
  // Only a change that opens was made by a device: anything else under
  // this name moves nothing, and one that cannot be fetched or opened is
  // remembered so that it is not fetched again at every pass.
  if (estado.Saltados.contains(o.Nombre)) return false;
  cambio c;
  if (auto r = traerListado(ctx, *Almacen, Llaves, o, c); !r) {
    if (!noSeAbre(r.error())) return std::unexpected(r.error());
    // What stands where this device stored its change is not that change
    // and no change at all: the change is spoiled in the store.
    if (enSuSitio) perdidoEnElAlmacen(estado, numero);
    saltar(estado, o.Nombre, esAjeno(r.error()));
    return false;
  }
  otraCopia_ = true;
  // Until it is taken in, the old id is not read past it.
  if (enSuSitio && (sinTomar_ == 0 || numero < sinTomar_)) sinTomar_ = numero;
  // A number of its own holding another writer's object no longer names
  // this device's change there, from the moment it is met: the path's
  // record goes back to what that change was made on, and the history
  // takes the number for the other writer's. So even when the object
  // waits for a change it was made on: meanwhile other devices' versions
  // come in, and judged against a record naming the number they would
  // take the other writer's object for this device's change (its lines
  // for ones this device had, what it was made on for what this device
  // agreed), and step over an edit made here.
  if (enSuSitio) {
    const std::string& ruta = estado.Propios.at(numero).Ruta;
    // What the change held, where the path's record still agrees it alone.
    const auto reg = estado.Archivos.find(ruta);
    const bool acordada = reg != estado.Archivos.end() && reg->second.Bases == std::vector<std::string>{o.Nombre};
    historia().enLugarDeLoPropio(o.Nombre, ruta, acordada ? reg->second.Huella : std::string(), c.Ruta);
    perdido(estado, numero, perdidos);
  }
  if (esperaASuBase(estado, numero, c, esperar)) return true;
  const bool enLaMarca = seEnviaOtraVez(estado, numero, o.Nombre, c);
  if (auto r = tomarDeOtroEscritor(ctx, estado, informe, o, c, enSuSitio || enLaMarca, ocupados); !r) {
    return std::unexpected(r.error());
  }
  if (enSuSitio) {
    estado.Propios.erase(numero);
    if (sinTomar_ == numero) sinTomar_ = 0;
  }
  estado.SiguienteCambio = std::max(estado.SiguienteCambio, numero + 1);
  return false;
}

void Motor::perdidoEnElAlmacen(const sincronizar::Estado& estado, std::int64_t n) {
  // A change of this device's own that the store lost or spoiled before
  // every device read it reaches them only as sent again: a reader that
  // never had it would wait on it, give it up a day later as damaged, and
  // never hold its note. Only a change this device knows it sealed and
  // stored (its record of the path still names it: an upload whose reply
  // was lost names none, and its file goes up anyway) is sent again; what
  // the path holds now goes up on top of it, under a new number, naming it,
  // so a reader that read it takes the new one as a step forward and one
  // that did not stops waiting on it.
  const propio& p = estado.Propios.at(n);
  const auto reg = estado.Archivos.find(p.Ruta);
  if (reg == estado.Archivos.end() || !Contiene(reg->second.Bases, nombreDeCambio(estado.Dispositivo, n))) return;
  reenviar_[p.Ruta].insert(n);
}

bool Motor::esperaASuBase(const sincronizar::Estado& estado, std::int64_t numero, const cambio& c, bool esperar) {
  // One made on top of another device's change not read yet waits for it,
  // as any other device's version does; this id is not read past it.
  if (!rutaValida(c.Ruta)) return false;
  for (const std::string& b : c.Bases) {
    const auto base = deCambio(b);
    if (base && base->dispositivo != estado.Dispositivo && PorLeerAun(estado, *base) &&
        (esperar || Espera(bloqueados_, base->dispositivo, base->numero))) {
      bloqueados_[estado.Dispositivo] = numero;
      return true;
    }
  }
  return false;
}

bool Motor::seEnviaOtraVez(const sincronizar::Estado& estado, std::int64_t numero, const std::string& nombre,
                           const cambio& c) const {
  // A number the mark names, not taken back, may have held this device's
  // change, read by other devices before this object took its place (a
  // file-sync program may have put another computer's object there after
  // they read it): what the object changed reaches them only as sent again
  // from here, as at a number this device knows it stored. So for a pass
  // that died before it saved; for a rescued state, only at the numbers
  // the lost state's records name as stored at and saved, where they do
  // not agree this very object at its path (then it is the change the
  // lost state stored). Anywhere else the object is what every device read
  // as it stands (this device's own later change, before it was put back
  // from an older copy of itself): sent again, it would be a new version
  // beside what others made on top of it since, and the outcome would rest
  // on which state this device went on from.
  return marcaSinTomar_ > 0 && numero >= marcaSinTomar_ &&
         (!estado.Rescatado || (numero < guardadoHasta_ && !guardadoAsi(nombre, c)));
}

bool Motor::guardadoAsi(const std::string& nombre, const cambio& c) const {
  const auto r = guardados_.find(c.Ruta);
  return r != guardados_.end() && Contiene(r->second.Bases, nombre) &&
         r->second.Huella == (c.Borrado ? std::string() : huellaDe(c.Datos));
}

comun::Resultado<void> Motor::tomarDeOtroEscritor(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                  Informe& informe, const almacen::Objeto& o, cambio& c,
                                                  bool enSuSitio,
                                                  std::map<std::string, std::vector<std::string>>& ocupados) {
  // Another writer's change under this id is applied as any other device's
  // version; one at a number this device stored at sends what its path
  // holds now again, for the devices that read this device's change there.
  // What it was made on, through any other writer's object at one of this
  // device's numbers before it: those devices never read those objects.
  std::vector<std::string> debajo;
  if (enSuSitio) {
    for (const std::string& b : c.Bases) {
      const auto ocupado = ocupados.find(b);
      for (const std::string& x : ocupado == ocupados.end() ? std::vector<std::string>{b} : ocupado->second) {
        if (!Contiene(debajo, x)) debajo.push_back(x);
      }
    }
    ocupados[o.Nombre] = debajo;
  }
  if (!rutaValida(c.Ruta)) {
    estado.Rechazados[o.Nombre] = ahora();
  } else {
    // A number of this id it names, where it says it sent or read other
    // content than this device holds there, is the other writer's own
    // object, never read here: not a version this device knows.
    entrante e{o.Nombre, historia().sinAjenas(ctx, c, c.Bases), false, c.Borrado, std::move(c.Datos), c.Hora, c.Nombre};
    e.alUnirse = c.AlUnirse && !c.Borrado && c.Bases.empty();
    const auto antes = estado.Archivos.find(c.Ruta);
    const std::string acordado = antes == estado.Archivos.end() ? std::string() : antes->second.Huella;
    // A file being written here (ErrCambiando) leaves the rest for the
    // next pass, and nothing goes up under this id meanwhile.
    if (auto r = aplicar(ctx, estado, c.Ruta, informe, e); !r) {
      if (!r.error().Es(errRutaRechazada)) return std::unexpected(r.error());
      estado.Rechazados[o.Nombre] = ahora();
    } else if (enSuSitio) {
      // The devices that read this number before the other writer's
      // object took its place read this device's change there, and never
      // read that object: what it changed reaches them only as a change
      // sent from here on top of it. The path's record goes back to the
      // content agreed before, so that what the path holds now goes up, and
      // names beside the object what the object was made on: a device that
      // never read the object finds there the version it agreed, and takes
      // what goes up (a deletion too) as made on top of it.
      const auto despues = estado.Archivos.find(c.Ruta);
      if (despues != estado.Archivos.end() && Contiene(despues->second.Bases, o.Nombre)) {
        despues->second.Huella = acordado;
        auto& bases = despues->second.Bases;
        for (const std::string& b : debajo) {
          if (!Contiene(bases, b)) bases.insert(std::find(bases.begin(), bases.end(), o.Nombre), b);
        }
      }
    }
  }
  return {};
}

comun::Resultado<bool> Motor::esPropio(const comun::Contexto& ctx, sincronizar::Estado& estado, std::int64_t n,
                                       const almacen::Objeto& o) {
  propio& p = estado.Propios.at(n);
  if (o.Tamano != p.Tamano) return false;
  // The store's listing of an object it never changes stays the same; a
  // file-sync program that puts another object in its place lists anew.
  const std::string etiqueta = comun::tiempo::RFC3339Nano(o.Fecha);
  if (!p.Etiqueta.empty() && p.Etiqueta == etiqueta) return true;
  auto datos = Almacen->Traer(ctx, o.Nombre);
  if (!datos) {
    // Not readable now: told apart at a later pass.
    if (noSeAbre(datos.error()) || datos.error().Es(almacen::ErrNoEsta)) return true;
    return std::unexpected(datos.error());
  }
  if (!esLoSellado(Llaves, o.Nombre, *datos, p.Huella)) return false;
  p.Etiqueta = etiqueta;
  return true;
}

namespace {

// Whether this device's change `nombre`, or one of its own it was made on
// since its last snapshot, was made on top of `debajo`.
bool SobrePropio(const Estado& estado, const std::string& nombre, const std::string& debajo) {
  std::vector<std::string> cola{nombre};
  for (std::size_t i = 0; i < cola.size(); ++i) {
    const auto dc = deCambio(cola[i]);
    if (!dc || dc->dispositivo != estado.Dispositivo) continue;
    const auto it = estado.Propios.find(dc->numero);
    if (it == estado.Propios.end()) continue;
    for (const std::string& b : it->second.Bases) {
      if (b == debajo) return true;
      if (!Contiene(cola, b)) cola.push_back(b);
    }
  }
  return false;
}

}  // namespace

void Motor::perdido(sincronizar::Estado& estado, std::int64_t n,
                    std::map<std::string, std::vector<std::string>>& perdidos) {
  const propio& p = estado.Propios.at(n);
  const std::string nombre = nombreDeCambio(estado.Dispositivo, n);
  // What it was made on, through any change of ours lost before it.
  std::vector<std::string> debajo;
  for (const std::string& b : p.Bases) {
    const auto perdida = perdidos.find(b);
    for (const std::string& x : perdida == perdidos.end() ? std::vector<std::string>{b} : perdida->second) {
      if (!Contiene(debajo, x)) debajo.push_back(x);
    }
  }
  perdidos[nombre] = debajo;
  const auto reg = estado.Archivos.find(p.Ruta);
  if (reg == estado.Archivos.end()) return;
  auto& bases = reg->second.Bases;
  if (bases.size() > 1 && Contiene(bases, nombre)) {
    // The path still names that change beside versions taken in without
    // stepping past it (a version sent again of a content beneath it, a
    // side of a conflict, what an earlier change of ours lost in this pass
    // was made on): a step forward made on top of it takes its place among
    // the bases. The devices that read the kept object never met what the
    // file holds through it: it goes up anew, on top of what the lost one
    // was made on and of the versions beside it, so that a version this
    // device kept its file against stays named and what goes up next ends
    // it too.
    std::vector<std::string> nuevas = debajo;
    for (const std::string& b : bases) {
      if (b != nombre && !Contiene(nuevas, b)) nuevas.push_back(b);
    }
    reg->second = Registro{std::move(nuevas), p.Antes};
    return;
  }
  if (bases.size() == 1 && (bases[0] == nombre || SobrePropio(estado, bases[0], nombre))) {
    // The path still agrees that change, or a later change of ours made on
    // top of it, which the store kept: the file, which holds them, goes up
    // anew on top of what the lost one was made on, and of the kept one,
    // so that a device that read the kept one (whose base now names another
    // writer's object) sees it settled by this version.
    std::vector<std::string> nuevas = debajo;
    if (bases[0] != nombre) nuevas.push_back(bases[0]);
    reg->second = Registro{std::move(nuevas), p.Antes};
    return;
  }
}

void Motor::quitados(const comun::Contexto& ctx, const sincronizar::Estado& estado, Informe& informe) {
  // A device announced that has no folder of changes may only never have
  // sent one. Only a vault that holds changes and no snapshot at all says
  // more: every device writes one as soon as it sends its first change, so
  // the snapshots, and with them what they held of that device, were taken
  // out by hand too. A snapshot that covers the device holds its notes.
  if (!carpetas_ || hayFotos_ ||
      std::none_of(carpetas_->begin(), carpetas_->end(), [](const std::string& id) { return dispositivoValido(id); })) {
    return;
  }
  std::vector<almacen::Objeto> anuncios;
  if (!Almacen->Listar(ctx, "dispositivos/", "", anuncios)) return;
  std::vector<const almacen::Objeto*> quitados, presentes;
  for (const almacen::Objeto& o : anuncios) {
    const std::string id = o.Nombre.substr(std::string_view("dispositivos/").size());
    if (!dispositivoValido(id) || id == estado.Dispositivo) continue;
    if (carpetas_->contains(id)) {
      presentes.push_back(&o);
    } else if (!estado.Vistos.contains(id)) {
      quitados.push_back(&o);
    }
  }
  if (quitados.empty()) return;
  const auto nombre = [&](const almacen::Objeto& o) -> std::optional<std::string> {
    dispositivo anuncio;
    if (!traerListado(ctx, *Almacen, Llaves, o, anuncio)) return std::nullopt;
    return anuncio.Nombre;
  };
  // A device made again under a new id announces itself again with its
  // name and sends everything anew: a name announced also by a device whose
  // changes are there has lost nothing.
  std::set<std::string> conCambios;
  for (const almacen::Objeto* o : presentes) {
    if (auto n = nombre(*o)) conCambios.insert(std::move(*n));
  }
  for (const almacen::Objeto* o : quitados) {
    auto n = nombre(*o);
    if (!n || conCambios.contains(*n) ||
        std::find(informe.Faltan.begin(), informe.Faltan.end(), *n) != informe.Faltan.end()) {
      continue;
    }
    informe.Faltan.push_back(std::move(*n));
  }
}

comun::Resultado<bool> Motor::HayCambios() {
  // What a pass would go on from: a damaged state is rescued as it would be.
  auto leido = LeerConRescate(Estado);
  if (!leido) return std::unexpected(leido.error());
  sincronizar::Estado* estado = &leido->estado;
  if (!mismaCarpeta(estado->Carpeta, Carpeta)) return std::unexpected(Error(ErrOtraCarpeta));
  auto escaneado = escanear(*estado);
  if (!escaneado) return std::unexpected(escaneado.error());
  const std::vector<std::string> ausentes = Ausentes(*estado, *escaneado);
  if (Vaciada(Carpeta, *escaneado, ausentes)) return std::unexpected(SinCarpeta(Carpeta));
  for (const auto& [ruta, l] : escaneado->archivos) {
    const auto reg = estado->Archivos.find(ruta);
    if (reg == estado->Archivos.end() || reg->second.Huella != l.huella) return true;
  }
  return std::any_of(ausentes.begin(), ausentes.end(), [&](const std::string& r) { return Borrado(Carpeta, r); });
}

comun::Resultado<std::vector<Dispositivo>> Motor::Dispositivos(const comun::Contexto& ctx) {
  auto leido = LeerConRescate(Estado);
  if (!leido) return std::unexpected(leido.error());
  const sincronizar::Estado* estado = &leido->estado;
  std::vector<almacen::Objeto> objetos;
  if (auto r = Almacen->Listar(ctx, "dispositivos/", "", objetos); !r) return std::unexpected(r.error());
  struct anunciado {
    std::string id;
    dispositivo d;
  };
  std::vector<anunciado> anuncios;
  // The ids another device went on from, with the last change of each it
  // read then (the highest, when more than one did), and the devices that
  // did.
  std::map<std::string, std::int64_t> reemplazados;
  std::map<std::string, std::set<std::string>> relevadores;
  // The marks answered by a computer that still uses the id (old, new).
  std::set<std::pair<std::string, std::string>> siguen;
  for (const almacen::Objeto& o : objetos) {
    if (const auto r = deRelevo(o.Nombre)) {
      dispositivo d;
      if (r->sigue && traer(ctx, *Almacen, Llaves, o.Nombre, d)) siguen.emplace(r->viejo, r->nuevo);
      continue;
    }
    // Only a name a device announces itself under is fetched: whatever else
    // another program left there costs nothing but its line of the listing.
    constexpr std::string_view kPrefijo = "dispositivos/";
    if (!o.Nombre.starts_with(kPrefijo) || !dispositivoValido(std::string_view(o.Nombre).substr(kPrefijo.size()))) {
      continue;
    }
    dispositivo d;
    if (!traer(ctx, *Almacen, Llaves, o.Nombre, d)) continue;
    if (!d.Reemplaza.empty()) {
      auto [it, nuevo] = reemplazados.try_emplace(d.Reemplaza, d.Hasta);
      if (!nuevo) it->second = std::max(it->second, d.Hasta);
      relevadores[d.Reemplaza].insert(o.Nombre.substr(kPrefijo.size()));
    }
    anuncios.push_back({o.Nombre.substr(kPrefijo.size()), std::move(d)});
  }
  std::vector<Dispositivo> lista;
  for (anunciado& a : anuncios) {
    const bool este = a.id == estado->Dispositivo;
    // A replaced id is a device only while another computer uses it: it
    // answered every device that went on from it, or sends under it
    // (changes past what its replacement read).
    const auto respondido = [&](const std::string& nuevo) { return siguen.contains({a.id, nuevo}); };
    const auto& ellos = relevadores[a.id];
    if (const auto r = reemplazados.find(a.id);
        r != reemplazados.end() && !este && !std::all_of(ellos.begin(), ellos.end(), respondido)) {
      std::vector<almacen::Objeto> despues;
      if (auto l = Almacen->Listar(ctx, "cambios/" + a.id + "/", r->second > 0 ? nombreDeCambio(a.id, r->second) : "",
                                   despues);
          !l) {
        return std::unexpected(l.error());
      }
      if (MayorListado(despues, a.id) <= r->second) continue;
    }
    lista.push_back({std::move(a.d.Nombre), a.d.Desde, este});
  }
  std::stable_sort(lista.begin(), lista.end(),
                   [](const Dispositivo& a, const Dispositivo& b) { return a.Desde < b.Desde; });
  return lista;
}

}  // namespace sincronizar
