// Three-way line merge of the memory files that only grow.
//
// Inboxes and log files get a line appended for every note and lose one only
// rarely (an undone note, a hand edit). When two writers change such a file
// at once, the two versions are merged line by line against their common
// base: lines added on either side survive, lines removed on either side stay
// removed, and no conflict markers are written.
//
// Everything here is a pure function of its arguments: no state, no lock, no
// file access, no failure. Safe to call from any thread at once.
#ifndef KOBREL_CARPETA_FUNDIR_H_
#define KOBREL_CARPETA_FUNDIR_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace carpeta {

// True when the file at `ruta` (relative to the memory folder, "/" between
// components) only grows and is merged line by line: the main inbox
// "aprendizajes.md", a client inbox "aprendizajes-<nombre>.md", and every file
// at any depth below a folder named "bitacora" (letter case ignored).
bool Crece(std::string_view ruta);

// True when the file at `ruta` is an inbox: "aprendizajes.md" or
// "aprendizajes-<nombre>.md" (letter case ignored), in any folder. Of the
// growing files, only an inbox is merged without adding again a line it
// holds (FundirSinRepetir); a log keeps every line either side added.
bool EsBuzon(std::string_view ruta);

// Merges a and b, two changed versions of base (an absent version is passed as
// empty bytes). Never fails, and the result does not depend on which version
// is passed as a and which as b.
std::string FundirLineas(std::string_view base, std::string_view a, std::string_view b);

// Merges `entrante`, an incoming version, into `propio`, the file, against
// `base`, as FundirLineas does, but never adds a line the file already holds
// past the base. The base may be older than what the two already share (each
// took in a version the base does not hold, in its own order): a non-blank
// line both hold more often than the base does was added once, on the way to
// both; and a line a side moved (each side holding the lines in its own
// order) is taken out at one place and put at another, which a line by line
// merge keeps at both. Either way the result holds a non-blank line as often
// as the side that holds it more often, never more. Only copies that come
// from the incoming side are left out; every line of the file stays where it
// was.
std::string FundirSinRepetir(std::string_view base, std::string_view propio, std::string_view entrante);

// Whether `a` holds some non-blank line more often than `b` does: a growing
// file only gains lines on top of what it held, so `b` was not made on top
// of `a`.
bool ConLineasDeMas(std::string_view a, std::string_view b);

// --- The merge's steps, exposed for its tests. ---

// A text as lines: each line is a view into the text, without its
// terminator; CR LF counts as one LF and a lone CR stays inside its line.
struct Lineas {
  std::vector<std::string_view> lineas;
  bool saltoFinal = false;  // the text ended in a line feed
};
Lineas lineasDe(std::string_view texto);

using Pares = std::vector<std::pair<std::size_t, std::size_t>>;

// The matching of x and y: index pairs (i, j) with x[i] == y[j], strictly
// increasing in both, forming a longest common subsequence. Common head and
// tail first; the middle by the table of longest common subsequences of
// suffixes, walked from the top left: equal lines pair, otherwise the line of
// y is skipped when that keeps strictly more in common, else the line of x.
Pares comunes(std::span<const std::string_view> x, std::span<const std::string_view> y);

// As comunes, with the number of table cells above which the middle is
// matched in linear space instead. That matching is also a longest common
// subsequence, but may place ties differently.
Pares comunesConTope(std::span<const std::string_view> x, std::span<const std::string_view> y,
                     std::size_t tope);

// Cells of the middle table above which comunes works in linear space.
inline constexpr std::size_t kTopeDeCeldas = std::size_t{1} << 31;

// One chunk of the three-way split: each of o, a and b is a consecutive run of
// its version; a stable chunk is one line common to all three.
struct trozo {
  bool estable = false;
  std::span<const std::string_view> o;
  std::span<const std::string_view> a;
  std::span<const std::string_view> b;
};

// Splits o (the base), a and b into chunks covering the three completely, in
// order. The chunks point into the three lists.
std::vector<trozo> diff3(std::span<const std::string_view> o, std::span<const std::string_view> a,
                         std::span<const std::string_view> b);

// The merged lines of one chunk.
std::vector<std::string_view> resolver(const trozo& t);

// The union of first and second along their matching: before each common line
// the lines of first since the previous one, then those of second.
std::vector<std::string_view> unir(std::span<const std::string_view> primero,
                                   std::span<const std::string_view> segundo);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_FUNDIR_H_
