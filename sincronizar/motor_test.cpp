#include "sincronizar/motor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <iostream>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "comun/formato.h"
#include "almacen/s3.h"
#include "comun/proceso.h"
#include "pruebas/almacen/envuelto.h"
#include "pruebas/almacen/procesos.h"
#include "pruebas/otra_vez.h"
#include "pruebas/pares.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/subida.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Contenido;
using pruebas::Equipo;
using pruebas::Op;

std::string Pasado(const Informe& i);

class Pasada : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    averiado_ = std::make_shared<pruebas::Averiado>(
        pruebas::BovedaEnCarpeta(t_.ruta() + "/v/" + llaves_.ID));
  }

  Equipo& Nuevo(const std::string& nombre, const std::string& id = "") {
    equipos_.push_back(std::make_unique<Equipo>(averiado_, llaves_, nombre, reloj_, t_.ruta(), 0, id));
    return *equipos_.back();
  }

  Informe Pasar(Equipo& e) {
    auto r = e.Pasar();
    EXPECT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
    return e.ultimo;
  }

  // The object's record, fetched and opened.
  cambio Cambio(const std::string& nombre) {
    cambio c;
    auto r = traer(comun::Contexto(), *averiado_, llaves_, nombre, c);
    EXPECT_TRUE(r) << nombre;
    return c;
  }

  // A version of `ruta` stored under `nombre` as its device would store it,
  // made now.
  void PonerCambio(const std::string& nombre, const std::string& ruta, std::vector<std::string> bases,
                   const std::string& datos) {
    const auto dc = deCambio(nombre);
    ASSERT_TRUE(dc) << nombre;
    ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, nombre,
                      cambio{ruta, std::move(bases), reloj_.ahora, dc->dispositivo, "Otro", false, datos}));
  }

  // A version of notas/n.md made by another device, `segundos` after the
  // fixture's clock; empty data is a deletion.
  struct Version {
    const std::string& nombre;
    std::vector<std::string> bases;
    std::int64_t segundos;
    std::string datos;
    bool alUnirse = false;  // a note the device held when it joined
  };

  // Each version stored in the vault, and what a pass reads of it, by name.
  std::map<std::string, entrante> PonerVersiones(const std::vector<Version>& versiones) {
    std::map<std::string, entrante> entrantes;
    for (const Version& v : versiones) {
      comun::tiempo::Instante hora = reloj_.ahora;
      hora.segundos += v.segundos;
      cambio x{"notas/n.md", v.bases, hora, deCambio(v.nombre)->dispositivo, "Otro", v.datos.empty(), v.datos};
      x.AlUnirse = v.alUnirse;
      EXPECT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, v.nombre, x)) << v.nombre;
      entrante e{v.nombre, v.bases, false, v.datos.empty(), v.datos, hora, "Otro"};
      e.alUnirse = v.alUnirse;
      entrantes.emplace(v.nombre, std::move(e));
    }
    return entrantes;
  }

  // `e` past every one of `versiones`, as a device that read them all.
  static void Leidas(Estado& e, const std::vector<Version>& versiones) {
    for (const Version& v : versiones) {
      const auto dc = deCambio(v.nombre);
      e.Vistos[dc->dispositivo] = std::max(e.Vistos[dc->dispositivo], dc->numero);
    }
  }

  // The versions named in `orden` applied to `b`'s notas/n.md one after
  // another, as a pass reads them; the failure added to the test's output.
  void AplicarEnOrden(Equipo& b, Estado& e, const std::map<std::string, entrante>& entrantes,
                      const std::vector<std::string>& orden) {
    for (const std::string& v : orden) {
      Informe informe;
      auto r = b.motor.aplicar(comun::Contexto(), e, "notas/n.md", informe, entrantes.at(v));
      ASSERT_TRUE(r) << v << ": " << r.error().Texto();
    }
  }

  // `b` restored from the vault's snapshots into `e`, its notas/n.md
  // holding `local` dated `hora` and its record `registro`; false (the
  // reason added to the test's output) when the restore fails.
  ::testing::AssertionResult RestaurarCon(Equipo& b, const std::string& local, const comun::tiempo::Instante& hora,
                                          Registro registro, Estado& e, bool rescatado = false) {
    e = b.Estado();
    e.Rescatado = rescatado;
    b.EscribirComo("notas/n.md", local, hora);
    e.Archivos["notas/n.md"] = std::move(registro);
    Informe informe;
    auto r = b.motor.desdeFoto(comun::Contexto(), e, informe, "", 0);
    if (!r) return ::testing::AssertionFailure() << r.error().Texto();
    return ::testing::AssertionSuccess();
  }

  // The state of `b` with no file known, and its folder emptied: a clean
  // start for one case of a table.
  Estado SinNada(Equipo& b) {
    fs::remove_all(b.carpeta);
    fs::create_directories(b.carpeta);
    Estado e = b.Estado();
    e.Archivos.clear();
    e.Huellas.clear();
    return e;
  }

  std::vector<std::string> Nombres(const std::string& prefijo) {
    std::vector<almacen::Objeto> objetos;
    EXPECT_TRUE(averiado_->Listar(comun::Contexto(), prefijo, "", objetos));
    std::vector<std::string> n;
    for (const auto& o : objetos) n.push_back(o.Nombre);
    return n;
  }

  // Three devices whose changes the others read in the order A, B, C; C
  // has passed once, before the other two existed.
  struct Tres {
    Equipo& a;
    Equipo& b;
    Equipo& c;
  };
  // Three devices that all hold notas/n.md ("uno\n"), a minute later.
  Tres ConUnaNota() {
    Tres t{Nuevo("A", "aaaaaaaaaaaaa"), Nuevo("B", "bbbbbbbbbbbbb"), Nuevo("C", "ccccccccccccc")};
    t.a.Escribir("perfil.md", "perfil\n");
    t.a.Escribir("notas/n.md", "uno\n");
    for (Equipo* e : {&t.a, &t.b, &t.c}) Pasar(*e);
    reloj_.Avanzar(60);
    return t;
  }
  Tres EnOrden() {
    Equipo& c = Nuevo("C", "ccccccccccccc");
    Pasar(c);
    return {Nuevo("A", "aaaaaaaaaaaaa"), Nuevo("B", "bbbbbbbbbbbbb"), c};
  }

  // A row of a table of situations (Fila) is a script of steps: devices
  // named by letter, what each does, what the store does and what holds at
  // each point, run from a store, folders and clock of its own, its name
  // printed on failure.
  struct Paso {
    enum Tipo {
      kAlta, kEscribe, kBorra, kPasa, kDurante, kTarde, kLlega, kAvanza, kVueltas, kRecuerda, kOlvida,  // done
      kFotos,                                                                                   // in the store
      kLee, kFalta, kSinCopias, kCopias, kBases, kUltimaBase, kIgual, kTodo,  // what a device holds
      kResumen, kConflictos, kSubidos, kFoto, kCambios, kBorrado, kSobre, kVistos,    // what was passed
    };
    Tipo tipo;
    std::string quien;  // a device's letter; for kVueltas, the devices in order
    std::string ruta;
    std::string datos;  // for kAlta, the device's id ("" for a fresh one)
    std::int64_t n = 0;  // an age, seconds, a change's number or a count
    std::vector<std::string> versiones;  // changes, as "B/2"
    std::map<std::string, std::string> todo;
    std::vector<Paso> dentro;  // kDurante: what runs while `quien` uploads
    bool alto = false;         // a failed check ends the row
  };
  struct Fila {
    const char* nombre;
    const char* situacion;
    enum { kNada, kEnOrden, kConUnaNota } comienzo;  // as EnOrden() and ConUnaNota() leave the devices
    std::vector<Paso> pasos;
  };

  static Paso Alta(char q, bool conId = true) {
    return {Paso::kAlta, {q}, "", conId ? std::string(13, static_cast<char>(std::tolower(q))) : ""};
  }
  static Paso Escribe(char q, std::string ruta, std::string datos, std::int64_t atras = 10) {
    return {Paso::kEscribe, {q}, std::move(ruta), std::move(datos), atras};
  }
  static Paso Borra(char q, std::string ruta) { return {Paso::kBorra, {q}, std::move(ruta)}; }
  static Paso Pasa(char q) { return {Paso::kPasa, {q}}; }
  // `q` passes, and what `dentro` does happens at its first upload of a
  // change: between its download and its upload.
  static Paso Durante(char q, std::vector<Paso> dentro) {
    Paso p{Paso::kDurante, {q}};
    p.dentro = std::move(dentro);
    return p;
  }
  // The store shows `q`'s change `n` late: gone from it until kLlega.
  static Paso Tarde(char q, int n) { return {Paso::kTarde, {q}, "", "", n}; }
  static Paso Llega(char q, int n) { return {Paso::kLlega, {q}, "", "", n}; }
  // The device's state as it is now, and put back to it: a pass that died
  // before it saved what it did.
  static Paso Recuerda(char q) { return {Paso::kRecuerda, {q}}; }
  static Paso Olvida(char q) { return {Paso::kOlvida, {q}}; }
  // How many snapshots the store holds.
  static Paso Fotos(int n) { return {Paso::kFotos, "", "", "", n}; }
  static Paso Avanza(std::int64_t segundos) { return {Paso::kAvanza, "", "", "", segundos}; }
  static Paso Vueltas(int n, std::string orden) { return {Paso::kVueltas, std::move(orden), "", "", n}; }
  // Checks, each of every device named in `q`.
  static Paso Lee(std::string q, std::string ruta, std::string datos) {
    return {Paso::kLee, std::move(q), std::move(ruta), std::move(datos)};
  }
  static Paso Falta(std::string q, std::string ruta) { return {Paso::kFalta, std::move(q), std::move(ruta)}; }
  static Paso SinCopias(std::string q) { return {Paso::kSinCopias, std::move(q)}; }
  static Paso Copias(std::string q, int n) { return {Paso::kCopias, std::move(q), "", "", n}; }
  static Paso Bases(std::string q, std::string ruta, std::vector<std::string> versiones) {
    Paso p{Paso::kBases, std::move(q), std::move(ruta)};
    p.versiones = std::move(versiones);
    return p;
  }
  static Paso UltimaBase(std::string q, std::string ruta, std::string version) {
    Paso p{Paso::kBases, std::move(q), std::move(ruta)};
    p.tipo = Paso::kUltimaBase;
    p.versiones = {std::move(version)};
    return p;
  }
  // The folder holds what `r`'s does.
  static Paso Igual(std::string q, char r) { return {Paso::kIgual, std::move(q), "", {r}}; }
  static Paso Todo(std::string q, std::map<std::string, std::string> todo) {
    Paso p{Paso::kTodo, std::move(q)};
    p.todo = std::move(todo);
    return p;
  }
  // What the device's last pass did.
  static Paso Resumen(std::string q, std::string texto) { return {Paso::kResumen, std::move(q), "", std::move(texto)}; }
  static Paso Conflictos(std::string q, int n) { return {Paso::kConflictos, std::move(q), "", "", n}; }
  static Paso Subidos(std::string q, int n) { return {Paso::kSubidos, std::move(q), "", "", n}; }
  static Paso Foto(std::string q) { return {Paso::kFoto, std::move(q)}; }
  // How many changes of the device's the store holds; whether its change
  // `n` is a deletion.
  static Paso Cambios(std::string q, int n) { return {Paso::kCambios, std::move(q), "", "", n}; }
  static Paso Borrado(std::string q, int n) { return {Paso::kBorrado, std::move(q), "", "", n}; }
  // The device's change `n` was made on top of `versiones`.
  static Paso Sobre(std::string q, int n, std::vector<std::string> versiones) {
    Paso p{Paso::kSobre, std::move(q), "", "", n};
    p.versiones = std::move(versiones);
    return p;
  }
  // The device has read `r`'s changes up to `n` at least.
  static Paso Vistos(std::string q, char r, int n) { return {Paso::kVistos, std::move(q), "", {r}, n}; }
  static Paso Alto(Paso p) {
    p.alto = true;
    return p;
  }

  // A clean start for row `n` of a table: a store, folders and clock of its
  // own, and no device.
  void DeCero(int n) {
    reloj_ = pruebas::Reloj{};
    mundo_ = t_.ruta() + "/fila" + std::to_string(n);
    averiado_ = std::make_shared<pruebas::Averiado>(pruebas::BovedaEnCarpeta(mundo_ + "/v/" + llaves_.ID));
    letras_.clear();
  }

  // The failures this test has met so far, so that a row stops at its own.
  static int Fallos() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  // Device B alone, past its first pass, from a clean start for row `n`.
  Equipo& SoloB(int n) {
    DeCero(n);
    Hacer(Alta('B', false));
    Pasar(*letras_.at('B'));
    return *letras_.at('B');
  }

  void Correr(const std::vector<Fila>& filas) {
    for (const Fila& f : filas) {
      SCOPED_TRACE(std::string(f.nombre) + ": " + f.situacion);
      DeCero(&f - filas.data());
      std::vector<Paso> pasos;
      if (f.comienzo == Fila::kEnOrden) pasos = {Alta('C'), Pasa('C'), Alta('A'), Alta('B')};
      if (f.comienzo == Fila::kConUnaNota) {
        pasos = {Alta('A'), Alta('B'), Alta('C'), Escribe('A', "perfil.md", "perfil\n"),
                 Escribe('A', "notas/n.md", "uno\n"), Vueltas(1, "ABC"), Avanza(60)};
      }
      pasos.insert(pasos.end(), f.pasos.begin(), f.pasos.end());
      for (const Paso& p : pasos) {
        if (!Hacer(p)) break;
      }
      averiado_->alLlamar = nullptr;
    }
  }

  // A row of what one version of an inbox, aprendizajes.md, does as it
  // arrives on a device: the versions in the store, what the device holds,
  // what arrives and the lines the file keeps.
  struct Buzon {
    struct Guardada {
      std::string nombre;
      std::vector<std::string> bases;
      std::string datos;
    };
    const char* nombre;
    const char* situacion;
    std::vector<Guardada> guardadas;
    std::map<std::string, std::int64_t> vistos;  // beside what the device read
    std::string local;                           // the file, a minute old
    std::optional<Registro> registro;
    entrante llega;                              // its time: `atras` seconds ago
    std::int64_t atras;
    std::optional<std::map<std::string, std::int64_t>> cubre;  // of the snapshot it comes from
    std::vector<std::string> quedan;             // lines the file holds afterwards
    std::vector<std::string> faltan;             // and lines it does not
    std::optional<std::vector<std::string>> bases;  // the record's afterwards
    std::optional<std::string> queda;               // the whole file afterwards
  };

  void Llegar(const std::vector<Buzon>& filas) {
    for (const Buzon& f : filas) {
      SCOPED_TRACE(std::string(f.nombre) + ": " + f.situacion);
      Equipo& b = SoloB(&f - filas.data());
      for (const Buzon::Guardada& g : f.guardadas) PonerCambio(g.nombre, "aprendizajes.md", g.bases, g.datos);
      Estado e = SinNada(b);
      for (const auto& [dispositivo, numero] : f.vistos) e.Vistos[dispositivo] = numero;
      b.Escribir("aprendizajes.md", f.local, 60);
      if (f.registro) e.Archivos["aprendizajes.md"] = *f.registro;
      entrante llega = f.llega;
      llega.hora = comun::tiempo::Instante{reloj_.ahora.segundos - f.atras, 0, 0};
      if (f.cubre) llega.cubre = &*f.cubre;
      Informe informe;
      auto r = b.motor.aplicar(comun::Contexto(), e, "aprendizajes.md", informe, llega);
      ASSERT_TRUE(r) << r.error().Texto();
      const std::string queda = b.Leer("aprendizajes.md");
      for (const std::string& l : f.quedan) EXPECT_NE(queda.find(l), std::string::npos) << l;
      for (const std::string& l : f.faltan) EXPECT_EQ(queda.find(l), std::string::npos) << l;
      if (f.bases) {
        EXPECT_EQ(e.Archivos["aprendizajes.md"].Bases, *f.bases);
      }
      if (f.queda) {
        EXPECT_EQ(queda, *f.queda);
      }
    }
  }

  // A row of versions of notas/n.md applied one after another on a device
  // that has read them all: the versions in the store, the file and its
  // record, the order they come in, and what the file holds afterwards.
  struct EnOrdenDe {
    const char* nombre;
    const char* situacion;
    const std::vector<Version>& versiones;
    // The file as a pass wrote a version the record names of its content,
    // dated that version's time; of another content, an edit a minute old.
    // None: no file.
    std::optional<std::string> local;
    Registro registro;
    std::vector<std::string> orden;
    std::optional<std::string> queda;  // none: no file
    bool copia;                        // a conflict copy made
    // What the passes before saw the file holding (its fingerprint cache),
    // when it is gone: the person deleted it after.
    std::optional<std::string> visto = std::nullopt;
  };

  void Aplicar(const std::vector<EnOrdenDe>& filas) {
    for (const EnOrdenDe& f : filas) {
      SCOPED_TRACE(std::string(f.nombre) + ": " + f.situacion);
      Equipo& b = SoloB(&f - filas.data());
      const int fallos = Fallos();
      const std::map<std::string, entrante> entrantes = PonerVersiones(f.versiones);
      if (Fallos() != fallos) continue;
      Estado e = SinNada(b);
      if (f.local) {
        const auto escrita = std::find_if(f.versiones.begin(), f.versiones.end(), [&](const Version& v) {
          return v.datos == *f.local && std::ranges::find(f.registro.Bases, v.nombre) != f.registro.Bases.end();
        });
        if (escrita != f.versiones.end()) {
          b.EscribirComo("notas/n.md", *f.local, entrantes.at(escrita->nombre).hora);
        } else {
          b.Escribir("notas/n.md", *f.local, 60);
        }
      }
      e.Archivos["notas/n.md"] = f.registro;
      if (f.visto) {
        e.Huellas["notas/n.md"] = huellaVista{static_cast<std::int64_t>(f.visto->size()), 1, huellaDe(*f.visto)};
      }
      Leidas(e, f.versiones);  // every one read here, as it comes
      AplicarEnOrden(b, e, entrantes, f.orden);
      if (Fallos() != fallos) continue;
      if (f.queda) {
        EXPECT_EQ(b.Leer("notas/n.md"), *f.queda);
      } else {
        EXPECT_FALSE(b.Existe("notas/n.md"));
      }
      EXPECT_EQ(fs::exists(b.carpeta + "/conflictos"), f.copia);
    }
  }

  // A row of what a snapshot does to notas/n.md on a device: the versions in
  // the store, the snapshot, what the device holds, and whether the file
  // stays. The snapshot's version comes in as `llega`, or the device is
  // restored from the snapshot in the store.
  struct DesdeFoto {
    const char* nombre;
    const char* situacion;
    std::vector<Buzon::Guardada> guardadas;
    std::map<std::string, std::int64_t> cubre;  // the changes the snapshot covers
    bool enElAlmacen;                           // the snapshot stored, with no file in it
    std::string local;                          // the file, dated as the versions (a minute old)
    Registro registro;
    std::optional<entrante> llega;              // its time now
    bool queda;
    bool sinHuella;  // the record left with no content agreed
    bool rescatado = false;  // the device goes on from a state rescued
  };

  void Restaurar(const std::vector<DesdeFoto>& filas) {
    for (const DesdeFoto& f : filas) {
      SCOPED_TRACE(std::string(f.nombre) + ": " + f.situacion);
      Equipo& b = SoloB(&f - filas.data());
      // The file is dated as those versions, as a pass writes each one.
      const comun::tiempo::Instante hechas = reloj_.ahora;
      for (const Buzon::Guardada& g : f.guardadas) PonerCambio(g.nombre, "notas/n.md", g.bases, g.datos);
      reloj_.Avanzar(60);
      if (f.enElAlmacen) {
        ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, nombreDeFoto("otroxxxxxxxxx", 1, f.cubre),
                          foto{reloj_.ahora, "otroxxxxxxxxx", "Otro", f.cubre, {}}));
      }
      Estado e;
      if (f.llega) {
        e = b.Estado();
        e.Rescatado = f.rescatado;
        b.EscribirComo("notas/n.md", f.local, hechas);
        e.Archivos["notas/n.md"] = f.registro;
        entrante llega = *f.llega;
        llega.hora = reloj_.ahora;
        llega.cubre = &f.cubre;
        Informe informe;
        auto r = b.motor.aplicar(comun::Contexto(), e, "notas/n.md", informe, llega);
        ASSERT_TRUE(r) << r.error().Texto();
      } else {
        ASSERT_TRUE(RestaurarCon(b, f.local, hechas, f.registro, e, f.rescatado));
      }
      EXPECT_EQ(b.Existe("notas/n.md"), f.queda);
      if (f.sinHuella) {
        EXPECT_EQ(e.Archivos["notas/n.md"].Huella, "");
      }
    }
  }

  // One step of a row; false when a check marked alto failed.
  bool Hacer(const Paso& p) {
    if (p.tipo >= Paso::kLee) {
      bool bien = true;
      for (const char q : p.quien) bien = Comprobar(*letras_.at(q), {q}, p) && bien;
      return bien || !p.alto;
    }
    if (p.tipo == Paso::kFotos) {
      const ::testing::AssertionResult bien = Es<std::int64_t>(Nombres("fotos/").size(), p.n, "fotos");
      EXPECT_TRUE(bien);
      return bien || !p.alto;
    }
    if (p.tipo == Paso::kAlta) {
      letras_[p.quien[0]] = std::make_unique<Equipo>(averiado_, llaves_, p.quien, reloj_, mundo_, 0, p.datos);
      return true;
    }
    if (p.tipo == Paso::kAvanza) reloj_.Avanzar(p.n);
    for (std::int64_t vuelta = 0; p.tipo == Paso::kVueltas && vuelta < p.n; ++vuelta) {
      for (const char q : p.quien) Pasar(*letras_.at(q));
    }
    if (p.tipo == Paso::kAvanza || p.tipo == Paso::kVueltas) return true;
    Equipo& e = *letras_.at(p.quien[0]);
    const std::string cambios = mundo_ + "/v/" + llaves_.ID + "/cambios/" + e.id;
    const long long n = p.n;
    const std::string numero = comun::Formato("/%012lld", n), tarde = comun::Formato("/.tarde%lld", n);
    bool hecho = false;
    switch (p.tipo) {
      case Paso::kEscribe: e.Escribir(p.ruta, p.datos, p.n); break;
      case Paso::kBorra: e.Borrar(p.ruta); break;
      case Paso::kPasa: Pasar(e); break;
      case Paso::kDurante:
        averiado_->alLlamar = [&](Op op, std::string_view nombre) {
          if (hecho || op != Op::kPoner || !nombre.starts_with("cambios/" + e.id)) return;
          hecho = true;
          for (const Paso& d : p.dentro) Hacer(d);
        };
        Pasar(e);
        averiado_->alLlamar = nullptr;
        EXPECT_TRUE(hecho) << p.quien << " no subió ningún cambio";
        return hecho || !p.alto;
      case Paso::kTarde: fs::rename(cambios + numero, cambios + tarde); break;
      case Paso::kLlega: fs::rename(cambios + tarde, cambios + numero); break;
      case Paso::kRecuerda: recuerdos_[e.id] = t_.Leer(e.estado.substr(t_.ruta().size() + 1)); break;
      case Paso::kOlvida: t_.Escribir(e.estado.substr(t_.ruta().size() + 1), recuerdos_.at(e.id)); break;
      default: break;
    }
    return true;
  }

  // One check of a row on device `q`, its failure added to the test's output.
  bool Comprobar(Equipo& e, const std::string& q, const Paso& p) {
    const auto versiones = [&] {
      std::vector<std::string> v;
      for (const std::string& x : p.versiones) {
        v.push_back(nombreDeCambio(letras_.at(x[0])->id, std::stoll(x.substr(2))));
      }
      return v;
    };
    const std::string dir = e.carpeta + "/conflictos";
    const std::string pasada = q + ": " + Pasado(e.ultimo);
    ::testing::AssertionResult bien = ::testing::AssertionSuccess();
    switch (p.tipo) {
      case Paso::kLee: bien = Es(e.Leer(p.ruta), p.datos, q + " " + p.ruta); break;
      case Paso::kFalta: bien = Es(e.Existe(p.ruta), false, q + " " + p.ruta); break;
      case Paso::kSinCopias: bien = Es(fs::exists(dir), false, q + " conflictos"); break;
      case Paso::kCopias:
        bien = Es<std::int64_t>(fs::is_directory(dir) ? std::distance(fs::directory_iterator(dir), {}) : 0, p.n,
                                q + " copias");
        break;
      case Paso::kBases: bien = Es(e.Estado().Archivos[p.ruta].Bases, versiones(), q + " bases de " + p.ruta); break;
      case Paso::kUltimaBase: {
        const std::vector<std::string> bases = e.Estado().Archivos[p.ruta].Bases;
        bien = Es(bases.empty() ? "" : bases.back(), versiones()[0], q + " última base de " + p.ruta);
        break;
      }
      case Paso::kIgual:
        bien = Es(Contenido(e.carpeta), Contenido(letras_.at(p.datos[0])->carpeta), q + " = " + p.datos);
        break;
      case Paso::kTodo: bien = Es(Contenido(e.carpeta), p.todo, q); break;
      case Paso::kResumen: bien = Es(Pasado(e.ultimo), p.datos, q); break;
      case Paso::kConflictos: bien = Es<std::int64_t>(e.ultimo.Conflictos.size(), p.n, pasada); break;
      case Paso::kSubidos: bien = Es<std::int64_t>(e.ultimo.Subidos, p.n, pasada); break;
      case Paso::kFoto: bien = Es(e.ultimo.Foto, true, pasada); break;
      case Paso::kCambios: bien = Es<std::int64_t>(Nombres("cambios/" + e.id + "/").size(), p.n, q + " cambios"); break;
      case Paso::kBorrado: bien = Es(Cambio(nombreDeCambio(e.id, p.n)).Borrado, true, q + " borrado"); break;
      case Paso::kSobre:
        bien = Es(Cambio(nombreDeCambio(e.id, p.n)).Bases, versiones(), q + " bases del cambio");
        break;
      case Paso::kVistos: {
        const std::int64_t visto = e.Estado().Vistos[letras_.at(p.datos[0])->id];
        if (visto < p.n) bien = ::testing::AssertionFailure() << q << " ha visto " << visto << " de " << p.datos;
        break;
      }
      default: break;
    }
    EXPECT_TRUE(bien);
    return bien;
  }

  template <typename T>
  static ::testing::AssertionResult Es(const T& hay, const T& debe, const std::string& que) {
    if (hay == debe) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << que << ": hay " << ::testing::PrintToString(hay) << ", debe haber "
                                         << ::testing::PrintToString(debe);
  }

  pruebas::CarpetaTemporal t_;
  pruebas::Reloj reloj_;
  boveda::Llaves llaves_ = pruebas::LlavesDePrueba();
  std::shared_ptr<pruebas::Averiado> averiado_;
  std::vector<std::unique_ptr<Equipo>> equipos_;
  std::string mundo_;                              // the running row's folder
  std::map<char, std::unique_ptr<Equipo>> letras_;  // the running row's devices
  std::map<std::string, std::string> recuerdos_;    // states put aside, by device id
};

std::string Pasado(const Informe& i) {
  return comun::Formato("subidos %d, aplicados %d, conflictos %zu, pendientes %d", i.Subidos, i.Aplicados,
                        i.Conflictos.size(), i.Pendientes);
}

TEST_F(Pasada, DosDispositivosQuedanIguales) {
  Equipo& a = Nuevo("A");
  Equipo& b = Nuevo("B");
  a.Escribir("perfil.md", "# Yo\n");
  a.Escribir("aprendizajes.md", "- uno\n");
  a.Escribir("clientes/acme.md", "");
  EXPECT_EQ(Pasado(Pasar(a)), "subidos 3, aplicados 0, conflictos 0, pendientes 0");
  EXPECT_TRUE(a.ultimo.Foto);
  reloj_.Avanzar(1);
  EXPECT_EQ(Pasado(Pasar(b)), "subidos 0, aplicados 3, conflictos 0, pendientes 0");
  for (const char* r : {"perfil.md", "aprendizajes.md", "clientes/acme.md"}) EXPECT_EQ(b.Leer(r), a.Leer(r)) << r;
  EXPECT_EQ(Pasado(Pasar(a)), "subidos 0, aplicados 0, conflictos 0, pendientes 0");
  EXPECT_EQ(Pasado(Pasar(b)), "subidos 0, aplicados 0, conflictos 0, pendientes 0");

  auto e = a.Estado();
  EXPECT_TRUE(e.Anunciado && e.Arrancado);
  EXPECT_EQ(e.SiguienteCambio, 4);
  EXPECT_EQ(e.SiguienteFoto, 2);
  EXPECT_EQ(Nombres("fotos/"), std::vector<std::string>{"fotos/" + a.id + "/000000000001_" + a.id + "-3"});
  // An empty file's change carries no content; a new path no bases.
  cambio vacio = Cambio("cambios/" + a.id + "/000000000002");
  EXPECT_EQ(vacio.Ruta, "clientes/acme.md");
  EXPECT_TRUE(vacio.Datos.empty() && vacio.Bases.empty());

  // Entries of other programs beside the announcements cost one listing,
  // not a fetch each.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(averiado_->Poner(comun::Contexto(), comun::Formato("dispositivos/Thumbs%d.db", i), "x"));
  }
  ASSERT_TRUE(averiado_->Poner(comun::Contexto(), "dispositivos/desktop.ini", "x"));
  const int traidos = averiado_->Cuenta(Op::kTraer);
  auto lista = a.motor.Dispositivos(comun::Contexto());
  EXPECT_EQ(averiado_->Cuenta(Op::kTraer) - traidos, 2);
  ASSERT_TRUE(lista);
  ASSERT_EQ(lista->size(), 2u);
  EXPECT_EQ((*lista)[0].Nombre, "A");
  EXPECT_TRUE((*lista)[0].Este);
  EXPECT_FALSE((*lista)[1].Este);
}

TEST_F(Pasada, LasComprobacionesNoTocanNada) {
  Equipo& a = Nuevo("A");
  const std::string antes = fs::exists(a.estado) ? t_.Leer("A/estado.json") : "";
  Informe i;
  Motor otra = a.motor;
  otra.Llaves = pruebas::LlavesDePrueba(9);
  auto r = otra.Pasada(comun::Contexto(), i);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "el estado de la sincronización es de otra bóveda");
  otra = a.motor;
  otra.Carpeta = t_.ruta() + "/otra";
  fs::create_directories(otra.Carpeta);
  EXPECT_TRUE(otra.Pasada(comun::Contexto(), i).error().Es(ErrOtraCarpeta));
  EXPECT_TRUE(otra.HayCambios().error().Es(ErrOtraCarpeta));
  fs::remove_all(a.carpeta);
  const auto sin = a.motor.Pasada(comun::Contexto(), i);
  EXPECT_TRUE(sin.error().Es(ErrSinCarpeta));
  // The folder named, and what puts it right on any computer.
  EXPECT_EQ(sin.error().Texto(), "no encuentro tu carpeta en " + a.carpeta + ": si la has movido, devuélvela a ese sitio");
  EXPECT_EQ(t_.Leer("A/estado.json"), antes);
  EXPECT_EQ(averiado_->Cuenta(Op::kPoner) + averiado_->Cuenta(Op::kListar), 0);
}

// The seven rows, each from one device's view of one incoming version.
TEST_F(Pasada, LasSieteFilas) {
  Equipo& b = Nuevo("B");
  Pasar(b);  // past its first pass
  const std::string base = "cambios/otroxxxxxxxxx/000000000001";
  const std::string objeto = "cambios/otroxxxxxxxxx/000000000002";
  // The base version, for the merge.
  PonerCambio(base, "aprendizajes.md", {}, "- a\n- b\n");
  const struct {
    const char* nombre;
    const char* ruta;
    std::optional<std::string> local;      // the file here; nullopt: none
    std::int64_t localAtras;               // its age in seconds
    std::optional<std::string> acordado;   // the record's content; nullopt: no record
    std::vector<std::string> bases;        // the incoming version's bases
    std::optional<std::string> entra;      // nullopt: a deletion
    std::int64_t entraAtras;
    std::string queda;                     // the file afterwards
    std::vector<std::string> basesDespues;
    int aplicados;
    std::string copia;                     // a conflict copy and its content
    // The record's content afterwards, when not the incoming one: the file
    // holds an edit of this device's that goes up.
    std::optional<std::string> acordadoDespues = std::nullopt;
  } casos[] = {
      {"1 igual", "a.md", "x", 30, "v", {}, "x", 30, "x", {base, objeto}, 0, ""},
      // The person wrote the same content here, dated when it was written:
      // an edit of its own, not the version met again.
      {"1 igual, escrito aquí", "a.md", "x", 60, "v", {}, "x", 30, "x", {base, objeto}, 0, "", "v"},
      {"1 ambos borrados", "a.md", std::nullopt, 0, "v", {base}, std::nullopt, 30, "<no existe>", {base, objeto}, 0, ""},
      {"2 avance", "a.md", "v", 60, "v", {base}, "w", 30, "w", {objeto}, 1, ""},
      {"2 borrado", "a.md", "v", 60, "v", {base}, std::nullopt, 30, "<no existe>", {objeto}, 1, ""},
      {"2 nuevo", "a.md", std::nullopt, 0, std::nullopt, {}, "w", 30, "w", {objeto}, 1, ""},
      {"3 borrado de algo cambiado", "a.md", "mío", 60, "v", {base}, std::nullopt, 30, "mío", {base, objeto}, 0, ""},
      // The incoming version made beside the content deleted here: written,
      // and it goes up on top of both, so the deletion reaches the devices
      // that hold that content.
      {"4 borrado aquí", "a.md", std::nullopt, 0, "v", {}, "w", 30, "w", {base, objeto}, 1, "", "v"},
      {"4 borrado aquí, lo que entra encima", "a.md", std::nullopt, 0, "v", {base}, "w", 30, "w", {base, objeto}, 1,
       ""},
      {"6 fundido", "aprendizajes.md", "- a\n- b\n- mía\n", 60, "- a\n- b\n", {base}, "- a\n- b\n- suya\n", 30,
       "- a\n- b\n- mía\n- suya\n", {base, objeto}, 1, ""},
      {"7 gana lo local", "a.md", "mío", 10, "v", {}, "suyo", 30, "mío", {base, objeto}, 1,
       "conflictos/2025-12-31 23.59 Otro - a.md=suyo"},
      {"7 gana lo que entra", "a.md", "mío", 30, "v", {}, "suyo", 10, "suyo", {base, objeto}, 1,
       "conflictos/2025-12-31 23.59 B - a.md=mío"},
  };
  for (const auto& c : casos) {
    Estado e = SinNada(b);
    e.Vistos["otroxxxxxxxxx"] = 1;  // the record's base was read here
    const comun::tiempo::Instante entra{reloj_.ahora.segundos - c.entraAtras, 0, 0};
    // A file as old as the incoming version is that version as a pass wrote
    // it: dated its own time.
    if (c.local && c.localAtras == c.entraAtras) b.EscribirComo(c.ruta, *c.local, entra);
    if (c.local && c.localAtras != c.entraAtras) b.Escribir(c.ruta, *c.local, c.localAtras);
    if (c.acordado) e.Archivos[c.ruta] = Registro{{base}, huellaDe(*c.acordado)};
    Informe informe;
    entrante en{objeto, c.bases, false, !c.entra, c.entra.value_or(""), entra, "Otro"};
    auto r = b.motor.aplicar(comun::Contexto(), e, c.ruta, informe, en);
    ASSERT_TRUE(r) << c.nombre << ": " << r.error().Texto();
    EXPECT_EQ(b.Leer(c.ruta), c.queda) << c.nombre;
    EXPECT_EQ(e.Archivos[c.ruta].Bases, c.basesDespues) << c.nombre;
    const std::optional<std::string> acordado = c.acordadoDespues ? c.acordadoDespues : c.entra;
    EXPECT_EQ(e.Archivos[c.ruta].Huella, acordado ? huellaDe(*acordado) : "") << c.nombre;
    EXPECT_EQ(informe.Aplicados, c.aplicados) << c.nombre;
    if (c.copia.empty()) {
      EXPECT_TRUE(informe.Conflictos.empty()) << c.nombre;
    } else {
      ASSERT_EQ(informe.Conflictos.size(), 1u) << c.nombre;
      EXPECT_EQ(informe.Conflictos[0] + "=" + b.Leer(informe.Conflictos[0]), c.copia) << c.nombre;
    }
  }
}

// A store seen through a file-sync program that has not brought some
// objects yet: they are not listed.
class SinLlegar : public pruebas::Envuelto {
 public:
  using Envuelto::Envuelto;
  std::set<std::string> faltan;

  comun::Resultado<void> Listar(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                std::vector<almacen::Objeto>& objetos) const override {
    auto r = dentro_->Listar(ctx, prefijo, despues, objetos);
    std::erase_if(objetos, [&](const almacen::Objeto& o) { return faltan.contains(o.Nombre); });
    return r;
  }
};

// Two devices that add the same lines to an inbox in another order, and
// each merge the other's before its merge reaches the other: every device
// ends with one and the same file.
TEST_F(Pasada, UnBuzonConLasMismasLineasEnOtroOrdenAcabaIgualEnTodos) {
  Equipo& a = Nuevo("A");
  auto vista = std::make_shared<SinLlegar>(averiado_);
  equipos_.push_back(std::make_unique<Equipo>(vista, llaves_, "B", reloj_, t_.ruta()));
  Equipo& b = *equipos_.back();
  a.Escribir("aprendizajes.md", "- cero\n", 5);
  Pasar(a);
  Pasar(b);
  reloj_.Avanzar(60);
  a.Escribir("aprendizajes.md", "- cero\n- uno\n- dos\n", 5);
  b.Escribir("aprendizajes.md", "- cero\n- dos\n- uno\n", 5);
  vista->faltan = {nombreDeCambio(a.id, 2), nombreDeCambio(a.id, 3)};
  reloj_.Avanzar(60);
  Pasar(a);  // sends its lines
  Pasar(b);  // sends its own, not knowing A's
  Pasar(a);  // merges B's, and sends the merge
  vista->faltan.erase(nombreDeCambio(a.id, 2));
  Pasar(b);  // merges A's lines, not knowing A's merge
  vista->faltan.clear();
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    for (Equipo* e : {&a, &b}) {
      reloj_.Avanzar(60);
      Pasar(*e);
    }
  }
  EXPECT_EQ(a.Leer("aprendizajes.md"), b.Leer("aprendizajes.md"));
  EXPECT_FALSE(a.Existe("conflictos"));
  EXPECT_FALSE(b.Existe("conflictos"));
}

// An inbox merged with a version made on top of one this file did not
// descend from: the lines of a version it never held were never removed
// here, and every line of both sides stays; and none comes twice.
TEST_F(Pasada, UnBuzonNoPierdeLineas) {
  const std::string base = "cambios/otroxxxxxxxxx/000000000001";
  const std::string otro2 = "cambios/otroxxxxxxxxx/000000000002";
  const std::string tercero = "cambios/terceroxxxxxx/000000000001";
  const std::string vecino = "cambios/vecinoxxxxxxx/000000000001";
  const Buzon::Guardada laBase{base, {}, "- a\n- b\n"};
  // An inbox version made on top of one not read here yet (read out of
  // order) is merged against what both sides hold, the version the record
  // names beneath it: the lines of the unread one are no lines removed here.
  const Buzon::Guardada sinLeer{otro2, {base}, "- a\n- b\n- nueve\n"};
  const entrante sobreSinLeer{tercero, {otro2}, false, false, "- a\n- b\n- nueve\n- quince\n", {}, "Tercero"};
  const std::vector<std::string> leidas{base, otro2, tercero};
  // The record names a version made on top of the base that the snapshot's
  // writer had not seen: its version lies beside the record's, and the
  // merge is made against the base both hold, or against nothing.
  const Buzon::Guardada acordada{vecino, {base}, "- a\n- b\n- dieciocho\n"};
  const Registro laAcordada{{vecino}, huellaDe("- a\n- b\n- dieciocho\n")};
  const entrante deFoto{otro2, {}, true, false, "- a\n- b\n- diecinueve\n", {}, "Otro"};
  const std::vector<std::string> conDiecinueve{"- a\n", "- b\n", "- dieciocho\n", "- diecinueve\n"};
  // An inbox merged with a version made on top of one this file never
  // descended from: with no record (a folder put back from a copy made
  // before the inbox came, or a device joining with its own), or with a
  // record whose versions share nothing with the incoming one's. The lines
  // of that earlier version missing here were never removed here.
  const Buzon::Guardada ajena{vecino, {}, "- suya\n"};
  const entrante siguiente{otro2, {base}, false, false, "- a\n- b\n- c\n", {}, "Otro"};
  const std::vector<std::string> todas{"- a\n", "- b\n", "- c\n", "- mía\n"};
  // The file and the incoming version hold the base's lines, each in an
  // order of its own: the line each side moved is held once, and the two
  // settle on the first in byte order.
  const Buzon::Guardada enOtroOrden{base, {}, "- a\n- c\n- d\n- b\n"};
  const entrante movida{otro2, {base}, false, false, "- a\n- b\n- c\n- d\n", {}, "Otro"};
  // Merges that crossed each other: the file and the incoming version hold
  // the same lines, each past the version the record names, which another
  // device's record need not name. The two settle on the first in byte
  // order, whatever the base: no side's order counts as a move.
  const Buzon::Guardada cruzada{base, {}, "- a\n- c\n- d\n- e\n"};
  const entrante cruzando{otro2, {base}, false, false, "- a\n- b\n- e\n- c\n- d\n", {}, "Otro"};
  Llegar({
      {.nombre = "UnBuzonLeidoAntesQueSuBaseNoPierdeLineas", .situacion = "no line of its own",
       .guardadas = {laBase, sinLeer}, .vistos = {{"otroxxxxxxxxx", 1}}, .local = "- a\n- b\n",
       .registro = Registro{{base}, huellaDe("- a\n- b\n")}, .llega = sobreSinLeer, .atras = 30,
       .quedan = {"- a\n", "- b\n", "- nueve\n", "- quince\n"}, .faltan = {"- mía\n"}, .bases = leidas},
      {.nombre = "UnBuzonLeidoAntesQueSuBaseNoPierdeLineas", .situacion = "a line of its own",
       .guardadas = {laBase, sinLeer}, .vistos = {{"otroxxxxxxxxx", 1}}, .local = "- a\n- b\n- mía\n",
       .registro = Registro{{base}, huellaDe("- a\n- b\n")}, .llega = sobreSinLeer, .atras = 30,
       .quedan = {"- a\n", "- b\n", "- nueve\n", "- quince\n", "- mía\n"}, .bases = leidas},
      {.nombre = "UnBuzonDeUnaFotoQueNoVioLoAcordadoNoPierdeLineas", .situacion = "no line of its own",
       .guardadas = {laBase, acordada}, .vistos = {{"otroxxxxxxxxx", 1}, {"vecinoxxxxxxx", 1}},
       .local = "- a\n- b\n- dieciocho\n", .registro = laAcordada, .llega = deFoto, .atras = 30,
       .cubre = std::map<std::string, std::int64_t>{{"otroxxxxxxxxx", 2}}, .quedan = conDiecinueve,
       .faltan = {"- mía\n"}},
      {.nombre = "UnBuzonDeUnaFotoQueNoVioLoAcordadoNoPierdeLineas", .situacion = "a line of its own",
       .guardadas = {laBase, acordada}, .vistos = {{"otroxxxxxxxxx", 1}, {"vecinoxxxxxxx", 1}},
       .local = "- a\n- b\n- dieciocho\n- mía\n", .registro = laAcordada, .llega = deFoto, .atras = 30,
       .cubre = std::map<std::string, std::int64_t>{{"otroxxxxxxxxx", 2}}, .quedan = conDiecinueve},
      {.nombre = "UnBuzonDeUnaFotoQueNoVioLoAcordadoNoPierdeLineas", .situacion = "the record's version not covered",
       .guardadas = {laBase, acordada}, .vistos = {{"otroxxxxxxxxx", 1}, {"vecinoxxxxxxx", 1}},
       .local = "- a\n- b\n- dieciocho\n", .registro = laAcordada, .llega = deFoto, .atras = 30,
       .cubre = std::map<std::string, std::int64_t>{{"otroxxxxxxxxx", 2}, {"vecinoxxxxxxx", 0}},
       .quedan = conDiecinueve, .faltan = {"- mía\n"}},
      {.nombre = "UnBuzonDeUnaFotoQueNoVioLoAcordadoNoPierdeLineas", .situacion = "nothing beneath it was seen",
       .guardadas = {laBase, acordada}, .vistos = {{"otroxxxxxxxxx", 1}, {"vecinoxxxxxxx", 1}},
       .local = "- a\n- b\n- dieciocho\n", .registro = laAcordada, .llega = deFoto, .atras = 30,
       .cubre = std::map<std::string, std::int64_t>{}, .quedan = conDiecinueve, .faltan = {"- mía\n"}},
      {.nombre = "UnBuzonNoPierdeLasLineasDeUnaVersionQueNoTuvo", .situacion = "no record",
       .guardadas = {laBase, ajena}, .local = "- mía\n", .llega = siguiente, .atras = 0, .quedan = todas},
      {.nombre = "UnBuzonNoPierdeLasLineasDeUnaVersionQueNoTuvo", .situacion = "a record that shares nothing",
       .guardadas = {laBase, ajena}, .local = "- mía\n", .registro = Registro{{vecino}, huellaDe("- suya\n")},
       .llega = siguiente, .atras = 0, .quedan = todas},
      {.nombre = "UnBuzonConLasMismasLineasAcabaIgualSeaCualSeaSuBase",
       .situacion = "both sides past the version the record names", .guardadas = {cruzada},
       .vistos = {{"otroxxxxxxxxx", 1}}, .local = "- a\n- b\n- c\n- d\n- e\n",
       .registro = Registro{{base}, huellaDe("- a\n- c\n- d\n- e\n")}, .llega = cruzando, .atras = 30,
       .queda = "- a\n- b\n- c\n- d\n- e\n"},
      {.nombre = "UnBuzonNoRepiteLoQueCadaLadoMovio", .situacion = "the same lines in three orders",
       .guardadas = {enOtroOrden}, .vistos = {{"otroxxxxxxxxx", 1}}, .local = "- a\n- b\n- d\n- c\n",
       .registro = Registro{{base}, huellaDe("- a\n- c\n- d\n- b\n")}, .llega = movida, .atras = 30,
       .queda = "- a\n- b\n- c\n- d\n"},
  });
}

TEST_F(Pasada, UnArchivoQueSeEstaEscribiendoEspera) {
  Equipo& a = Nuevo("A");
  Equipo& b = Nuevo("B");
  a.Escribir("a.md", "uno");
  Pasar(a);
  Pasar(b);
  a.Escribir("a.md", "dos");
  Pasar(a);
  b.Escribir("a.md", "uno", 1);      // just touched: still being written
  b.Escribir("nuevo.md", "n", 1);  // just made
  auto hay = b.motor.HayCambios();
  ASSERT_TRUE(hay);
  EXPECT_TRUE(*hay);  // whether the file is still being written does not matter here
  EXPECT_EQ(Pasado(Pasar(b)), "subidos 0, aplicados 0, conflictos 0, pendientes 2");
  EXPECT_FALSE(b.ultimo.Foto);
  EXPECT_EQ(b.Leer("a.md"), "uno");
  reloj_.Avanzar(5);
  EXPECT_EQ(Pasado(Pasar(b)), "subidos 1, aplicados 1, conflictos 0, pendientes 0");
  EXPECT_EQ(b.Leer("a.md"), "dos");
}

// Versions that lose a conflict on several devices: each device names the
// copy after the version's maker and time, so the copies meet as one, and a
// copy that meets another at its name is numbered on, never copied again.
TEST_F(Pasada, CopiasDeConflicto) {
  const std::string n = "notas/n.md";
  Correr({
      // B merges in its first pass and uploads the merge in the same pass.
      {"ConflictoYFundidoEntreDos", "a note edited on two devices, and a list each added a line to", Fila::kNada,
       {Alta('A', false), Alta('B', false), Escribe('A', "perfil.md", "base\n"),
        Escribe('A', "aprendizajes.md", "- uno\n"), Pasa('A'), Pasa('B'), Avanza(600),
        Escribe('A', "perfil.md", "de A\n", 10), Escribe('B', "perfil.md", "de B\n", 100),  // B's older
        Escribe('A', "aprendizajes.md", "- uno\n- de A\n"), Escribe('B', "aprendizajes.md", "- uno\n- de B\n"),
        Vueltas(2, "AB"), Lee("AB", "perfil.md", "de A\n"),
        Lee("AB", "conflictos/2026-01-01 00.08 B - perfil.md", "de B\n"),
        Lee("AB", "aprendizajes.md", "- uno\n- de A\n- de B\n"), Copias("AB", 1)}},
      // Inbox merges that cross each other: A and B add lines on top of the
      // first version, C merges the two, D adds one beside them all and
      // merges A's, B's and C's; A merges B's and D's first ones and sends
      // the merge, then reads C's merge and D's in one pass. A and D each
      // hold every line, in an order of their own, and A's record names C's
      // merge, which D's version was made on top of too: merged against it,
      // D's order would count as a move. Every device settles on one and
      // the same file.
      {"UnBuzonFundidoEnCruzAcabaIgualEnTodos", "four devices whose merges cross", Fila::kNada,
       {Alta('A'), Alta('B'), Alta('C'), Alta('D'), Escribe('A', "aprendizajes.md", "- a\n"), Vueltas(1, "ABCD"),
        Avanza(60), Escribe('D', "aprendizajes.md", "- a\n- b\n"), Pasa('D'), Tarde('D', 1),
        Escribe('B', "aprendizajes.md", "- a\n- c\n- d\n"), Pasa('B'), Tarde('B', 1),
        Escribe('A', "aprendizajes.md", "- a\n- e\n"), Pasa('A'), Llega('B', 1), Avanza(60), Pasa('C'),
        Alto(Lee("C", "aprendizajes.md", "- a\n- c\n- d\n- e\n")), Llega('D', 1), Avanza(60), Pasa('D'),
        Alto(Lee("D", "aprendizajes.md", "- a\n- b\n- e\n- c\n- d\n")), Tarde('D', 2), Tarde('C', 1), Avanza(60),
        Pasa('A'), Alto(Lee("A", "aprendizajes.md", "- a\n- b\n- c\n- d\n- e\n")), Llega('C', 1), Llega('D', 2),
        Avanza(60), Pasa('A'), Avanza(60), Vueltas(1, "ABCD"), Avanza(60), Vueltas(1, "ABCD"),
        Avanza(60), Vueltas(1, "ABCD"), Lee("ABCD", "aprendizajes.md", "- a\n- b\n- c\n- d\n- e\n"), SinCopias("ABCD")}},
      // One version that loses on several devices is one conflict copy. A
      // uploads while C is between its download and its upload: neither
      // version is made on top of the other. B reads A's version first, as
      // its own file, then C's over it.
      {"UnaVersionPerdedoraEsUnaSolaCopia", "A's version loses to C's newer one on A, B and C", Fila::kNada,
       {Alta('A'), Alta('B'), Alta('C'), Escribe('A', "p.md", "uno\n"), Vueltas(1, "ABC"), Avanza(600),
        Escribe('A', "p.md", "de A\n", 100), Escribe('C', "p.md", "de C\n", 10), Durante('C', {Pasa('A')}),
        Alto(Bases("A", "p.md", {"A/2"})), Vueltas(2, "BAC"), Lee("ABC", "p.md", "de C\n"),
        Lee("ABC", "conflictos/2026-01-01 00.08 A - p.md", "de A\n"), Copias("ABC", 1)}},
      // Two versions of one device in one minute, the second made on top of
      // the first, share the copy's name when they lose elsewhere: the copy
      // is the second's, whatever order a device meets them in, never one of
      // each numbered in that order. B reads both in one pass and copies the
      // second only; A reads B's version before B's copy and copies what it
      // holds, the second; C then reads both copies, which are one.
      {"DosPerdedorasDeUnMinutoUnaSobreOtraSonUnaCopia",
       "A sends two versions while B is between download and upload", Fila::kNada,
       {Alta('A'), Alta('B'), Alta('C'), Escribe('A', "p.md", "uno\n"), Vueltas(1, "ABC"),
        Avanza(650),  // 00:10:50
        Escribe('A', "p.md", "A1\n", 40), Escribe('B', "p.md", "de B\n", 5),
        Durante('B', {Pasa('A'), Escribe('A', "p.md", "A2\n", 30), Pasa('A')}), Alto(Cambios("A", 3)),
        Vueltas(2, "BAC"), Lee("ABC", "p.md", "de B\n"), Lee("ABC", "conflictos/2026-01-01 00.10 A - p.md", "A2\n"),
        Copias("ABC", 1)}},
      // A device's version and its later edit, not sent yet, in one minute,
      // both losing to a note another device made on top of nothing: the
      // edit goes to a copy named after the device here, the version to one
      // of the same name on the other device, each before reading the
      // other's. The two copies then meet at one path: the losing one is
      // that copy's name numbered on, on both devices, never a copy of the
      // copy.
      {"DosCopiasDeUnNombreHechasALaVezNoSonUnaCopiaDeOtra", "A's version and its edit lose to B's new note",
       Fila::kNada,
       {Alta('A'), Alta('B'), Escribe('A', "perfil.md", "perfil\n"), Vueltas(1, "AB"), Avanza(650),
        Escribe('B', n, "de B\n", 5), Escribe('A', n, "A1\n", 40),
        Durante('B', {Pasa('A'), Escribe('A', n, "A2\n", 30)}),  // B's note is made on top of nothing
        Durante('A', {Pasa('B')}),  // A copies A2; B reads A1 and copies it before A's copy is sent
        Vueltas(2, "BA"), Lee("AB", n, "de B\n"), Lee("AB", "conflictos/2026-01-01 00.10 A - notas - n.md", "A2\n"),
        Lee("AB", "conflictos/2026-01-01 00.10 A - notas - n (2).md", "A1\n"), Copias("AB", 2)}},
      // The same two copies, met first on the device whose copy wins: the
      // other device's copy at that path, still to be read as it loses
      // there, is the losing version itself, no copy kept under another
      // name. It goes to the name numbered on, and the winner goes up on
      // top of it; the other device then reads that and holds both.
      {"LaCopiaQuePierdeEnSuPropiaRutaNoSeGuardaASiMisma", "A's copy wins over B's before B reads A's",
       Fila::kNada,
       {Alta('A'), Alta('B'), Escribe('A', "perfil.md", "perfil\n"), Vueltas(1, "AB"), Avanza(650),
        Escribe('B', n, "de B\n", 5), Escribe('A', n, "A1\n", 40),
        Durante('B', {Pasa('A'), Escribe('A', n, "A2\n", 30)}), Durante('A', {Pasa('B')}), Pasa('A'),
        Alto(Lee("A", "conflictos/2026-01-01 00.10 A - notas - n (2).md", "A1\n")), Vueltas(2, "BA"),
        Lee("AB", n, "de B\n"), Lee("AB", "conflictos/2026-01-01 00.10 A - notas - n.md", "A2\n"),
        Lee("AB", "conflictos/2026-01-01 00.10 A - notas - n (2).md", "A1\n"), Copias("AB", 2)}},
      // A file made again on top of a deletion, beside a version kept against
      // that deletion elsewhere, is concurrent with that version: every
      // device that holds it makes the same conflict, and they end alike.
      {"LoHechoSobreUnBorradoChocaConLoGuardado", "B deletes and writes anew while A sends an edit",
       Fila::kConUnaNota,
       {Escribe('A', n, "dos\n", 3),
        Alto(Durante('A', {Borra('B', n), Pasa('B'), Escribe('B', n, "otra de B\n", 30), Pasa('B')})),
        Vueltas(3, "CAB"), Lee("A", n, "dos\n"),
        Lee("A", "conflictos/2026-01-01 00.00 B - notas - n.md", "otra de B\n"),
        Igual("B", 'A'), Igual("C", 'A')}},
      // B's person writes the note back to the content of A's version before
      // B reads it, after C edited what it took of that version: B sends the
      // content on top of A's version, dated when it was written. Met on C
      // it holds the content C agreed, but it is no version sent again: it
      // is an edit beside C's, and the later one wins on C as on B, which
      // met C's edit against its own.
      {"LoEscritoDeNuevoChocaConLaEdicionDeOtro", "B writes back A's content after C's edit of it",
       Fila::kConUnaNota,
       {Escribe('A', n, "dos\n"), Pasa('A'), Pasa('C'), Avanza(60), Escribe('C', n, "de C\n", 30),
        Escribe('B', n, "dos\n", 10), Pasa('B'), Alto(Sobre("B", 1, {"A/1", "A/3"})), Pasa('C'), Vueltas(2, "ABC"),
        Lee("ABC", n, "dos\n"), Lee("ABC", "conflictos/2026-01-01 00.01 C - notas - n.md", "de C\n"),
        Copias("ABC", 1)}},
  });
}

// A copy numbered already that loses to another version made on top of
// nothing at its own path goes to the next number, never to its own path,
// which holds it until the winner is written there.
TEST_F(Pasada, UnaCopiaNumeradaQuePierdeVaAlNumeroSiguiente) {
  Equipo& b = Nuevo("B");
  Pasar(b);
  const std::string copia = "conflictos/2026-01-01 00.00 A - notas - n";
  const std::string ruta = copia + " (2).md";
  const std::string tenida = "cambios/aaaaaaaaaaaaa/000000000001";
  const std::string entra = "cambios/ccccccccccccc/000000000001";
  const comun::tiempo::Instante antes = reloj_.ahora;
  comun::tiempo::Instante despues = reloj_.ahora;
  despues.segundos += 60;
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, tenida,
                    cambio{ruta, {}, antes, "aaaaaaaaaaaaa", "A", false, "uno\n"}));
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, entra,
                    cambio{ruta, {}, despues, "ccccccccccccc", "C", false, "dos\n"}));
  Estado e = SinNada(b);
  b.Escribir(ruta, "uno\n");
  e.Archivos[ruta] = Registro{{tenida}, huellaDe("uno\n")};
  e.Vistos = {{"aaaaaaaaaaaaa", 1}, {"ccccccccccccc", 1}};
  Informe informe;
  auto r = b.motor.aplicar(comun::Contexto(), e, ruta, informe, entrante{entra, {}, false, false, "dos\n", despues, "C"});
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(b.Leer(ruta), "dos\n");
  EXPECT_EQ(b.Leer(copia + " (3).md"), "uno\n");
  EXPECT_EQ(informe.Conflictos, std::vector<std::string>{copia + " (3).md"});
}

// A pass that wrote versions and died before its state was saved: the next
// pass meets the file it wrote with no record of it, and it is no edit made
// here.
TEST_F(Pasada, PasadasCortadas) {
  Correr({
      // A joining device that wrote a version and stopped before its state
      // was saved holds that file without a record: a later version of it,
      // from a snapshot, comes in over it as made on top of it, with no
      // conflict.
      {"UnArchivoSinRegistroQueEsUnaVersionAnterior", "B's first pass died; a second snapshot is due",
       Fila::kNada,
       {Alta('A', false), Alta('B', false), Escribe('A', "p.md", "uno\n"), Pasa('A'), Recuerda('B'), Pasa('B'),
        Alto(Lee("B", "p.md", "uno\n")), Olvida('B'), Avanza(8 * 86400), Escribe('A', "p.md", "dos\n"), Pasa('A'),
        Alto(Fotos(2)), Pasa('B'), Lee("B", "p.md", "dos\n"), Conflictos("B", 0), SinCopias("B"),
        Bases("B", "p.md", {"A/2"})}},
      // A pass that wrote two versions of one device and stopped before its
      // state was saved holds the later one: the next pass meets the earlier
      // version with that file in place, which holds no edit of its own, so
      // it makes no conflict copy.
      {"UnaVersionPosteriorEscritaAntesDeCaerNoEsUnConflicto", "B's pass took a/2 and a/3 and died", Fila::kNada,
       {Alta('A', false), Alta('B', false), Escribe('A', "p.md", "uno\n"), Pasa('A'), Pasa('B'), Avanza(60),
        Escribe('A', "p.md", "dos\n"), Pasa('A'), Avanza(60), Escribe('A', "p.md", "tres\n"), Pasa('A'), Recuerda('B'),
        Pasa('B'), Alto(Lee("B", "p.md", "tres\n")), Olvida('B'), Avanza(60), Pasa('B'),
        Resumen("B", "subidos 0, aplicados 0, conflictos 0, pendientes 0"), Lee("B", "p.md", "tres\n"), SinCopias("B"),
        UltimaBase("B", "p.md", "A/3"), Pasa('A'), Igual("A", 'B')}},
  });
}

// Deletions between devices that did not see each other's changes: a
// deletion ends what its maker knew of, never what it was made beside.
TEST_F(Pasada, BorradosEntreDispositivos) {
  const std::string n = "notas/n.md";
  Correr({
      // An edit on one device and a deletion on another, neither made with
      // the other read: a third device that took the edit in keeps it
      // against the deletion and sends it again; the editing device's next
      // version, made on top of the edit, then comes to it as a step
      // forward, and no device makes a conflict copy. A uploads its edit
      // while B is between its download and its upload; C reads A's edit,
      // then B's deletion made beside it.
      {"LoReenviadoContraUnBorradoNoChocaConLoSiguiente", "A edits while B deletes; C keeps the edit",
       Fila::kConUnaNota,
       {Escribe('A', n, "dos\n"), Borra('B', n), Alto(Durante('B', {Pasa('A')})), Pasa('C'),
        Resumen("C", "subidos 1, aplicados 1, conflictos 0, pendientes 0"), Lee("C", n, "dos\n"), Avanza(60),
        Escribe('A', n, "tres\n"), Pasa('A'), Pasa('C'),
        Resumen("C", "subidos 0, aplicados 1, conflictos 0, pendientes 0"),
        Vueltas(2, "ABC"), Lee("ABC", n, "tres\n"), SinCopias("ABC")}},
      // B and C edit one note without either seeing the other's edit, and C
      // then deletes it. A and B read C's edit, which wins by its time (B's
      // goes to a copy), before C's deletion shows in the store; then the
      // deletion, made on top of C's edit alone. B's edit is beside that
      // deletion: it stays at the path, as on C, which reads it after its
      // own deletion.
      {"UnBorradoDelGanadorDejaLaVersionQuePerdio", "C's winning edit deleted; B's losing edit stays",
       Fila::kConUnaNota,
       {Escribe('B', n, "dos de B\n", 30), Escribe('C', n, "tres de C\n", 10),  // C's the newest
        Alto(Durante('B', {Pasa('C'), Avanza(60), Borra('C', n), Pasa('C')})), Alto(Borrado("C", 2)), Tarde('C', 2),
        Avanza(60), Pasa('A'), Lee("A", n, "tres de C\n"), Pasa('B'), Lee("B", n, "tres de C\n"), Llega('C', 2),
        Avanza(60), Vueltas(2, "ABC"),
        Todo("ABC", {{"perfil.md", "perfil\n"},
                     {n, "dos de B\n"},
                     {"conflictos/2026-01-01 00.00 B - notas - n.md", "dos de B\n"}})}},
      // The same, C editing its winning edit once more before it deletes
      // it: A and B step forward from the winner to that edit, and B's
      // version stays named beside it, so that the deletion leaves it there
      // too.
      {"UnPasoDelGanadorNoSueltaLaVersionQuePerdio", "C edits its winning edit, then deletes; B's losing edit stays",
       Fila::kConUnaNota,
       {Escribe('B', n, "dos de B\n", 30), Escribe('C', n, "tres de C\n", 10),  // C's the newest
        Alto(Durante('B', {Pasa('C'), Avanza(60), Escribe('C', n, "cuatro de C\n"), Pasa('C'), Avanza(60),
                           Borra('C', n), Pasa('C')})),
        Alto(Borrado("C", 3)), Tarde('C', 3), Avanza(60), Pasa('A'), Lee("A", n, "cuatro de C\n"), Pasa('B'),
        Lee("B", n, "cuatro de C\n"), Llega('C', 3), Avanza(60), Vueltas(2, "ABC"),
        Todo("ABC", {{"perfil.md", "perfil\n"},
                     {n, "dos de B\n"},
                     {"conflictos/2026-01-01 00.00 B - notas - n.md", "dos de B\n"}})}},
      // B reads A's deletion of a note from a snapshot (it misses the
      // deletion itself: the snapshot fills the gap), so its record still
      // names the version the deletion ended; a device joining then brings
      // a note of its own at that path, and deletes it. The version the
      // first deletion ended is not brought back by the second, even with a
      // conflict copy of its content in the folder (one a device put back
      // from an older copy of itself made).
      {"UnBorradoNoTraeLoQueOtroBorradoTermino", "A's deletion read from a snapshot, then D's note deleted",
       Fila::kConUnaNota,
       {Borra('A', n), Avanza(8 * 86400), Pasa('A'), Alto(Foto("A")), Escribe('A', "otra.md", "otra\n"), Pasa('A'),
        Tarde('A', 3), Pasa('B'), Llega('A', 3), Alto(Falta("B", n)),
        Escribe('C', "conflictos/2026-01-01 00.00 C - notas - n.md", "uno\n"), Pasa('C'), Alta('D'),
        Escribe('D', n, "de D\n"), Vueltas(1, "DABC"), Alto(Lee("B", n, "de D\n")), Avanza(60), Borra('D', n),
        Vueltas(2, "DABC"), Falta("ABCD", n)}},
      // The same, A's deletion made on top of an edit of its own that B
      // misses too: the deletion's line went past the version B's record
      // names, and ended it as well.
      {"UnBorradoNoTraeLoQueOtroBorradoTerminoTrasUnaEdicion",
       "A's edit and its deletion read from a snapshot, then D's note deleted", Fila::kConUnaNota,
       {Escribe('A', n, "dos\n"), Pasa('A'), Avanza(60), Borra('A', n), Avanza(8 * 86400), Pasa('A'), Alto(Foto("A")),
        Escribe('A', "otra.md", "otra\n"), Pasa('A'), Tarde('A', 3), Tarde('A', 4), Pasa('B'), Llega('A', 3),
        Llega('A', 4), Alto(Falta("B", n)), Escribe('C', "conflictos/2026-01-01 00.00 C - notas - n.md", "uno\n"),
        Pasa('C'), Alta('D'), Escribe('D', n, "de D\n"), Vueltas(1, "DABC"), Alto(Lee("B", n, "de D\n")), Avanza(60),
        Borra('D', n), Vueltas(2, "DABC"), Falta("ABCD", n)}},
      // B's and C's edits of one note meet on A as a conflict C's wins; A's
      // next snapshot names both versions at the path. D joins from it, so
      // its record names B's version too, and its deletion is made on top of
      // both: no device that met B's version as the loser brings it back.
      // C does not see B's edit before it sends its own; A meets the two,
      // copies B's, sends the copy and writes a snapshot.
      {"UnBorradoTrasUnaFotoAcabaConLoQueSuAutorConocia", "D joins from A's snapshot and deletes", Fila::kConUnaNota,
       {Escribe('B', n, "de B\n", 100), Escribe('C', n, "de C\n", 10), Pasa('B'), Tarde('B', 1), Pasa('C'),
        Llega('B', 1), Avanza(8 * 86400), Pasa('A'), Alto(Foto("A")), Alto(Bases("A", n, {"B/1", "C/1"})), Alta('D'),
        Pasa('D'), Lee("D", n, "de C\n"), Bases("D", n, {"B/1", "C/1"}), Avanza(60), Borra('D', n), Pasa('D'),
        Sobre("D", 1, {"B/1", "C/1"}), Vueltas(2, "ABCD"), Falta("ABCD", n)}},
      // The same, on the device whose version won: C never read B's version
      // itself, a gap a snapshot filled covers it, and the snapshot's file is
      // C's own version, not taken again. C's record names B's version all
      // the same, so its deletion ends it too.
      {"UnHuecoLlenadoConUnaFotoDaLoQueSuAutorConocia", "C misses B's version, and deletes", Fila::kConUnaNota,
       {Escribe('B', n, "de B\n", 100), Escribe('C', n, "de C\n", 10), Pasa('B'), Tarde('B', 1), Pasa('C'),
        Llega('B', 1), Avanza(8 * 86400), Pasa('A'), Alto(Foto("A")), Escribe('B', "x.md", "x\n"), Pasa('B'),
        Tarde('B', 1), Pasa('C'), Llega('B', 1), Alto(Vistos("C", 'B', 2)), Bases("C", n, {"B/1", "C/1"}), Avanza(60),
        Borra('C', n), Vueltas(2, "CAB"), Falta("ABC", n)}},
      // B and C edit one note, C's the newer, while A deletes it. B reads
      // the deletion before C's edit shows in the store: it keeps its edit
      // against the deletion and sends it on top of it. A reads C's edit
      // after its own deletion and writes it; B then reads C's edit itself,
      // before A sends it again on top of the deletion. The deletion lies on
      // B's line alone there, and on both lines where the others meet B's
      // edit: a deletion weighs only on a line made on top of it alone (a
      // note written again), so B's edit, kept against it, weighs as its own
      // time, and C's newer edit wins on every device, with one copy of B's.
      {"DosEdicionesGuardadasContraUnBorradoAcabanIgual", "A deletes; B keeps its edit, A takes C's newer one",
       Fila::kConUnaNota,
       {Escribe('B', n, "dos de B\n", 30), Escribe('C', n, "tres de C\n", 10),  // C's the newest
        Borra('A', n), Pasa('C'), Tarde('C', 1), Pasa('A'), Alto(Borrado("A", 3)), Pasa('B'),
        Alto(Sobre("B", 1, {"A/1", "A/3"})), Tarde('B', 1), Llega('C', 1), Pasa('A'), Alto(Lee("A", n, "tres de C\n")),
        Llega('B', 1), Pasa('B'), Vueltas(3, "ABC"), Lee("ABC", n, "tres de C\n"), Copias("ABC", 1),
        Igual("AB", 'C')}},
      // B and C edit one note without either seeing the other's edit; A
      // takes C's, the newer, and the person deletes it there. A's next
      // pass reads B's edit, made beside C's, before its deletion goes up:
      // B's edit takes the path on A, and goes up on top of both, so that
      // B and C, which would keep C's newer edit against B's, end as A.
      {"UnBorradoQueNoSubioAcabaConLoQueTerminaba", "A deletes C's edit, then reads B's made beside it",
       Fila::kConUnaNota,
       {Escribe('B', n, "de B\n", 100), Escribe('C', n, "de C\n", 10),  // C's the newest
        Pasa('C'), Pasa('A'), Alto(Lee("A", n, "de C\n")), Tarde('C', 1), Pasa('B'), Llega('C', 1),
        Alto(Bases("B", n, {"B/1"})), Borra('A', n), Pasa('A'), Lee("A", n, "de B\n"), Vueltas(2, "ABC"),
        Lee("ABC", n, "de B\n"), SinCopias("ABC")}},
      // The person deletes the note on A; B edits it and C edits on top
      // of B's. A reads both before its deletion goes up: C's, made on top
      // of the content A deleted through B's, is a step forward every
      // device takes as one. It takes the path on A and A sends nothing.
      {"LoHechoEncimaDeLoBorradoNoSubeDeNuevo", "A deletes; C edits on top of B's edit, A reads both",
       Fila::kConUnaNota,
       {Borra('A', n), Escribe('B', n, "de B\n"), Pasa('B'), Pasa('C'), Alto(Lee("C", n, "de B\n")),
        Escribe('C', n, "de C\n"), Pasa('C'), Alto(Sobre("C", 1, {"B/1"})), Pasa('A'), Lee("A", n, "de C\n"),
        Vueltas(2, "ABC"), Lee("ABC", n, "de C\n"), UltimaBase("ABC", n, "C/1"), SinCopias("ABC")}},
      // B and C edit one note, C's the newer, B's made without C's. C reads
      // B's and answers that conflict with its own, sent again on top of
      // both; A, where the person deleted C's, reads B's before its
      // deletion goes up or C's answer shows, and answers it the other way,
      // B's on top of both. Each answer was made on top of every version
      // the other was made on: neither is a content sent again beneath the
      // other, and every device weighs the two alike. C's wins everywhere,
      // B's kept in one copy.
      {"DosRespuestasAUnConflictoSePesanIgual", "C answers B's edit against its own; A, deleting, the other way",
       Fila::kConUnaNota,
       {Escribe('B', n, "de B\n", 100), Escribe('C', n, "de C\n", 10),  // C's the newest
        Pasa('C'), Pasa('A'), Alto(Lee("A", n, "de C\n")), Tarde('C', 1), Pasa('B'), Llega('C', 1), Pasa('C'),
        Alto(Sobre("C", 3, {"C/1", "B/1"})), Tarde('C', 3), Borra('A', n), Pasa('A'),
        Alto(Sobre("A", 3, {"C/1", "B/1"})), Llega('C', 3), Vueltas(3, "ACB"), Lee("ABC", n, "de C\n"),
        Copias("ABC", 1)}},
  });
}

// A deletion made beside a note a device joining sent of the content
// agreed, which its maker never knew of, is no step forward: the note stays
// and goes up again. Not when a deletion the record names ended that note
// already (met where the file was gone): the maker, joining again with that
// content, deleted what it brought, and every device deletes it.
TEST_F(Pasada, UnBorradoJuntoAUnaNotaDeUnaUnionQueOtroBorradoTermino) {
  Equipo& b = Nuevo("B");
  Pasar(b);
  const std::string unida = "cambios/unidaxxxxxxxx/000000000001";
  const std::string borrada = "cambios/otroxxxxxxxxx/000000000004";
  const std::string otraVez = "cambios/otravezxxxxxx/000000000001";
  const comun::tiempo::Instante hace{reloj_.ahora.segundos - 60, 0, 0};  // when the notes were made
  for (const auto& [nombre, bases, borrado] : {std::tuple{unida, std::vector<std::string>{}, false},
                                               std::tuple{borrada, std::vector<std::string>{unida}, true},
                                               std::tuple{otraVez, std::vector<std::string>{}, false}}) {
    cambio x{"notas/n.md", bases, hace, deCambio(nombre)->dispositivo, "Otro", borrado,
             borrado ? "" : "uno\n"};
    x.AlUnirse = !borrado;
    ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, nombre, x));
  }
  for (const bool terminada : {false, true}) {
    SCOPED_TRACE(terminada ? "terminada" : "viva");
    Estado e = b.Estado();
    b.EscribirComo("notas/n.md", "uno\n", hace);  // as a pass wrote the versions agreed
    std::vector<std::string> acordadas{unida};
    if (terminada) acordadas.push_back(borrada);
    acordadas.push_back(otraVez);
    e.Archivos["notas/n.md"] = Registro{acordadas, huellaDe("uno\n")};
    Informe informe;
    entrante borrado{"cambios/otravezxxxxxx/000000000002", {otraVez}, false, true, {}, reloj_.ahora, "Otro"};
    auto r = b.motor.aplicar(comun::Contexto(), e, "notas/n.md", informe, borrado);
    ASSERT_TRUE(r) << r.error().Texto();
    EXPECT_EQ(b.Existe("notas/n.md"), !terminada);
  }
}

// A deletion made beside the content agreed (a joining device's note, sent
// on top of nothing and deleted there) meets a file holding that content
// untouched, which a version not read yet went past already: an edit or a
// deletion made on top of the version holding it (by this device before it
// was put back from an older copy of itself, or by another device). The
// file changes nothing now and is not sent again: the later version comes
// as a step forward from it. With no such version, the file stays against
// the deletion and goes up again on top of it.
TEST_F(Pasada, UnBorradoJuntoALoQueUnaVersionPorLeerSupero) {
  Equipo& b = Nuevo("B");
  Pasar(b);
  const std::string base = "cambios/unoxxxxxxxxxx/000000000002";
  const std::string unida = "cambios/unidaxxxxxxxx/000000000001";
  const std::string borrada = "cambios/unidaxxxxxxxx/000000000002";
  const std::string editada = "cambios/yoxxxxxxxxxxx/000000000003";
  const std::string borradaDespues = "cambios/yoxxxxxxxxxxx/000000000004";
  const std::vector<Version> versiones{{base, {}, 0, "uno\n"},
                                       {unida, {}, 60, "de otro\n", true},
                                       {borrada, {unida}, 120, ""},
                                       {editada, {base}, 30, "dos\n"},
                                       {borradaDespues, {base}, 90, ""}};
  const std::map<std::string, entrante> entrantes = PonerVersiones(versiones);
  ASSERT_FALSE(HasFailure());
  reloj_.Avanzar(600);
  struct Fila {
    const char* nombre;
    const std::string* despues;  // the version not read yet; none: all read
    const char* queda;           // what the file holds once it is read; nullptr: no file
  };
  const Fila filas[] = {
      {"una edición por leer", &editada, "dos\n"},
      {"un borrado por leer", &borradaDespues, nullptr},
      {"nada por leer", nullptr, "uno\n"},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.nombre);
    Estado e = SinNada(b);
    b.EscribirComo("notas/n.md", "uno\n", entrantes.at(base).hora);  // as a pass wrote it
    e.Archivos["notas/n.md"] = Registro{{base}, huellaDe("uno\n")};
    e.Vistos = {{"unoxxxxxxxxxx", 2}, {"yoxxxxxxxxxxx", 4}};
    if (f.despues != nullptr) e.Vistos["yoxxxxxxxxxxx"] = deCambio(*f.despues)->numero - 1;
    const int antes = Fallos();
    AplicarEnOrden(b, e, entrantes, {unida, borrada});
    if (Fallos() > antes) continue;
    EXPECT_EQ(b.Leer("notas/n.md"), "uno\n");
    // Whether the file goes up again: a record agreeing another content.
    EXPECT_EQ(e.Archivos["notas/n.md"].Huella == huellaDe("uno\n"), f.despues != nullptr);
    if (f.despues == nullptr) continue;
    AplicarEnOrden(b, e, entrantes, {*f.despues});
    if (f.queda == nullptr) {
      EXPECT_FALSE(b.Existe("notas/n.md"));
    } else {
      EXPECT_EQ(b.Leer("notas/n.md"), f.queda);
    }
    EXPECT_FALSE(fs::exists(b.carpeta + "/conflictos"));
  }
}

// A note a device joining held and sent on top of nothing, of a content
// another device then changed and deleted, neither change's maker knowing
// of the note: read after the deletion it is written back, and read before
// the change (a device gone back to a copy of itself reads the path anew)
// it stays named beside the change, and the deletion writes it back too.
// So too a note of that content written anew (dated otherwise) and sent on
// top of nothing by a device made again. A version sent on top of nothing
// not as a note held when joining, dated as that content's version, is
// that content's, and the deletion ends it either way.
TEST_F(Pasada, UnaNotaDeUnaUnionLeidaAntesDeLaEdicionYElBorradoVuelve) {
  Equipo& b = Nuevo("B");
  Pasar(b);
  struct fila {
    const char* nombre;
    bool alUnirse;
    std::int64_t despues;  // seconds the note is dated after the content's version
    bool queda;
  };
  for (const fila& f : {fila{"al unirse", true, 0, true}, fila{"sobre nada", false, 0, false},
                        fila{"escrita de nuevo sobre nada", false, 60, true}}) {
    SCOPED_TRACE(f.nombre);
    const bool alUnirse = f.alUnirse;
    const std::string otro = std::string("cambios/otroxxxxxxxx") + (alUnirse ? "a/" : f.despues == 0 ? "b/" : "c/");
    const std::string base = otro + "000000000001";
    const std::string edicion = otro + "000000000002";
    const std::string borrado = otro + "000000000003";
    const std::string unida = std::string(alUnirse ? "cambios/unidaxxxxxxxx/" : f.despues == 0 ? "cambios/sueltaxxxxxxx/"
                                                                                              : "cambios/escritaxxxxxx/") +
                              "000000000001";
    std::map<std::string, entrante> entrantes;
    for (const auto& [nombre, bases, datos] : {std::tuple{base, std::vector<std::string>{}, "uno\n"},
                                               std::tuple{unida, std::vector<std::string>{}, "uno\n"},
                                               std::tuple{edicion, std::vector<std::string>{base}, "dos\n"},
                                               std::tuple{borrado, std::vector<std::string>{edicion}, ""}}) {
      const bool borra = std::string(datos).empty();
      comun::tiempo::Instante hora = reloj_.ahora;
      if (nombre == unida) hora.segundos += f.despues;
      cambio x{"notas/n.md", bases, hora, deCambio(nombre)->dispositivo, "Otro", borra, datos};
      x.AlUnirse = alUnirse && nombre == unida;
      ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, nombre, x));
      entrante en{nombre, bases, false, borra, datos, hora, "Otro"};
      en.alUnirse = x.AlUnirse;
      entrantes.emplace(nombre, std::move(en));
    }
    std::vector<Registro> registros;
    std::vector<bool> existe;
    for (const auto& orden : {std::vector<std::string>{base, edicion, borrado, unida},
                              std::vector<std::string>{base, unida, edicion, borrado}}) {
      Estado e = SinNada(b);
      for (const std::string& nombre : orden) {
        Informe informe;
        auto r = b.motor.aplicar(comun::Contexto(), e, "notas/n.md", informe, entrantes.at(nombre));
        ASSERT_TRUE(r) << nombre << ": " << r.error().Texto();
        e.Vistos[deCambio(nombre)->dispositivo] = deCambio(nombre)->numero;
      }
      existe.push_back(b.Existe("notas/n.md"));
      if (existe.back()) {
        EXPECT_EQ(b.Leer("notas/n.md"), "uno\n");
      }
      registros.push_back(e.Archivos["notas/n.md"]);
    }
    EXPECT_EQ(existe, (std::vector<bool>{f.queda, f.queda}));
    if (!f.queda) continue;
    for (const Registro& r : registros) {
      EXPECT_EQ(r.Bases, (std::vector<std::string>{borrado, unida}));
      EXPECT_EQ(r.Huella, huellaDe("uno\n"));
    }
  }
}

// Two versions made beside each other on top of one, met as a conflict; a
// device sends again untouched the side that won (on top of both, dated as
// it), and another device changes the content on top of both and then
// deletes it. The content sent again is the line's own: a step forward
// from it on a device that read it first (the deletion's maker among them)
// drops it. Whatever the order it is read in, before the change, between
// the change and the deletion, or after the deletion, the deletion ends it.
TEST_F(Pasada, UnContenidoReenviadoJuntoAUnaEdicionBorradaSeAcaba) {
  Equipo& b = Nuevo("B");
  Pasar(b);
  const std::string base = "cambios/otroxxxxxxxxd/000000000001";
  const std::string gana = "cambios/otroxxxxxxxxd/000000000002";
  const std::string edicion = "cambios/otroxxxxxxxxd/000000000003";
  const std::string borrado = "cambios/otroxxxxxxxxd/000000000004";
  const std::string pierde = "cambios/ladoxxxxxxxxxx/000000000001";
  const std::string reenviada = "cambios/reenviadaxxxx/000000000001";
  const std::map<std::string, entrante> entrantes = PonerVersiones({{base, {}, 0, "cero\n"},
                                                                    {pierde, {base}, 5, "tres\n"},
                                                                    {gana, {base}, 10, "uno\n"},
                                                                    {reenviada, {base, pierde, gana}, 10, "uno\n"},
                                                                    {edicion, {base, pierde, gana}, 20, "dos\n"},
                                                                    {borrado, {edicion}, 30, ""}});
  ASSERT_FALSE(HasFailure());
  for (const auto& orden : {std::vector<std::string>{base, pierde, gana, reenviada, edicion, borrado},
                            std::vector<std::string>{base, pierde, gana, edicion, reenviada, borrado},
                            std::vector<std::string>{base, pierde, gana, edicion, borrado, reenviada}}) {
    Estado e = SinNada(b);
    for (const std::string& nombre : orden) {
      Informe informe;
      auto r = b.motor.aplicar(comun::Contexto(), e, "notas/n.md", informe, entrantes.at(nombre));
      ASSERT_TRUE(r) << nombre << ": " << r.error().Texto();
      e.Vistos[deCambio(nombre)->dispositivo] = deCambio(nombre)->numero;
    }
    EXPECT_FALSE(b.Existe("notas/n.md")) << "leídas en el orden " << orden[3] << ", " << orden[4] << ", " << orden[5];
  }
}

// A note deleted here, then made again at the path on two devices: one made
// on top of the deletion (on a device whose clock runs behind, so dated
// before the deletion), one sent on top of nothing by a device made anew
// that never knew of the deletion, dated between the two. The deletion lies
// on the first one's line only, and that one weighs as it: it wins whatever
// the order the two are read in, and the other goes to one copy.
TEST_F(Pasada, UnaNotaEscritaDondeSeBorroNoPesaComoElBorrado) {
  Equipo& b = Nuevo("B");
  Pasar(b);
  const std::string base = "cambios/unoxxxxxxxxxx/000000000001";
  const std::string borrado = "cambios/otroxxxxxxxxx/000000000002";
  const std::string encima = "cambios/unoxxxxxxxxxx/000000000003";
  const std::string rehecha = "cambios/rehechaxxxxxx/000000000001";
  const std::vector<Version> versiones{{base, {}, 0, "uno\n"},
                                       {borrado, {base}, 300, ""},
                                       {encima, {borrado}, 100, "encima del borrado\n"},
                                       {rehecha, {}, 200, "de un estado rehecho\n"}};
  const std::map<std::string, entrante> entrantes = PonerVersiones(versiones);
  ASSERT_FALSE(HasFailure());
  std::map<std::string, std::string> primero;
  for (const auto& orden : {std::vector<std::string>{encima, rehecha}, std::vector<std::string>{rehecha, encima}}) {
    SCOPED_TRACE(orden.front());
    Estado e = SinNada(b);
    e.Archivos["notas/n.md"] = Registro{{borrado}, ""};  // agreed as deleted
    AplicarEnOrden(b, e, entrantes, orden);
    if (HasFatalFailure()) return;
    const auto todo = Contenido(b.carpeta);
    EXPECT_EQ(todo.at("notas/n.md"), "encima del borrado\n");
    if (primero.empty()) {
      primero = todo;
    } else {
      EXPECT_EQ(todo, primero);
    }
  }
  EXPECT_EQ(primero.size(), 2u);
}

// A version the record names beside the others, met again as a change (a
// note a device joining sent, taken from a snapshot, then read after a
// version beside it): the record keeps naming it, and a deletion made from
// that record ends the note on the device that sent it. A version beneath
// another the record names, read after that one, is forgotten: only the
// later one is what the content descends from.
TEST_F(Pasada, UnaVersionDeLadoLeidaOtraVezSigueEnLoQueSeBorra) {
  Equipo& b = Nuevo("B");
  Equipo& j = Nuevo("J");
  Pasar(b);
  const std::string unida = "cambios/unidaxxxxxxxx/000000000001";
  const std::string otra = "cambios/otroxxxxxxxxx/000000000001";
  const std::string sobre = "cambios/otroxxxxxxxxx/000000000002";
  cambio x{"notas/n.md", {}, reloj_.ahora, "unidaxxxxxxxx", "Unida", false, "uno\n"};
  x.AlUnirse = true;
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, unida, x));
  PonerCambio(otra, "notas/n.md", {}, "dos\n");
  PonerCambio(sobre, "notas/n.md", {unida}, "tres\n");
  struct Fila {
    const char* caso;
    std::string otra;
    const char* contenido;
    bool nombrada;
  };
  const Fila filas[] = {
      {"al lado", otra, "dos\n", true},
      {"debajo", sobre, "tres\n", false},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.caso);
    Estado e = SinNada(b);
    b.Escribir("notas/n.md", "uno\n", 60);
    e.Archivos["notas/n.md"] = Registro{{unida, f.otra}, huellaDe(f.contenido)};
    Informe informe;
    entrante otraVez{unida, {}, false, false, "uno\n", reloj_.ahora, "Unida"};
    otraVez.alUnirse = true;
    auto r = b.motor.aplicar(comun::Contexto(), e, "notas/n.md", informe, otraVez);
    ASSERT_TRUE(r) << r.error().Texto();
    const std::vector<std::string> bases = e.Archivos["notas/n.md"].Bases;
    EXPECT_EQ(std::find(bases.begin(), bases.end(), unida) != bases.end(), f.nombrada);
    EXPECT_EQ(bases.back(), f.otra);
    if (!f.nombrada) continue;
    // What this record sends as a deletion, read where the note was sent
    // from and its content won the conflict.
    Estado ej = SinNada(j);
    j.Escribir("notas/n.md", "uno\n", 60);
    ej.Archivos["notas/n.md"] = Registro{{unida, otra}, huellaDe("uno\n")};
    entrante borrado{"cambios/otroxxxxxxxxx/000000000003", bases, false, true, {}, reloj_.ahora, "Otro"};
    r = j.motor.aplicar(comun::Contexto(), ej, "notas/n.md", informe, borrado);
    ASSERT_TRUE(r) << r.error().Texto();
    EXPECT_FALSE(j.Existe("notas/n.md"));
  }
}

// Versions sent again against a deletion, applied in the order they come:
// a version kept against a deletion is a step past it only when made on
// top of it.
TEST_F(Pasada, LoReenviadoContraUnBorrado) {
  const std::string base = "cambios/unoxxxxxxxxxx/000000000001";
  const std::string borrado = "cambios/otroxxxxxxxxx/000000000002";
  const std::string reenviada = "cambios/copiaxxxxxxxx/000000000003";
  // A note a device joining sent beside a deletion; a device that went back
  // to a copy of itself kept it against that deletion and sent its content
  // again, on top of both and of the deletion's line, with the note's time;
  // another device edited the note on top of its version, earlier by the
  // clock. A device that took the note from a snapshot, and so never met
  // the deletion, ends on the edit in either reading order, as the devices
  // that met the deletion do. So it does when the line it never met ends
  // in an edit (the content won a conflict against that edit there): the
  // edit was made on top of the content sent again, and the device that
  // sent it takes the edit as a step forward.
  const std::string borrado5 = "cambios/otroxxxxxxxxx/000000000005";
  const std::string editada = "cambios/otroxxxxxxxxx/000000000006";
  const std::string unida = "cambios/unidaxxxxxxxx/000000000001";
  const std::string encima = "cambios/encimaxxxxxxx/000000000001";
  const std::string contraEdicion = "cambios/copiaxxxxxxxx/000000000004";
  const std::vector<Version> sinVer{{base, {}, 0, "uno\n"},
                                    {borrado5, {base}, 10, ""},
                                    {editada, {base}, 10, "otra\n"},
                                    {unida, {}, 300, "dos\n"},
                                    {encima, {unida}, 100, "encima\n"},
                                    {reenviada, {base, unida, borrado5}, 300, "dos\n"},
                                    {contraEdicion, {base, unida, editada}, 300, "dos\n"}};
  // A note deleted here, whose content a device put back from a copy of
  // itself sent again on top of nothing: the deletion waits to go up again
  // on top of it. A version of that content made on top of both, the
  // deletion included (that device kept the file against the deletion), is
  // a step forward, as on the devices that agreed a deletion again before
  // it came. Not one made on top of the content sent again alone, nor,
  // where the person deleted the file here, one made on top of what the
  // record names when none of it is a deletion, or when the deletion there
  // was not of that content (a note made anew, written here after it): the
  // deletion here then goes up. So it does where the record names the
  // content sent again after that deletion, and the passes here saw the
  // file holding it (written here after the deletion, then deleted by the
  // person): a version of that content made on top of both brings nothing
  // the person's deletion did not know. And so where the passes here saw
  // the file holding a later version's content than the one the record
  // agrees (a state gone on from the one saved before it): that version,
  // made on top of the content agreed, does not bring back the file the
  // person deleted with it.
  const std::string contraBorrado = "cambios/copiaxxxxxxxx/000000000004";
  const std::string soloSobreReenviada = "cambios/copiaxxxxxxxx/000000000005";
  const std::string sobreAmbas = "cambios/copiaxxxxxxxx/000000000006";
  const std::string nueva = "cambios/nuevaxxxxxxxx/000000000001";
  const std::string sobreNueva = "cambios/copiaxxxxxxxx/000000000007";
  const std::vector<Version> esperaSubir{{base, {}, 0, "uno\n"},
                                         {borrado, {base}, 10, ""},
                                         {reenviada, {}, 0, "uno\n"},
                                         {contraBorrado, {reenviada, borrado}, 0, "uno\n"},
                                         {soloSobreReenviada, {reenviada}, 0, "uno\n"},
                                         {sobreAmbas, {base, reenviada}, 0, "uno\n"},
                                         {nueva, {}, 0, "dos\n"},
                                         {sobreNueva, {borrado, nueva}, 0, "dos\n"}};
  // A file kept against a deletion made beside it holds the person's write
  // back to an earlier content, sent on top of that content's deletion at
  // its own time. A later deletion made on top of the earlier version of
  // that content, never of the one sent, was made without the write back:
  // the file stays, as on the devices that read that deletion before the
  // write back. One made on top of the version sent ends it.
  const std::string borrado1 = "cambios/otroxxxxxxxxx/000000000001";
  const std::string vuelta = "cambios/vueltaxxxxxxx/000000000001";
  const std::string tercera = "cambios/terceroxxxxxx/000000000001";
  const std::string borradoTercera = "cambios/terceroxxxxxx/000000000002";
  const std::string sobreLaAnterior = "cambios/cuartoxxxxxxx/000000000001";
  const std::string sobreLaVuelta = "cambios/cuartoxxxxxxx/000000000002";
  const std::vector<Version> conVuelta{{base, {}, 0, "uno\n"},
                                       {borrado1, {base}, 10, ""},
                                       {vuelta, {base, borrado1}, 300, "uno\n"},
                                       {tercera, {base}, 20, "otra\n"},
                                       {borradoTercera, {tercera}, 30, ""},
                                       {sobreLaAnterior, {tercera}, 40, ""},
                                       {sobreLaVuelta, {vuelta}, 400, ""}};
  const char* vueltaGuardada = "UnBorradoSobreUnContenidoAnteriorNoTerminaLaVueltaAtrasGuardada";
  const Registro guardadaAqui{{vuelta, borradoTercera}, ""};
  const char* noSeVio = "LoReenviadoSobreUnBorradoQueNoSeVioNoDeshaceLaEdicion";
  const char* frente = "LoGuardadoFrenteAUnBorradoQueEsperaSubirEsUnPasoAdelante";
  const char* conLoQueEntra = "UnBorradoHechoAquiDelContenidoQueLlegaSube";
  const Registro borradoAqui{{borrado}, ""};  // the file is gone here
  Aplicar({
      {noSeVio, "the note agreed, the edit first", sinVer, "dos\n", {{unida}, huellaDe("dos\n")},
       {encima, reenviada}, "encima\n", false},
      {noSeVio, "the note agreed, sent again first", sinVer, "dos\n", {{unida}, huellaDe("dos\n")},
       {reenviada, encima}, "encima\n", false},
      {noSeVio, "the deletion and the note agreed, the edit first", sinVer, "dos\n",
       {{borrado5, unida}, huellaDe("dos\n")}, {encima, reenviada}, "encima\n", false},
      {noSeVio, "the deletion and the note agreed, sent again first", sinVer, "dos\n",
       {{borrado5, unida}, huellaDe("dos\n")}, {reenviada, encima}, "encima\n", false},
      {noSeVio, "the line it never met ends in an edit, the edit first", sinVer, "dos\n",
       {{unida}, huellaDe("dos\n")}, {encima, contraEdicion}, "encima\n", false},
      {noSeVio, "the line it never met ends in an edit, sent again first", sinVer, "dos\n",
       {{unida}, huellaDe("dos\n")}, {contraEdicion, encima}, "encima\n", false},
      {frente, "made on top of the deletion", esperaSubir, std::nullopt, borradoAqui, {reenviada, contraBorrado},
       "uno\n", false},
      {frente, "made on top of the content sent again alone", esperaSubir, std::nullopt, borradoAqui,
       {reenviada, soloSobreReenviada}, std::nullopt, false},
      {frente, "the record names no deletion", esperaSubir, std::nullopt, {{base, reenviada}, huellaDe("uno\n")},
       {sobreAmbas}, std::nullopt, false},
      {frente, "the deletion there was of another content", esperaSubir, std::nullopt,
       {{borrado, nueva}, huellaDe("dos\n")}, {sobreNueva}, std::nullopt, false},
      {conLoQueEntra, "the note written here after the deletion, then deleted", esperaSubir, std::nullopt,
       {{borrado, reenviada}, huellaDe("uno\n")}, {contraBorrado}, std::nullopt, false, "uno\n"},
      {conLoQueEntra, "the file held a later version than the one agreed", sinVer, std::nullopt,
       {{base}, huellaDe("uno\n")}, {editada}, std::nullopt, false, "otra\n"},
      {vueltaGuardada, "made on top of the earlier version of the content", conVuelta, "uno\n", guardadaAqui,
       {sobreLaAnterior}, "uno\n", false},
      {vueltaGuardada, "made on top of the version sent", conVuelta, "uno\n", guardadaAqui, {sobreLaVuelta},
       std::nullopt, false},
  });
}

// The note is deleted here by its own line's deletion. Another note made
// beside it at that path was ended by a deletion this device read while its
// file held the first line, and agreed nothing of. A version made without
// that deletion, sending the other note's content again untouched on top
// of it and of the deletion agreed here, changes nothing: the path stays
// deleted, as where the record names that deletion and on the devices that
// read it after (it ends the file there). One made on top of that deletion
// too was made knowing it, and one of that content dated otherwise is the
// person's: each is written.
TEST_F(Pasada, LoReenviadoTrasUnBorradoLeidoSinAcordar) {
  const std::string primera = "cambios/unoxxxxxxxxxx/000000000001";
  const std::string borradaLaPrimera = "cambios/unoxxxxxxxxxx/000000000002";
  const std::string otra = "cambios/otroxxxxxxxxx/000000000001";
  const std::string borradaLaOtra = "cambios/terceroxxxxxx/000000000001";
  const std::string reenviada = "cambios/copiaxxxxxxxx/000000000001";
  const std::string sobreElBorrado = "cambios/copiaxxxxxxxx/000000000002";
  const std::string escrita = "cambios/copiaxxxxxxxx/000000000003";
  const std::vector<Version> versiones{{primera, {}, 0, "uno\n"},
                                       {borradaLaPrimera, {primera}, 10, ""},
                                       {otra, {}, 20, "dos\n"},
                                       {borradaLaOtra, {otra}, 30, ""},
                                       {reenviada, {otra, borradaLaPrimera}, 20, "dos\n"},
                                       {sobreElBorrado, {otra, borradaLaOtra, borradaLaPrimera}, 20, "dos\n"},
                                       {escrita, {otra, borradaLaPrimera}, 40, "dos\n"}};
  const char* nombre = "LoReenviadoTrasUnBorradoLeidoSinAcordar";
  const Registro borradoAqui{{borradaLaPrimera}, ""};
  Aplicar({
      {nombre, "sent again untouched, made without the deletion read", versiones, std::nullopt, borradoAqui,
       {reenviada}, std::nullopt, false},
      {nombre, "made on top of that deletion too", versiones, std::nullopt, borradoAqui, {sobreElBorrado}, "dos\n",
       false},
      {nombre, "the content written anew", versiones, std::nullopt, borradoAqui, {escrita}, "dos\n", false},
  });
}

// The note agreed here was sent again on top of nothing, at the time and
// with the content of the version a deletion was made on top of (a device
// made again that held it as a pass wrote it), and another device wrote
// that content on top of it, as an edit of its own. The deletion, made
// without either, ends only its own line: the note stays, and the record
// names beside the deletion the latest of the note's own line, the version
// made on top of the other, even when its device's clock dated it earlier.
TEST_F(Pasada, LaNotaJuntoAlBorradoEsLaUltimaDeSuLinea) {
  const std::string base = "cambios/unoxxxxxxxxxx/000000000001";
  const std::string borrado = "cambios/unoxxxxxxxxxx/000000000002";
  const std::string otraVez = "cambios/rehechoxxxxxx/000000000001";
  const std::string encima = "cambios/otroxxxxxxxxx/000000000001";
  for (const std::int64_t despues : {20, -20}) {
    SCOPED_TRACE(despues);
    Equipo& b = SoloB(static_cast<int>(despues + 100));
    const std::vector<Version> versiones{{base, {}, -100, "uno\n"},
                                         {borrado, {base}, -90, ""},
                                         {otraVez, {}, -100, "uno\n"},
                                         {encima, {otraVez}, despues - 100, "uno\n"}};
    const auto entrantes = PonerVersiones(versiones);
    Estado e = SinNada(b);
    b.EscribirComo("notas/n.md", "uno\n", entrantes.at(base).hora);
    e.Archivos["notas/n.md"] = Registro{{base, otraVez, encima}, huellaDe("uno\n")};
    Leidas(e, versiones);
    AplicarEnOrden(b, e, entrantes, {borrado});
    EXPECT_EQ(b.Leer("notas/n.md"), "uno\n");
    EXPECT_EQ(e.Archivos["notas/n.md"].Bases, (std::vector<std::string>{borrado, encima}));
  }
}

// A snapshot's coverage took the note for deleted past a version this
// device read: the record agrees the path deleted and names that version,
// never the deletion, which this device does not read (gone from the store,
// or past the changes looked at). A version made on top of that one alone,
// sending its content again untouched at its time, was made beside the
// deletion and changes nothing its maker had not seen: no file is written,
// and the record names it beside the deletion. One dated otherwise is the
// person's write, and takes the path.
TEST_F(Pasada, LoReenviadoTrasUnBorradoDeLaCoberturaNoVuelve) {
  const std::string leida = "cambios/unoxxxxxxxxxx/000000000001";
  const std::string reenviada = "cambios/otroxxxxxxxxx/000000000001";
  for (const std::int64_t despues : {0, 30}) {
    SCOPED_TRACE(despues);
    Equipo& b = SoloB(static_cast<int>(despues));
    const std::vector<Version> versiones{{leida, {}, -100, "uno\n"}, {reenviada, {leida}, despues - 100, "uno\n"}};
    const auto entrantes = PonerVersiones(versiones);
    Estado e = SinNada(b);
    e.Archivos["notas/n.md"] = Registro{{leida}, ""};
    e.Leidos[leida] = leido{0, "", "notas/n.md", huellaDe("uno\n"), {}};
    Leidas(e, versiones);
    AplicarEnOrden(b, e, entrantes, {reenviada});
    EXPECT_EQ(b.Existe("notas/n.md"), despues != 0);
    if (despues != 0) continue;
    EXPECT_EQ(e.Archivos["notas/n.md"].Huella, "");
    EXPECT_EQ(e.Archivos["notas/n.md"].Bases, (std::vector<std::string>{reenviada, leida}));
  }
}

// A note made anew beside the version agreed here, read before a deletion
// of that version this device has not read yet (a device put back from a
// copy of itself reads its earlier self's deletion last): the note wins,
// and the file, still as agreed, is not copied, as on the devices that read
// the deletion first and wrote the note where no file was. The deletion,
// read after, leaves the note. An edit made here is copied, and so is the
// file when the deletion not read yet was made beside the version agreed.
// A change not read yet that does not open is a doubt the deletion does not
// answer: the decision waits, and the deletion, read first, leaves the note
// to come where no file is.
TEST_F(Pasada, UnaNotaNuevaAntesDeUnBorradoPorLeerNoCopiaLoBorrado) {
  Equipo& b = Nuevo("B");
  Pasar(b);
  const std::string acordada = "cambios/otroxxxxxxxxx/000000000001";
  const std::string otra = "cambios/ladoxxxxxxxxx/000000000001";
  const std::string encima = "cambios/viejoxxxxxxxx/000000000003";
  const std::string alLado = "cambios/ladoxxxxxxxxx/000000000003";
  const std::string nueva = "cambios/nuevaxxxxxxxx/000000000002";
  const std::vector<Version> versiones{{acordada, {}, 0, "uno\n"},
                                       {otra, {}, 0, "tres\n"},
                                       {encima, {acordada}, 5, ""},
                                       {alLado, {otra}, 5, ""},
                                       {nueva, {}, 120, "dos\n"}};
  const std::map<std::string, entrante> entrantes = PonerVersiones(versiones);
  ASSERT_FALSE(HasFailure());
  const std::string roto = "cambios/rotoxxxxxxxxx/000000000001";
  ASSERT_TRUE(averiado_->Poner(comun::Contexto(), roto, "KBR1 esto no es un objeto sellado de esta bóveda"));
  struct Fila {
    const char* local;
    const std::string& porLeer;  // the deletion not read yet; the other one is
    bool duda;                   // `roto` not read yet either, all read by a pass
    bool copia;
  };
  const Fila filas[] = {
      {"uno\n", encima, false, false},
      {"editada\n", encima, false, true},  // an edit made here
      {"uno\n", alLado, false, true},      // the deletion was made beside the version agreed
      {"uno\n", encima, true, false},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(std::string(f.local) + f.porLeer + (f.duda ? " duda" : ""));
    Estado e = SinNada(b);
    b.Escribir("notas/n.md", f.local);
    e.Archivos["notas/n.md"] = Registro{{acordada}, huellaDe("uno\n")};
    e.Vistos = {{"otroxxxxxxxxx", 1}, {"nuevaxxxxxxxx", 2}, {"ladoxxxxxxxxx", 3}, {"viejoxxxxxxxx", 3}};
    e.Vistos[deCambio(f.porLeer)->dispositivo] = 2;
    e.Vistos["rotoxxxxxxxxx"] = 1;
    if (f.duda) {
      // A pass reads the note, `roto` and the deletion in that order.
      e.Vistos["nuevaxxxxxxxx"] = 1;
      e.Vistos["rotoxxxxxxxxx"] = 0;
      ASSERT_TRUE(e.Guardar(b.estado));
      Pasar(b);  // the note waits, the deletion ends the file
      EXPECT_FALSE(b.Existe("notas/n.md"));
      Pasar(b);
      EXPECT_EQ(b.Leer("notas/n.md"), "dos\n");
      EXPECT_FALSE(fs::exists(b.carpeta + "/conflictos"));
      continue;
    }
    Informe informe;
    auto r = b.motor.aplicar(comun::Contexto(), e, "notas/n.md", informe, entrantes.at(nueva));
    ASSERT_TRUE(r) << r.error().Texto();
    EXPECT_EQ(b.Leer("notas/n.md"), "dos\n");
    EXPECT_EQ(informe.Conflictos.size(), f.copia ? 1u : 0u);
    EXPECT_EQ(fs::exists(b.carpeta + "/conflictos"), f.copia);
    if (f.copia) continue;
    r = b.motor.aplicar(comun::Contexto(), e, "notas/n.md", informe, entrantes.at(encima));
    ASSERT_TRUE(r) << r.error().Texto();
    EXPECT_EQ(b.Leer("notas/n.md"), "dos\n");
    EXPECT_FALSE(fs::exists(b.carpeta + "/conflictos"));
  }
}

// A note a device joining sent, kept here against a deletion it never knew
// of, and a version made on top of that deletion: the file, holding the
// note, holds the content of a version not read yet made on top of the
// incoming one, and the incoming version is agreed with the file left as it
// is. The record still names the note, which the incoming version was not
// made on top of: a deletion of the later version, made without it, meets
// it beside itself and the note stays, as on the devices that read the
// deletion before the note and wrote it where no file was.
TEST_F(Pasada, LoTenidoBajoUnaVersionPorLeerConSuContenidoSigueNombrado) {
  Equipo& b = Nuevo("B");
  Pasar(b);
  const std::string base = "cambios/unoxxxxxxxxxx/000000000002";
  const std::string borrado = "cambios/otroxxxxxxxxx/000000000011";
  const std::string unida = "cambios/unidaxxxxxxxx/000000000001";
  const std::string entra = "cambios/entraxxxxxxxx/000000000005";
  const std::string encima = "cambios/encimaxxxxxxx/000000000008";
  const std::string fin = "cambios/encimaxxxxxxx/000000000010";
  const std::vector<Version> versiones{{base, {}, 0, "uno\n"},
                                       {borrado, {base}, 60, ""},
                                       {unida, {}, 120, "nota\n", true},
                                       {entra, {borrado}, 30, "dos\n"},
                                       {encima, {borrado, entra}, 120, "nota\n"},
                                       {fin, {encima}, 180, ""}};
  const std::map<std::string, entrante> entrantes = PonerVersiones(versiones);
  ASSERT_FALSE(HasFailure());
  struct Fila {
    const char* nombre;
    bool tenida;  // the note kept here against the deletion, or no file
    std::vector<std::string> orden;
  };
  const std::vector<Fila> filas{
      {"aqui", true, {entra, encima, fin}},
      {"en los otros", false, {entra, encima, fin, unida}},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.nombre);
    Estado e = SinNada(b);
    e.Vistos = {{"unoxxxxxxxxxx", 2}, {"otroxxxxxxxxx", 11}, {"unidaxxxxxxxx", f.tenida ? 1 : 0},
                {"entraxxxxxxxx", 4}, {"encimaxxxxxxx", 7}};
    if (f.tenida) {
      b.Escribir("notas/n.md", "nota\n", 60);
      e.Archivos["notas/n.md"] = Registro{{unida, borrado}, ""};
    } else {
      e.Archivos["notas/n.md"] = Registro{{borrado}, ""};
    }
    for (const std::string& v : f.orden) {
      Informe informe;
      auto r = b.motor.aplicar(comun::Contexto(), e, "notas/n.md", informe, entrantes.at(v));
      ASSERT_TRUE(r) << v << ": " << r.error().Texto();
      const auto dc = deCambio(v);
      e.Vistos[dc->dispositivo] = dc->numero;
      if (v == entra && f.tenida) {
        EXPECT_EQ(b.Leer("notas/n.md"), "nota\n");
        const std::vector<std::string>& bases = e.Archivos["notas/n.md"].Bases;
        EXPECT_NE(std::find(bases.begin(), bases.end(), unida), bases.end());
      }
    }
    EXPECT_EQ(b.Leer("notas/n.md"), "nota\n");
    EXPECT_FALSE(fs::exists(b.carpeta + "/conflictos"));
  }
}

// A snapshot that no longer holds a path ends the file here only when it
// covers the version the file holds: never an edit made here, nor a
// version the snapshot's writer had not seen.
TEST_F(Pasada, UnaFotoSinLaRuta) {
  const char* ganadora = "UnBorradoDeUnaFotoTerminaLaVersionGanadoraQueCubre";
  const char* anteUnBorrado = "UnaFotoSinLaRutaTerminaElArchivoQueSeQuedoAnteUnBorrado";
  const char* noLeida = "UnaFotoSinLaRutaTerminaLaVersionNoLeidaQueElArchivoTiene";
  // A snapshot that covers the version this device's file holds, one that
  // won a conflict here and was not sent from here yet, and no longer
  // holds the path: the path was deleted after its maker sent it, and the
  // file goes. Not a version the snapshot does not cover, nor an edit made
  // here.
  const std::string gana = "cambios/otroxxxxxxxxx/000000000005";
  const std::string pierde = "cambios/vecinoxxxxxxx/000000000014";
  const std::vector<Buzon::Guardada> dos{{gana, {}, "ganadora\n"}, {pierde, {}, "perdedora\n"}};
  const Registro ambas{{gana, pierde}, huellaDe("perdedora\n")};
  const entrante borrado{pierde, {}, true, true, {}, {}, "Otro"};
  // A file kept here against a deletion made beside its version, agreed as
  // deleted and not sent again yet, when a snapshot that covers the
  // deletion, or the version the file holds, no longer holds the path: the
  // changes the coverage jumps over (that version sent again by another
  // device, then deleted, or a deletion made on top of it by a device that
  // never saw the deletion it was kept against) are never read, and the
  // file goes, as on the devices that read them. Not an edit made here,
  // nor when the snapshot's writer had seen neither.
  const std::string version = "cambios/otroxxxxxxxxx/000000000001";
  const std::map<std::string, std::int64_t> cubre46{{"otroxxxxxxxxx", 4}, {"vecinoxxxxxxx", 6}};
  const std::string visto = "cambios/vecinoxxxxxxx/000000000004";
  const std::string noVisto = "cambios/vecinoxxxxxxx/000000000009";
  const std::string sinVer = "cambios/vecinoxxxxxxx/000000000008";
  // A device made again whose folder held what its earlier self had sent
  // (a version on top of the one a snapshot gave it, not read here yet):
  // the record names the version beneath, for the later one to come after
  // as the same content. A later snapshot that covers it and no longer
  // holds the path ends the file, as it ended that version on the devices
  // that read it, on a rescued state too (dated that version's own time,
  // the file is no return the person made). Not when the writer had not
  // seen that version, nor for a version made beside the one agreed, nor
  // for an edit made here.
  const std::vector<Buzon::Guardada> tres{{version, {}, "uno\n"},
                                          {"cambios/viejoxxxxxxxx/000000000002", {}, "al lado\n"},
                                          {"cambios/viejoxxxxxxxx/000000000004", {version}, "dos\n"}};
  const Registro acordada{{version}, huellaDe("uno\n")};
  const auto viejo = [](std::int64_t n) {
    return std::map<std::string, std::int64_t>{{"otroxxxxxxxxx", 1}, {"viejoxxxxxxxx", n}};
  };
  const auto otro = [](std::int64_t n) {
    return std::map<std::string, std::int64_t>{{"otroxxxxxxxxx", n}, {"vecinoxxxxxxx", 20}};
  };
  Restaurar({
      {ganadora, "covered", dos, otro(7), false, "ganadora\n", ambas, borrado, false, false},
      {ganadora, "the snapshot's writer had not seen it", dos, otro(4), false, "ganadora\n", ambas, borrado, true,
       false},
      {ganadora, "an edit made here", dos, otro(7), false, "editada\n", ambas, borrado, true, false},
      {anteUnBorrado, "covered", {{version, {}, "dos\n"}}, cubre46, true, "dos\n", {{version, visto}, ""},
       std::nullopt, false, true},
      {anteUnBorrado, "an edit made here", {{version, {}, "dos\n"}}, cubre46, true, "editada\n",
       {{version, visto}, ""}, std::nullopt, true, true},
      {anteUnBorrado, "the writer had seen the version, not the deletion", {{version, {}, "dos\n"}}, cubre46, true,
       "dos\n", {{version, noVisto}, ""}, std::nullopt, false, true},
      {anteUnBorrado, "an edit made here, the deletion not seen", {{version, {}, "dos\n"}}, cubre46, true,
       "editada\n", {{version, noVisto}, ""}, std::nullopt, true, true},
      {anteUnBorrado, "the writer had seen neither", {{sinVer, {}, "dos\n"}}, cubre46, true, "dos\n",
       {{sinVer, noVisto}, ""}, std::nullopt, true, true},
      {noLeida, "covered", tres, viejo(4), true, "dos\n", acordada, std::nullopt, false, true},
      {noLeida, "covered, on a rescued state", tres, viejo(4), true, "dos\n", acordada, std::nullopt, false, true,
       true},
      {noLeida, "the snapshot's writer had not seen it", tres, viejo(3), true, "dos\n", acordada, std::nullopt, true,
       true},
      {noLeida, "made beside the version agreed", tres, viejo(4), true, "al lado\n", acordada, std::nullopt, true,
       true},
      {noLeida, "an edit made here", tres, viejo(4), true, "editada\n", acordada, std::nullopt, true, true},
  });
}

// A snapshot's version at a path agreed deleted here, with no file: the
// snapshot covers the deletion, but the version was sent on top of nothing
// by a device made again that held an older content of the path (one the
// deletion's line holds). It is no step past the deletion: the file is not
// written back, the record names it beside the deletion with its content,
// and the next pass sends the deletion again on top of it, as the devices
// that read it as a change do. A note a joining device held, a content the
// line never held, one made on top of the deletion, or that content dated
// otherwise than its version (the person wrote it back there) comes back.
TEST_F(Pasada, UnaVersionDeUnaFotoSobreNadaNoDeshaceElBorradoQueCubre) {
  Equipo& b = Nuevo("B");
  b.Escribir("perfil.md", "perfil\n");
  Pasar(b);
  const std::string version = "cambios/otroxxxxxxxxx/000000000003";
  const std::string borrado = "cambios/vecinoxxxxxxx/000000000002";
  PonerCambio(version, "notas/n.md", {}, "dos\n");
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, borrado,
                    cambio{"notas/n.md", {version}, reloj_.ahora, "vecinoxxxxxxx", "Vecino", true, {}}));
  const std::map<std::string, std::int64_t> cubre{{"otroxxxxxxxxx", 3}, {"vecinoxxxxxxx", 2}};
  struct Fila {
    const char* rehecho;
    std::vector<std::string> bases;
    const char* datos;
    bool alUnirse;
    bool vuelve;
    std::int64_t despues = 0;  // seconds after the line's version it is dated
  };
  const Fila filas[] = {
      {"rehechoxxxxx1", {}, "dos\n", false, false},
      {"rehechoxxxxx2", {}, "dos\n", true, true},         // a note held when joining
      {"rehechoxxxxx3", {}, "nueva\n", false, true},      // a content the line never held
      {"rehechoxxxxx4", {borrado}, "dos\n", false, true},  // made anew on top of the deletion
      {"rehechoxxxxx5", {}, "dos\n", false, true, 90},    // written back to that content later
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.rehecho);
    const std::string nombre = comun::Formato("cambios/%s/000000000001", f.rehecho);
    comun::tiempo::Instante hora = reloj_.ahora;
    hora.segundos += f.despues;
    cambio c{"notas/n.md", f.bases, hora, f.rehecho, "Rehecho", false, f.datos};
    c.AlUnirse = f.alUnirse;
    ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, nombre, c));
    b.Borrar("notas/n.md");
    Estado e = b.Estado();
    e.Archivos["notas/n.md"] = Registro{{borrado}, ""};
    Informe informe;
    entrante dela{nombre, {}, true, false, f.datos, hora, "Rehecho", &cubre};
    auto r = b.motor.aplicar(comun::Contexto(), e, "notas/n.md", informe, dela);
    ASSERT_TRUE(r) << r.error().Texto();
    EXPECT_EQ(b.Existe("notas/n.md"), f.vuelve);
    EXPECT_EQ(e.Archivos["notas/n.md"].Huella, huellaDe(f.datos));
    if (f.vuelve) continue;
    // What goes up next is the deletion, on top of both.
    ASSERT_TRUE(e.Guardar(b.estado));
    const std::int64_t siguiente = e.SiguienteCambio;
    Pasar(b);
    const cambio enviado = Cambio(nombreDeCambio(e.Dispositivo, siguiente));
    EXPECT_EQ(enviado.Ruta, "notas/n.md");
    EXPECT_TRUE(enviado.Borrado);
    EXPECT_EQ(enviado.Bases, (std::vector<std::string>{borrado, nombre}));
  }
}

// C deletes the note and joins again, its first copy past that deletion.
// B, its state lost and made again under an id read before C's, holding
// the note as a pass wrote it, meets the vault past that deletion too and
// sends the note on top of nothing. A reads that note before C's deletion,
// C after it with no record there: a note on a line that never held the
// version the deletion ended is beside the deletion, not ended by it, in
// either reading order.
TEST_F(Pasada, UnaNotaSobreNadaJuntoAlBorradoQuedaEnCualquierOrden) {
  auto [a, b, c] = ConUnaNota();
  const std::string n = "notas/n.md";
  c.Borrar(n);
  Pasar(c);
  ASSERT_TRUE(c.Unirse("czzzzzzzzzzzz"));
  Pasar(c);
  ASSERT_FALSE(c.Existe(n));
  fs::remove(b.estado);
  fs::remove(b.estado + kEstadoAnterior);
  ASSERT_TRUE(b.Rehacer("abbbbbbbbbbbb"));
  Pasar(b);
  ASSERT_EQ(b.Leer(n), "uno\n");
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  }
  for (Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer(n), "uno\n");
    EXPECT_EQ(Contenido(e->carpeta), Contenido(a.carpeta));
  }
}

// C deletes the note and joins again; B joins again past that deletion and
// sends the note on top of nothing, then deletes it on its own line. C is
// put back to a copy of itself saved before its deletion, holding the note:
// it reads B's note, then its own deletion (which does not step past a
// joining device's note) and B's deletion together. The version C's own
// deletion ended is no note beside B's deletion, though no other device's
// changes hold that deletion: every device ends with no note.
TEST_F(Pasada, UnaNotaQueAcaboSuPropioBorradoNoQuedaJuntoAOtroBorrado) {
  auto [a, b, c] = ConUnaNota();
  const std::string n = "notas/n.md";
  const std::string copia = t_.ruta() + "/copia de C";
  pruebas::CopiarConFechas(c.carpeta, copia + "/memoria");
  fs::copy_file(c.estado, copia + "/estado.json");
  c.Borrar(n);
  Pasar(c);
  ASSERT_TRUE(c.Unirse("czzzzzzzzzzzz"));
  Pasar(c);
  reloj_.Avanzar(60);
  ASSERT_TRUE(b.Unirse("abbbbbbbbbbbb"));
  Pasar(b);
  ASSERT_EQ(b.Leer(n), "uno\n");
  reloj_.Avanzar(60);
  b.Borrar(n);
  Pasar(b);
  fs::remove_all(c.carpeta);
  pruebas::CopiarConFechas(copia + "/memoria", c.carpeta);
  fs::copy_file(copia + "/estado.json", c.estado, fs::copy_options::overwrite_existing);
  fs::remove(c.estado + kEstadoAnterior);
  fs::remove(c.estado + ".subiendo");
  c.motor.Revisar = true;
  // C reads B's note first, then its own deletion and B's.
  const std::string cambios = t_.ruta() + "/v/" + llaves_.ID + "/cambios/";
  const std::string suyo = cambios + "ccccccccccccc/000000000001", deB = cambios + "abbbbbbbbbbbb/000000000002";
  ASSERT_TRUE(fs::exists(suyo) && fs::exists(deB));
  fs::rename(suyo, suyo + ".tarde");
  fs::rename(deB, deB + ".tarde");
  Pasar(c);
  fs::rename(suyo + ".tarde", suyo);
  fs::rename(deB + ".tarde", deB);
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (Equipo* e : {&c, &a, &b}) Pasar(*e);
  }
  for (Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_FALSE(e->Existe(n));
    EXPECT_EQ(Contenido(e->carpeta), Contenido(a.carpeta));
  }
}

// C's record names, beside the deletion it agreed, A's first version of
// the note beneath the one A sent again on top of B's (a conflict A won,
// read there as the same content): that deletion, made on top of A's later
// version, ended the earlier one too. B, made again, finds its folder holding
// that content written back, sends it as a note on top of nothing and then
// deletes it: the deletion ends the note on every device, and A's earlier
// version is no note beside it that takes the path on C.
TEST_F(Pasada, UnBorradoAcabaLoQueQuedaDebajoDeLoQueOtroBorradoAcabo) {
  auto [a, b, c] = ConUnaNota();
  const std::string n = "notas/n.md";
  a.Escribir(n, "de A\n");
  Pasar(a);
  const std::string deA = a.Estado().Archivos.at(n).Bases.back();
  Pasar(c);
  // B edits before it meets A's version: the store shows that one late.
  const std::string guardado = t_.ruta() + "/v/" + llaves_.ID + "/" + deA;
  fs::rename(guardado, guardado + ".tarde");
  b.Escribir(n, "de B\n", 30);
  Pasar(b);
  const std::string deB = b.Estado().Archivos.at(n).Bases.back();
  fs::rename(guardado + ".tarde", guardado);
  Pasar(a);  // A's later content wins, and goes up again on top of both
  const std::string otraVez = a.Estado().Archivos.at(n).Bases.back();
  ASSERT_EQ(Cambio(otraVez).Bases, (std::vector<std::string>{deA, deB}));
  Pasar(c);
  ASSERT_EQ(c.Estado().Archivos.at(n).Bases, (std::vector<std::string>{deA, deB, otraVez}));
  c.Borrar(n);  // deleted on C too, not sent
  a.Borrar(n);
  Pasar(a);
  const std::string borrado = a.Estado().Archivos.at(n).Bases.back();
  c.Escribir("otra.md", "otra\n");
  Pasar(c);  // and C's first snapshot, without the note
  ASSERT_TRUE(c.ultimo.Foto);
  const Registro enC = c.Estado().Archivos.at(n);
  ASSERT_EQ(enC.Huella, "");
  ASSERT_NE(std::find(enC.Bases.begin(), enC.Bases.end(), deA), enC.Bases.end());
  ASSERT_NE(std::find(enC.Bases.begin(), enC.Bases.end(), borrado), enC.Bases.end());
  Pasar(b);
  ASSERT_FALSE(b.Existe(n));
  // B's state is lost; the person wrote the note back to A's content.
  b.Escribir(n, "de A\n", 5);
  fs::remove(b.estado);
  fs::remove(b.estado + kEstadoAnterior);
  ASSERT_TRUE(b.Rehacer("eeeeeeeeeeeee"));
  for (Equipo* e : {&b, &c, &a}) Pasar(*e);
  ASSERT_EQ(c.Leer(n), "de A\n");
  ASSERT_EQ(Cambio(b.Estado().Archivos.at(n).Bases.back()).Bases, std::vector<std::string>{});
  b.Borrar(n);
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (Equipo* e : {&b, &c, &a}) Pasar(*e);
  }
  for (Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_FALSE(e->Existe(n));
    EXPECT_EQ(Contenido(e->carpeta), Contenido(a.carpeta));
  }
}

// A sends the note on top of nothing; B, before it meets A's, sends a note
// of its own at that path on top of nothing too: A's later content wins,
// and goes up again on top of both. A copy of C is saved naming the three.
// C's state is then made again (its record names A's later version alone)
// and C deletes the note. B joins again past that deletion, sends the note
// on top of nothing, and deletes it on its own line. C, put back to its
// copy, reads B's note (the content agreed, as A's first version holds it),
// then its own deletion, beside which that note stays, and B's. A's first
// version was taken up by the one A sent again on top of both, which C's
// deletion ended: it is no note beside B's deletion, though no other
// device's changes hold a deletion of it. Every device ends with no note.
TEST_F(Pasada, UnaNotaQueOtraVersionTomoNoQuedaJuntoAOtroBorrado) {
  Equipo& a = Nuevo("A", "aaaaaaaaaaaaa");
  Equipo& b = Nuevo("B", "bbbbbbbbbbbbb");
  Equipo& c = Nuevo("C", "ccccccccccccc");
  for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  const std::string n = "notas/n.md";
  const std::string boveda = t_.ruta() + "/v/" + llaves_.ID + "/";
  a.Escribir("perfil.md", "perfil\n");
  a.Escribir(n, "uno\n");
  Pasar(a);
  const std::string primera = a.Estado().Archivos.at(n).Bases.back();
  // B writes before it meets A's version: the store shows that one late.
  fs::rename(boveda + primera, boveda + primera + ".tarde");
  b.Escribir(n, "de B\n", 30);
  Pasar(b);
  const std::string deB = b.Estado().Archivos.at(n).Bases.back();
  fs::rename(boveda + primera + ".tarde", boveda + primera);
  Pasar(a);
  const std::string otraVez = a.Estado().Archivos.at(n).Bases.back();
  ASSERT_EQ(Cambio(primera).Bases, std::vector<std::string>{});
  ASSERT_EQ(Cambio(deB).Bases, std::vector<std::string>{});
  ASSERT_EQ(Cambio(otraVez).Bases, (std::vector<std::string>{primera, deB}));
  Pasar(b);
  Pasar(c);
  ASSERT_EQ(b.Leer(n), "uno\n");
  ASSERT_EQ(c.Estado().Archivos.at(n).Bases, (std::vector<std::string>{primera, deB, otraVez}));
  const std::string copia = t_.ruta() + "/copia de C";
  pruebas::CopiarConFechas(c.carpeta, copia + "/memoria");
  fs::copy_file(c.estado, copia + "/estado.json");
  // C's state is lost and made again.
  fs::remove(c.estado);
  fs::remove(c.estado + kEstadoAnterior);
  ASSERT_TRUE(c.Rehacer("ccccccccccccc"));
  Pasar(c);
  ASSERT_EQ(c.Estado().Archivos.at(n).Bases, std::vector<std::string>{otraVez});
  reloj_.Avanzar(60);
  c.Borrar(n);
  Pasar(c);
  const std::string deC = c.Estado().Archivos.at(n).Bases.back();
  ASSERT_EQ(Cambio(deC).Bases, std::vector<std::string>{otraVez});
  reloj_.Avanzar(60);
  ASSERT_TRUE(b.Unirse("abbbbbbbbbbbb"));
  Pasar(b);
  ASSERT_EQ(b.Leer(n), "uno\n");
  const std::string nota = b.Estado().Archivos.at(n).Bases.back();
  ASSERT_EQ(Cambio(nota).Bases, std::vector<std::string>{});
  reloj_.Avanzar(60);
  b.Borrar(n);
  Pasar(b);
  const std::string deNuevoB = b.Estado().Archivos.at(n).Bases.back();
  ASSERT_EQ(Cambio(deNuevoB).Bases, std::vector<std::string>{nota});
  fs::remove_all(c.carpeta);
  pruebas::CopiarConFechas(copia + "/memoria", c.carpeta);
  fs::copy_file(copia + "/estado.json", c.estado, fs::copy_options::overwrite_existing);
  fs::remove(c.estado + kEstadoAnterior);
  fs::remove(c.estado + ".subiendo");
  c.motor.Revisar = true;
  // C reads B's note first, then its own deletion and B's.
  for (const std::string& v : {deC, deNuevoB}) fs::rename(boveda + v, boveda + v + ".tarde");
  Pasar(c);
  ASSERT_EQ(c.Leer(n), "uno\n");
  ASSERT_EQ(c.Estado().Archivos.at(n).Bases, (std::vector<std::string>{primera, deB, otraVez, nota}));
  for (const std::string& v : {deC, deNuevoB}) fs::rename(boveda + v + ".tarde", boveda + v);
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (Equipo* e : {&c, &a, &b}) Pasar(*e);
  }
  for (Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_FALSE(e->Existe(n));
    EXPECT_EQ(Contenido(e->carpeta), Contenido(a.carpeta));
  }
}

// B's edit is put out of its place in the store by another computer's
// object at its number (a file-sync program kept that one), after B took in
// a version that only sends again the content beneath the edit: named beside
// it, not past it. B's next pass meets the other object: what its file holds
// goes up again, and reaches A and C, which read the other object.
TEST_F(Pasada, UnaEdicionApartadaJuntoAUnReenvioSubeOtraVez) {
  auto [a, b, c] = ConUnaNota();
  const std::string n = "notas/n.md";
  const std::string uno = b.Estado().Archivos.at(n).Bases.back();
  b.Escribir(n, "de B\n");
  Pasar(b);
  const std::string mio = b.Estado().Archivos.at(n).Bases.back();
  ASSERT_TRUE(mio.starts_with("cambios/bbbbbbbbbbbbb/")) << mio;
  const std::string reenviada = "cambios/otroxxxxxxxxx/000000000001";
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, reenviada,
                    cambio{n, {uno}, Cambio(uno).Hora, "otroxxxxxxxxx", "Otro", false, "uno\n"}));
  Pasar(b);
  ASSERT_EQ(b.Estado().Archivos.at(n).Bases, (std::vector<std::string>{reenviada, mio}));
  ASSERT_TRUE(fs::remove(t_.ruta() + "/v/" + llaves_.ID + "/" + mio));
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, mio,
                    cambio{"otra.md", {}, reloj_.ahora, "bbbbbbbbbbbbb", "B", false, "otra de B\n"}));
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    for (Equipo* e : {&a, &c, &b}) Pasar(*e);
  }
  for (Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer(n), "de B\n");
    EXPECT_EQ(e->Leer("otra.md"), "otra de B\n");
    EXPECT_EQ(Contenido(e->carpeta), Contenido(a.carpeta));
  }
}

// The same with real devices: B, made again, holds what its earlier self
// sent; its first copy, cut short by a file being written, restored an
// older snapshot. C deletes the note and writes a snapshot without it, and
// B's next restore takes that one: the note goes, and comes back nowhere.
TEST_F(Pasada, UnDispositivoRehechoNoDevuelveLoQueSuAnteriorEnvioYOtroBorro) {
  auto [a, b, c] = ConUnaNota();
  b.Escribir("x.md", "x\n");
  Pasar(b);  // b/1, and B's first snapshot: the note as A made it
  ASSERT_TRUE(b.ultimo.Foto);
  b.Escribir("notas/n.md", "dos\n");
  Pasar(b);  // b/2
  Pasar(c);
  ASSERT_TRUE(b.Rehacer("eeeeeeeeeeeee"));
  b.Escribir("x.md", "x\n", 0);  // still being written
  Informe i = Pasar(b);
  ASSERT_EQ(i.Pendientes, 1) << Pasado(i);
  ASSERT_EQ(b.Leer("notas/n.md"), "dos\n");
  ASSERT_EQ(b.Estado().Archivos["notas/n.md"].Huella, huellaDe("uno\n"));
  c.Borrar("notas/n.md");
  Pasar(c);  // c/1, and C's first snapshot, without the note
  ASSERT_TRUE(c.ultimo.Foto);
  reloj_.Avanzar(60);
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (Equipo* e : {&b, &a, &c}) Pasar(*e);
  }
  for (Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_FALSE(e->Existe("notas/n.md"));
    EXPECT_EQ(e->Leer("x.md"), "x\n");
  }
  // Nothing of B's goes up: its first copy found x.md written again, not
  // dated as b/1, but holding b/1's content, the latest the vault holds
  // there: the same note, only recorded.
  EXPECT_EQ(b.Estado().SiguienteCambio, 1);
  EXPECT_EQ(b.Estado().Archivos["x.md"].Bases.back(), "cambios/bbbbbbbbbbbbb/000000000001");
}

TEST_F(Pasada, Borrados) {
  Equipo& a = Nuevo("A");
  Equipo& b = Nuevo("B");
  a.Escribir("a.md", "a");
  a.Escribir("b.md", "b");
  a.Escribir("c.md", "c");
  Pasar(a);
  Pasar(b);
  a.Borrar("a.md");
  EXPECT_EQ(Pasado(Pasar(a)), "subidos 1, aplicados 0, conflictos 0, pendientes 0");
  EXPECT_EQ(Pasado(Pasar(a)), "subidos 0, aplicados 0, conflictos 0, pendientes 0");
  EXPECT_EQ(Pasado(Pasar(b)), "subidos 0, aplicados 1, conflictos 0, pendientes 0");
  EXPECT_FALSE(b.Existe("a.md"));

  // Edited here, deleted there: the edit stays and goes up again.
  b.Escribir("b.md", "b editado");
  a.Borrar("b.md");
  Pasar(a);
  EXPECT_EQ(Pasado(Pasar(b)), "subidos 1, aplicados 0, conflictos 0, pendientes 0");
  Pasar(a);
  EXPECT_EQ(a.Leer("b.md"), "b editado");

  // A folder put in its place, empty (replaced, an unmounted drive's
  // mount point), uploads nothing; the folder itself, put back, goes on.
  fs::rename(a.carpeta, a.carpeta + "-fuera");
  fs::create_directory(a.carpeta);
  auto r = a.Pasar();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Es(ErrSinCarpeta));
  EXPECT_EQ(a.ultimo.Subidos, 0);
  EXPECT_TRUE(a.motor.HayCambios().error().Es(ErrSinCarpeta));
  fs::remove(a.carpeta);
  fs::rename(a.carpeta + "-fuera", a.carpeta);
  EXPECT_EQ(Pasado(Pasar(a)), "subidos 0, aplicados 0, conflictos 0, pendientes 0");

  // The folder that is there, every note of it deleted, is no lost folder:
  // the deletions go up, and the other device deletes them too.
  fs::remove(a.carpeta + "/b.md");
  fs::remove(a.carpeta + "/c.md");
  auto hay = a.motor.HayCambios();
  ASSERT_TRUE(hay) << hay.error().Texto();
  EXPECT_TRUE(*hay);
  EXPECT_EQ(Pasado(Pasar(a)), "subidos 2, aplicados 0, conflictos 0, pendientes 0");
  EXPECT_EQ(Pasado(Pasar(b)), "subidos 0, aplicados 2, conflictos 0, pendientes 0");
  EXPECT_EQ(pruebas::Contenido(b.carpeta), (std::map<std::string, std::string>{}));
}

// A file that is there but cannot be read is no deletion. Runs as an
// unprivileged user (root reads every file).
TEST_F(Pasada, UnIlegibleNoEsUnBorrado) {
  KOBREL_COMO_NADIE();
  Equipo& a = Nuevo("A");
  Equipo& b = Nuevo("B");
  a.Escribir("a.md", "a");
  a.Escribir("b.md", "b");
  Pasar(a);
  Pasar(b);
  // Changed, so the scan must read it again, and then unreadable.
  a.Escribir("b.md", "b cambiado");
  ASSERT_EQ(::chmod((a.carpeta + "/b.md").c_str(), 0), 0);
  EXPECT_EQ(Pasado(Pasar(a)), "subidos 0, aplicados 0, conflictos 0, pendientes 0");
  auto hay = a.motor.HayCambios();
  ASSERT_TRUE(hay) << hay.error().Texto();
  EXPECT_FALSE(*hay);
  ::chmod((a.carpeta + "/b.md").c_str(), 0600);
  EXPECT_EQ(Pasado(Pasar(b)), "subidos 0, aplicados 0, conflictos 0, pendientes 0");
  EXPECT_EQ(b.Leer("b.md"), "b");
  EXPECT_EQ(a.Leer("b.md"), "b cambiado");
}

TEST_F(Pasada, UnGrandeNoSeBorra) {
  Equipo& a = Nuevo("A");
  a.Escribir("a.md", "a");
  a.Escribir("b.md", "b");
  Pasar(a);
  a.Escribir("a.md", std::string(static_cast<std::size_t>(kMaximoArchivo) + 1, 'x'));
  Informe i = Pasar(a);
  EXPECT_EQ(Pasado(i), "subidos 0, aplicados 0, conflictos 0, pendientes 0");
  EXPECT_EQ(i.Grandes, std::vector<std::string>{"a.md"});
  EXPECT_EQ(a.Estado().Archivos["a.md"].Huella, huellaDe("a"));
}

TEST_F(Pasada, PlantillasAlUnirse) {
  Equipo& a = Nuevo("A");
  a.Escribir("perfil.md", "# Perfil de A\n");
  a.Escribir("quien-soy.md", "Soy A\n");
  Pasar(a);
  Equipo& b = Nuevo("B");
  b.motor.Plantillas = {{"perfil.md", "# Perfil\n\nEscribe aquí\n"}, {"quien-soy.md", "# Quién soy\n"}};
  b.Escribir("perfil.md", "# Perfil\r\n\r\nEscribe aquí\r\n", 3600);
  b.Escribir("quien-soy.md", "# Quién soy\nYa lo he cambiado\n", 3600);
  Informe i = Pasar(b);
  EXPECT_EQ(b.Leer("perfil.md"), "# Perfil de A\n");
  EXPECT_EQ(b.Leer("quien-soy.md"), "Soy A\n");
  ASSERT_EQ(i.Conflictos, std::vector<std::string>{"conflictos/2025-12-31 23.00 B - quien-soy.md"});
  EXPECT_EQ(b.Leer(i.Conflictos[0]), "# Quién soy\nYa lo he cambiado\n");
}

// B's first pass restores A's snapshot, then dies while it uploads a file of
// its own: the state on the disk is what the pass saved before that call,
// beside the mark it left.
// B then edits the restored file. The edit was made on what the restore
// agreed, so the next pass sends it: no conflict copy, no step back.
TEST_F(Pasada, UnaPrimeraCopiaCortadaTrasRestaurarRecuerdaLoRestaurado) {
  Equipo& a = Nuevo("A");
  a.Escribir("perfil.md", "perfil de A\n");
  Pasar(a);
  Equipo& b = Nuevo("B");
  b.Escribir("quien-soy.md", "soy B\n", 3600);
  const std::string guardado = b.estado + ".al morir";
  averiado_->alLlamar = [&](Op op, std::string_view nombre) {
    if (op != Op::kPoner || !nombre.starts_with("cambios/") || fs::exists(guardado)) return;
    fs::copy_file(b.estado, guardado);
    fs::copy_file(b.estado + ".subiendo", guardado + ".subiendo");
  };
  Pasar(b);
  averiado_->alLlamar = nullptr;
  ASSERT_TRUE(fs::exists(guardado));
  fs::rename(guardado, b.estado);
  fs::rename(guardado + ".subiendo", b.estado + ".subiendo");
  reloj_.Avanzar(60);
  b.Escribir("perfil.md", "perfil de A, editado en B\n");
  const Informe i = Pasar(b);
  EXPECT_TRUE(i.Conflictos.empty()) << Pasado(i);
  EXPECT_EQ(b.Leer("perfil.md"), "perfil de A, editado en B\n");
  Pasar(a);
  EXPECT_EQ(a.Leer("perfil.md"), "perfil de A, editado en B\n");
  EXPECT_FALSE(a.Existe("conflictos"));
}

// An object under a device's number that does not open may still be
// arriving: it is waited on for a day, with what was made on top of it
// held back (that device's later changes that were not come meanwhile),
// and only then given up and counted for the week.
TEST_F(Pasada, UnCambioQueNoSeAbreSeEsperaUnDiaYLuegoSeSalta) {
  Equipo& a = Nuevo("A");
  Equipo& b = Nuevo("B");
  a.Escribir("a.md", "a");
  Pasar(a);
  Pasar(b);
  a.Escribir("b.md", "b");
  Pasar(a);  // uploads number 2
  const std::string roto = "cambios/" + a.id + "/000000000003";
  ASSERT_TRUE(averiado_->Poner(comun::Contexto(), roto, "KBR1 esto no es un objeto sellado de esta bóveda"));
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, "cambios/" + a.id + "/000000000004",
                    cambio{"../fuera.md", {}, reloj_.ahora, a.id, "A", false, "x"}));
  const comun::tiempo::Instante visto = reloj_.ahora;
  Informe i = Pasar(b);
  EXPECT_EQ(i.Saltados, 0);
  EXPECT_EQ(b.Leer("b.md"), "b");
  EXPECT_EQ(b.Estado().Vistos[a.id], 2);
  EXPECT_EQ(b.Estado().Esperando[roto], visto);
  EXPECT_TRUE(i.Esperan.empty()) << "no se dice hasta que pasa un día";
  reloj_.Avanzar(86399);
  EXPECT_FALSE(Pasar(b).Aplicados);
  reloj_.Avanzar(1);
  i = Pasar(b);
  EXPECT_EQ(i.Saltados, 1);
  EXPECT_EQ(i.Rechazados, 1);  // the path out of the folder, said for the week
  EXPECT_EQ(b.Leer("b.md"), "b");
  auto e = b.Estado();
  EXPECT_EQ(e.Vistos[a.id], 4);
  ASSERT_TRUE(e.Saltados.contains(roto));
  EXPECT_EQ(e.Saltados[roto], reloj_.ahora);
  EXPECT_TRUE(e.Esperando.empty());
  EXPECT_EQ(e.Rechazados["cambios/" + a.id + "/000000000004"], visto);
  EXPECT_FALSE(fs::exists(t_.ruta() + "/B/fuera.md"));
  reloj_.Avanzar(86400);
  i = Pasar(b);
  EXPECT_EQ(i.Saltados + i.Rechazados, 2);
  reloj_.Avanzar(6 * 86400 + 1);
  i = Pasar(b);
  EXPECT_EQ(i.Saltados + i.Rechazados, 0);
  EXPECT_TRUE(b.Estado().Saltados.empty());
  EXPECT_TRUE(b.Estado().Rechazados.empty());
}

TEST_F(Pasada, UnHuecoSeLlenaConUnaFoto) {
  Equipo& a = Nuevo("A");
  Equipo& b = Nuevo("B");
  Pasar(b);
  a.Escribir("a.md", "a1");
  a.Escribir("b.md", "b1");
  Pasar(a);  // changes 1 and 2, snapshot 1 covering a-2
  Pasar(b);
  a.Escribir("a.md", "a2");
  a.Borrar("b.md");
  a.Escribir("c.md", "c1");
  // Three more changes (3, 4, 5) and a snapshot forced by the time.
  reloj_.Avanzar(8 * 86400);
  a.Escribir("a.md", "a2");
  a.Escribir("c.md", "c1");
  Pasar(a);
  ASSERT_TRUE(a.ultimo.Foto);
  a.Escribir("d.md", "d1");
  Pasar(a);  // change 6
  // Changes 3 to 5 vanish from the store: the snapshot fills the gap, with
  // the deletion of b.md it holds.
  const std::string dir = t_.ruta() + "/v/" + llaves_.ID + "/cambios/" + a.id + "/";
  for (int n = 3; n <= 5; ++n) fs::remove(dir + comun::Formato("%012d", n));
  a.OlvidarLoSellado();
  Pasar(b);
  EXPECT_EQ(b.Leer("a.md"), "a2");
  EXPECT_EQ(b.Leer("c.md"), "c1");
  EXPECT_EQ(b.Leer("d.md"), "d1");
  EXPECT_FALSE(b.Existe("b.md"));
  EXPECT_EQ(b.Estado().Vistos[a.id], 6);

  // With no snapshot that covers the gap, the missing change is waited on,
  // and after a day the status names it, until a snapshot that holds it
  // comes; what was not made on top of it comes meanwhile.
  fs::remove_all(t_.ruta() + "/v/" + llaves_.ID + "/fotos");
  a.Escribir("e.md", "e1");
  Pasar(a);  // 7
  a.Escribir("f.md", "f1");
  Pasar(a);  // 8
  const std::string siete = dir + comun::Formato("%012d", 7);
  fs::rename(siete, t_.ruta() + "/siete");
  a.OlvidarLoSellado();
  Pasar(b);
  EXPECT_EQ(b.Leer("f.md"), "f1");
  EXPECT_FALSE(b.Existe("e.md"));
  EXPECT_EQ(b.Estado().Vistos[a.id], 6);
  reloj_.Avanzar(86400);
  Informe i = Pasar(b);
  EXPECT_EQ(i.Esperan, (std::map<std::string, std::vector<std::int64_t>>{{"A", {7}}}));
  EXPECT_FALSE(b.Existe("e.md"));
  reloj_.Avanzar(8 * 86400);
  a.Escribir("g.md", "g1");
  Pasar(a);  // 9, and a snapshot covering it
  ASSERT_TRUE(a.ultimo.Foto);
  i = Pasar(b);
  EXPECT_TRUE(i.Esperan.empty());
  EXPECT_EQ(b.Leer("e.md"), "e1");
  EXPECT_EQ(b.Leer("f.md"), "f1");
  EXPECT_EQ(b.Leer("g.md"), "g1");
  EXPECT_EQ(b.Estado().Vistos[a.id], 9);
  EXPECT_TRUE(b.Estado().Esperando.empty());
}

// B's and C's edits of one note, C's the newer and made without B's. A
// reads B's, and C's comes late: a gap, filled with a snapshot whose writer
// met both and named B's version last beside C's, its file holding C's
// content. A has read B's version and does not take that file; the coverage
// does not jump over C's version all the same: A reads it when it comes,
// and ends as B does, not on a content that every other device went past.
TEST_F(Pasada, UnaFotoNoSaltaLaVersionCuyoContenidoNoSeToma) {
  auto [a, b, c] = ConUnaNota();
  const std::string cambios = t_.ruta() + "/v/" + llaves_.ID + "/cambios/";
  const auto apartar = [&](const Equipo& e, int n) {
    fs::rename(cambios + e.id + comun::Formato("/%012d", n), cambios + e.id + comun::Formato("/.tarde%d", n));
  };
  const auto devolver = [&](const Equipo& e, int n) {
    fs::rename(cambios + e.id + comun::Formato("/.tarde%d", n), cambios + e.id + comun::Formato("/%012d", n));
  };
  b.Escribir("notas/n.md", "de B\n", 100);
  Pasar(b);  // b/1
  apartar(b, 1);
  c.Escribir("notas/n.md", "de C\n", 10);  // newer
  Pasar(c);  // c/1, not on top of b/1
  c.Escribir("x.md", "x\n");
  Pasar(c);  // c/2
  devolver(b, 1);
  const std::string b1 = nombreDeCambio(b.id, 1);
  const std::string c1 = nombreDeCambio(c.id, 1);
  const cambio deC = Cambio(c1);
  const cambio x = Cambio(nombreDeCambio(c.id, 2));
  // Another device's snapshot, past both versions and that conflict, C's
  // the winner kept as the file, B's named last.
  const std::map<std::string, std::int64_t> cubre{{a.id, 2}, {b.id, 1}, {c.id, 2}};
  foto f{reloj_.ahora, "otroxxxxxxxxx", "Otro", cubre, {}};
  f.Archivos.push_back({"notas/n.md", b1, deC.Hora, "de C\n", {c1, b1}});
  f.Archivos.push_back({"perfil.md", nombreDeCambio(a.id, 2), a.Ahora(), "perfil\n", {}});
  f.Archivos.push_back({"x.md", nombreDeCambio(c.id, 2), x.Hora, "x\n", {}});
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, nombreDeFoto("otroxxxxxxxxx", 1, cubre), f));
  apartar(c, 1);
  Pasar(a);  // b/1, then c/2 past a gap the snapshot fills
  ASSERT_EQ(a.Leer("notas/n.md"), "de B\n");
  ASSERT_EQ(a.Leer("x.md"), "x\n");
  devolver(c, 1);
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (Equipo* e : {&a, &b}) Pasar(*e);
  }
  EXPECT_EQ(b.Leer("notas/n.md"), "de C\n");
  EXPECT_EQ(Contenido(a.carpeta), Contenido(b.carpeta));
  const std::vector<std::string> bases = a.Estado().Archivos["notas/n.md"].Bases;
  EXPECT_NE(std::find(bases.begin(), bases.end(), c1), bases.end());
}

// A's change 1 is replaced in the store, after B's snapshot covered it, by
// another writer's object of another path (a file-sync program kept the
// other computer's at that number). C reads that object, then fills a gap
// in B's changes with the snapshot: B read another object at that number,
// so the snapshot's lack of the path C agreed there ends nothing of it.
TEST_F(Pasada, UnaFotoNoBorraLoQueOtroObjetoTrajoASuNumero) {
  Equipo& a = Nuevo("A", "aaaaaaaaaaaaa");
  Equipo& b = Nuevo("B", "bbbbbbbbbbbbb");
  Equipo& c = Nuevo("C", "ccccccccccccc");
  for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  a.Escribir("q.md", "q1\n", 100);
  Pasar(a);  // a/1
  Pasar(b);
  b.Escribir("q.md", "q2\n", 50);
  Pasar(b);  // b/1 on top of a/1, and B's first snapshot, which covers a/1 and holds q.md at b/1
  ASSERT_TRUE(b.ultimo.Foto);
  b.Escribir("z.md", "z\n", 40);
  Pasar(b);  // b/2
  const std::string dir = t_.ruta() + "/v/" + llaves_.ID + "/cambios/";
  const std::string uno = nombreDeCambio(a.id, 1);
  fs::remove(t_.ruta() + "/v/" + llaves_.ID + "/" + uno);
  PonerCambio(uno, "p.md", {}, "p\n");
  fs::remove(dir + b.id + "/" + comun::Formato("%012d", 1));
  Pasar(c);  // reads p.md at a/1, then B's gap through the snapshot
  EXPECT_EQ(c.Leer("p.md"), "p\n");
  EXPECT_EQ(c.Leer("q.md"), "q2\n");
  EXPECT_EQ(c.Leer("z.md"), "z\n");
}

// B's version of p.md and C's older one, each made on top of nothing, meet
// as a conflict; another device's snapshot, past both, holds B's. D's pass
// meets a conflict at q.md first, and lists then the versions snapshots hold
// that it has not read, B's among them; it reads B's next, and C's meets
// the file holding it. Read in this pass, B's version is no later version
// still to come: C's loses to it and goes to a copy, and E, which reads
// after D, ends alike. Taken for one still to come, C's version was agreed
// with no copy, and D's file went up as a step past it: C's content was
// gone on every device.
TEST_F(Pasada, UnaVersionDeUnaFotoLeidaEnLaPasadaYaNoEstaPorVenir) {
  Equipo& a = Nuevo("A", "aaaaaaaaaaaaa");
  Equipo& d = Nuevo("D", "ddddddddddddd");
  Equipo& e = Nuevo("E", "eeeeeeeeeeeee");
  a.Escribir("perfil.md", "perfil\n");
  a.Escribir("q.md", "q0\n");
  for (Equipo* x : {&a, &d, &e}) Pasar(*x);
  const Estado deA = a.Estado();
  const std::string q0 = deA.Archivos.at("q.md").Bases.back();
  const std::string perfil = deA.Archivos.at("perfil.md").Bases.back();
  reloj_.Avanzar(60);
  d.Escribir("q.md", "q de D\n");
  const std::string b1 = nombreDeCambio("bbbbbbbbbbbbb", 1);
  const std::string b2 = nombreDeCambio("bbbbbbbbbbbbb", 2);
  const std::string c1 = nombreDeCambio("ccccccccccccc", 1);
  PonerCambio(c1, "p.md", {}, "de C\n");
  reloj_.Avanzar(60);
  PonerCambio(b1, "q.md", {q0}, "q de B\n");
  PonerCambio(b2, "p.md", {}, "de B\n");
  ASSERT_FALSE(HasFailure());
  const std::map<std::string, std::int64_t> cubre{
      {a.id, deA.SiguienteCambio - 1}, {"bbbbbbbbbbbbb", 2}, {"ccccccccccccc", 1}};
  foto f{reloj_.ahora, "otroxxxxxxxxx", "Otro", cubre, {}};
  f.Archivos.push_back({"p.md", b2, Cambio(b2).Hora, "de B\n", {c1, b2}});
  f.Archivos.push_back({"perfil.md", perfil, Cambio(perfil).Hora, "perfil\n", {}});
  f.Archivos.push_back({"q.md", b1, Cambio(b1).Hora, "q de B\n", {}});
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, nombreDeFoto("otroxxxxxxxxx", 1, cubre), f));
  reloj_.Avanzar(60);
  Pasar(d);
  Pasar(e);
  EXPECT_EQ(d.Leer("p.md"), "de B\n");
  EXPECT_EQ(e.Leer("p.md"), "de B\n");
  const auto copias = [](const Equipo& x) {
    std::map<std::string, std::string> r;
    for (const auto& [ruta, datos] : Contenido(x.carpeta)) {
      if (ruta.starts_with("conflictos/") && ruta.ends_with(" - p.md")) r.emplace(ruta, datos);
    }
    return r;
  };
  ASSERT_EQ(copias(d).size(), 1u);
  EXPECT_EQ(copias(d).begin()->second, "de C\n");
  EXPECT_EQ(copias(e), copias(d));
}

// A version a snapshot fills a gap with loses here to a later edit: its
// copy is named after the device that made that version, not after the
// snapshot's writer, as every device that reads the version itself names
// its copy, so the copies meet as one.
TEST_F(Pasada, LaCopiaDeUnaVersionDeUnaFotoLlevaElNombreDeQuienLaHizo) {
  auto [a, b, c] = ConUnaNota();
  const std::string cambios = t_.ruta() + "/v/" + llaves_.ID + "/cambios/";
  const auto apartar = [&](const Equipo& e, int n) {
    fs::rename(cambios + e.id + comun::Formato("/%012d", n), cambios + e.id + comun::Formato("/.tarde%d", n));
  };
  const auto devolver = [&](const Equipo& e, int n) {
    fs::rename(cambios + e.id + comun::Formato("/.tarde%d", n), cambios + e.id + comun::Formato("/%012d", n));
  };
  b.Escribir("notas/n.md", "de B\n", 100);
  c.Escribir("notas/n.md", "de C\n", 10);  // newer
  Pasar(b);  // b/1 on top of a/1
  apartar(b, 1);
  Pasar(c);  // c/1 on top of a/1, not on top of b/1
  devolver(b, 1);
  // A takes B's version in and, a week on, writes a snapshot that holds it
  // (with a/3, before it reads c/1); then it meets c/1 and copies B's
  // version under B's name (a/4).
  apartar(c, 1);
  reloj_.Avanzar(8 * 86400);
  a.Escribir("x.md", "x uno\n");
  Pasar(a);
  ASSERT_TRUE(a.ultimo.Foto);
  ASSERT_EQ(a.Leer("notas/n.md"), "de B\n");
  devolver(c, 1);
  const Informe ia = Pasar(a);
  ASSERT_EQ(ia.Conflictos.size(), 1u) << Pasado(ia);
  // a/3 comes late to C: the snapshot fills the gap, B's version in it meets
  // C's later one, C keeps its own and copies B's, as A did.
  apartar(a, 3);
  Pasar(c);
  devolver(a, 3);
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  }
  for (Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer("notas/n.md"), "de C\n");
    std::vector<std::string> copias;
    for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
      if (ruta.starts_with("conflictos/")) copias.push_back(ruta + ": " + datos);
    }
    EXPECT_EQ(copias, std::vector<std::string>{ia.Conflictos[0] + ": de B\n"});
  }
}

// B takes C's version of a note from a pass and loses what it knew (its
// state is put back as it was before): the file is that version, not an
// edit made here. When A's later edit, made without it, wins against it,
// B names its copy after C, as C names its own, so the copies meet as one.
// B finds the version in C's snapshot: its change not listed yet, or gone.
TEST_F(Pasada, LaCopiaDeUnaVersionQueElEstadoOlvidoLlevaElNombreDeQuienLaHizo) {
  for (const bool perdido : {false, true}) {
    SCOPED_TRACE(perdido ? "el cambio se perdió" : "el cambio no se lista aún");
    const std::string raiz = t_.ruta() + (perdido ? "/perdido" : "/tarde");
    auto almacen = std::make_shared<pruebas::Averiado>(pruebas::BovedaEnCarpeta(raiz + "/v/" + llaves_.ID));
    Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
    a.Escribir("notas/n.md", "uno\n");
    for (Equipo* e : {&a, &b, &c}) Pasar(*e);
    reloj_.Avanzar(60);
    const std::string limpio = t_.Leer(b.estado.substr(t_.ruta().size() + 1));
    c.Escribir("notas/n.md", "de C\n", 100);
    Pasar(c);  // c/1, and C's first snapshot, which holds it
    ASSERT_TRUE(c.ultimo.Foto);
    Pasar(b);
    ASSERT_EQ(b.Leer("notas/n.md"), "de C\n");
    t_.Escribir(b.estado.substr(t_.ruta().size() + 1), limpio);
    const std::string uno = raiz + "/v/" + llaves_.ID + "/" + nombreDeCambio(c.id, 1);
    const auto esconder = [&](bool si) {
      if (fs::exists(si ? uno : uno + ".tarde")) fs::rename(si ? uno : uno + ".tarde", si ? uno + ".tarde" : uno);
    };
    esconder(true);
    a.Escribir("notas/n.md", "de A\n", 10);  // newer, made on top of "uno"
    Pasar(a);
    // B lists C's changes without c/1; it fetches it when asked for it,
    // unless it is gone.
    almacen->alLlamar = [&](Op op, std::string_view) { esconder(op != Op::kTraer || perdido); };
    const Informe ib = Pasar(b);
    almacen->alLlamar = nullptr;
    esconder(false);
    ASSERT_EQ(ib.Conflictos.size(), 1u) << Pasado(ib);
    EXPECT_TRUE(ib.Conflictos[0].find(" C - ") != std::string::npos) << ib.Conflictos[0];
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      for (Equipo* e : {&c, &a, &b}) Pasar(*e);
    }
    for (Equipo* e : {&a, &b, &c}) {
      SCOPED_TRACE(e->motor.Nombre);
      EXPECT_EQ(e->Leer("notas/n.md"), "de A\n");
      std::vector<std::string> copias;
      for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
        if (ruta.starts_with("conflictos/")) copias.push_back(ruta + ": " + datos);
      }
      EXPECT_EQ(copias, std::vector<std::string>{ib.Conflictos[0] + ": de C\n"});
    }
  }
}

// One content dated alike goes up from two devices apart (as a version a
// pass wrote, lost with its state and with its number, goes up again from
// the device that held it and from its writer under a new id), and a later
// version from a third device wins against both. A and B each meet that
// winner while holding their own of the two, before either reads the
// other's copy, in either order of reading: each names the copy alike, so
// every device ends with one copy of the content.
TEST_F(Pasada, UnMismoContenidoSubidoDosVecesDaUnaCopia) {
  for (const bool aLeeAntes : {true, false}) {
    SCOPED_TRACE(aLeeAntes ? "A lee la de B antes" : "A no la ha leído");
    const std::string raiz = t_.ruta() + (aLeeAntes ? "/antes" : "/despues");
    auto almacen = std::make_shared<pruebas::Averiado>(pruebas::BovedaEnCarpeta(raiz + "/v/" + llaves_.ID));
    auto vistaA = std::make_shared<SinLlegar>(almacen);
    auto vistaB = std::make_shared<SinLlegar>(almacen);
    auto vistaC = std::make_shared<SinLlegar>(almacen);
    Equipo a(vistaA, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo b(vistaB, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo c(vistaC, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
    a.Escribir("notas/n.md", "uno\n", 100);
    for (Equipo* e : {&a, &b, &c}) Pasar(*e);
    reloj_.Avanzar(60);
    comun::tiempo::Instante hora = reloj_.ahora;
    hora.segundos -= 30;
    hora.nanos = 123;
    b.EscribirComo("notas/n.md", "lo mismo\n", hora);
    Pasar(b);  // b/1
    const std::string deB = nombreDeCambio(b.id, 1);
    c.Escribir("notas/n.md", "de C\n", 10);
    vistaC->faltan = {deB};
    Pasar(c);  // c/1, made without b/1: the later one
    vistaC->faltan.clear();
    a.EscribirComo("notas/n.md", "lo mismo\n", hora);
    vistaA->faltan = {deB, nombreDeCambio(c.id, 1)};
    Pasar(a);  // a/2, the same content at the same time, made without b/1
    vistaA->faltan = aLeeAntes ? std::set<std::string>{} : std::set<std::string>{deB};
    // Neither reads the copy the other makes before making its own.
    for (int n = 3; n < 10; ++n) vistaB->faltan.insert(nombreDeCambio(a.id, n));
    for (int n = 2; n < 10; ++n) vistaA->faltan.insert(nombreDeCambio(b.id, n));
    const Informe ia = Pasar(a);
    const Informe ib = Pasar(b);
    ASSERT_EQ(ia.Conflictos.size(), 1u) << Pasado(ia);
    ASSERT_EQ(ib.Conflictos.size(), 1u) << Pasado(ib);
    EXPECT_EQ(ia.Conflictos[0], ib.Conflictos[0]);
    for (auto* v : {vistaA.get(), vistaB.get()}) v->faltan.clear();
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      for (Equipo* e : {&c, &a, &b}) {
        reloj_.Avanzar(60);
        Pasar(*e);
      }
    }
    for (Equipo* e : {&a, &b, &c}) {
      SCOPED_TRACE(e->motor.Nombre);
      EXPECT_EQ(e->Leer("notas/n.md"), "de C\n");
      std::vector<std::string> copias;
      for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
        if (ruta.starts_with("conflictos/")) copias.push_back(ruta + ": " + datos);
      }
      EXPECT_EQ(copias, std::vector<std::string>{ia.Conflictos[0] + ": lo mismo\n"});
    }
  }
}

// B takes C's version of a note and loses what it knew (its state is put
// back as it was before). Its next pass cannot read C's change yet: the
// file holds C's version, still to be read and made on top of what B's
// record names, so it is no edit made here, and it waits for that reading
// rather than go up as B's own. When D's later note, made without it, wins
// against it, B names its copy after C, as C names its own, so the copies
// meet as one.
TEST_F(Pasada, UnArchivoConUnaVersionPorLeerNoSubeComoPropio) {
  Equipo& a = Nuevo("A", "aaaaaaaaaaaaa");
  Equipo& b = Nuevo("B", "bbbbbbbbbbbbb");
  Equipo& c = Nuevo("C", "ccccccccccccc");
  a.Escribir("notas/n.md", "uno\n");
  for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  reloj_.Avanzar(60);
  const std::string limpio = t_.Leer(b.estado.substr(t_.ruta().size() + 1));
  c.Escribir("notas/n.md", "de C\n", 100);
  Pasar(c);  // c/1, on top of a/1
  Pasar(b);
  ASSERT_EQ(b.Leer("notas/n.md"), "de C\n");
  t_.Escribir(b.estado.substr(t_.ruta().size() + 1), limpio);
  // B's first fetch of c/1 in a pass finds nothing: its reading of C stops
  // there, and goes on at the next pass.
  const std::string c1 = nombreDeCambio(c.id, 1);
  const std::string objeto = t_.ruta() + "/v/" + llaves_.ID + "/" + c1;
  bool escondido = false;
  const auto esconderUnaVez = [&](Op op, std::string_view nombre) {
    if (fs::exists(objeto + ".tarde")) fs::rename(objeto + ".tarde", objeto);
    if (op == Op::kTraer && nombre == c1 && !escondido) {
      escondido = true;
      fs::rename(objeto, objeto + ".tarde");
    }
  };
  averiado_->alLlamar = esconderUnaVez;
  const Informe primera = Pasar(b);
  EXPECT_TRUE(escondido);
  EXPECT_EQ(Nombres("cambios/" + b.id + "/"), std::vector<std::string>{});
  EXPECT_EQ(b.Leer("notas/n.md"), "de C\n");
  EXPECT_GE(primera.Pendientes, 1) << Pasado(primera);

  // D's note, made on top of nothing and later, wins against C's version.
  comun::tiempo::Instante despues = reloj_.ahora;
  despues.segundos += 30;
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, "cambios/ddddddddddddd/000000000001",
                    cambio{"notas/n.md", {}, despues, "ddddddddddddd", "D", false, "de D\n"}));
  escondido = false;
  Pasar(b);
  averiado_->alLlamar = nullptr;
  if (fs::exists(objeto + ".tarde")) fs::rename(objeto + ".tarde", objeto);
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  }
  EXPECT_EQ(Nombres("cambios/" + b.id + "/"), std::vector<std::string>{});
  const std::string copia = nombreDeConflicto("notas/n.md", "C", Cambio(c1).Hora, 1);
  for (Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer("notas/n.md"), "de D\n");
    std::vector<std::string> copias;
    for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
      if (ruta.starts_with("conflictos/")) copias.push_back(ruta + ": " + datos);
    }
    EXPECT_EQ(copias, std::vector<std::string>{copia + ": de C\n"});
  }
}

// A new note of A's comes to B, and B's pass ends before it saves what it
// read: its state names nothing of the path. Its next pass cannot read A's
// change yet: the file holds A's version, still to be read and made on top
// of nothing, so it is no note made here, and it waits for that reading
// rather than go up as B's own. When D's later note wins against it, B
// names its copy after A, as A does, so the copies meet as one.
TEST_F(Pasada, UnArchivoNuevoConUnaVersionPorLeerNoSubeComoPropio) {
  Equipo& a = Nuevo("A", "aaaaaaaaaaaaa");
  Equipo& b = Nuevo("B", "bbbbbbbbbbbbb");
  a.Escribir("perfil.md", "perfil\n");
  for (Equipo* e : {&a, &b}) Pasar(*e);
  reloj_.Avanzar(60);
  const std::string limpio = t_.Leer(b.estado.substr(t_.ruta().size() + 1));
  a.Escribir("notas/n.md", "de A\n");
  Pasar(a);  // a/2, on top of nothing
  Pasar(b);
  ASSERT_EQ(b.Leer("notas/n.md"), "de A\n");
  t_.Escribir(b.estado.substr(t_.ruta().size() + 1), limpio);
  ASSERT_FALSE(b.Estado().Archivos.contains("notas/n.md"));
  // B's first fetch of a/2 in a pass finds nothing: its reading of A stops
  // there, and goes on at the next pass.
  const std::string a2 = nombreDeCambio(a.id, 2);
  const std::string objeto = t_.ruta() + "/v/" + llaves_.ID + "/" + a2;
  bool escondido = false;
  averiado_->alLlamar = [&](Op op, std::string_view nombre) {
    if (fs::exists(objeto + ".tarde")) fs::rename(objeto + ".tarde", objeto);
    if (op == Op::kTraer && nombre == a2 && !escondido) {
      escondido = true;
      fs::rename(objeto, objeto + ".tarde");
    }
  };
  const Informe primera = Pasar(b);
  EXPECT_TRUE(escondido);
  EXPECT_EQ(Nombres("cambios/" + b.id + "/"), std::vector<std::string>{});
  EXPECT_EQ(b.Leer("notas/n.md"), "de A\n");
  EXPECT_GE(primera.Pendientes, 1) << Pasado(primera);

  // D's note, made on top of nothing and later, wins against A's; B reads
  // it while A's change is still out of reach.
  comun::tiempo::Instante despues = reloj_.ahora;
  despues.segundos += 30;
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, "cambios/ddddddddddddd/000000000001",
                    cambio{"notas/n.md", {}, despues, "ddddddddddddd", "D", false, "de D\n"}));
  escondido = false;
  Pasar(b);
  averiado_->alLlamar = nullptr;
  if (fs::exists(objeto + ".tarde")) fs::rename(objeto + ".tarde", objeto);
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    reloj_.Avanzar(60);
    for (Equipo* e : {&a, &b}) Pasar(*e);
  }
  const std::string copia = nombreDeConflicto("notas/n.md", "A", Cambio(a2).Hora, 1);
  for (Equipo* e : {&a, &b}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer("notas/n.md"), "de D\n");
    std::vector<std::string> copias;
    for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
      if (ruta.starts_with("conflictos/")) copias.push_back(ruta + ": " + datos);
    }
    EXPECT_EQ(copias, std::vector<std::string>{copia + ": de A\n"});
  }
}

TEST_F(Pasada, GuardaCadaVeinte) {
  Equipo& a = Nuevo("A");
  Equipo& b = Nuevo("B");
  Pasar(b);
  for (int i = 0; i < 45; ++i) {
    a.Escribir(comun::Formato("n%02d.md", i), std::to_string(i));
    Pasar(a);
  }
  std::vector<std::int64_t> vistos;
  averiado_->alLlamar = [&](Op op, std::string_view nombre) {
    if (op == Op::kTraer && nombre.starts_with("cambios/")) vistos.push_back(b.Estado().Vistos[a.id]);
  };
  Pasar(b);
  averiado_->alLlamar = nullptr;
  ASSERT_EQ(vistos.size(), 45u);
  // Before fetching change n the saved state has seen 0, 20 or 40.
  for (std::size_t n = 1; n <= 45; ++n) EXPECT_EQ(vistos[n - 1], n <= 20 ? 0 : n <= 40 ? 20 : 40) << n;
  EXPECT_EQ(b.Estado().Vistos[a.id], 45);
}

// Versions that come out of order, or that the store shows late: what a
// device took in stays taken in, and what lies beneath it changes nothing.
TEST_F(Pasada, LoTomado) {
  Correr({
      // C reads A's changes first: a/2 waits until b/1 is here. Lengths
      // differ: one second holds several edits.
      {"OrdenCausalEntreDispositivos", "a/2 on top of b/1 on top of a/1, read from A first", Fila::kEnOrden,
       {Escribe('A', "p.md", "v1"), Pasa('A'), Pasa('B'), Escribe('B', "p.md", "v2 de B"), Pasa('B'), Pasa('A'),
        Escribe('A', "p.md", "v3 de A!"), Pasa('A'), Pasa('C'), Lee("C", "p.md", "v3 de A!"), Conflictos("C", 0),
        Bases("C", "p.md", {"A/2"})}},
      // A's change is not in the store yet when C reads B's, made on top of
      // it, so C takes b/1 and b/2 before a/1 itself: the fast-forward to
      // b/2 still knows a/1 as taken in, and when a/1 arrives it changes
      // nothing and makes no copy.
      {"LoTomadoFueraDeOrdenSigueTomadoTrasAvanzar", "a/1 late, beneath b/1 and b/2", Fila::kEnOrden,
       {Pasa('B'), Escribe('A', "p.md", "v1"), Pasa('A'), Pasa('B'), Escribe('B', "p.md", "v2 de B"), Pasa('B'),
        Escribe('B', "p.md", "v3 de B!"), Pasa('B'), Tarde('A', 1), Pasa('C'), Lee("C", "p.md", "v3 de B!"),
        Llega('A', 1), Avanza(30), Pasa('C'), Conflictos("C", 0), SinCopias("C"), Lee("C", "p.md", "v3 de B!"),
        Bases("C", "p.md", {"B/2"})}},
      // A's two changes show late, so C takes B's version in through b/1 and
      // the version beneath it, a/2, as taken in. When A's changes arrive,
      // a/1 lies beneath what C agreed: it changes nothing, and C has nothing
      // to send again.
      {"UnaVersionDebajoDeLoTomadoNoCambiaNada", "a/1 and a/2 late, beneath b/1", Fila::kEnOrden,
       {Escribe('A', "p.md", "v1"), Pasa('A'), Escribe('A', "p.md", "v2 de A"), Pasa('A'), Pasa('B'),
        Escribe('B', "p.md", "v3 de B!"), Pasa('B'), Tarde('A', 1), Tarde('A', 2), Pasa('C'),
        Lee("C", "p.md", "v3 de B!"), Llega('A', 1), Llega('A', 2), Avanza(30), Pasa('C'), Subidos("C", 0),
        Conflictos("C", 0), Lee("C", "p.md", "v3 de B!"), Bases("C", "p.md", {"B/1"})}},
      // A and B edit one file at once (B's pass does not see a/2 yet); A then
      // meets b/1 with a further edit of its own, which wins: b/1 goes to A's
      // copy and A sends its edit on top of both. C reads A's changes first,
      // so it meets a/2 and b/1 with the version that resolved them still to
      // be read. That conflict is already resolved: C copies nothing of its
      // own and ends as A.
      {"UnConflictoYaResueltoMasAdelanteNoDaOtraCopia", "a/2 and b/1 resolved by a/3, read from A first",
       Fila::kEnOrden,
       {Escribe('A', "p.md", "v1"), Pasa('A'), Pasa('B'), Avanza(60), Escribe('A', "p.md", "v2 de A", 30), Pasa('A'),
        Tarde('A', 2), Escribe('B', "p.md", "v3 de B!", 20), Pasa('B'), Llega('A', 2), Avanza(60),
        Escribe('A', "p.md", "v4 de A, tras v2"), Pasa('A'), Alto(Conflictos("A", 1)), Pasa('C'), Conflictos("C", 0),
        Avanza(60), Pasa('B'), Pasa('C'), Lee("C", "p.md", "v4 de A, tras v2"), Igual("C", 'A'), Igual("B", 'A')}},
  });
}

// A version made on top of one dated later (on a device whose clock runs
// ahead) weighs as that one against a third made beside both: the device
// that meets the third against the later one first, and then takes the
// version on top of it as a step forward, and the device that meets the
// third against that version, end alike.
TEST_F(Pasada, LoHechoSobreUnaVersionMasTardiaPesaComoElla) {
  auto [a, b, c] = ConUnaNota();
  a.Escribir("notas/n.md", "de A\n", -600);  // A's clock runs 10 min ahead
  Pasar(a);
  Pasar(c);
  c.Escribir("notas/n.md", "de C, sobre A\n", 30);
  Pasar(c);  // on top of A's, dated before it
  // B's edit, beside both, goes up before it can read them (the store
  // delivers them late); dated between the two.
  const std::string deA = Nombres("cambios/" + a.id + "/").back();
  const std::string deC = Nombres("cambios/" + c.id + "/").back();
  const std::string v = t_.ruta() + "/v/" + llaves_.ID + "/";
  for (const std::string* n : {&deA, &deC}) fs::rename(v + *n, v + *n + ".tarde");
  b.Escribir("notas/n.md", "de B\n", 5);
  Pasar(b);
  for (const std::string* n : {&deA, &deC}) fs::rename(v + *n + ".tarde", v + *n);
  const cambio deB = Cambio(Nombres("cambios/" + b.id + "/").back());
  ASSERT_EQ(deB.Datos, "de B\n");
  ASSERT_EQ(Cambio(deC).Bases, std::vector<std::string>{deA});
  ASSERT_TRUE(std::find(deB.Bases.begin(), deB.Bases.end(), deA) == deB.Bases.end());
  // A meets B's against its own, then takes C's as a step forward; B meets
  // A's, then C's on top of it; C meets B's against its own.
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  }
  for (Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer("notas/n.md"), "de C, sobre A\n");
    EXPECT_EQ(Contenido(e->carpeta), Contenido(a.carpeta));
  }
  std::vector<std::string> copias;
  for (const auto& [r, datos] : Contenido(a.carpeta)) {
    if (r.starts_with("conflictos/")) copias.push_back(datos);
  }
  EXPECT_EQ(copias, std::vector<std::string>{"de B\n"});
}

// A device whose first copy is not done yet (a pass sent what it had and
// left something pending) meets a note another device sent before reading
// its own: its own version wins that conflict, being the later, and the
// other's next version, made on top of the one that lost, meets it again.
// The file holds a version it sent, no longer the content agreed: it is
// weighed as on the other device, not given way to, and both end alike.
TEST_F(Pasada, UnaPrimeraCopiaQueGanoUnConflictoPesaLoHechoSobreElPerdedor) {
  Equipo& a = Nuevo("A", "aaaaaaaaaaaaa");
  Equipo& b = Nuevo("B", "bbbbbbbbbbbbb");
  reloj_.Avanzar(600);
  a.Escribir("notas/n.md", "de A\n", 100);  // the newest
  Pasar(a);
  Estado e = a.Estado();
  e.Arrancado = false;
  ASSERT_TRUE(e.Guardar(a.estado));
  // A's objects reach the store only after B has sent its two versions.
  const std::string v = t_.ruta() + "/v/" + llaves_.ID + "/";
  const std::string aparte = t_.ruta() + "/aparte/";
  for (const char* d : {"cambios/", "fotos/"}) {
    fs::create_directories(aparte + d);
    fs::rename(v + d + a.id, aparte + d + a.id);
  }
  b.Escribir("notas/n.md", "uno de B\n", 300);
  Pasar(b);
  b.Escribir("notas/n.md", "dos de B\n", 200);
  Pasar(b);
  ASSERT_EQ(Cambio("cambios/" + b.id + "/000000000002").Bases,
            std::vector<std::string>{"cambios/" + b.id + "/000000000001"});
  for (const char* d : {"cambios/", "fotos/"}) fs::rename(aparte + d + a.id, v + d + a.id);
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    for (Equipo* x : {&a, &b}) {
      reloj_.Avanzar(60);
      Pasar(*x);
    }
  }
  for (Equipo* x : {&a, &b}) {
    SCOPED_TRACE(x->motor.Nombre);
    EXPECT_EQ(x->Leer("notas/n.md"), "de A\n");
    std::multiset<std::string> copias;
    for (const auto& [ruta, datos] : Contenido(x->carpeta)) {
      if (ruta.starts_with("conflictos/")) copias.insert(datos);
    }
    EXPECT_EQ(copias, (std::multiset<std::string>{"dos de B\n", "uno de B\n"}));
    EXPECT_EQ(Contenido(x->carpeta), Contenido(a.carpeta));
  }
}

// A device put back from a copy of itself made before its first pass meets
// again, among what it sent since, a conflict it resolved then: three
// versions of one note made on top of one, and its own later version made
// on top of all three. Taken in again, they give no copy of the version
// that won, only the copies of the two that lost, as on every device.
TEST_F(Pasada, UnConflictoResueltoAntesDeVolverAUnaCopiaNoDaOtraCopia) {
  Equipo& a = Nuevo("A", "aaaaaaaaaaaaa");
  Equipo& b = Nuevo("B", "bbbbbbbbbbbbb");
  Equipo& c = Nuevo("C", "ccccccccccccc");
  const std::string cambios = t_.ruta() + "/v/" + llaves_.ID + "/cambios/";
  const auto apartar = [&](const Equipo& e, int n) {
    fs::rename(cambios + e.id + comun::Formato("/%012d", n), cambios + e.id + comun::Formato("/.tarde%d", n));
  };
  const auto devolver = [&](const Equipo& e, int n) {
    fs::rename(cambios + e.id + comun::Formato("/.tarde%d", n), cambios + e.id + comun::Formato("/%012d", n));
  };
  // Each sends a file of its own first, and with it its first snapshot.
  a.Escribir("a.md", "a\n");
  b.Escribir("b.md", "b\n");
  c.Escribir("c.md", "c\n");
  const std::string copia = t_.Leer("C/estado.json");  // C's backup
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  }
  a.Escribir("notas/n.md", "uno\n");
  for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  reloj_.Avanzar(600);
  b.Escribir("notas/n.md", "de B\n", 300);  // the oldest
  c.Escribir("notas/n.md", "de C\n", 200);
  a.Escribir("notas/n.md", "de A\n", 100);  // the newest
  // Each sends its version on top of "uno" before it reads the others'.
  Pasar(a);
  apartar(a, 3);
  Pasar(b);
  apartar(b, 2);
  Pasar(c);
  devolver(a, 3);
  devolver(b, 2);
  // C meets both: A's version stays, its own and B's go to copies, and C
  // sends A's version again on top of all three.
  reloj_.Avanzar(60);
  const Informe ic = Pasar(c);
  ASSERT_EQ(ic.Conflictos.size(), 2u) << Pasado(ic);
  ASSERT_EQ(c.Leer("notas/n.md"), "de A\n");
  // C put back from its backup: its state and its folder as they were.
  fs::remove_all(c.carpeta);
  c.Escribir("c.md", "c\n");
  t_.Escribir("C/estado.json", copia);
  // Met again under its id, C's changes are taken in as made elsewhere; a
  // pass that then has something to send makes the state again, as the
  // devices' front end does.
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    for (Equipo* e : {&c, &a, &b}) {
      reloj_.Avanzar(60);
      auto r = e->Pasar();
      if (!r && r.error().Es(ErrEstadoDanado)) {
        ASSERT_TRUE(e->Rehacer());
        r = e->Pasar();
      }
      ASSERT_TRUE(r) << e->motor.Nombre << ": " << r.error().Texto();
    }
  }
  for (Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer("notas/n.md"), "de A\n");
    std::multiset<std::string> copias;
    for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
      if (ruta.starts_with("conflictos/")) copias.insert(datos);
    }
    EXPECT_EQ(copias, (std::multiset<std::string>{"de B\n", "de C\n"}));
    EXPECT_EQ(Contenido(e->carpeta), Contenido(a.carpeta));
  }
}

TEST_F(Pasada, UnaRespuestaPerdidaNoReusaElNumero) {
  Equipo& a = Nuevo("A");
  averiado_->Sobrescribir(true);  // as plain S3: a second write replaces
  Pasar(a);
  a.Escribir("a.md", "primera");
  averiado_->Fallar(Op::kPoner, 1, pruebas::SinRespuesta(), true);  // stored, reply lost
  ASSERT_FALSE(a.Pasar());
  EXPECT_EQ(a.Estado().SiguienteCambio, 2);
  // The next pass knows the stored object as this device's own and takes it
  // back: the same content never goes up twice.
  EXPECT_EQ(Pasar(a).Subidos, 0);
  EXPECT_EQ(Nombres("cambios/"), std::vector<std::string>{"cambios/" + a.id + "/000000000001"});
  EXPECT_EQ(a.Estado().Archivos["a.md"].Bases, std::vector<std::string>{"cambios/" + a.id + "/000000000001"});
  EXPECT_FALSE(fs::exists(a.estado + ".subiendo"));

  // A refusal gives the number back.
  reloj_.Avanzar(1);
  a.Escribir("a.md", "segunda");
  averiado_->Fallar(Op::kPoner, 1, almacen::Error(almacen::ErrLlena));
  auto r = a.Pasar();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Es(almacen::ErrLlena));
  EXPECT_EQ(a.Estado().SiguienteCambio, 2);

  // A crash after the store took a change but before the state was saved
  // (the mark it left says from where): the next pass starts past what is
  // stored.
  const std::string guardado = t_.Leer("A/estado.json");
  reloj_.Avanzar(1);
  a.Escribir("a.md", "tercera");
  Pasar(a);  // stores number 2
  t_.Escribir("A/estado.json", guardado);
  t_.Escribir("A/estado.json.subiendo", "2");
  reloj_.Avanzar(1);
  a.Escribir("a.md", "cuarta");
  Pasar(a);
  EXPECT_EQ(Cambio("cambios/" + a.id + "/000000000002").Datos, "tercera");
  const cambio cuarta = Cambio("cambios/" + a.id + "/000000000003");
  EXPECT_EQ(cuarta.Datos, "cuarta");
  EXPECT_EQ(cuarta.Bases, std::vector<std::string>{"cambios/" + a.id + "/000000000002"});

  // The same crash, and then a pass that takes that change back, starts
  // uploading and stops before saving: the mark still names the change, so
  // the pass after takes it back too instead of meeting it as one made
  // elsewhere under this id.
  const std::string tras3 = t_.Leer("A/estado.json");
  reloj_.Avanzar(1);
  a.Escribir("a.md", "quinta");
  Pasar(a);  // stores number 4
  t_.Escribir("A/estado.json", tras3);
  t_.Escribir("A/estado.json.subiendo", "4");
  reloj_.Avanzar(1);
  a.Escribir("b.md", "otra");
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    averiado_->alLlamar = [](Op op, std::string_view) {
      if (op == Op::kPoner) ::_exit(0);
    };
    (void)a.Pasar();
    ::_exit(1);
  }
  int fin = 0;
  ASSERT_EQ(::waitpid(hijo, &fin, 0), hijo);
  ASSERT_TRUE(WIFEXITED(fin) && WEXITSTATUS(fin) == 0);
  // Its number first; then what the dead pass sealed under it.
  EXPECT_TRUE(t_.Leer("A/estado.json.subiendo").starts_with("4\n")) << t_.Leer("A/estado.json.subiendo");
  Pasar(a);
  EXPECT_EQ(a.id, a.Estado().Dispositivo);
  EXPECT_EQ(Cambio("cambios/" + a.id + "/000000000005").Datos, "otra");
  EXPECT_EQ(a.Estado().Archivos["a.md"].Bases, std::vector<std::string>{"cambios/" + a.id + "/000000000004"});
}

// A pass takes back, from the mark an earlier pass left when a later
// upload's reply was lost, a change whose record the state saved already.
// The record agrees what came since: here another device's version, made
// beside it and met after, which the file won against. Taken back, the
// change leaves that record as it is, so that what goes up next is made on
// top of that version too, and a deletion made after ends it everywhere.
TEST_F(Pasada, LoTomadoDeNuevoDeLaMarcaNoOlvidaLoAcordadoDespues) {
  Equipo& a = Nuevo("A");
  Equipo& b = Nuevo("B");
  a.Escribir("notas/n.md", "base\n");
  Pasar(a);
  Pasar(b);
  reloj_.Avanzar(60);
  b.Escribir("notas/n.md", "de B\n", 30);
  a.Escribir("notas/n.md", "de A\n", 10);  // the later edit
  a.Escribir("otra.md", "otra\n");
  Pasar(b);
  // B's change reaches A's store late: A sends its edit without having met
  // it, and the reply of its next upload is lost (the store kept it).
  const std::string deB = t_.ruta() + "/v/" + llaves_.ID + "/" + nombreDeCambio(b.id, 1);
  ASSERT_TRUE(fs::exists(deB));
  fs::rename(deB, deB + ".tarde");
  averiado_->Fallar(Op::kPoner, 2, pruebas::SinRespuesta(), true);
  ASSERT_FALSE(a.Pasar());
  fs::rename(deB + ".tarde", deB);
  // A meets B's version as a conflict its own edit wins; the upload of the
  // copy loses its reply too, so the mark stays from the number of A's edit.
  reloj_.Avanzar(60);
  averiado_->Fallar(Op::kPoner, 1, pruebas::SinRespuesta(), true);
  ASSERT_FALSE(a.Pasar());
  ASSERT_TRUE(fs::exists(a.estado + ".subiendo"));
  reloj_.Avanzar(60);
  EXPECT_EQ(Pasar(a).Subidos, 1);
  const std::vector<std::string> bases = a.Estado().Archivos["notas/n.md"].Bases;
  ASSERT_EQ(bases.size(), 1u);
  const cambio enviado = Cambio(bases[0]);
  EXPECT_EQ(enviado.Datos, "de A\n");
  EXPECT_TRUE(std::find(enviado.Bases.begin(), enviado.Bases.end(), nombreDeCambio(b.id, 1)) != enviado.Bases.end())
      << ::testing::PrintToString(enviado.Bases);
  // A deletes the note: it goes on every device, and B's version is left in
  // its conflict copy alone.
  a.Borrar("notas/n.md");
  for (int i = 0; i < 3; ++i) {
    reloj_.Avanzar(60);
    Pasar(a);
    Pasar(b);
  }
  for (Equipo* e : {&a, &b}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_FALSE(e->Existe("notas/n.md")) << e->Leer("notas/n.md");
    std::multiset<std::string> copias;
    for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
      if (ruta.starts_with("conflictos/")) copias.insert(datos);
    }
    EXPECT_EQ(copias, std::multiset<std::string>{"de B\n"});
  }
  EXPECT_EQ(Contenido(a.carpeta), Contenido(b.carpeta));
}

// Two passes in a row die after the store took a change and before their
// state was saved: the second one took the first one's change back from
// the mark and stored one more. The third takes both back as its own, and
// none of them for a change made elsewhere under its id.
TEST_F(Pasada, DosPasadasQueMuerenSeguidasNoDejanCambiosSinCuenta) {
  Equipo& a = Nuevo("A");
  a.Escribir("a.md", "primera");
  Pasar(a);  // number 1
  const std::string guardado = t_.Leer("A/estado.json");
  reloj_.Avanzar(1);
  a.Escribir("a.md", "segunda");
  Pasar(a);  // stores number 2, and dies before saving
  t_.Escribir("A/estado.json", guardado);
  t_.Escribir("A/estado.json.subiendo", "2");
  // The state and the mark on the disk as the store takes number 3.
  std::string estadoAlMorir, marcaAlMorir;
  averiado_->alLlamar = [&](Op op, std::string_view nombre) {
    if (op != Op::kPoner || nombre != "cambios/" + a.id + "/000000000003") return;
    estadoAlMorir = t_.Leer("A/estado.json");
    marcaAlMorir = t_.Leer("A/estado.json.subiendo");
  };
  reloj_.Avanzar(1);
  a.Escribir("b.md", "otra");
  Pasar(a);  // takes number 2 back, stores 3, and dies before saving
  averiado_->alLlamar = nullptr;
  ASSERT_FALSE(estadoAlMorir.empty());
  t_.Escribir("A/estado.json", estadoAlMorir);
  t_.Escribir("A/estado.json.subiendo", marcaAlMorir);
  reloj_.Avanzar(1);
  a.Escribir("a.md", "tercera");
  const Informe i = Pasar(a);
  EXPECT_TRUE(i.Conflictos.empty()) << Pasado(i);
  EXPECT_EQ(i.Subidos, 1);
  const cambio tercera = Cambio("cambios/" + a.id + "/000000000004");
  EXPECT_EQ(tercera.Datos, "tercera");
  EXPECT_EQ(tercera.Bases, std::vector<std::string>{"cambios/" + a.id + "/000000000002"});
  EXPECT_EQ(a.Estado().Archivos["b.md"].Bases, std::vector<std::string>{"cambios/" + a.id + "/000000000003"});
}

TEST_F(Pasada, UnaPasadaSinNadaNoPideNada) {
  Equipo& a = Nuevo("A");
  a.Escribir("perfil.md", "yo");
  Pasar(a);
  const auto cuentas = [&] {
    return std::vector<int>{averiado_->Cuenta(Op::kCarpetas), averiado_->Cuenta(Op::kListar),
                            averiado_->Cuenta(Op::kTraer), averiado_->Cuenta(Op::kPoner)};
  };
  auto antes = cuentas();
  Pasar(a);
  auto despues = cuentas();
  // Idle: one listing of the devices' folders, and one of its own numbers,
  // which a folder store lists with no request; its announcement is looked
  // at once a day; nothing fetched or written (a store whose listing is a
  // request looks at its own numbers once a day too: propio_test.cpp).
  EXPECT_EQ(despues[0] - antes[0], 1);
  EXPECT_EQ(despues[1] - antes[1], 1);
  EXPECT_EQ(despues[2] - antes[2], 0);
  EXPECT_EQ(despues[3] - antes[3], 0);
  // One edit: its own numbers past its state's listed before it goes up,
  // one write, no fetch.
  a.Escribir("perfil.md", "yo, otra vez");
  antes = cuentas();
  Pasar(a);
  despues = cuentas();
  EXPECT_EQ(despues[1] - antes[1], 1);
  EXPECT_EQ(despues[2] - antes[2], 0);
  EXPECT_EQ(despues[3] - antes[3], 1);
}

// A number of its own that the store says is taken, by nothing this device
// sent: the pass gives it back and ends, and the next pass reads from it.
TEST_F(Pasada, UnNumeroPropioOcupadoSeDevuelveYSeLeeLuego) {
  Equipo& a = Nuevo("A");
  Pasar(a);
  averiado_->Fallar(Op::kPoner, 1, almacen::Error(almacen::ErrYaHay));
  a.Escribir("a.md", "a");
  auto r = a.Pasar();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(),
            "el almacén ya tiene un cambio con el número que tocaba a este dispositivo, y no salió de aquí: lo traigo "
            "en la próxima pasada");
  EXPECT_EQ(a.Estado().SiguienteCambio, 1);
  Pasar(a);
  EXPECT_EQ(Cambio("cambios/" + a.id + "/000000000001").Datos, "a");
}

// One object that does not open, numbered far past anything a device made,
// under another device's name: it waits, fetched again at each pass, and it
// moves no number, so that device's next notes arrive while it is there and
// after it is gone, and that device's own numbers go on as before.
TEST_F(Pasada, UnObjetoIlegibleConUnNumeroAltoNoSilenciaANadie) {
  for (const bool quitarlo : {false, true}) {
    SCOPED_TRACE(quitarlo ? "quitado" : "sigue ahí");
    fs::remove_all(t_.ruta() + "/v");
    fs::create_directories(t_.ruta() + "/v/" + llaves_.ID);  // a new vault
    equipos_.clear();
    Equipo& a = Nuevo(quitarlo ? "A2" : "A");
    Equipo& b = Nuevo(quitarlo ? "B2" : "B");
    for (int n = 1; n <= 7; ++n) a.Escribir(comun::Formato("n%d.md", n), "nota");
    Pasar(a);
    Pasar(b);
    const std::string roto = "cambios/" + a.id + "/999999999999";
    ASSERT_TRUE(averiado_->Poner(comun::Contexto(), roto, "KBR1" + std::string(196, '\x7f')));
    EXPECT_EQ(Pasar(b).Saltados, 0);
    EXPECT_EQ(b.Estado().Vistos[a.id], 7);
    if (quitarlo) fs::remove(t_.ruta() + "/v/" + llaves_.ID + "/" + roto);
    // A passes while it may be there: its own numbers stay its own.
    for (int n = 8; n <= 10; ++n) {
      reloj_.Avanzar(5);
      a.Escribir(comun::Formato("n%d.md", n), "nota nueva");
      Pasar(a);
    }
    EXPECT_EQ(a.Estado().SiguienteCambio, 11);
    const auto traidos = averiado_->Cuenta(Op::kTraer);
    Informe i = Pasar(b);
    EXPECT_EQ(i.Aplicados, 3);
    EXPECT_EQ(i.Saltados, 0);
    EXPECT_EQ(averiado_->Cuenta(Op::kTraer) - traidos, quitarlo ? 3 : 4);  // and the one that waits
    for (int n = 8; n <= 10; ++n) EXPECT_EQ(b.Leer(comun::Formato("n%d.md", n)), "nota nueva");
    EXPECT_EQ(b.Estado().Vistos[a.id], 10);
    // A device that joins now takes nothing past what was read.
    Equipo& c = Nuevo(quitarlo ? "C2" : "C");
    Pasar(c);
    EXPECT_EQ(c.Leer("n10.md"), "nota nueva");
    EXPECT_EQ(c.Estado().Vistos[a.id], 10);
  }
}

// Incoming names and records the file system or the engine would never
// take: refused, counted as seen, never a stall of the pass.
TEST_F(Pasada, LoQueNoSePuedeEscribirSeCuentaComoVisto) {
  Equipo& a = Nuevo("A");
  Equipo& b = Nuevo("B");
  Pasar(b);
  const std::string largo(256, 'x');
  const comun::tiempo::Instante hora = reloj_.ahora;
  const struct {
    const char* caso;
    std::string json;  // the record as a device would seal it
  } casos[] = {
      {"parte de más de 255 bytes", "{\"ruta\":\"notas/" + largo + ".md\",\"hora\":\"2026-01-01T00:00:00Z\","
                                    "\"dispositivo\":\"x\",\"nombre\":\"A\",\"datos\":\"eA==\"}"},
      {"sin hora (de 1970)", "{\"ruta\":\"viejo.md\",\"dispositivo\":\"x\",\"nombre\":\"A\",\"datos\":\"eA==\"}"},
      {"sin nombre", "{\"ruta\":\"anonimo.md\",\"hora\":\"2026-01-01T00:00:00Z\",\"dispositivo\":\"x\","
                     "\"datos\":\"eA==\"}"},
  };
  int n = 0;
  for (const auto& c : casos) {
    const std::string nombre = nombreDeCambio(a.id, ++n);
    ASSERT_TRUE(averiado_->Poner(comun::Contexto(), nombre, llaves_.Cifrar(nombre, *comprimir(c.json)))) << c.caso;
  }
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, nombreDeCambio(a.id, ++n),
                    cambio{"bien.md", {}, hora, a.id, "A", false, "bien"}));
  Informe i = Pasar(b);
  EXPECT_EQ(i.Aplicados, 1);
  EXPECT_EQ(i.Saltados, 2);  // the two without their author
  EXPECT_EQ(b.Leer("bien.md"), "bien");
  EXPECT_FALSE(b.Existe("viejo.md"));
  EXPECT_FALSE(b.Existe("anonimo.md"));
  EXPECT_FALSE(fs::exists(b.carpeta + "/notas"));
  EXPECT_EQ(b.Estado().Vistos[a.id], n);
  EXPECT_EQ(Pasado(Pasar(b)), "subidos 0, aplicados 0, conflictos 0, pendientes 0");
  EXPECT_FALSE(rutaValida("notas/" + largo));
  EXPECT_TRUE(rutaValida("notas/" + largo.substr(1)));
}

// A state whose numbers no device reaches is refused, with a sentence for
// the person, before anything is read or written; numbers below their start
// are repaired.
TEST_F(Pasada, NumerosImposiblesEnElEstado) {
  Equipo& a = Nuevo("A");
  a.Escribir("a.md", "a");
  Pasar(a);
  const std::string bueno = t_.Leer("A/estado.json");
  const struct {
    const char* clave;
    const char* antes;
    const char* despues;
    std::string error;  // empty: repaired
  } casos[] = {
      {"siguienteCambio", "\"siguienteCambio\": 2", "\"siguienteCambio\": 9223372036854775807",
       "el estado de la sincronización está dañado: «siguienteCambio» vale 9223372036854775807, y ningún "
       "dispositivo llega a tanto. Deja de sincronizar en este dispositivo y vuelve a unirlo a tu memoria"},
      {"siguienteFoto", "\"siguienteFoto\": 2", "\"siguienteFoto\": 1000000000001", "«siguienteFoto» vale"},
      {"vistos", "\"vistos\": {}", "\"vistos\": {\n  \"otro\": 1000000000000\n }", "lo visto de otro vale"},
      {"cambiosDesdeFoto", "\"cambiosDesdeFoto\": 0", "\"cambiosDesdeFoto\": 9223372036854775807", ""},
  };
  for (const auto& c : casos) {
    std::string texto = bueno;
    const auto k = texto.find(c.antes);
    ASSERT_NE(k, std::string::npos) << c.clave;
    texto.replace(k, std::string_view(c.antes).size(), c.despues);
    t_.Escribir("A/estado.json", texto);
    reloj_.Avanzar(5);
    a.Escribir("a.md", std::string("otra vez ") + c.clave);
    const int puestos = averiado_->Cuenta(Op::kPoner);
    auto r = a.Pasar();
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.clave << ": " << r.error().Texto();
      const Estado e = a.Estado();
      EXPECT_GE(e.SiguienteCambio, 3) << c.clave;
      EXPECT_LE(e.CambiosDesdeFoto, kMaximoNumero) << c.clave;
    } else {
      ASSERT_FALSE(r) << c.clave;
      EXPECT_NE(r.error().Texto().find(c.error), std::string::npos) << r.error().Texto();
      EXPECT_EQ(averiado_->Cuenta(Op::kPoner), puestos) << c.clave;
      EXPECT_EQ(t_.Leer("A/estado.json"), texto) << c.clave;
    }
  }
  // A next number of 0 accounts for none of this device's changes but those
  // it knows by their fingerprints: the others are read as made elsewhere,
  // and the device goes on under a new id with what it agreed, its edit sent.
  {
    Estado cero = a.Estado();
    cero.SiguienteCambio = 0;
    ASSERT_TRUE(cero.Guardar(a.estado));
    reloj_.Avanzar(5);
    a.Escribir("a.md", "con el número en 0");
    auto r = a.Pasar();
    ASSERT_TRUE(r) << r.error().Texto();
    EXPECT_TRUE(r->NuevoId);
    EXPECT_EQ(r->Subidos, 1);
    Pasar(a);
    // The edit not sent is kept, in place or as a conflict copy.
    bool guardada = false;
    for (const auto& [ruta, datos] : Contenido(a.carpeta)) guardada = guardada || datos == "con el número en 0";
    EXPECT_TRUE(guardada);
  }
  // The last number that fits is used; past it nothing more goes up.
  Estado e = a.Estado();
  e.SiguienteCambio = kMaximoNumero;
  ASSERT_TRUE(e.Guardar(a.estado));
  reloj_.Avanzar(5);
  a.Escribir("a.md", "la última");
  Pasar(a);
  EXPECT_EQ(Cambio(nombreDeCambio(a.id, kMaximoNumero)).Datos, "la última");
  reloj_.Avanzar(5);
  a.Escribir("a.md", "ya no cabe");
  auto r = a.Pasar();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Texto().find("ya ha usado todos los números"), std::string::npos);
  // Made again, the state starts its numbers over under a new id.
  EXPECT_TRUE(r.error().Es(ErrEstadoDanado));
}

// A temporary file a killed write left beside a file is gone after the
// next pass; one of another name the person keeps is left alone.
TEST_F(Pasada, LosRestosDeUnaEscrituraCortadaSeQuitan) {
  Equipo& a = Nuevo("A");
  a.Escribir("aprendizajes.md", "- uno\n");
  a.Escribir("notas/.a.md.kobrel-123456", "a medias");
  a.Escribir(".mio.kobrel-nota", "del usuario");
  Pasar(a);
  EXPECT_FALSE(a.Existe("notas/.a.md.kobrel-123456"));
  EXPECT_TRUE(a.Existe(".mio.kobrel-nota"));
}

// gzip of a change record whose content is `n` bytes of base64 "A" (zero
// bytes), made a piece at a time: a small object that unpacks to far more
// than any device uploads.
std::string Bomba(std::size_t n) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string salida;
  std::string trozo(std::size_t{1} << 20, 'A');
  std::string buffer(std::size_t{1} << 20, '\0');
  const auto echar = [&](std::string_view datos, int final) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
    z.avail_in = static_cast<uInt>(datos.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, final);
      salida.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  echar("{\"ruta\":\"bomba.md\",\"hora\":\"2026-01-01T00:00:00Z\",\"dispositivo\":\"x\",\"nombre\":\"A\",\"datos\":\"",
        Z_NO_FLUSH);
  for (std::size_t hecho = 0; hecho < n; hecho += trozo.size()) echar(trozo, Z_NO_FLUSH);
  echar("\"}", Z_FINISH);
  deflateEnd(&z);
  return salida;
}

// A change of 1 MiB that unpacks to 512 MiB, and one whose content is just
// over the 32 MiB any device uploads: each skipped and counted, nothing
// written, and the pass that meets them stays small.
TEST_F(Pasada, UnaBombaNoLlenaNiLaMemoriaNiLaCarpeta) {
  Equipo& a = Nuevo("A");
  Equipo& b = Nuevo("B");
  Pasar(b);
  const std::string bomba = Bomba(std::size_t{512} << 20);
  EXPECT_LT(bomba.size(), std::size_t{4} << 20);
  const std::string uno = nombreDeCambio(a.id, 1);
  ASSERT_TRUE(averiado_->Poner(comun::Contexto(), uno, llaves_.Cifrar(uno, bomba)));
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, nombreDeCambio(a.id, 2),
                    cambio{"grande.md", {}, reloj_.ahora, a.id, "A", false, std::string(kMaximoContenido + 1, 'g')}));
  ASSERT_TRUE(poner(comun::Contexto(), *averiado_, llaves_, nombreDeCambio(a.id, 3),
                    cambio{"bien.md", {}, reloj_.ahora, a.id, "A", false, "bien"}));
  // The pass in a process of its own, whose peak memory is its own.
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    auto r = b.Pasar();
    const bool bien = r && r->Saltados == 2 && r->Aplicados == 1 && !b.Existe("bomba.md") && !b.Existe("grande.md");
    ::_exit(bien ? 0 : 1);
  }
  int estado = 0;
  struct rusage uso{};
  ASSERT_EQ(::wait4(hijo, &estado, 0, &uso), hijo);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  std::cout << "una bomba de " << bomba.size() << " bytes: la pasada llega a " << uso.ru_maxrss / 1024 << " MB\n";
  EXPECT_LT(uso.ru_maxrss, 200 * 1024);  // KiB
  EXPECT_EQ(b.Leer("bien.md"), "bien");
}

TEST(Pares, TresDispositivosSobreMoto) {
  static pruebas::Par moto({"moto_server", "-H", "127.0.0.1", "-p", "0"}, "Running on http://127.0.0.1:");
  if (!moto.Listo()) KOBREL_FALTA_PAR("moto_server: " + moto.Razon());
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const boveda::Llaves llaves = pruebas::LlavesDePrueba(3);
  auto s3 = pruebas::BovedaEnS3(moto.Base(), llaves);
  ASSERT_TRUE(s3);
  pruebas::CarpetaTemporal t;
  pruebas::Reloj reloj;
  std::vector<std::unique_ptr<Equipo>> e;
  for (const char* n : {"A", "B", "C"}) e.push_back(std::make_unique<Equipo>(s3, llaves, n, reloj, t.ruta()));
  const auto ronda = [&] {
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      for (auto& d : e) ASSERT_TRUE(d->Pasar()) << d->motor.Nombre << ": " << d->motor.Nombre;
      reloj.Avanzar(5);
    }
  };
  e[0]->Escribir("perfil.md", "# A\n");
  e[0]->Escribir("aprendizajes.md", "- uno\n");
  e[1]->Escribir("notas/b.md", "b\n");
  ronda();
  e[0]->Escribir("perfil.md", "# A otra vez\n");
  e[1]->Escribir("perfil.md", "# B\n", 30);
  e[2]->Escribir("aprendizajes.md", "- uno\n- de C\n");
  e[1]->Escribir("aprendizajes.md", "- uno\n- de B\n");
  e[2]->Borrar("notas/b.md");
  ronda();
  const auto a = Contenido(e[0]->carpeta);
  EXPECT_EQ(a.at("perfil.md"), "# A otra vez\n");
  EXPECT_EQ(a.at("aprendizajes.md"), "- uno\n- de B\n- de C\n");
  EXPECT_FALSE(a.contains("notas/b.md"));
  EXPECT_EQ(a.size(), 3u);  // and one conflict copy
  for (auto& d : e) EXPECT_EQ(Contenido(d->carpeta), a) << d->motor.Nombre;

  // An object another program put at A's next number, met by B first: A
  // does not write over it, moves past it and says so, and its note reaches
  // everyone at once.
  const std::int64_t siguiente = e[0]->Estado().SiguienteCambio;
  const std::string ajeno = nombreDeCambio(e[0]->id, siguiente);
  ASSERT_TRUE(s3->Poner({}, ajeno, "de otro programa"));
  ASSERT_TRUE(e[1]->Pasar());
  e[0]->Escribir("nueva.md", "nota de A\n");
  ronda();
  EXPECT_EQ(s3->Traer({}, ajeno).value_or(""), "de otro programa");
  EXPECT_EQ(e[0]->Estado().SiguienteCambio, siguiente + 2);
  for (auto& d : e) {
    EXPECT_EQ(d->Leer("nueva.md"), "nota de A\n") << d->motor.Nombre;
    EXPECT_TRUE(d->Estado().Esperando.empty()) << d->motor.Nombre;
  }
}


// Two versions made beside each other meet here as a conflict; a device
// that met both kept one and sent it again on top of both, and another
// deleted the note on top of that. This device holds the kept content and
// reads the other side first: the conflict agrees it, the file left as the
// version not read yet holds it. The deletion comes before that version
// (its device is read first, and the other one's reading waits): it ends
// the file, as on the devices that read the version first, and the version
// read after it changes nothing. A file whose content no version beneath
// the deletion that is not read yet holds stays: an edit made here, or the
// content the two started from written back.
TEST_F(Pasada, UnBorradoSobreUnaVersionPorLeerAcabaConSuContenido) {
  Equipo& b = Nuevo("B");
  Pasar(b);
  const std::string uno = "cambios/unoxxxxxxxxxx/000000000001";
  const std::string tenida = "cambios/tenidaxxxxxxx/000000000001";
  const std::string lado = "cambios/ladoxxxxxxxxx/000000000001";
  const std::string mezcla = "cambios/mezclaxxxxxxx/000000000001";
  const std::string borrado = "cambios/borraxxxxxxxx/000000000001";
  const std::vector<Version> versiones{{uno, {}, 0, "uno\n"},
                                       {tenida, {uno}, 20, "tenida\n"},
                                       {lado, {uno}, 10, "lado\n"},
                                       {mezcla, {tenida, lado}, 20, "tenida\n"},
                                       {borrado, {mezcla}, 30, ""}};
  const std::map<std::string, entrante> entrantes = PonerVersiones(versiones);
  ASSERT_FALSE(HasFailure());
  const struct {
    const char* situacion;
    const char* local;
    std::vector<std::string> orden;
    bool queda;
  } filas[] = {
      {"the kept content, the other side read first", "tenida\n", {lado, borrado, mezcla}, false},
      {"an edit made here", "editada\n", {lado, borrado}, true},
      {"the content both started from, written back", "uno\n", {lado, borrado}, true},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.situacion);
    Estado e = SinNada(b);
    b.Escribir("notas/n.md", f.local, 60);
    e.Archivos["notas/n.md"] = Registro{{tenida}, huellaDe("tenida\n")};
    e.Vistos = {{"unoxxxxxxxxxx", 1}, {"tenidaxxxxxxx", 1}, {"ladoxxxxxxxxx", 1}, {"borraxxxxxxxx", 1}};
    AplicarEnOrden(b, e, entrantes, f.orden);
    if (f.queda) {
      EXPECT_EQ(b.Leer("notas/n.md"), f.local);
    } else {
      EXPECT_FALSE(b.Existe("notas/n.md"));
      EXPECT_FALSE(fs::exists(b.carpeta + "/conflictos"));
    }
  }
}

}  // namespace
}  // namespace sincronizar

