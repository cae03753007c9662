// The seeded multi-device simulation over a folder store, moto's S3 server
// and the fake storage service, with changes delivered late, cut or
// unreadable, devices put back from a copy of themselves and devices that
// join again among its faults. One summary line; a broken invariant names
// the seed and the round, and a failing seed becomes a row of kRegresiones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "almacen/carpeta.h"
#include "almacen/s3.h"
#include "pruebas/almacen/envuelto.h"
#include "pruebas/almacen/procesos.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/pares.h"
#include "pruebas/sincronizar/nube.h"
#include "pruebas/sincronizar/simulacion.h"
#include "pruebas/sincronizar/vigilada.h"

namespace {

enum class Donde { kCarpeta, kMoto, kServicio };

struct Uno {
  std::uint64_t semilla;
  int dispositivos;
  int rondas;
};

// Seeds that once broke an invariant, run first and always (with and
// without faults): devices that never settled while a file dated ahead of a
// clock waited for that clock (2, 3, 10); a conflict copy after a crash had
// lost the record of a change the store kept (728).
const Uno kRegresiones[] = {
    {2, 4, 4},
    {3, 5, 8},
    {10, 4, 6},
    {728, 2, 10},
    {3084, 2, 10},
    {3090, 4, 10},
    {3390, 4, 10},
    {4770, 4, 10},
    // A pass crashed after uploading a merge, and the next one took it back
    // without the versions it was made on, which then came in as newer; a
    // lost reply whose object came back as another device's version.
    {20289, 4, 40},
    {20368, 3, 40},
    {26484, 4, 40},
    {20149, 5, 40},
    // A joining device wrote a version and stopped before its state knew
    // it; the next version of that file, from a snapshot, was taken for a
    // conflict with it. A conflict copy after a folder rename.
    {20042, 4, 40},
    {24408, 2, 40},
    // One version in two conflict copies: a version kept over a concurrent
    // one or over a deletion and sent again, copied under the name of each
    // device that sent it; a pass that wrote a version and stopped, which
    // the next one sent as its own.
    {20234, 4, 40},
    {20258, 4, 40},
    {20302, 4, 40},
    // A pass wrote another device's version over a file and stopped; the
    // next one, meeting a concurrent version first, copied that content
    // under its own name, the others under the name of the device that
    // made it.
    {21429, 3, 40},
    // A pass wrote two versions of one device over a file and stopped; the
    // next one, meeting the earlier version with the later one in place,
    // copied it as a conflict.
    {23384, 2, 40},
    // Two versions of one device in one minute, losing on other devices in
    // different orders, took the copy's name and its number each in the
    // other order; a copy sent again named after the device that resent it.
    {24733, 3, 40},
    {25793, 3, 40},
    {26256, 2, 40},
    {26593, 3, 40},
    {25939, 5, 40},
    {28459, 5, 40},
    {31547, 5, 40},
    // The same two families, met again by seeds that had only been run
    // alone: a copy named after the wrong device (22673), a conflict copy
    // though only one device changed the file (31065).
    {22673, 3, 40},
    {31065, 3, 40},
    // A device that had only taken a file in met a deletion made beside the
    // version it held (an edit on one device, a folder renamed on another),
    // sent that version again, and the editing device's next version then
    // made a conflict copy of it.
    {76385, 3, 80},
    // A device that lost the record of a file sent it anew, then deleted
    // it: the deletion, made on top of the version sent anew only, ends
    // the file on the devices that had agreed both. A deletion made beside
    // a version sent anew in an ordinary run (642703).
    {4, 2, 10},
    {642703, 5, 3},
};

// Seeds with damaged states that once broke an invariant, run with and
// without faults: a device making its first copy again that could not take
// in every change sent the files it held as versions made on top of
// nothing, and the devices that read them before or after a deletion
// ended apart (200188); a restore cut short by a file being written took
// every change in from the start (200026).
struct ConEstados {
  Uno uno;
  bool ajenos;  // with foreign entries too (their draws choose the damage)
};
const ConEstados kRegresionesDeEstados[] = {
    {{200188, 2, 16}, false},
    {{200026, 4, 9}, false},
    // A file a device kept against a deletion, or left as a version not
    // read yet over the one beneath it it agreed, then met a version made
    // on top of it, and was copied as a conflict.
    {{603186, 4, 4}, true},
    {{604271, 5, 2}, true},
    // A first copy made again restored an older snapshot over a file whose
    // record went past it, and merging that older version undid an inbox
    // line.
    {{610068, 2, 14}, true},
    // A device made anew sent a note it still held that the snapshot it
    // restored showed deleted, as a version on top of nothing: the device
    // that read it after the deletion wrote it back, the one that read it
    // before deleted it (700205).
    {{700205, 3, 3}, true},
    // Versions read after a later one made on top of them: a fast-forward
    // went back to one (700312, 720458), or a version beneath a deletion
    // taken in was copied as a conflict (700334); a conflict already
    // resolved by a version still to be read gave a second copy (720464).
    {{700312, 2, 16}, true},
    {{700334, 4, 17}, true},
    {{720458, 4, 19}, true},
    {{720464, 2, 7}, true},
    // An edit a device made anew had not sent went up on top of nothing;
    // the devices that met it as a conflict before a deletion made on top
    // of the version beneath it took the deletion for a step forward, and
    // ended without the note the others kept (782927).
    {{782927, 5, 2}, true},
    // A first copy died after its restore and before saving: the restored
    // files had no record, and an edit of one met the snapshot again as a
    // conflict (801565).
    {{801565, 3, 1}, true},
    // A device making its first copy again stopped its restore, one pass
    // after another, at files another device's clock dated just ahead of
    // its own: more quiet passes than a round gave it (905645).
    {{905645, 3, 40}, true},
    // A pass that took back a change its mark named stopped before saving,
    // and the next one wrote its mark from past that change: the pass after
    // took the change for one made elsewhere under this device's id, and
    // stopped (7003470).
    {{7003470, 4, 10}, true},
    // A first copy made again kept, as a conflict copy under its own name,
    // a file it had only taken in, untouched, when a later version came
    // (908507).
    {{908507, 5, 40}, true},
};

// Seeds with changes delivered late, cut, empty or failing their reads
// that once broke an invariant, run with every fault: a conflict copy made
// while a change that held the file's content could not be read yet
// (2000007), and one named after the device that could not read the
// version it held, beside the copy its maker named (2000026); a version
// that lost a conflict was not copied because a change still to be read
// held it, and that change, read later, was taken for one agreed already
// (3000518); a first copy held up by a change not readable yet gave way,
// in a conflict, with a version it had taken in already, where the other
// devices kept that version (4000825); a file kept against a concurrent
// version and sent again on top of both met, on the device that could not
// read it yet, an edit made on top of both as a conflict, and took its
// place (3001832); an entry behind a change that does not open, which a
// device waits on, was expected to be counted as skipped (4001536); a
// pass that took back what a pass that died had stored, and died too,
// left a mark past those changes, and the next pass took them for changes
// made elsewhere under its id (6002377) or left one out of its records,
// and a file went missing on the other device (6003464).
const Uno kRegresionesDeEntrega[] = {
    {2000007, 5, 10},
    {2000026, 4, 10},
    {3000518, 4, 10},
    {4000825, 3, 10},
    {3001832, 2, 10},
    {4001536, 2, 7},
    {6002377, 3, 5},
    {6003464, 2, 7},
};

// Seeds with devices put back now and then from an older copy of
// themselves, with every other fault but late delivery, that once broke an
// invariant: a device put back met its own later changes before the other
// devices' changes they were made on top of, and a merge of the inbox took
// the lines it had never held for lines it had removed (1000411, 1001304),
// or a snapshot that already held them and the deletions made since had
// them read again, and a file deleted everywhere else came back on it
// alone (1000019); a state made again kept, as two conflict copies, one
// content it held at a folder renamed and at the old name (1000674), or
// copied a version it held under its own name, where another device
// copied it under its maker's (1000879); a first copy made again stopped
// after its restore had written files, which it then held (1000531);
// a device put back read a version sent on top of nothing before an
// earlier version and the deletion made on top of that one, and took the
// deletion for the end of the note the others kept (1002695); a first copy
// made again copied a file it held, which a copy under another name held
// already (1004354, 1004016).
const Uno kRegresionesDeCopias[] = {
    {1000019, 5, 10},
    {1000411, 5, 10},
    {1001304, 2, 10},
    {1000674, 4, 10},
    {1000879, 5, 10},
    {1000531, 5, 10},
    {1002695, 5, 10},
    {1004354, 4, 10},
    {1004016, 2, 10},
};

// Seeds with devices put back from an older copy of themselves while
// changes reach the others late, cut or unreadable, that once broke an
// invariant: a device put back merged an inbox version made on top of one
// it had not read yet against that unread version, and took the lines it
// had never held for lines it had removed (8001105); a device put back
// sent a version beside one made on top of a version dated after it by a
// clock running ahead, and the devices that met it against either of the
// two kept different ones (8000127); a device that read, in a snapshot
// filling a gap, a version that lost to its own later one named the copy
// after the snapshot's writer, where another device named it after the
// version's maker (8015737); a device put back from a copy of itself made
// before its first copy met again a conflict it had resolved since, and
// copied the version that won (8016213); a device whose change reached
// another late sent its inbox in a snapshot, and the other merged it
// against its own later version, which the snapshot's writer had not seen,
// and lost the line that version added (8019047); a device put back from
// a copy made before the inbox came, and written to since, merged it with a
// version made on top of one it never held, and took that one's lines for
// lines it had removed (8060259); a device put back met a note made anew
// after a deletion as a conflict its older file won, then that deletion,
// and deleted the note the others kept (8012238); a device
// whose record named a version it knew of only through a snapshot's file
// deleted the note without naming it, and the others brought that version
// back (8035210); a device that stepped forward from a file it kept lost
// the name of the version that file had won against, and the others
// brought that version back after its deletion (8022722); the devices whose
// record named a version a deletion read from a snapshot had ended brought
// it back when a note made anew there was deleted (8022275, 8022735,
// 8030046); and 8031742, which bringing such a version back also broke; a
// device put back met a note made anew after a deletion as a conflict its
// older file won, then that deletion, and deleted the note (8041321); a
// device made again that kept, against a conflict, a version a snapshot
// covered took the snapshot's deletion of the path for one beside an edit
// of its own, and sent the note again (8071601); a device made again that
// kept a file against a deletion made beside its version, then restored
// from a snapshot that covered that file's sending again and its deletion,
// sent the note again (8103182); a device made again whose folder held what
// its earlier self had sent, on top of the older version a snapshot gave
// it, took a later snapshot without the path for a deletion beside an edit
// of its own, and sent the note again on top of that older version
// (8051583); a device that took a note made anew from a snapshot, and whose
// state then lost it, named its copy of that note after itself when a later
// version won, where the note's maker named its own after itself, and one
// content ended in two copies (8130705); a device that met a joining
// device's note in a snapshot, then as a change read after a version beside
// it, forgot its name, so a deletion made on top of what it sent did not
// name it, and the device that sent the note kept it against that deletion
// and sent it again (8121883); a device put back from a copy of itself,
// made again, sent on top of nothing a note another had deleted, and the
// devices that took it from its snapshot, which covered that deletion,
// wrote it back, where those that read it as a change kept the deletion
// (8192495); a device whose deletion waited to go up again on top of a
// content a device put back from a copy of itself sent anew took that
// device's file, kept against the deletion, for that content come again,
// and then agreed another deletion made beside it, where the others kept
// the file (8194206); a device whose state lost a version it had written,
// and whose reading of that version's device stopped short of it in a
// pass, sent the file as an edit of its own, and named its copy of that
// content after itself when a later note won, where the version's maker
// named its own after itself (8224747); a device that copied its edit, not
// sent yet, of a note that lost, and another that copied the version beneath
// that edit, each before reading the other's copy of the same name, met the
// two copies as a conflict and made a copy of a copy (8324492); a device
// made again that kept a note against a deletion beside it met a later
// deletion made on top of that very note as nothing new, sent the note
// again, and a copy of it appeared on a device that had made it anew
// (12200054).
const Uno kRegresionesDeCopiasYEntrega[] = {
    {8001105, 3, 8},
    {8000127, 5, 10},
    {8015737, 3, 10},
    {8016213, 3, 10},
    {8019047, 5, 8},
    {8060259, 5, 10},
    {8012238, 4, 10},
    {8035210, 4, 10},
    {8022722, 4, 10},
    {8022275, 5, 10},
    {8022735, 5, 10},
    {8030046, 4, 10},
    {8031742, 4, 10},
    {8041321, 3, 10},
    {8071601, 3, 10},
    {8103182, 4, 10},
    {8051583, 5, 10},
    {8130705, 3, 10},
    {8121883, 5, 10},
    {8192495, 5, 10},
    {8194206, 4, 10},
    {8224747, 5, 10},
    {8324492, 2, 10},
    {12200054, 4, 40},
};

// Seeds with devices that leave the vault now and then and join it again
// with their folder as it is, while changes reach the others late, cut or
// unreadable, with every other fault, that once broke an invariant: a
// first copy made with files already in the folder kept one content as two
// conflict copies under two names (56, 92, 144), and notes a joining
// device brought back failed the checks (171, 620, 2878); a device that
// read late a version that had lost to another met an edit made on top of
// the winner by a clock behind the others, dated before the loser, and
// took the loser back, where its maker had kept the edit (3407, also
// without joins).
const Uno kRegresionesDeUniones[] = {
    {3407, 5, 10},
    {56, 2, 10},
    {92, 2, 10},
    {144, 2, 10},
    {171, 5, 10},
    {620, 2, 10},
    {2878, 4, 10},
};

// Seeds with devices put back from an older copy of themselves and devices
// that join again, both, with every other fault, that once broke an
// invariant: a device that had met a deletion of a note a device joining
// sent, where its file was gone already, still named that note, and took a
// deletion made by a device that joined again with that content for one
// made beside it, and sent the note again (9020903); a rule that made any
// deletion beside a version of the content agreed no step forward brought
// back a note deleted by a device that joined again with it (9020426); a
// device that had written a note sent on top of nothing where the file was
// deleted weighed the deletion on that note's side against a version made
// on top of it, and kept the note where the others took that version
// (9020966); a device that joined again holding a version it had not read
// yet, one a later snapshot without the path covered, sent it again as an
// edit of its own on top of an older version (9030299); a device that took
// a note from a snapshot and edited it weighed that note's content, sent
// again by a device put back from a copy of itself on top of a deletion it
// never met, as a conflict, and the older content won there by its time
// (9042287); a device put back from a copy of itself read a note made anew
// before its earlier self's deletion of the version it held, and copied
// that deleted content as a conflict where the others only took the note
// (9070355); the rule that spared that copy also wrote the note at once
// where a change before it did not open yet, and the note, kept against the
// deletion, was taken for a later version of its content, whose deletion
// ended it on that device alone (9110718); a device whose first copy was
// not done kept its own version against a note a device joining again
// sent, then gave way to that device's next version, made on top of the
// note, where its maker weighed the two and took the kept version
// (9101036); a device whose pass wrote a new note of another device's and
// ended before it saved its state, and whose next reading of that device
// stopped short, sent the note as one of its own, and named its copy of it
// after itself when a later note won, where the note's maker named its own
// after itself (9112229); a device put back from a copy of itself met a
// note a device joining again sent before a change made on top of that
// content and its deletion, whose makers never knew of the note, and
// deleted it where the others, reading the note after the deletion, wrote
// it back (9150015); a device put back from a copy of itself whose first
// pass ended well but stopped reading a device at a file being written
// there, so that the person then edited a note whose version of the round
// before it had not read: a real conflict, which the simulation took for a
// copy nobody caused (47720572).
const Uno kRegresionesDeCopiasYUniones[] = {
    {9020903, 5, 10},
    {9020426, 4, 10},
    {9020966, 4, 10},
    {9030299, 5, 10},
    {9042287, 5, 10},
    {9070355, 5, 10},
    {9101036, 2, 10},
    {9110718, 4, 10},
    {9112229, 3, 10},
    {9150015, 5, 10},
    {47720572, 3, 12},
};

// Seeds with the person's acts besides (right before a state is lost,
// right after a device is put back) and joins, with every fault, that once
// broke an invariant: a device put back from a copy saved before its first
// copy was done, whose person wrote a note back to the content of the
// latest version the vault held there, sent nothing for it (the same
// content is the same note) and a deletion made on top of that version
// ended it, which the simulation took for a version lost (170269); a
// device rescued from the state saved right after it joined restored a
// note from a snapshot that dated it as its file, not its version, then
// read the note's deletion in the same pass and took the file the pass had
// written for the person's writing back, and sent the note again (173886).
const Uno kRegresionesDeLaPersona[] = {
    {170269, 4, 3},
    {173886, 3, 5},
};

pruebas::Par& Moto() {
  static pruebas::Par par({"moto_server", "-H", "127.0.0.1", "-p", "0"}, "Running on http://127.0.0.1:");
  return par;
}

pruebas::Par& Servicio() {
  static pruebas::Par par(pruebas::Servicio(), "puerto ");
  return par;
}

boveda::Llaves LlavesDe(std::uint64_t semilla) {
  boveda::Codigo c;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) c.bytes[i] = static_cast<std::uint8_t>((semilla >> (8 * (i % 8))) + i * 31);
  return c.Llaves();
}

std::shared_ptr<almacen::S3> S3(const std::string& base, const boveda::Llaves& l) {
  auto s3 = std::make_shared<almacen::S3>();
  s3->Direccion = base;
  s3->Cubo = "kobrel";
  s3->Clave = l.ID;
  s3->Secreto = l.Credencial;
  s3->Prefijo = l.ID + "/";
  return s3;
}

// Runs one seed; the broken invariant, or "". With `ajenos`, entries no
// device wrote come and go in the vault, in a child process watched for a
// pass that never ends and for its memory.
// How many checks of deletions and conflict copies, and in how many runs,
// were decided by the paths of a device whose state was made again.
int relajados = 0, corridasRelajadas = 0;

std::string Correr(Donde donde, const Uno& u, bool fallos, int& lineas, int& versiones, bool ajenos = false,
                   bool estados = false, bool entrega = false, bool copias = false, bool uniones = false,
                   bool persona = false) {
  pruebas::CarpetaTemporal t;
  const boveda::Llaves llaves = LlavesDe(u.semilla * 7919 + static_cast<std::uint64_t>(donde));
  std::shared_ptr<const almacen::Almacen> almacen;
  switch (donde) {
    case Donde::kCarpeta: almacen = pruebas::BovedaEnCarpeta(t.ruta() + "/v/" + llaves.ID); break;
    case Donde::kMoto: {
      auto s3 = S3(Moto().Base(), llaves);
      static bool cubo = false;
      if (!cubo) {
        (void)s3->Pedir({}, "PUT", "", {}, {}, std::string_view(), 65536);
        cubo = true;
      }
      almacen = s3;
      break;
    }
    case Donde::kServicio: {
      if (auto r = almacen::CrearBoveda({}, Servicio().Base(), llaves.ID, llaves.Credencial); !r) return r.error().Texto();
      almacen = S3(Servicio().Base(), llaves);
      break;
    }
  }
  pruebas::Simulacion s;
  s.semilla = u.semilla;
  s.dispositivos = u.dispositivos;
  s.rondas = u.rondas;
  s.fallos = fallos;
  s.bifurcar = donde == Donde::kCarpeta;
  s.almacen = almacen;
  s.llaves = llaves;
  s.raiz = t.ruta();
  s.estados = estados;
  s.entrega = entrega;
  s.copias = copias;
  s.uniones = uniones;
  s.persona = persona;
  if (ajenos) {
    s.ajenos = true;
    s.boveda = static_cast<const almacen::Carpeta&>(*almacen).Raiz;
    pruebas::Vigilancia v;
    pruebas::CorrerVigilada(s, v);
  } else {
    s.Correr();
  }
  lineas += s.lineasPerdidas;
  relajados += s.relajados;
  if (s.relajados > 0) ++corridasRelajadas;
  versiones += s.versionesPerdidas;
  return s.fallo;
}

TEST(Simulacion, ConvergenSinPerderNada) {
  ::setenv("TZ", "Europe/Madrid", 1);
  ::tzset();
  // The devices' folders in memory when the system has it: thousands of
  // passes, each forcing its state to the disk.
  if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
  int lineas = 0, versiones = 0;
  for (const Uno& u : kRegresiones) {
    for (bool fallos : {false, true}) EXPECT_EQ(Correr(Donde::kCarpeta, u, fallos, lineas, versiones), "");
  }
  // On the folder store, 2 to 5 devices; faults (crashes among them) in
  // every other seed.
  constexpr int kCarpeta = 260, kPares = 20, kRondas = 3;
  for (int i = 1; i <= kCarpeta; ++i) {
    const std::string f =
        Correr(Donde::kCarpeta, {static_cast<std::uint64_t>(i), 2 + i % 4, kRondas}, i % 2 == 0, lineas, versiones);
    ASSERT_EQ(f, "") << "carpeta";
  }
  for (const ConEstados& r : kRegresionesDeEstados) {
    for (bool fallos : {false, true}) {
      EXPECT_EQ(Correr(Donde::kCarpeta, r.uno, fallos, lineas, versiones, r.ajenos, true), "");
    }
  }
  // Entries no device wrote, dropped into the vault at random rounds, and
  // states damaged and made again.
  constexpr int kAjenos = 30, kRondasAjenas = 10;
  for (int i = 1; i <= kAjenos; ++i) {
    const std::string f = Correr(Donde::kCarpeta, {static_cast<std::uint64_t>(i), 2 + i % 4, kRondasAjenas}, i % 2 == 0,
                                 lineas, versiones, true, true);
    ASSERT_EQ(f, "") << "carpeta, con entradas ajenas y estados dañados";
  }
  // Changes reaching the other devices as a file-sync program delivers
  // them (late, cut, empty, failing their reads), with every other fault:
  // once the store settles, every note is on every device.
  for (const Uno& u : kRegresionesDeEntrega) {
    EXPECT_EQ(Correr(Donde::kCarpeta, u, true, lineas, versiones, true, true, true), "");
  }
  constexpr int kEntregas = 30;
  for (int i = 1; i <= kEntregas; ++i) {
    const std::string f = Correr(Donde::kCarpeta, {static_cast<std::uint64_t>(i), 2 + i % 4, kRondasAjenas}, true,
                                 lineas, versiones, true, true, true);
    ASSERT_EQ(f, "") << "carpeta, con cambios que llegan tarde, cortados o ilegibles";
  }
  // Devices put back from an older copy of themselves (their state, mark
  // and memory folder), with entries no device wrote, damaged states and
  // the other faults.
  for (const Uno& u : kRegresionesDeCopias) {
    EXPECT_EQ(Correr(Donde::kCarpeta, u, true, lineas, versiones, true, true, false, true), "");
  }
  for (const Uno& u : kRegresionesDeCopiasYEntrega) {
    EXPECT_EQ(Correr(Donde::kCarpeta, u, true, lineas, versiones, true, true, true, true), "");
  }
  constexpr int kCopias = 20;
  for (int i = 1; i <= kCopias; ++i) {
    const std::string f = Correr(Donde::kCarpeta, {static_cast<std::uint64_t>(i), 2 + i % 4, kRondasAjenas}, true,
                                 lineas, versiones, true, true, false, true);
    ASSERT_EQ(f, "") << "carpeta, con dispositivos que vuelven a una copia de sí mismos";
  }
  // Devices that leave the vault and join it again with their folder as it
  // is, while changes reach the others late, cut or unreadable, with every
  // other fault.
  for (const Uno& u : kRegresionesDeUniones) {
    EXPECT_EQ(Correr(Donde::kCarpeta, u, true, lineas, versiones, true, true, true, false, true), "");
  }
  for (const Uno& u : kRegresionesDeCopiasYUniones) {
    EXPECT_EQ(Correr(Donde::kCarpeta, u, true, lineas, versiones, true, true, true, true, true), "");
  }
  for (const Uno& u : kRegresionesDeLaPersona) {
    EXPECT_EQ(Correr(Donde::kCarpeta, u, true, lineas, versiones, true, true, true, true, true, true), "");
  }
  constexpr int kUniones = 20;
  for (int i = 1; i <= kUniones; ++i) {
    const std::string f = Correr(Donde::kCarpeta, {static_cast<std::uint64_t>(i), 2 + i % 4, kRondasAjenas}, true,
                                 lineas, versiones, true, true, true, false, true);
    ASSERT_EQ(f, "") << "carpeta, con dispositivos que se unen de nuevo";
  }
  std::string moto = "sin moto";
  if (Moto().Listo()) {
    for (int i = 1; i <= kPares; ++i) {
      ASSERT_EQ(Correr(Donde::kMoto, {static_cast<std::uint64_t>(i), 3, kRondas}, i % 2 == 0, lineas, versiones), "")
          << "moto";
    }
    moto = std::to_string(kPares) + " (moto)";
  }
  std::string servicio = "sin servicio";
  if (Servicio().Listo()) {
    for (int i = 1; i <= kPares; ++i) {
      ASSERT_EQ(Correr(Donde::kServicio, {static_cast<std::uint64_t>(i), 3, kRondas}, i % 2 == 0, lineas, versiones), "")
          << "servicio";
    }
    servicio = std::to_string(kPares) + " (servicio)";
  }
  std::cout << "simulación: " << kCarpeta << " semillas × 2 a 5 dispositivos (carpeta), " << kAjenos
            << " con entradas ajenas y estados dañados, " << kEntregas << " con cambios que llegan tarde, " << kCopias
            << " con vueltas a una copia, " << kUniones << " con uniones de nuevo, " << moto << ", " << servicio
            << ": convergen todas, " << lineas << " líneas perdidas, " << versiones << " versiones perdidas; "
            << relajados << " comprobaciones decididas por las rutas de un estado rehecho, en " << corridasRelajadas
            << " corridas\n";
  if (!Servicio().Listo()) KOBREL_FALTA_PAR("el servicio de almacén falso: " + Servicio().Razon());
  if (!Moto().Listo()) KOBREL_FALTA_PAR("moto_server: " + Moto().Razon());
}

// A store whose listing never answers, as a pipe once held a pass.
class Parada : public pruebas::Envuelto {
 public:
  using Envuelto::Envuelto;
  comun::Resultado<void> Listar(const comun::Contexto&, std::string_view, std::string_view,
                                std::vector<almacen::Objeto>&) const override {
    for (;;) ::pause();
  }
};

// The watch over a run: a pass that never ends fails it, naming the seed,
// the round and the device, and so does a peak over the limit.
TEST(Simulacion, LaVigilanciaNombraLoQueNoAcaba) {
  pruebas::CarpetaTemporal t;
  const boveda::Llaves llaves = LlavesDe(5);
  const auto correr = [&](std::shared_ptr<const almacen::Almacen> almacen, pruebas::Vigilancia& v) {
    pruebas::Simulacion s;
    s.semilla = 5;
    s.dispositivos = 2;
    s.rondas = 2;
    s.almacen = std::move(almacen);
    s.llaves = llaves;
    s.raiz = t.ruta();
    EXPECT_FALSE(pruebas::CorrerVigilada(s, v));
    return s.fallo;
  };
  // The pass blocks for ever: any limit is met, however busy the machine
  // (one so busy that the devices are not made in a second is named too).
  pruebas::Vigilancia corta;
  corta.sinAvance = std::chrono::seconds(1);
  const std::string parada =
      correr(std::make_shared<Parada>(pruebas::BovedaEnCarpeta(t.ruta() + "/v/" + llaves.ID)), corta);
  EXPECT_TRUE((parada.starts_with("semilla 5, ronda 1: una pasada de D") &&
               parada.ends_with(" lleva más de 1 s sin acabar")) ||
              parada == "semilla 5: ninguna pasada ha empezado en 1 s")
      << parada;
  pruebas::Vigilancia poca;
  poca.maximoKiB = 1;
  const std::string mucha = correr(pruebas::BovedaEnCarpeta(t.ruta() + "/w/" + llaves.ID), poca);
  EXPECT_GT(poca.picoKiB, 1);
  EXPECT_EQ(mucha, comun::Formato("semilla 5: la simulación ha llegado a %ld MB en memoria", poca.picoKiB / 1024));
}

// The fingerprints leave out only a folder store's uploads on their way,
// where a device writes its objects; the same name elsewhere counts.
TEST(Simulacion, LasHuellasDejanFueraSoloLasSubidasAMedias) {
  const struct {
    const char* nombre;
    bool fuera;
  } casos[] = {
      {"cambios/abc/.subiendo-x1", true},
      {"fotos/abc/.subiendo-x1", true},
      {"dispositivos/.subiendo-x1", true},
      {".subiendo-x1", false},
      {"cambios/.subiendo-x1", false},
      {"cambios/abc/def/.subiendo-x1", false},
      {"otra/abc/.subiendo-x1", false},
      {"cambios/abc/subiendo-x1", false},
      {"cambios/abc/000000000001", false},
  };
  for (const auto& c : casos) EXPECT_EQ(pruebas::SubidaAMedias(c.nombre), c.fuera) << c.nombre;
}

// A state's fingerprint leaves out what two runs that decided alike write
// apart (listing times, file times, own sealed objects' fingerprints) and
// nothing else: a content fingerprint counts, in `propios` too.
TEST(Simulacion, LaHuellaDelEstadoDejaFueraLoDeCadaCorrida) {
  auto estado = [](const std::string& etiqueta, std::int64_t mod, const std::string& sellado, const std::string& ruta) {
    sincronizar::Estado e;
    e.Archivos["a.md"] = {{"cambios/x/000000000001"}, "c1"};
    e.Huellas["a.md"] = {.Tamano = 3, .Mod = mod, .Huella = "c1"};
    e.Propios[1] = {.Tamano = 200, .Huella = sellado, .Etiqueta = etiqueta, .Ruta = ruta};
    e.Leidos["cambios/y/000000000002"] = {.Tamano = 90, .Etiqueta = etiqueta, .Ruta = "b.md", .Huella = "c2"};
    return pruebas::SinLoDeCadaCorrida(sincronizar::CodificarEstado(e));
  };
  const std::string una = estado("2026-01-01T00:00:01.5Z", 17, "s1", "a.md");
  EXPECT_EQ(una, estado("2026-01-01T00:00:02Z", -1234567, "s\"2", "a.md"));
  EXPECT_NE(una, estado("2026-01-01T00:00:01.5Z", 17, "s1", "b.md"));
  for (const char* queda : {"\"c1\"", "\"c2\"", "cambios/x/000000000001"}) {
    EXPECT_NE(una.find(queda), std::string::npos) << queda;
  }
  EXPECT_EQ(una.find("s1"), std::string::npos);
}

}  // namespace

namespace {

// The file-sync program between two store folders: what one lacks is
// copied, what was in both and went from one goes from the other, of two
// objects at one name one stays in both and the other is kept beside it in
// both, and uploads on their way and folders where an object goes are left.
TEST(Simulacion, LaNubeCopiaBorraYApartaUnoDeDosChoques) {
  pruebas::CarpetaTemporal t;
  const std::string a = t.ruta() + "/a", b = t.ruta() + "/b";
  const auto poner = [](const std::string& ruta, const std::string& datos) {
    std::filesystem::create_directories(std::filesystem::path(ruta).parent_path());
    std::ofstream(ruta, std::ios::binary) << datos;
  };
  const auto leer = [](const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  poner(a + "/cambios/x/000000000001", "uno");
  poner(a + "/cambios/x/.subiendo-q", "a medias");
  poner(a + "/cambios/x/000000000009/hondo", "en una carpeta");
  poner(b + "/dispositivos/x", "anuncio");
  pruebas::Nube nube(a, b, 1);
  EXPECT_EQ(nube.Sincronizar(), 2);
  EXPECT_EQ(leer(b + "/cambios/x/000000000001"), "uno");
  EXPECT_EQ(leer(a + "/dispositivos/x"), "anuncio");
  EXPECT_FALSE(std::filesystem::exists(b + "/cambios/x/.subiendo-q"));
  EXPECT_FALSE(std::filesystem::exists(b + "/cambios/x/000000000009"));
  // Both computers write the next number.
  poner(a + "/cambios/x/000000000002", "de a");
  poner(b + "/cambios/x/000000000002", "de b");
  std::filesystem::remove(a + "/cambios/x/000000000001");
  EXPECT_EQ(nube.Sincronizar(), 4);
  EXPECT_FALSE(std::filesystem::exists(b + "/cambios/x/000000000001"));
  const std::string queda = leer(a + "/cambios/x/000000000002");
  const std::string aparte = "/cambios/x/000000000002 (conflicted copy 1)";
  EXPECT_EQ(leer(b + "/cambios/x/000000000002"), queda);
  EXPECT_EQ(leer(a + aparte), queda == "de a" ? "de b" : "de a");
  EXPECT_EQ(leer(b + aparte), leer(a + aparte));
  EXPECT_EQ(nube.Sincronizar(), 0);
  EXPECT_EQ(nube.Choques(), 1);
  // An object it cannot copy (here one too large) is left on both sides:
  // the other side's copy is not taken for one removed here.
  std::filesystem::resize_file(a + "/cambios/x/000000000002", pruebas::Nube::kMaximo + 1);
  EXPECT_EQ(nube.Sincronizar(), 0);
  EXPECT_EQ(leer(b + "/cambios/x/000000000002"), queda);
  // A folder it cannot walk skips the sweep: nothing copied, nothing removed.
  std::filesystem::remove_all(a);
  EXPECT_EQ(nube.Sincronizar(), 0);
  EXPECT_EQ(leer(b + "/dispositivos/x"), "anuncio");
}

}  // namespace
