// What no device wrote, for the simulation: entries another program or a
// person leaves in a vault on a folder store, and a device's state file
// damaged on its disk.
//
// An entry is dropped at a round the seed picks and taken away again before
// the quiet passes of a later round, or left to the end of the run: a device
// folder outside the name alphabet or not ASCII, a device's folder copied as
// a file-sync client copies it, a signed number, a snapshot under a folder
// outside the alphabet, bytes at a change's or a snapshot's name that open
// as nothing, and, at a change's name in a device's folder, a pipe, links to
// /dev/zero and to a folder, a sparse file past the largest object a store
// delivers, one that nobody may read, and 2,100 folders one inside the
// other. Every pass must skip each of them and go on; the ones a pass counts
// are marked so that the simulation checks «saltados».
//
// Draws come from a generator of their own, seeded from the simulation's
// seed, so that the simulation's own draws stay what they were.
//
// Thread safety: the simulation's thread only.
#ifndef KOBREL_PRUEBAS_SINCRONIZAR_INTRUSOS_H_
#define KOBREL_PRUEBAS_SINCRONIZAR_INTRUSOS_H_

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "comun/formato.h"
#include "pruebas/almacen/entradas.h"

namespace pruebas {

// Where a device's own objects of another program's go: change numbers far
// past any a device reaches in a run.
inline constexpr std::int64_t kNumeroIntruso = 900000000000;

class Intrusos {
 public:
  // `boveda` is the vault's folder in the store; `fuera`, a folder outside
  // it for what links lead to.
  Intrusos(std::string boveda, std::string fuera, std::uint64_t semilla)
      : boveda_(std::move(boveda)), fuera_(std::move(fuera)), azar_(semilla ^ 0x5851f42d4c957f2dULL) {}
  Intrusos(const Intrusos&) = delete;
  Intrusos& operator=(const Intrusos&) = delete;
  ~Intrusos() {
    for (const Entrada& e : entradas_) pruebas::Quitar(boveda_ + "/" + e.nombre);
    std::error_code ec;
    std::filesystem::remove_all(fuera_, ec);
  }

  struct Entrada {
    std::string nombre;  // what to take away, in the vault's folder
    std::string que;     // what it is, for a failure's message
    int hasta;           // the round before whose quiet passes it goes
    bool cuenta;         // every pass that meets it counts it as given up (no change at all)
    std::string dueno;   // the device whose folder it is in, which may never meet it
    // A change that does not open. Its bytes are no sealed object, so a
    // reader passes over it at once; one that began as a sealed object does
    // would be waited on for a day, so what lies past it is not counted on.
    bool detiene = false;
  };

  // Whether a reader meets `e` while the entries there now stay: no entry
  // it waits on lies before it in the same device's folder.
  bool Alcanzable(const Entrada& e) const {
    const std::string carpeta = e.nombre.substr(0, e.nombre.rfind('/') + 1);
    return std::none_of(entradas_.begin(), entradas_.end(), [&](const Entrada& o) {
      return o.detiene && o.nombre.starts_with(carpeta) && o.nombre.find('/', carpeta.size()) == std::string::npos &&
             o.nombre < e.nombre;
    });
  }

  // Maybe drops one entry this round, under the folder of one of `ids` (the
  // devices' ids now). False when making it failed.
  bool Dejar(int ronda, const std::vector<std::string>& ids) {
    const bool deja = Moneda(3);
    if (!deja) return true;
    const std::size_t quien = Entre(0, ids.size() - 1);
    const std::size_t tipo = Entre(0, 13);
    const bool alFinal = Moneda(4);
    const int rondas = static_cast<int>(Entre(0, 3));
    const int hasta = alFinal ? INT_MAX : ronda + rondas;
    const std::string& id = ids[quien];
    const std::string propio = comun::Formato("cambios/%s/%012lld", id.c_str(), static_cast<long long>(kNumeroIntruso + ++numero_));
    const std::string ruta = boveda_ + "/" + propio;
    const auto basura = [&](const std::string& nombre) { return Escribir(nombre, Azar(200)); };
    switch (tipo) {
      case 0:
        return Anotar(comun::Formato("cambios/a+b%d", numero_), "una carpeta fuera del alfabeto", hasta, false, "") &&
               basura(entradas_.back().nombre + "/000000000001");
      case 1: {
        // A file-sync client's copy of a device's folder, beside it.
        const std::string de = boveda_ + "/cambios/" + id;
        if (!std::filesystem::is_directory(de)) return true;
        const std::string copia = comun::Formato("cambios/%s (%d)", id.c_str(), numero_);
        return Anotar(copia, "la copia de la carpeta de un dispositivo", hasta, false, "") &&
               Copiar(de, boveda_ + "/" + copia);
      }
      case 2: {
        const std::string primero = "cambios/" + id + "/000000000001";
        if (!std::filesystem::is_regular_file(boveda_ + "/" + primero)) return true;
        const std::string firmado = comun::Formato("cambios/%s/+%011d", id.c_str(), numero_);
        std::error_code ec;
        std::filesystem::copy_file(boveda_ + "/" + primero, boveda_ + "/" + firmado, ec);
        return Anotar(firmado, "un número con signo", hasta, false, id) && !ec;
      }
      case 3:
        return Anotar(comun::Formato("cambios/\xc3\xb1u%d", numero_), "una carpeta que no es ASCII", hasta, false, "") &&
               basura(entradas_.back().nombre + "/000000000001");
      case 4:
        return Anotar(comun::Formato("fotos/a+b%d", numero_), "una foto bajo una carpeta fuera del alfabeto", hasta,
                      false, "") &&
               basura(comun::Formato("fotos/a+b%d/000000000001_%s-999", numero_, id.c_str()));
      case 5: {
        const std::string foto = comun::Formato("fotos/%s/%012lld_%s-1", id.c_str(),
                                                static_cast<long long>(kNumeroIntruso + numero_), id.c_str());
        return Anotar(foto, "una foto que no se abre", hasta, false, id) && basura(foto);
      }
      case 6:
        if (!Anotar(propio, "un cambio que no se abre", hasta, false, id)) return false;
        entradas_.back().detiene = true;
        return basura(propio);
      case 7:
        return Anotar(propio, "una tubería", hasta, true, id) && Padre(propio) && ::mkfifo(ruta.c_str(), 0600) == 0;
      case 8:
        return Anotar(propio, "un enlace a /dev/zero", hasta, true, id) && Padre(propio) &&
               ::symlink("/dev/zero", ruta.c_str()) == 0;
      case 9:
        return Anotar(propio, "un archivo disperso de 1,1 GiB", hasta, true, id) && Padre(propio) &&
               Disperso(ruta, (off_t{11} << 30) / 10);
      case 10:
        return Anotar(propio, "un objeto de 1 GiB que nadie puede leer", hasta, true, id) && Padre(propio) &&
               Disperso(ruta, off_t{1} << 30, 0);
      case 11:
        return Anotar(propio, "un enlace a una carpeta", hasta, true, id) && Padre(propio) && Fuera() &&
               ::symlink(fuera_.c_str(), ruta.c_str()) == 0;
      case 12:
        // Named as a device's folder would be, leading to copies of real
        // changes.
        if (enlazada_) return true;
        enlazada_ = true;
        return Anotar("cambios/zzzzzzzzzzzzz", "un enlace a una carpeta como carpeta de dispositivo", hasta, false,
                      "") &&
               Fuera() && Padre("cambios/zzzzzzzzzzzzz") &&
               ::symlink(fuera_.c_str(), (boveda_ + "/cambios/zzzzzzzzzzzzz").c_str()) == 0;
      default:
        return Anotar(propio, "2100 carpetas anidadas", hasta, true, id) && Anidadas(ruta, 2100);
    }
  }

  // Takes away the entries whose last round is `ronda`.
  void Quitar(int ronda) {
    std::erase_if(entradas_, [&](const Entrada& e) {
      if (e.hasta != ronda) return false;
      pruebas::Quitar(boveda_ + "/" + e.nombre);
      if (e.nombre == "cambios/zzzzzzzzzzzzz") enlazada_ = false;
      return true;
    });
  }

  const std::vector<Entrada>& Presentes() const { return entradas_; }

  // A state file damaged in one of the ways a disk or a person damages
  // one; what was done, for a failure's message.
  std::string Danar(const std::string& estado) {
    std::string texto;
    {
      std::ifstream f(estado, std::ios::binary);
      texto.assign(std::istreambuf_iterator<char>(f), {});
    }
    const std::size_t como = Entre(0, 5);
    std::string que;
    switch (como) {
      case 0: que = "cortado por la mitad"; texto.resize(texto.size() / 2); break;
      case 1: que = "vacío"; texto.clear(); break;
      case 2: que = "{}"; texto = "{}"; break;
      case 3: que = "[]"; texto = "[]"; break;
      case 4: {
        que = "sin «dispositivo»";
        const auto i = texto.find("\"dispositivo\"");
        if (i != std::string::npos) texto.replace(i, 13, "\"otroCampo\"");
        break;
      }
      default: ::unlink(estado.c_str()); return "borrado";
    }
    std::ofstream(estado, std::ios::binary | std::ios::trunc) << texto;
    return que;
  }

  // Whether to damage a state this round.
  bool TocaDanar() { return Moneda(8); }

  // One of `n` devices.
  int Elegir(int n) { return static_cast<int>(Entre(0, static_cast<std::size_t>(n) - 1)); }

 private:
  std::size_t Entre(std::size_t desde, std::size_t hasta) { return desde + azar_() % (hasta - desde + 1); }
  bool Moneda(int de) { return azar_() % static_cast<unsigned>(de) == 0; }

  std::string Azar(std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(azar_());
    return s;
  }

  bool Anotar(std::string nombre, std::string que, int hasta, bool cuenta, std::string dueno) {
    entradas_.push_back({std::move(nombre), std::move(que), hasta, cuenta, std::move(dueno)});
    return true;
  }

  // The folder that holds `nombre`, made when a device has not made it yet.
  bool Padre(const std::string& nombre) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(boveda_ + "/" + nombre).parent_path(), ec);
    return !ec;
  }

  bool Escribir(const std::string& nombre, const std::string& datos) {
    if (!Padre(nombre)) return false;
    std::ofstream f(boveda_ + "/" + nombre, std::ios::binary | std::ios::trunc);
    f << datos;
    return static_cast<bool>(f);
  }

  // Copies the changes a device wrote in folder `de` (plain files with a
  // change's number, below its odd entries) into a new folder `a`.
  static bool Copiar(const std::string& de, const std::string& a) {
    std::error_code ec;
    std::filesystem::create_directories(a, ec);
    for (const auto& e : std::filesystem::directory_iterator(de, ec)) {
      const std::string nombre = e.path().filename();
      if (nombre.size() != 12 || nombre.find_first_not_of("0123456789") != std::string::npos) continue;
      if (nombre >= std::to_string(kNumeroIntruso) || !e.is_regular_file() || e.is_symlink()) continue;
      std::filesystem::copy_file(e.path(), a + "/" + nombre, ec);
      if (ec) return false;
    }
    return !ec;
  }

  // The folder links lead to: a change's name in it, as in a device's.
  bool Fuera() {
    std::error_code ec;
    std::filesystem::create_directories(fuera_, ec);
    std::ofstream(fuera_ + "/000000000001", std::ios::binary) << "fuera de la bóveda";
    return !ec;
  }

  std::string boveda_;
  std::string fuera_;
  std::mt19937_64 azar_;
  std::vector<Entrada> entradas_;
  int numero_ = 0;
  bool enlazada_ = false;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_SINCRONIZAR_INTRUSOS_H_
