// Inbox notes: the one place where the inbox line is built, where the general
// and a client's inbox lie, which lines are entries, and how a note is
// appended (under the folder lock, refused when already there) and undone.
//
// Inbox line, with no line ending:
//   "- **" YYYY-MM-DD "** · " ["⚠️ "] learned text [" — *" quoted words "*"]
// where the warning sign (U+26A0 U+FE0F) marks a deduction and the words are
// in straight double quotes, or in « » when they hold a straight double quote.
// The general inbox is "aprendizajes.md", a client's "aprendizajes-<slug>.md";
// a new inbox starts with a header (the new-folder template for the general
// one, six lines naming the client for a client's).
//
// Thread safety: free functions; writers serialise through the folder lock,
// which also orders them against other processes.
#ifndef KOBREL_CARPETA_BUZON_H_
#define KOBREL_CARPETA_BUZON_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"

namespace carpeta {

// The longest inbox line a note may make, in bytes: a note is one sentence
// and the person's words, far below this; a longer one is refused with a
// sentence asking for a shorter note, never cut.
inline constexpr std::size_t kLineaDelBuzonMaxima = 16384;

// The result of appending a note.
struct Apunte {
  std::string Ruta;       // the inbox, relative to the memory folder
  std::string Linea;      // the line appended; empty when Repetida
  bool Repetida = false;  // the note was already there; nothing was written
};

// The inbox line for `aprendido`, with the person's `palabras` (empty for
// none), as a deduction or not, dated `fecha` ("YYYY-MM-DD", not checked
// against the calendar; another shape fails with "la fecha va como
// AAAA-MM-DD, no «<fecha>»"). Texts are used as given; a line longer than
// kLineaDelBuzonMaxima is refused.
comun::Resultado<std::string> LineaDelBuzon(std::string_view aprendido, std::string_view palabras,
                                            bool deduccion, std::string_view fecha);

// The header of a new general inbox: the new-folder template with LF line ends.
std::string PlantillaDelBuzon();

// The header of a new inbox of the client `slug`.
std::string CabeceraDelBuzonDe(std::string_view slug);

// Where the inbox of `cliente` (empty: the general one) lies, relative to the
// folder, and whether it is still to be created.
struct Buzon {
  std::string ruta;
  bool nuevo = false;
  std::string cliente;  // the client's slug; empty for the general inbox
};
comun::Resultado<Buzon> elBuzon(const std::string& carpeta, std::string_view cliente);

// Whether one line is an inbox entry: a bullet, white space, an optional
// warning sign, a bold date, white space, "·", white space and some text.
bool esEntrada(std::string_view linea);

// The body of a line: trimmed, less a leading bullet, warning sign and bold
// date with its separator. Two notes are the same when their bodies are equal.
std::string_view cuerpo(std::string_view linea);

// What of an entry is shown: the entry itself, or, for a line longer than
// any note this program writes (another program's, an older version's), its
// first kEntradaLargaMostrada bytes (whole characters) and "…", so one such
// line never crowds every other note out of a profile.
inline constexpr std::size_t kEntradaLargaMostrada = 1000;
std::string EntradaMostrada(std::string_view entrada);

// The last `n` entries of the inbox of `cliente`, in file order, trimmed and
// as EntradaMostrada shows them; entries inside fenced blocks do not count.
// No inbox yet: an empty list.
comun::Resultado<std::vector<std::string>> Apuntado(const std::string& carpeta, std::size_t n,
                                                    std::string_view cliente);

// Appends `linea` to the inbox of `cliente` under the folder lock, keeping the
// file's line ending. A line whose body is already in the file is not written
// (Repetida). A failed append leaves the file at its old size. A line longer
// than kLineaDelBuzonMaxima, or one holding a line break (it would be several
// lines, which neither the duplicate test nor an undo could take as one
// note), is refused before anything is read.
comun::Resultado<Apunte> Apuntar(const std::string& carpeta, std::string_view linea,
                                 std::string_view cliente);

// Removes the last line equal to `linea` from the file `ruta` (relative to the
// folder and listed in it), under the folder lock. When that line is the
// file's last, the file is cut where it starts (the usual undo of the note
// just appended; a crash leaves the old or the new content, and a reader
// that was part way through the file may get the new content followed by a
// part of the line); any other removal replaces the file whole, atomically.
// Either way the file ends with the same bytes and mode 0600.
comun::Resultado<void> DeshacerApunte(const std::string& carpeta, std::string_view ruta,
                                      std::string_view linea);

// The write step of an append, replaceable so that tests can make it fail
// (a full disk); nullptr restores the default, comun::archivos::EscribirTodo.
// Not thread-safe: change it only while no append runs.
using EscrituraDeApunte =
    std::function<comun::Resultado<void>(int fd, std::string_view datos, std::string_view nombre)>;
void CambiarEscrituraDeApunte(EscrituraDeApunte escritura);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_BUZON_H_
