// Applying one incoming version of a path to the local folder.
#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

#include "carpeta/fundir.h"
#include "comun/formato.h"
#include "comun/unicode.h"
#include "sincronizar/motor.h"

namespace sincronizar {

namespace {

constexpr std::size_t kMaximoElemento = 255;  // bytes of one name on the disk
constexpr int kMaximoCopias = 100000;
// How many earlier versions are read to find where a file without a record
// came from.
constexpr int kMaximoAntepasados = 32;

bool Contiene(const std::vector<std::string>& lista, const std::string& s) {
  return std::find(lista.begin(), lista.end(), s) != lista.end();
}

std::string SinCRLF(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    r.push_back(s[i]);
  }
  return r;
}

// The version `nombre` when it holds the content `huella` at `ruta`;
// nothing when it holds another, is gone or does not open. A store that
// does not answer now fails the pass, to be tried again, rather than name a
// copy apart from the other devices' one.
comun::Resultado<std::optional<cambio>> ConContenido(const comun::Contexto& ctx, const almacen::Almacen& donde,
                                                      const boveda::Llaves& llaves, const std::string& nombre,
                                                      const std::string& ruta, const std::string& huella) {
  cambio c;
  if (auto r = traer(ctx, donde, llaves, nombre, c); !r) {
    if (noSeAbre(r.error()) || r.error().Es(almacen::ErrNoEsta)) return std::nullopt;
    return std::unexpected(r.error());
  }
  if (c.Ruta != ruta || c.Borrado || huellaDe(c.Datos) != huella) return std::nullopt;
  return c;
}

// The device name as it goes into a file name.
std::string Limpio(std::string_view nombre) {
  std::string r(nombre);
  for (char& c : r) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      c = '-';
    }
  }
  return r;
}

// `s` without its last `n` bytes, cut at a character boundary.
std::string SinFinal(std::string_view s, std::size_t n) {
  std::size_t largo = n >= s.size() ? 0 : s.size() - n;
  while (largo > 0 && (static_cast<unsigned char>(s[largo]) & 0xC0) == 0x80) --largo;
  return std::string(s.substr(0, largo));
}

// `s` without `n` bytes from its middle, cut at character boundaries.
std::string SinMedio(std::string_view s, std::size_t n) {
  if (n >= s.size()) return {};
  std::size_t inicio = (s.size() - n) / 2;
  while (inicio > 0 && (static_cast<unsigned char>(s[inicio]) & 0xC0) == 0x80) --inicio;
  std::size_t fin = inicio + n;
  while (fin < s.size() && (static_cast<unsigned char>(s[fin]) & 0xC0) == 0x80) ++fin;
  return std::string(s.substr(0, inicio)) + std::string(s.substr(fin));
}

std::string Candidato(const std::string& fecha, const std::string& nombre, const std::string& plano, int numero) {
  const std::string primero = "conflictos/" + fecha + " " + nombre + " - " + plano;
  if (numero <= 1) return primero;
  const auto barra = primero.rfind('/');
  const auto punto = primero.rfind('.');
  const bool conExtension = punto != std::string::npos && punto > barra;
  const std::string sin = conExtension ? primero.substr(0, punto) : primero;
  const std::string extension = conExtension ? primero.substr(punto) : "";
  return comun::Formato("%s (%d)%s", sin.c_str(), numero, extension.c_str());
}

std::size_t Elemento(const std::string& ruta) { return ruta.size() - ruta.rfind('/') - 1; }

}  // namespace

std::vector<std::string> noLeidas(const Estado& estado, const std::vector<std::string>& bases,
                                  const Registro* registro) {
  std::vector<std::string> previas;
  for (const std::string& b : bases) {
    const auto dc = deCambio(b);
    if (!dc || dc->dispositivo == estado.Dispositivo || Contiene(previas, b)) continue;
    const auto visto = estado.Vistos.find(dc->dispositivo);
    if (visto != estado.Vistos.end() && visto->second >= dc->numero) continue;
    if (registro != nullptr && Contiene(registro->Bases, b)) continue;
    previas.push_back(b);
  }
  return previas;
}

bool esPlantilla(std::string_view plantilla, std::string_view datos) {
  if (plantilla.empty()) return false;
  return SinCRLF(plantilla) == SinCRLF(datos);
}

std::string nombreDeConflicto(std::string_view ruta, std::string_view dispositivo,
                              const comun::tiempo::Instante& hora, int numero) {
  const comun::tiempo::Fecha f = comun::tiempo::Partes(comun::tiempo::EnLocal(hora));
  const std::string fecha = comun::Formato("%04d-%02d-%02d %02d.%02d", f.anio, f.mes, f.dia, f.hora, f.minuto);
  std::string nombre = Limpio(dispositivo);
  std::string plano;
  for (char c : ruta) {
    if (c == '/') {
      plano += " - ";
    } else {
      plano.push_back(c);
    }
  }
  std::string c = Candidato(fecha, nombre, plano, numero);
  if (Elemento(c) <= kMaximoElemento) return c;
  // Too long for the disk: the device name goes first, then the middle of
  // the path, keeping its start and its extension; every device cuts alike.
  nombre = SinFinal(nombre, Elemento(c) - kMaximoElemento);
  c = Candidato(fecha, nombre, plano, numero);
  if (Elemento(c) <= kMaximoElemento) return c;
  const auto punto = plano.rfind('.');
  const std::string extension =
      punto != std::string::npos && plano.size() - punto <= 32 && plano.find(" - ", punto) == std::string::npos
          ? plano.substr(punto)
          : "";
  const std::string cuerpo = plano.substr(0, plano.size() - extension.size());
  plano = SinMedio(cuerpo, Elemento(c) - kMaximoElemento) + extension;
  return Candidato(fecha, nombre, plano, numero);
}

std::string Motor::contenidoBase(const comun::Contexto& ctx, const std::string& ruta, const Registro* registro,
                                 const entrante& e) {
  std::vector<std::string> candidatos;
  const auto anadir = [&](const std::string& n) {
    if (!Contiene(candidatos, n)) candidatos.push_back(n);
  };
  if (registro == nullptr) {
    for (const std::string& b : e.bases) anadir(b);
  } else {
    for (const std::string& b : e.bases) {
      if (Contiene(registro->Bases, b)) anadir(b);
    }
    if (e.deFoto) {
      for (const std::string& b : registro->Bases) anadir(b);
    }
    for (const std::string& b : e.bases) anadir(b);
  }
  for (const std::string& nombre : candidatos) {
    cambio c;
    if (!traer(ctx, *Almacen, Llaves, nombre, c)) continue;
    if (c.Ruta == ruta && !c.Borrado) return c.Datos;
  }
  return {};
}

comun::Resultado<bool> Motor::vieneDe(const comun::Contexto& ctx, const std::string& ruta, const entrante& e,
                                      const std::string& huella) {
  // Breadth first through the versions' bases, the nearest first; one that
  // is gone or does not open ends its own line only.
  std::vector<std::string> cola = e.deFoto ? std::vector<std::string>{e.objeto} : e.bases;
  std::set<std::string> vistos(cola.begin(), cola.end());
  for (std::size_t i = 0; i < cola.size() && i < kMaximoAntepasados; ++i) {
    cambio c;
    if (auto r = traer(ctx, *Almacen, Llaves, cola[i], c); !r) {
      if (noSeAbre(r.error()) || r.error().Es(almacen::ErrNoEsta)) continue;
      return std::unexpected(r.error());
    }
    if (c.Ruta != ruta) continue;
    if (!c.Borrado && huellaDe(c.Datos) == huella) return true;
    for (const std::string& b : c.Bases) {
      if (vistos.insert(b).second) cola.push_back(b);
    }
  }
  return false;
}

comun::Resultado<std::pair<std::string, comun::tiempo::Instante>> Motor::autorDe(
    const comun::Contexto& ctx, const std::string& ruta, const std::vector<std::string>& versiones,
    const std::string& huella, std::pair<std::string, comun::tiempo::Instante> si) {
  for (const std::string& v : versiones) {
    auto c = ConContenido(ctx, *Almacen, Llaves, v, ruta, huella);
    if (!c) return std::unexpected(c.error());
    if (!*c) continue;
    // A version sent again on top of one that holds the same content (a
    // kept file uploaded anew) is that one's content: named after the first.
    cambio tiene = std::move(**c);
    for (int leidas = 0; leidas < kMaximoAntepasados;) {
      std::optional<cambio> antes;
      for (const std::string& b : tiene.Bases) {
        if (++leidas > kMaximoAntepasados) break;
        auto previo = ConContenido(ctx, *Almacen, Llaves, b, ruta, huella);
        if (!previo) return std::unexpected(previo.error());
        if (*previo) {
          antes = std::move(*previo);
          break;
        }
      }
      if (!antes) break;
      tiene = std::move(*antes);
    }
    return std::pair{tiene.Nombre, tiene.Hora};
  }
  return si;
}

comun::Resultado<bool> Motor::encimaDe(const comun::Contexto& ctx, const std::string& ruta,
                                       const std::vector<std::string>& versiones, const std::string& huella,
                                       const std::string& debajo) {
  for (const std::string& v : versiones) {
    auto c = ConContenido(ctx, *Almacen, Llaves, v, ruta, huella);
    if (!c) return std::unexpected(c.error());
    if (!*c) continue;
    auto viene = vieneDe(ctx, ruta, entrante{v, std::move((*c)->Bases)}, debajo);
    if (!viene || *viene) return viene;
  }
  return false;
}

comun::Resultado<std::vector<std::string>> Motor::porLeer(const comun::Contexto& ctx,
                                                         const sincronizar::Estado& estado) {
  std::vector<std::string> carpetas;
  if (auto r = Almacen->Carpetas(ctx, "cambios/", carpetas); !r) return std::unexpected(r.error());
  std::vector<std::string> nombres;
  for (const std::string& c : carpetas) {
    std::string d = c.substr(std::string_view("cambios/").size());
    if (d.ends_with('/')) d.pop_back();
    if (d.empty() || d == estado.Dispositivo || !dispositivoValido(d)) continue;
    const auto visto = estado.Vistos.find(d);
    const std::int64_t v = visto == estado.Vistos.end() ? 0 : visto->second;
    std::vector<almacen::Objeto> objetos;
    if (auto r = Almacen->Listar(ctx, "cambios/" + d + "/", v > 0 ? nombreDeCambio(d, v) : "", objetos); !r) {
      return std::unexpected(r.error());
    }
    int tomados = 0;
    for (const almacen::Objeto& o : objetos) {
      const auto dc = deCambio(o.Nombre);
      if (!dc || dc->dispositivo != d || dc->numero <= v || dc->numero > kMaximoNumero ||
          estado.Saltados.contains(o.Nombre)) {
        continue;
      }
      nombres.push_back(o.Nombre);
      if (++tomados == kMaximoAntepasados) break;
    }
  }
  return nombres;
}

comun::Resultado<std::string> Motor::copiaDeConflicto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                      const std::string& ruta, std::string_view dispositivo,
                                                      const comun::tiempo::Instante& hora, std::string_view datos) {
  const auto candidato = [&](int numero) { return nombreDeConflicto(ruta, dispositivo, hora, numero); };
  // Which candidate a path is (0: none).
  const auto numeroDe = [&](const std::string& p) {
    if (p == candidato(1)) return 1;
    const auto abre = p.rfind(" (");
    if (abre == std::string::npos) return 0;
    int numero = 0;
    const char* inicio = p.data() + abre + 2;
    const auto [fin, ec] = std::from_chars(inicio, p.data() + p.size(), numero);
    if (ec != std::errc() || fin == inicio || *inicio == '0' || numero < 2 || numero > kMaximoCopias) return 0;
    return candidato(numero) == p ? numero : 0;
  };
  // Which copy of this name holds which content depends on the order the
  // losing versions met each device in. So that every device puts one
  // content under one name: a copy of this name here that holds it already
  // is the copy, and so is one another device made and this one has not
  // read yet, whose name is otherwise taken.
  std::set<std::string> conocidas;
  for (const auto& [p, h] : estado.Huellas) {
    if (numeroDe(p) > 0) conocidas.insert(p);
  }
  for (const auto& [p, r] : estado.Archivos) {
    if (!r.Huella.empty() && numeroDe(p) > 0) conocidas.insert(p);
  }
  for (const std::string& p : conocidas) {
    auto l = leerLocal(estado, p, true);
    if (l && l->existe && l->datos && *l->datos == datos) return std::string();
  }
  auto pendientes = porLeer(ctx, estado);
  if (!pendientes) return std::unexpected(pendientes.error());
  std::set<std::string> tomadas;
  std::string suya;
  for (const std::string& v : *pendientes) {
    cambio c;
    if (auto r = traer(ctx, *Almacen, Llaves, v, c); !r) {
      if (noSeAbre(r.error()) || r.error().Es(almacen::ErrNoEsta)) continue;
      return std::unexpected(r.error());
    }
    if (c.Borrado || numeroDe(c.Ruta) == 0) continue;
    tomadas.insert(c.Ruta);
    if (suya.empty() && c.Datos == datos) suya = c.Ruta;
  }
  // Writes the copy at `p` when nothing is there; "" when it holds the
  // content already, nullopt when it holds another.
  const auto escribirEn = [&](const std::string& p) -> std::optional<comun::Resultado<std::string>> {
    auto l = leerLocal(estado, p, true);
    if (!l) {
      if (l.error().Es(errRutaRechazada)) return std::nullopt;  // a folder or a link in its place
      return std::unexpected(l.error());
    }
    if (!l->existe) {
      if (auto r = escribirLocal(estado, p, datos, *l, hora); !r) return std::unexpected(r.error());
      return p;
    }
    if (l->datos && *l->datos == datos) return std::string();
    return std::nullopt;
  };
  if (!suya.empty()) {
    if (auto r = escribirEn(suya)) return *r;
  }
  for (int numero = 1; numero <= kMaximoCopias; ++numero) {
    const std::string p = candidato(numero);
    if (tomadas.contains(p) && p != suya) continue;
    if (auto r = escribirEn(p)) return *r;
  }
  return comun::Falla("no he podido guardar la copia en conflicto de " + ruta + ": hay demasiadas");
}

comun::Resultado<void> Motor::aplicar(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                      const std::string& ruta, Informe& informe, const entrante& e) {
  auto leido = leerLocal(estado, ruta, true);
  if (!leido) return std::unexpected(leido.error());
  const local& l = *leido;
  if (l.existe && !l.estable) return std::unexpected(Error(ErrCambiando));

  const std::string entra = e.borrado ? std::string() : huellaDe(e.datos);
  const auto it = estado.Archivos.find(ruta);
  const Registro* registro = it == estado.Archivos.end() ? nullptr : &it->second;
  bool sinCambio = l.huella == (registro ? registro->Huella : std::string());
  bool desciende;
  if (registro == nullptr) {
    desciende = !l.existe;
  } else if (e.deFoto) {
    desciende = e.cubre == nullptr || registro->Bases.empty() ||
                std::any_of(registro->Bases.begin(), registro->Bases.end(), [&](const std::string& b) {
                  const auto dc = deCambio(b);
                  if (!dc) return false;
                  const auto n = e.cubre->find(dc->dispositivo);
                  return n != e.cubre->end() && n->second >= dc->numero;
                });
  } else {
    desciende = std::any_of(e.bases.begin(), e.bases.end(),
                            [&](const std::string& b) { return Contiene(registro->Bases, b); });
  }
  // A version this device already took in through one made on top of it
  // (read out of order, after a gap or a postponed device, or adopted after
  // a crash): nothing to do, and from now on only the later version is what
  // the content descends from, so that a version made on top of this one
  // alone is concurrent with it. A snapshot's deletion names the agreed
  // version it ends, and goes on.
  if (registro != nullptr && !(e.deFoto && e.borrado) && Contiene(registro->Bases, e.objeto)) {
    if (registro->Bases.back() != e.objeto) {
      auto& bases = it->second.Bases;
      bases.erase(std::remove(bases.begin(), bases.end(), e.objeto), bases.end());
    }
    return {};
  }
  // The versions the incoming one was made on top of that this device has
  // not read yet: what it agrees includes them, so that when they arrive
  // they are known as taken in, never applied over a later version.
  std::vector<std::string> previas = noLeidas(estado, e.bases, registro);
  std::vector<std::string> nuevas;
  if (registro != nullptr) {
    for (const std::string& b : registro->Bases) {
      if (b != e.objeto) nuevas.push_back(b);
    }
  }
  nuevas.insert(nuevas.end(), previas.begin(), previas.end());
  nuevas.push_back(e.objeto);
  const auto acordar = [&](std::vector<std::string> bases) { estado.Archivos[ruta] = Registro{std::move(bases), entra}; };
  // 1. The same content, or both absent.
  if (l.huella == entra) {
    acordar(std::move(nuevas));
    return {};
  }
  // A file here without a record that is a version the incoming one was
  // made on top of (written by a pass that stopped before its state was
  // saved) was not changed here: the incoming version descends from it.
  if (registro == nullptr && l.existe) {
    auto viene = vieneDe(ctx, ruta, e, l.huella);
    if (!viene) return std::unexpected(viene.error());
    desciende = sinCambio = *viene;
  }
  // The content this device agreed last, come again as another version (a
  // device that wrote it and lost its state uploads it as its own): the
  // change made here since is on top of it already.
  if (registro != nullptr && entra == registro->Huella) {
    acordar(std::move(nuevas));
    return {};
  }
  // 2. Made on top of what this device agreed, which is still here.
  if (desciende && sinCambio) {
    auto r = e.borrado ? borrarLocal(estado, ruta, l) : escribirLocal(estado, ruta, e.datos, l, e.hora);
    if (!r) return r;
    previas.push_back(e.objeto);
    acordar(std::move(previas));
    ++informe.Aplicados;
    return {};
  }
  // 3. A deletion of a file changed here: the file stays and goes up again.
  if (e.borrado) {
    acordar(std::move(nuevas));
    return {};
  }
  // 4. Nothing here.
  if (!l.existe) {
    if (auto r = escribirLocal(estado, ruta, e.datos, l, e.hora); !r) return r;
    acordar(std::move(nuevas));
    ++informe.Aplicados;
    return {};
  }
  // 5. The untouched starter file of a new folder.
  if (entrando_) {
    const auto p = Plantillas.find(ruta);
    if (p != Plantillas.end() && l.datos && esPlantilla(p->second, *l.datos)) {
      if (auto r = escribirLocal(estado, ruta, e.datos, l, e.hora); !r) return r;
      acordar(std::move(nuevas));
      ++informe.Aplicados;
      return {};
    }
  }
  const std::string& propio = l.datos ? *l.datos : std::string();
  // 6. A growing file: merged line by line.
  if (carpeta::Crece(ruta)) {
    const std::string base = contenidoBase(ctx, ruta, registro, e);
    const std::string fundido = carpeta::FundirLineas(base, propio, e.datos);
    if (fundido != propio) {
      if (auto r = escribirLocal(estado, ruta, fundido, l, ahora()); !r) return r;
    }
    acordar(std::move(nuevas));
    ++informe.Aplicados;
    return {};
  }
  // The file holds a version not read yet that was made on top of the
  // incoming one (a pass wrote it and stopped before its state knew it):
  // no edit of this device, so nothing to copy. The incoming version is
  // agreed as a fast-forward would, the file left as it is, and the later
  // version then comes as the same content.
  auto pendientes = porLeer(ctx, estado);
  if (!pendientes) return std::unexpected(pendientes.error());
  auto encima = encimaDe(ctx, ruta, *pendientes, l.huella, entra);
  if (!encima) return std::unexpected(encima.error());
  if (*encima) {
    if (desciende) {
      previas.push_back(e.objeto);
      acordar(std::move(previas));
    } else {
      acordar(std::move(nuevas));
    }
    return {};
  }
  // 7. A conflict: the winner stays or is written, the loser goes to a copy.
  const bool ganaLocal = !entrando_ && (e.hora < l.hora || (l.hora == e.hora && l.huella > entra));
  // The copy is named after the version it holds, as every device that
  // meets that version names its copy, so that the copies meet as one: a
  // version made on top of one that holds the same content (a winner sent
  // again) is named after that one.
  comun::Resultado<std::string> copia;
  if (ganaLocal) {
    auto autor = autorDe(ctx, ruta, e.bases, entra, {e.nombre, e.hora});
    if (!autor) return std::unexpected(autor.error());
    copia = copiaDeConflicto(ctx, estado, ruta, autor->first, autor->second, e.datos);
    if (!copia) return std::unexpected(copia.error());
  } else {
    auto autor =
        autorDe(ctx, ruta, registro != nullptr ? registro->Bases : std::vector<std::string>{}, l.huella, {});
    if (!autor) return std::unexpected(autor.error());
    if (autor->first.empty()) {
      // Not a version this device agreed: it may be another device's version
      // that a pass wrote here and stopped before its state knew it, still
      // to be read; then the copy is named after that version, as the
      // devices that read it in order name theirs.
      autor = autorDe(ctx, ruta, *pendientes, l.huella, {Nombre, l.hora});
      if (!autor) return std::unexpected(autor.error());
    }
    copia = copiaDeConflicto(ctx, estado, ruta, autor->first, autor->second, propio);
    if (!copia) return std::unexpected(copia.error());
    if (auto r = escribirLocal(estado, ruta, e.datos, l, e.hora); !r) {
      if (!copia->empty()) informe.Conflictos.push_back(*copia);
      return r;
    }
  }
  if (!copia->empty()) informe.Conflictos.push_back(*copia);
  acordar(std::move(nuevas));
  ++informe.Aplicados;
  return {};
}

}  // namespace sincronizar
