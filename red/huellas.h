// The runs of a secret's folded letters that a text must not show, and a
// window that slides over a text's folded letters one at a time and says
// where one of those runs ends. Each step costs a few arithmetic operations
// and one bit test: the run itself is compared only where a run's hash
// turns up.
//
// Thread safety: Huellas is read-only once made and may be shared;
// a Ventana belongs to one scan.
#ifndef KOBREL_RED_HUELLAS_H_
#define KOBREL_RED_HUELLAS_H_

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace red {

// A stretch [first, second) of the text being covered.
using Tramo = std::pair<std::uint32_t, std::uint32_t>;

// The widest run looked for.
inline constexpr std::size_t kAnchoMaximo = 12;

// Every run of `ancho` letters of the sequences given.
class Huellas {
 public:
  Huellas() = default;
  explicit Huellas(std::size_t ancho) : ancho_(std::min(ancho, kAnchoMaximo)) {
    for (std::size_t k = 0; k < ancho_; ++k) potencia_ *= kBase;
  }

  // Adds every run of this width of `letras`, which must outlive this.
  void Anotar(std::u32string_view letras) {
    for (std::size_t k = 0; ancho_ > 0 && k + ancho_ <= letras.size(); ++k) {
      const std::u32string_view run = letras.substr(k, ancho_);
      std::uint64_t h = 0;
      for (char32_t c : run) h = h * kBase + c;
      filtro_.set(h >> kDesplazamiento);
      runs_.emplace_back(h, run);
    }
    std::sort(runs_.begin(), runs_.end());
  }

  std::size_t Ancho() const { return ancho_; }
  bool Vacia() const { return runs_.empty(); }

 private:
  friend class Ventana;
  static constexpr std::uint64_t kBase = 0x100000001B3ull;
  static constexpr int kDesplazamiento = 52;

  // Whether the hash may be a run's: one bit test.
  bool Quizas(std::uint64_t h) const { return filtro_[h >> kDesplazamiento]; }

  [[gnu::noinline]] bool Tiene(std::uint64_t h, const std::array<char32_t, kAnchoMaximo>& anillo,
                               std::size_t inicio) const {
    auto it = std::lower_bound(runs_.begin(), runs_.end(), std::pair<std::uint64_t, std::u32string_view>{h, {}});
    for (; it != runs_.end() && it->first == h; ++it) {
      bool igual = true;
      for (std::size_t k = 0; k < ancho_ && igual; ++k) igual = it->second[k] == anillo[(inicio + k) % ancho_];
      if (igual) return true;
    }
    return false;
  }

  std::size_t ancho_ = 0;
  std::uint64_t potencia_ = 1;
  std::bitset<(std::size_t{1} << (64 - kDesplazamiento))> filtro_;
  std::vector<std::pair<std::uint64_t, std::u32string_view>> runs_;
};

// The last letters of a scan, each with the stretch of the text it comes
// from.
class Ventana {
 public:
  explicit Ventana(const Huellas& huellas) : h_(huellas) {}

  // Takes the next letter; when the letters up to it make a run, the
  // stretch of the text under them. It runs once per letter of every text
  // covered: always inlined, with the rare comparison of a run out of line.
  [[gnu::always_inline]] bool Poner(char32_t c, Tramo origen, Tramo& encontrado) {
    const std::size_t ancho = h_.ancho_;
    if (ancho == 0) return false;
    // `sitio_` holds the oldest letter, which this one takes the place of.
    hash_ = hash_ * Huellas::kBase + c;
    if (llena_) hash_ -= h_.potencia_ * letras_[sitio_];
    letras_[sitio_] = c;
    origenes_[sitio_] = origen;
    if (++sitio_ == ancho) {
      sitio_ = 0;
      llena_ = true;
    }
    if (!llena_ || !h_.Quizas(hash_) || !h_.Tiene(hash_, letras_, sitio_)) return false;
    encontrado = {origenes_[sitio_].first, origen.second};
    return true;
  }

 private:
  const Huellas& h_;
  std::uint64_t hash_ = 0;
  std::size_t sitio_ = 0;
  bool llena_ = false;
  std::array<char32_t, kAnchoMaximo> letras_{};
  std::array<Tramo, kAnchoMaximo> origenes_{};
};

}  // namespace red

#endif  // KOBREL_RED_HUELLAS_H_
