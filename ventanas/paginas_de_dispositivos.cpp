/*
 * Drives the device pages as a small state machine. Empezar connects a paginas object to the
 * surface and opens the first page; later events enter through atender, which stores the typed
 * text and passes buttons to pulsar. From there irA draws a page at once, or enMarcha runs a slow
 * job whose result comes back through terminar, which usually ends in irA. A notice travels in
 * aviso: it is set before calling irA, which sends it with the page and empties it. While ocupado
 * is set, events and refreshes are ignored.
 */
#include "ventanas/paginas_de_dispositivos.h"

#include <thread>
#include <utility>

#include "comun/unicode.h"
#include "ventanas/guion.h"
#include "ventanas/paginas.h"
#include "ventanas/textos_de_dispositivos.h"

namespace ventanas {

namespace {

std::string unidas(const std::vector<std::string>& palabras) {
  std::string t;
  for (const std::string& p : palabras) {
    if (!t.empty()) t += ' ';
    t += p;
  }
  return t;
}

// Whether `palabra` is a capital letter followed by small letters only: a
// word that starts a sentence (the program's own names aside).
bool empiezaFrase(std::string_view palabra) {
  if (palabra == "Kobrel" || palabra == "Torvanek") return false;
  std::size_t i = 0;
  const char32_t primera = comun::unicode::Decodificar(palabra, i);
  // A character without case, such as a digit, equals its small form and is refused here.
  if (i == 0 || comun::unicode::Minuscula(primera) == primera) return false;
  while (i < palabra.size()) {
    const char32_t c = comun::unicode::Decodificar(palabra, i);
    // Rejects words such as "USB", whose later letters are capitals, and those with a digit or a
    // hyphen, so abbreviations keep their spelling. A single capital letter passes.
    if (comun::unicode::Mayuscula(c) == c) return false;
  }
  return true;
}

// A notice's opening and the text of what failed, as one sentence: a text
// that is a sentence of its own goes on with its first word in small
// letters, and the notice ends in a period.
std::string con(std::string_view inicio, std::string_view fallo) {
  std::string t(comun::unicode::Recortar(fallo));
  const std::string_view palabra = std::string_view(t).substr(0, t.find_first_of(" ,:;."));
  if (empiezaFrase(palabra)) {
    std::size_t i = 0;
    const char32_t primera = comun::unicode::Decodificar(t, i);
    std::string menor;
    comun::unicode::Codificar(comun::unicode::Minuscula(primera), menor);
    // i is the byte length of the first character, which can be more than one: "Él" has two bytes
    // replaced by those of "é". So "No hay red" ends up as "no hay red." after the opening.
    t.replace(0, i, menor);
  }
  if (!t.empty() && !t.ends_with('.') && !t.ends_with('?') && !t.ends_with('!') && !t.ends_with("…")) t += '.';
  return std::string(inicio) + t;
}
std::string con(std::string_view inicio, const comun::Error& e) { return con(inicio, e.Texto()); }

}  // namespace

void paginas::irA(std::string nombre) {
  // 1. The status, used even when reading it failed.
  LecturaDeEstado lectura = d.Estado();
  const EstadoDeDispositivos& estado = lectura.estado;
  if (lectura.error) aviso = con(kNoPuedoLeer, *lectura.error);

  // 2. The page the name stands for.
  if (nombre.empty()) {
    // An empty name means whichever main page suits the current status, so callers need not know
    // whether the device is active.
    nombre = estado.Activa ? "activa" : "inicio";
  } else if ((nombre == "codigo" || nombre == "unirse") && estado.Activa) {
    nombre = "activa";
  }

  // 3. Whether the address box shows, decided on the first page only.
  if (pagina.empty()) {
    // pagina is still empty only on the first call, so this must run before it is assigned below.
    // Later the buttons "otro-almacen" and "de-siempre" change otro, and that choice lasts across
    // pages.
    otro = estado.DeSiempre.empty() || (!estado.Almacen.empty() && estado.Almacen != estado.DeSiempre);
  }
  pagina = nombre;

  // 4. The address box starts with the address this device uses.
  if (escrito.almacen.empty() && estado.Almacen != estado.DeSiempre) escrito.almacen = estado.Almacen;

  // 5. The page's operations.
  contenidoDePagina c;
  if (pagina == "codigo") {
    auto palabras = d.Palabras();
    // The first failure of this kind sets perdido and returns to "inicio" with the notice.
    // Pressing on to "codigo" again then asks for new words, if d.Nuevo is set, so the old ones
    // are not replaced without the user having been told.
    if (!palabras && perdido && codigoPerdido(palabras.error()) && d.Nuevo) palabras = d.Nuevo();
    if (!palabras) {
      perdido = perdido || codigoPerdido(palabras.error());
      aviso = palabras.error().Texto();
      // The redirect ends there: "inicio", like "activa" below, has no operation in step 5 that
      // could fail and redirect again. aviso is still unsent, so that page shows it.
      irA("inicio");
      return;
    }
    c.palabras = std::move(*palabras);
  } else if (pagina == "anadir" || pagina == "cambiado") {
    auto palabras = d.Palabras();
    auto enlace = d.Enlace();
    if (!palabras || !enlace) {
      std::string t;
      if (!palabras) t = palabras.error().Texto();
      // When both fail, the two texts share the notice, one per line.
      if (!enlace) t += (t.empty() ? "" : "\n") + enlace.error().Texto();
      aviso = std::move(t);
      irA("activa");
      return;
    }
    c.palabras = std::move(*palabras);
    // A picture that cannot be made leaves the page without it, and says nothing.
    if (auto png = PNGDelQR(*enlace)) c.png = std::move(*png);
  } else if (pagina == "nuevas") {
    auto palabras = d.PrepararCambio();
    if (!palabras) {
      aviso = con(kNoSeHaPodido, palabras.error());
      irA("activa");
      return;
    }
    // Kept so that "copiar-nuevas" copies the very words on the page without preparing another
    // change.
    nuevas = *palabras;
    c.palabras = std::move(*palabras);
  }

  // 6. The page, sent; the notice goes with it (or with the pages that have
  // no place for it).
  c.estado = estado;
  c.aviso = std::move(aviso);
  // A moved-from string has no guaranteed content; clearing it keeps the notice from showing again
  // on the next page.
  aviso.clear();
  c.otro = otro;
  c.almacen = escrito.almacen;
  c.escritas = escrito.palabras;
  enviar({.Tipo = "pagina", .Elementos = elementosDe(pagina, c), .Foco = focoDe(pagina)});
}

void paginas::atender(const Suceso& s) {
  if (ocupado) return;
  // Stored before the button is handled, so that its job sees the text sent with the same event. A
  // box missing from the event leaves the earlier text alone.
  if (auto it = s.Cajas.find("almacen"); it != s.Cajas.end()) escrito.almacen = it->second;
  if (auto it = s.Cajas.find("palabras"); it != s.Cajas.end()) escrito.palabras = it->second;
  if (s.Tipo == "boton") {
    pulsar(s.ID);
  } else if (s.Tipo == "copiado") {
    aviso = s.Error.empty() ? kCopiadas : con(kNoSeHanPodidoCopiar, s.Error);
    irA(pagina);
  }
}

// With the box hidden the address is empty, even if escrito.almacen still holds one.
std::string paginas::direccion() const { return otro ? escrito.almacen : std::string(); }

void paginas::pulsar(const std::string& id) {
  // Jobs capture this shared pointer so that the object outlives them; it must therefore be owned
  // by a shared_ptr, as Empezar makes it.
  auto yo = shared_from_this();
  if (id == "volver") {
    irA("");
  } else if (id == "activar") {
    irA("codigo");
  } else if (id == "ya-la-uso") {
    irA("unirse");
  } else if (id == "anadir" || id == "dejar" || id == "cambiar" || id == "seguir" || id == "empezar") {
    irA(id);
  } else if (id == "ver-nuevas") {
    irA("nuevas");
  } else if (id == "otro-almacen" || id == "de-siempre") {
    otro = id == "otro-almacen";
    irA(pagina);
  } else if (id == "copiar") {
    auto palabras = d.Palabras();
    if (!palabras) {
      aviso = con(kNoSeHanPodidoCopiar, palabras.error());
      irA(pagina);
    } else {
      // The outcome comes back as a "copiado" event, which atender turns into a notice.
      enviar({.Tipo = "copiar", .Texto = unidas(*palabras)});
    }
  } else if (id == "copiar-nuevas") {
    if (!nuevas.empty()) enviar({.Tipo = "copiar", .Texto = unidas(nuevas)});
  } else if (id == "confirmar") {
    // The address is taken now, on the calling thread, so the job works on its own copy and does
    // not read escrito from the background.
    enMarcha(std::string(kActivando), [yo, a = direccion()] { return yo->d.Activar(a); }, "activa", "codigo");
  } else if (id == "unirme") {
    enMarcha(
        std::string(kUniendo), [yo, p = escrito.palabras, a = direccion()] { return yo->d.Unirse(p, a); }, "activa",
        "unirse");
  } else if (id == "confirmar-seguir") {
    enMarcha(std::string(kVolviendo), [yo, p = escrito.palabras] { return yo->d.Seguir(p); }, "activa", "seguir");
  } else if (id == "confirmar-cambio" || id == "seguir-el-cambio") {
    // Progress is reported from within the background job, so each message goes through adelantar
    // to reach the surface's thread before it is sent.
    auto progreso = [yo](const std::string& texto) {
      yo->adelantar([yo, texto] { yo->enviar({.Tipo = "ocupado", .Texto = texto}); });
    };
    enMarcha(std::string(kCambiando), [yo, progreso] { return yo->d.CambiarCodigo(progreso); }, "cambiado",
             "activa");
  } else if (id == "confirmar-dejar") {
    auto r = d.Desactivar();
    aviso = r ? std::string(kYaNoSincroniza) : con(kNoSeHaPodido, r.error());
    // The empty name reads the status again, so the page fits whether or not the deactivation
    // succeeded.
    irA("");
  } else if (id == "confirmar-empezar") {
    if (auto r = d.EmpezarConOtro(); !r) {
      aviso = con(kNoSeHaPodido, r.error());
      irA("activa");
    } else {
      irA("codigo");
    }
  } else if (id == "volver-del-cambio") {
    if (auto r = d.CancelarCambio(); !r) aviso = con(kNoSeHaPodido, r.error());
    nuevas.clear();
    irA("");
  }
}

void paginas::enMarcha(std::string texto, Trabajo trabajo, std::string exito, std::string fallo) {
  // Set before the job starts: terminar clears it, and an enFondo that finished at once would
  // otherwise leave the pages busy.
  ocupado = true;
  enviar({.Tipo = "ocupado", .Texto = std::move(texto)});
  enFondo(std::move(trabajo), [yo = shared_from_this(), exito = std::move(exito),
                               fallo = std::move(fallo)](comun::Resultado<std::string> r) {
    yo->terminar(r, exito, fallo);
  });
}

void paginas::terminar(const comun::Resultado<std::string>& r, const std::string& exito, const std::string& fallo) {
  ocupado = false;
  if (!r) {
    aviso = con(kNoSeHaPodido, r.error());
    irA(fallo);
    return;
  }
  aviso = *r;
  // Cleared only on success; after a failure the page comes back with the typed words still in
  // place.
  escrito.palabras.clear();
  // With d.Cerrar set, a job that leads to "activa" closes the window instead of showing that
  // page. A code change leads to "cambiado", so its new words are still shown.
  if (d.Cerrar && exito == "activa") {
    cerrar();
    return;
  }
  irA(exito);
}

void paginas::adelantar(std::function<void()> f) {
  if (adelanto) {
    adelanto(std::move(f));
  } else {
    f();
  }
}

void paginas::refrescar() {
  // Only "activa" is refreshed, and not during a job, whose messages would otherwise mix with the
  // summary.
  if (pagina != "activa" || ocupado) return;
  LecturaDeEstado lectura = d.Estado();
  // A failed refresh leaves the page as it was, without a notice.
  if (lectura.error) return;
  enviar({.Tipo = "resumen", .Texto = lectura.estado.Resumen + "\n\n\n"});
}

void ControlDeDispositivos::Empezar(std::shared_ptr<Lienzo> l) {
  auto p = std::make_shared<paginas>();
  p->d = d;
  p->enviar = [l](const Mensaje& m) { l->Enviar(m); };
  p->enFondo = [l](paginas::Trabajo trabajo, paginas::Final final) {
    // The thread is detached and holds its own handle, since the window may close before the job
    // ends. Only trabajo runs on it: final changes the page state, so it is handed to the
    // surface's thread, and is dropped if the surface has ended.
    std::thread([l, trabajo = std::move(trabajo), final = std::move(final)]() mutable {
      auto r = trabajo();
      l->EnHilo([final = std::move(final), r = std::move(r)] { final(r); });
    }).detach();
  };
  p->cerrar = [l] { l->Cerrar(); };
  p->adelanto = [l](std::function<void()> f) { l->EnHilo(std::move(f)); };
  v = p;
  v->irA(d.Pagina);
}

void ControlDeDispositivos::Atender(const Suceso& s) {
  // Before Empezar there are no pages, so the event is ignored.
  if (v) v->atender(s);
}

void ControlDeDispositivos::Refrescar() {
  if (v) v->refrescar();
}

}  // namespace ventanas
