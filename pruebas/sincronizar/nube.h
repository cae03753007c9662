// A file-sync program over two folder stores of one vault, as a person who
// keeps the store's folder in a synced folder has on two computers: what one
// folder holds and the other lacks is copied over, what was in both and is
// gone from one goes from the other, and of two objects at one name with
// other bytes one stays (which, the seed says) and the other is kept beside
// it in both as "<name> (conflicted copy <n>)".
//
// It copies what a store's object can be (a regular file up to three parts
// deep, no part hidden, at most kMaximo bytes); it passes over uploads on
// their way (hidden), links, pipes and folders where an object goes. A file
// it cannot read, or larger than that, is left where it is on both sides:
// never copied, and never taken for gone, so nothing is removed because of
// it; a folder it cannot walk skips the whole sweep. It runs between
// passes, never during one.
//
// Thread safety: the simulation's thread only.
#ifndef KOBREL_PRUEBAS_SINCRONIZAR_NUBE_H_
#define KOBREL_PRUEBAS_SINCRONIZAR_NUBE_H_

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "comun/formato.h"

namespace pruebas {

class Nube {
 public:
  // `a` and `b`: the vault's folder in each store.
  Nube(std::string a, std::string b, std::uint64_t semilla)
      : a_(std::move(a)), b_(std::move(b)), azar_(semilla ^ 0x94d049bb133111ebULL) {}

  static constexpr std::uintmax_t kMaximo = 16 << 20;

  // One sweep of the program; how many files it wrote or took away.
  int Sincronizar() {
    const auto leidos_a = Leer(a_);
    const auto leidos_b = Leer(b_);
    if (!leidos_a || !leidos_b) return 0;
    const auto& en_a = *leidos_a;
    const auto& en_b = *leidos_b;
    std::set<std::string> nombres;
    for (const auto& [n, d] : en_a) nombres.insert(n);
    for (const auto& [n, d] : en_b) nombres.insert(n);
    int hechos = 0;
    std::set<std::string> ambos;
    for (const std::string& n : nombres) {
      const auto ia = en_a.find(n);
      const auto ib = en_b.find(n);
      const bool legible = (ia == en_a.end() || ia->second) && (ib == en_b.end() || ib->second);
      if (!legible) {
        // Left as it is, on both sides, until it can be read.
        if (conocidos_.contains(n)) ambos.insert(n);
        continue;
      }
      if (ia != en_a.end() && ib != en_b.end()) {
        ambos.insert(n);
        if (*ia->second == *ib->second) continue;
        // A clash: one of the two stays, the other goes beside it.
        const bool ganaA = azar_() % 2 == 0;
        const std::string& gana = ganaA ? *ia->second : *ib->second;
        const std::string& pierde = ganaA ? *ib->second : *ia->second;
        const std::string aparte = comun::Formato("%s (conflicted copy %d)", n.c_str(), ++choques_);
        Poner(ganaA ? b_ : a_, n, gana);
        Poner(a_, aparte, pierde);
        Poner(b_, aparte, pierde);
        ambos.insert(aparte);
        hechos += 3;
        continue;
      }
      const bool soloA = ia != en_a.end();
      const std::string& otra = soloA ? b_ : a_;
      if (conocidos_.contains(n)) {
        // Gone from the other side since the last sweep: gone here too.
        std::error_code ec;
        std::filesystem::remove((soloA ? a_ : b_) + "/" + n, ec);
      } else {
        Poner(otra, n, soloA ? *ia->second : *ib->second);
        ambos.insert(n);
      }
      ++hechos;
    }
    conocidos_ = std::move(ambos);
    return hechos;
  }

  int Choques() const { return choques_; }

 private:
  // Every file under `raiz` that can be an object, with its bytes, or with
  // none when it cannot be read now or is too large to copy; nothing when
  // the folder cannot be walked whole.
  static std::optional<std::map<std::string, std::optional<std::string>>> Leer(const std::string& raiz) {
    std::map<std::string, std::optional<std::string>> r;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(raiz, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      const bool oculto = it->path().filename().string().starts_with('.');
      if (it->is_symlink() || oculto || (it->is_directory() && it.depth() >= 2)) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file()) continue;
      auto& datos = r[std::filesystem::relative(it->path(), raiz).string()];
      if (it->file_size(ec) > kMaximo || ec) continue;
      std::ifstream f(it->path(), std::ios::binary);
      if (!f) continue;
      std::ostringstream s;
      s << f.rdbuf();  // an empty file inserts nothing, and is read whole
      if (!f.bad()) datos = s.str();
    }
    if (ec) return std::nullopt;
    return r;
  }

  static void Poner(const std::string& raiz, const std::string& nombre, const std::string& datos) {
    const std::filesystem::path p = std::filesystem::path(raiz) / nombre;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << datos;
  }

  std::string a_, b_;
  std::mt19937_64 azar_;
  std::set<std::string> conocidos_;  // names in both folders after the last sweep
  int choques_ = 0;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_SINCRONIZAR_NUBE_H_
