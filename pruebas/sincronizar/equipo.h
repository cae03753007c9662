// Devices of the sync engine for tests: each with its own memory folder,
// state file, name and clock, sharing one store. Files get explicit
// modification times from the device's clock; nothing sleeps.
#ifndef KOBREL_PRUEBAS_SINCRONIZAR_EQUIPO_H_
#define KOBREL_PRUEBAS_SINCRONIZAR_EQUIPO_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "almacen/carpeta.h"
#include "almacen/s3.h"
#include "boveda/codigo.h"
#include "comun/archivos.h"
#include "comun/rutas.h"
#include "sincronizar/motor.h"

namespace pruebas {

// A clock that moves only when told.
struct Reloj {
  comun::tiempo::Instante ahora{1767225600, 0, 0};  // 2026-01-01T00:00:00Z
  void Avanzar(std::int64_t segundos) { ahora.segundos += segundos; }
};

inline boveda::Llaves LlavesDePrueba(std::uint8_t semilla = 7) {
  boveda::Codigo c;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) c.bytes[i] = static_cast<std::uint8_t>(semilla + i);
  return c.Llaves();
}

// A folder store over `raiz` with the vault's folder made, as activation
// makes it (no operation of the store makes it) in a store folder that is
// there.
inline std::shared_ptr<almacen::Carpeta> BovedaEnCarpeta(const std::string& raiz) {
  auto c = std::make_shared<almacen::Carpeta>(raiz);
  (void)comun::archivos::CrearCarpetas(comun::rutas::Dir(raiz), 0755);
  (void)c->Crear();
  return c;
}

// The S3 store of the vault at `base` as an address makes it (path-style,
// the bucket "kobrel", the vault's id as key and prefix), its bucket made
// (moto takes one again); null when the bucket could not be made.
inline std::shared_ptr<almacen::S3> BovedaEnS3(const std::string& base, const boveda::Llaves& llaves) {
  auto s3 = std::make_shared<almacen::S3>();
  s3->Direccion = base;
  s3->Cubo = "kobrel";
  s3->Clave = llaves.ID;
  s3->Secreto = llaves.Credencial;
  s3->Prefijo = llaves.ID + "/";
  if (!s3->Pedir({}, "PUT", "", {}, {}, std::string_view(), 65536)) return nullptr;
  return s3;
}

class Equipo {
 public:
  // `raiz` holds the device's folder "memoria" and its state file; `desfase`
  // shifts this device's clock against the shared one.
  Equipo(std::shared_ptr<const almacen::Almacen> almacen, const boveda::Llaves& llaves, const std::string& nombre,
         const Reloj& reloj, const std::string& raiz, std::int64_t desfase = 0, const std::string& propio = "")
      : reloj_(reloj), desfase_(desfase) {
    carpeta = raiz + "/" + nombre + "/memoria";
    estado = raiz + "/" + nombre + "/estado.json";
    std::filesystem::create_directories(carpeta);
    motor.Carpeta = carpeta;
    motor.Almacen = std::move(almacen);
    motor.Llaves = llaves;
    motor.Estado = estado;
    motor.Nombre = nombre;
    motor.Ahora = [this] { return Ahora(); };
    auto e = sincronizar::Preparar(estado, llaves.ID, carpeta);
    if (e && !propio.empty()) {
      // A chosen id, so that a test fixes the order devices are read in.
      e->Dispositivo = propio;
      (void)e->Guardar(estado);
    }
    if (e) id = e->Dispositivo;
  }
  Equipo(const Equipo&) = delete;
  Equipo& operator=(const Equipo&) = delete;

  comun::tiempo::Instante Ahora() const {
    comun::tiempo::Instante i = reloj_.ahora;
    i.segundos += desfase_;
    return i;
  }

  // Writes `rel` dated `atras` seconds before this device's clock.
  void Escribir(const std::string& rel, std::string_view datos, std::int64_t atras = 10) const {
    const std::filesystem::path p = std::filesystem::path(carpeta) / rel;
    std::filesystem::create_directories(p.parent_path());
    {
      std::ofstream f(p, std::ios::binary | std::ios::trunc);
      f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
    }
    Fechar(rel, atras);
  }

  // Each write gets its own nanoseconds, as on a real disk, so that two
  // edits of one size in one second never look alike to the cache.
  void Fechar(const std::string& rel, std::int64_t atras) const {
    static std::atomic<long> nanos{0};
    const comun::tiempo::Instante t = Ahora();
    Fechar(rel, timespec{static_cast<time_t>(t.segundos - atras), ++nanos % 1000000000});
  }

  // Writes `rel` dated `hora` to the nanosecond, as a pass writes a version
  // it applies: dated that version's own time.
  void EscribirComo(const std::string& rel, std::string_view datos, const comun::tiempo::Instante& hora) const {
    Escribir(rel, datos);
    Fechar(rel, timespec{static_cast<time_t>(hora.segundos), hora.nanos});
  }

  // Dates `rel` `ts`, as the time it was last read and written.
  void Fechar(const std::string& rel, const timespec& ts) const {
    const timespec dos[2] = {ts, ts};
    ::utimensat(AT_FDCWD, (carpeta + "/" + rel).c_str(), dos, AT_SYMLINK_NOFOLLOW);
  }

  void Borrar(const std::string& rel) const { std::filesystem::remove(std::filesystem::path(carpeta) / rel); }

  std::string Leer(const std::string& rel) const {
    std::ifstream f(std::filesystem::path(carpeta) / rel, std::ios::binary);
    if (!f) return "<no existe>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  bool Existe(const std::string& rel) const { return std::filesystem::exists(std::filesystem::path(carpeta) / rel); }

  comun::Resultado<sincronizar::Informe> Pasar() {
    sincronizar::Informe informe;
    auto r = motor.Pasada(comun::Contexto(), informe);
    ultimo = informe;
    // A device that met another writer under its id goes on under a new one.
    if (auto e = sincronizar::LeerEstado(estado)) id = e->Dispositivo;
    if (!r) return std::unexpected(r.error());
    return informe;
  }

  sincronizar::Estado Estado() const { return *sincronizar::LeerEstado(estado); }

  // Forgets what it sealed at its numbers (Estado::Propios), as a device
  // does some days after its snapshot: it no longer tells a change of its
  // own that the store lost or spoiled since, and sends nothing again for
  // it. For a row whose store shows this device's object as another device
  // meets it (late, cut, hidden), while this device's own copy of the store
  // would hold it whole.
  void OlvidarLoSellado() const {
    sincronizar::Estado e = Estado();
    e.Propios.clear();
    (void)e.Guardar(estado);
  }

  // Makes the state again as a device whose state cannot be read does;
  // with the id `propio` when one is given (see the constructor).
  comun::Resultado<bool> Rehacer(const std::string& propio = "") {
    auto r = sincronizar::Rehacer(estado, motor.Llaves.ID, carpeta);
    if (!r) return r;
    sincronizar::Estado e = Estado();
    if (!propio.empty()) {
      e.Dispositivo = propio;
      if (auto g = e.Guardar(estado); !g) return std::unexpected(g.error());
    }
    id = e.Dispositivo;
    return r;
  }

  // Leaves the vault and joins it again, as «Dejar de sincronizar» and the
  // 12 words do: a fresh state with the id `propio`, the folder as it is.
  comun::Resultado<void> Unirse(const std::string& propio) {
    auto e = sincronizar::Preparar(estado, motor.Llaves.ID, carpeta);
    if (!e) return std::unexpected(e.error());
    e->Dispositivo = propio;
    if (auto g = e->Guardar(estado); !g) return g;
    id = propio;
    return {};
  }

  std::string carpeta;
  std::string estado;
  std::string id;
  sincronizar::Motor motor;
  sincronizar::Informe ultimo;

 private:
  const Reloj& reloj_;
  std::int64_t desfase_;
};

// Copies the tree `de` into `a` as a backup does: the same bytes, the same
// modification times.
inline void CopiarConFechas(const std::filesystem::path& de, const std::filesystem::path& a) {
  std::filesystem::create_directories(a);
  for (const auto& e : std::filesystem::recursive_directory_iterator(de)) {
    const std::filesystem::path destino = a / std::filesystem::relative(e.path(), de);
    if (e.is_directory()) {
      std::filesystem::create_directories(destino);
    } else if (e.is_regular_file()) {
      std::filesystem::copy_file(e.path(), destino, std::filesystem::copy_options::overwrite_existing);
      struct stat st {};
      if (::stat(e.path().c_str(), &st) != 0) continue;
      const timespec t[2] = {st.st_mtim, st.st_mtim};
      ::utimensat(AT_FDCWD, destino.c_str(), t, 0);
    }
  }
}

// Every file of the folder but hidden ones (and what hidden folders hold),
// by its path in the folder, with its content.
inline std::map<std::string, std::string> Contenido(const std::string& carpeta) {
  std::map<std::string, std::string> m;
  for (auto it = std::filesystem::recursive_directory_iterator(carpeta);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().starts_with('.')) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream f(it->path(), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    m[std::filesystem::relative(it->path(), carpeta)] = s.str();
  }
  return m;
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_SINCRONIZAR_EQUIPO_H_
