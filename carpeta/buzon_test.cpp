/*
 * Checks the inbox rules at three levels: the line functions against tables of exact bytes,
 * appending, listing and undoing on files in temporary folders, and threads that swap files or
 * folders for links while notes go in. The fixture Buzon gives a test its own folder and puts the
 * default write step back afterwards. The random and the large texts are judged by TodasLasLineas,
 * UltimasEntradas and YaEsta, which read the lines in order, so a change to the rules has to reach
 * these references too.
 */
#include "carpeta/buzon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "carpeta/perfiles.h"
#include "comun/unicode.h"
#include "pruebas/carpeta/ayudas.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace carpeta {
namespace {

const std::string kPunto = "\xC2\xB7";
// Six bytes: U+26A0 and then U+FE0F. The esEntrada table also spells out the first three alone,
// since a sign without the second character is accepted there.
const std::string kAviso = "\xE2\x9A\xA0\xEF\xB8\x8F";
const std::string kRaya = " \xE2\x80\x94 *";

// The texts go in untouched: " sin recortar " keeps both its spaces, so two spaces follow the dot.
// Words holding a straight double quote change the outer quotes to « », and the sign of a
// deduction stands after the dot, not before the date.
TEST(LineaDelBuzon, ExactBytes) {
  struct Caso {
    std::string aprendido, palabras;
    bool deduccion;
    std::string linea;
  } casos[] = {
      {"Prefiere reuniones por la mañana", "mejor antes de las 11", false,
       "- **2025-03-04** " + kPunto + " Prefiere reuniones por la mañana" + kRaya +
           "\"mejor antes de las 11\"*"},
      {"Prefiere reuniones por la mañana", "", true,
       "- **2025-03-04** " + kPunto + " " + kAviso + " Prefiere reuniones por la mañana"},
      {"Cita un título", "lo llamó \"El plan\"", false,
       "- **2025-03-04** " + kPunto + " Cita un título" + kRaya + "«lo llamó \"El plan\"»*"},
      {"Deduce y cita", "sí", true,
       "- **2025-03-04** " + kPunto + " " + kAviso + " Deduce y cita" + kRaya + "\"sí\"*"},
      {" sin recortar ", "", false, "- **2025-03-04** " + kPunto + "  sin recortar "},
  };
  for (const Caso& c : casos) {
    auto r = LineaDelBuzon(c.aprendido, c.palabras, c.deduccion, "2025-03-04");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.linea);
  }
  // Only the shape of the date counts: month 13 and day 45 pass, while a one-digit month, a
  // trailing space or full-width digits fail, and the message quotes the date as it was given.
  EXPECT_TRUE(LineaDelBuzon("x", "", false, "2025-13-45").has_value());
  for (std::string fecha : {"4/3/2025", "", "2025-3-04", "2025-03-04 ", "２０２５-03-04"}) {
    auto r = LineaDelBuzon("x", "", false, fecha);
    ASSERT_FALSE(r.has_value()) << fecha;
    EXPECT_EQ(r.error().Texto(), "la fecha va como AAAA-MM-DD, no «" + fecha + "»");
  }
}

// The bullet needs white space after it and the dot needs it on both sides, but the warning sign
// may touch the date. A no-break space is not white space here, so after the dot's plain space it
// already counts as text.
TEST(esEntrada, Cases) {
  struct Caso {
    std::string linea;
    bool entrada;
  } casos[] = {
      {"- **2025-03-04** " + kPunto + " texto", true},
      {"  * **2025-03-04**  " + kPunto + "  texto", true},
      {"- " + kAviso + " **2025-03-04** " + kPunto + " texto", true},
      {"+\t\xE2\x9A\xA0**2025-03-04**\t" + kPunto + "\tx", true},
      {"- **2025-03-04** " + kPunto + " texto  \xC2\xA0", true},
      {"**2025-03-04** " + kPunto + " texto", false},
      {"-**2025-03-04** " + kPunto + " texto", false},
      {"- **2025-3-4** " + kPunto + " texto", false},
      {"- **2025-03-04** " + kPunto, false},
      {"- **2025-03-04** " + kPunto + "   ", false},
      {"- **2025-03-04**" + kPunto + " texto", false},
      {"- **2025-03-04** . texto", false},
      {"- **2025-03-04** " + kPunto + " \xC2\xA0x", true},  // NBSP is not \s
      {"# **2025-03-04** " + kPunto + " texto", false},
  };
  for (const Caso& c : casos) EXPECT_EQ(esEntrada(c.linea), c.entrada) << c.linea;
}

// A sign before the date is dropped with the date, but one after the dot stays in the body.
// LineaDelBuzon writes it after the dot, so a deduction and the plain note with the same text have
// different bodies and are not duplicates of each other.
TEST(cuerpo, Cases) {
  struct Caso {
    std::string linea, cuerpo;
  } casos[] = {
      {"- **2024-01-01** " + kPunto + " Le gusta el té", "Le gusta el té"},
      {"  * **2025-03-05**  " + kPunto + "  Le gusta el té \r", "Le gusta el té"},
      {"- **2025-03-05** " + kPunto + " " + kAviso + " Le gusta el té", kAviso + " Le gusta el té"},
      {"- " + kAviso + " **2025-03-05** " + kPunto + " Le gusta el té", "Le gusta el té"},
      {"Le gusta el té", "Le gusta el té"},
      {"- Le gusta el té", "Le gusta el té"},
      {"# Aprendizajes", "# Aprendizajes"},
      {"", ""},
  };
  for (const Caso& c : casos) EXPECT_EQ(cuerpo(c.linea), c.cuerpo) << c.linea;
}

TEST(PlantillaDelBuzon, IsTheTemplateWithLF) {
  std::string p = PlantillaDelBuzon();
  EXPECT_TRUE(p.starts_with("# Aprendizajes\n\n<!--\n"));
  // The template has to end in an empty line: the first note is appended straight after it, with
  // nothing added in between.
  EXPECT_TRUE(p.ends_with("\n## Buzón\n\n"));
  EXPECT_EQ(p.find('\r'), std::string::npos);
}

// The write step is one setting for the whole process, so TearDown restores it even when a test
// stops at a failed ASSERT; otherwise later tests would append through the failing step. Within
// this unnamed namespace the name Buzon means the fixture and hides the struct of the same name
// from the header.
class Buzon : public ::testing::Test {
 protected:
  void TearDown() override { CambiarEscrituraDeApunte(nullptr); }
  // Takes the value without looking for an error, so the text must fit in a line. The date is
  // fixed, which lets a test tell these notes from ones dated otherwise in the file.
  std::string Linea(std::string texto, bool deduccion = false) {
    return *LineaDelBuzon(texto, "", deduccion, "2025-03-05");
  }
  pruebas::CarpetaTemporal c;
};

TEST_F(Buzon, NewGeneralInboxGetsItsHeader) {
  std::string l = Linea("Le gusta el té");
  auto r = Apuntar(c.ruta(), l, "");
  ASSERT_TRUE(r.has_value()) << r.error().Texto();
  EXPECT_EQ(r->Ruta, "aprendizajes.md");
  EXPECT_EQ(r->Linea, l);
  EXPECT_FALSE(r->Repetida);
  EXPECT_EQ(c.Leer("aprendizajes.md"), PlantillaDelBuzon() + l + "\n");
  struct stat st;
  ASSERT_EQ(::stat((c.ruta() + "/aprendizajes.md").c_str(), &st), 0);
  // The write bits of group and others are masked out on both sides, so a file made 0664 or 0666
  // under a loose umask passes as 0644 does.
  EXPECT_EQ(st.st_mode & 0777 & ~0022, 0644 & ~0022);
}

// A folder or a pipe under the inbox's name is not taken for an inbox, nor
// reported as a file that "exists already".
TEST_F(Buzon, SomethingThatIsNotAFileUnderTheInboxName) {
  const std::string ruta = c.ruta() + "/aprendizajes.md";
  // The pipe has no writer, so an append that simply opened it for reading would hang instead of
  // failing. Each round removes what it made, or the next one could not use the name.
  for (const bool carpeta : {true, false}) {
    ASSERT_EQ(carpeta ? ::mkdir(ruta.c_str(), 0755) : ::mkfifo(ruta.c_str(), 0644), 0);
    auto r = Apuntar(c.ruta(), Linea("Le gusta el té"), "");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Texto(),
              "aprendizajes.md está en tu carpeta, pero no es un archivo: quítalo o cámbiale el nombre, y la nota irá "
              "a uno nuevo.");
    carpeta ? ::rmdir(ruta.c_str()) : ::unlink(ruta.c_str());
  }
}

// The profile lies in clientes/, and the new inbox must go there and not to the root. The client
// is asked for as "ACME" and the file carries the slug "acme", so both spellings reach the same
// inbox.
TEST_F(Buzon, NewClientInboxBesideItsProfile) {
  c.Escribir("clientes/perfil-acme.md", "# Acme\n");
  std::string l = Linea("Factura a 30 días");
  auto r = Apuntar(c.ruta(), l, "ACME");
  ASSERT_TRUE(r.has_value()) << r.error().Texto();
  EXPECT_EQ(r->Ruta, "clientes/aprendizajes-acme.md");
  EXPECT_EQ(c.Leer("clientes/aprendizajes-acme.md"),
            "# Aprendizajes " + kPunto +
                " acme\n\n<!--\nEl buzón de lo que se aprende en los chats de este cliente. Va "
                "solo a esos chats, detrás de su perfil, perfil-acme.md. Kobrel añade cada "
                "entrada al final, con su fecha y tu frase, como en aprendizajes.md.\n-->\n\n" +
                l + "\n");
  // The second note goes into the same file.
  r = Apuntar(c.ruta(), Linea("Otra"), "acme");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Ruta, "clientes/aprendizajes-acme.md");
}

// A note is one line of bounded length: a longer one, or one holding a line
// break, is refused whole, never cut, and the inbox is left as it was.
TEST_F(Buzon, ANoteIsOneLineOfBoundedLength) {
  // The prefix measures 20 bytes, the dot taking two of them, so 16364 letters fill the line to
  // exactly 16384.
  const std::string prefijo = Linea("");
  const std::string justa = Linea(std::string(kLineaDelBuzonMaxima - prefijo.size(), 'a'));
  ASSERT_EQ(justa.size(), kLineaDelBuzonMaxima);
  const std::string larga = justa + "b";
  const std::string rechazo = "la nota ocupa " + std::to_string(kLineaDelBuzonMaxima + 1) +
                              " bytes, y en el buzón una nota cabe en 16384: resúmela en una frase";
  // Only the text is passed, 16365 bytes, yet the message says 16385: the limit is on the finished
  // line, prefix included.
  auto l = LineaDelBuzon(larga.substr(prefijo.size()), "", false, "2025-03-05");
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().Texto(), rechazo);

  c.Escribir("aprendizajes.md", "# Aprendizajes\n");
  // The same length message must come from Apuntar, which can be given a line that LineaDelBuzon
  // did not build. A lone CR counts as a line break as much as LF does.
  struct Caso {
    std::string linea, error;
  } casos[] = {
      {larga, rechazo},
      {std::string(10 << 20, 'x'), "la nota ocupa 10485760 bytes, y en el buzón una nota cabe en 16384: resúmela en una frase"},
      {Linea("uno") + "\n" + Linea("dos"), "una nota va en una sola línea, y esta trae saltos de línea"},
      {Linea("uno\r"), "una nota va en una sola línea, y esta trae saltos de línea"},
  };
  for (const Caso& caso : casos) {
    auto r = Apuntar(c.ruta(), caso.linea, "");
    ASSERT_FALSE(r) << caso.error;
    EXPECT_EQ(r.error().Texto(), caso.error);
  }
  EXPECT_EQ(c.Leer("aprendizajes.md"), "# Aprendizajes\n");
  // The limit is inclusive: 16384 bytes go in whole, right after the refusal of 16385.
  auto r = Apuntar(c.ruta(), justa, "");
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(c.Leer("aprendizajes.md"), "# Aprendizajes\n" + justa + "\n");
}

// Neither inbox may appear: an unknown client is an error, not a reason to fall back on the
// general inbox.
TEST_F(Buzon, UnknownClientCreatesNothing) {
  auto r = Apuntar(c.ruta(), Linea("x"), "Beta");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Es(NoEsCliente));
  EXPECT_EQ(c.Leer("aprendizajes-beta.md"), "<no existe>");
  EXPECT_EQ(c.Leer("aprendizajes.md"), "<no existe>");
}

// The dates differ, 2024-01-01 in the file and 2025-03-05 in the note, and it is still a duplicate
// because only the bodies are compared.
TEST_F(Buzon, DuplicateIsRefusedAndTheFileUnchanged) {
  const std::string antes = "# Aprendizajes\n\n- **2024-01-01** " + kPunto + " Le gusta el té\n";
  c.Escribir("aprendizajes.md", antes);
  auto r = Apuntar(c.ruta(), Linea("Le gusta el té"), "");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->Repetida);
  EXPECT_EQ(r->Linea, "");
  EXPECT_EQ(r->Ruta, "aprendizajes.md");
  EXPECT_EQ(c.Leer("aprendizajes.md"), antes);
  // As a deduction, or with other words, or in other letter case, it is new.
  for (std::string otra : {Linea("Le gusta el té", true),
                           *LineaDelBuzon("Le gusta el té", "mucho", false, "2025-03-05"),
                           Linea("le gusta el té")}) {
    r = Apuntar(c.ruta(), otra, "");
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->Repetida) << otra;
  }
  // Any line counts, not only entries.
  c.Escribir("aprendizajes.md", "Le gusta el café\n");
  r = Apuntar(c.ruta(), Linea("Le gusta el café"), "");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->Repetida);
}

TEST_F(Buzon, AppendKeepsTheFilesLineEnding) {
  const std::string l = Linea("Nuevo");
  // One CR LF anywhere makes the new line end in CR LF, as in "a\nb\r\nc". A last line left open
  // is closed first; an empty file, or one with just a byte-order mark, has no line to close, so
  // the note starts at once.
  struct Caso {
    std::string antes, despues;
  } casos[] = {
      {"a\r\nb", "a\r\nb\r\n" + l + "\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n" + l + "\r\n"},
      {"a\nb\n", "a\nb\n" + l + "\n"},
      {"a\nb", "a\nb\n" + l + "\n"},
      {"", l + "\n"},
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF" + l + "\n"},
      {"\xEF\xBB\xBF# A", "\xEF\xBB\xBF# A\n" + l + "\n"},
      {"a\nb\r\nc", "a\nb\r\nc\r\n" + l + "\r\n"},
  };
  for (const Caso& caso : casos) {
    c.Escribir("aprendizajes.md", caso.antes);
    auto r = Apuntar(c.ruta(), l, "");
    ASSERT_TRUE(r.has_value()) << r.error().Texto();
    EXPECT_EQ(c.Leer("aprendizajes.md"), caso.despues) << caso.antes;
  }
}

TEST_F(Buzon, FailedAppendLeavesTheOldSize) {
  const std::string antes = "# Aprendizajes\n\n- **2024-01-01** " + kPunto + " Uno\n";
  c.Escribir("aprendizajes.md", antes);
  // A full disk after part of the line went out.
  CambiarEscrituraDeApunte([](int fd, std::string_view datos, std::string_view nombre)
                               -> comun::Resultado<void> {
    (void)!::write(fd, datos.data(), datos.size() / 2);
    return std::unexpected(comun::ErrorDeRuta("write", nombre, ENOSPC));
  });
  // Half of the line is already in the file when the step reports ENOSPC, so the old text can come
  // back only if the append cuts the file to its earlier size.
  auto r = Apuntar(c.ruta(), Linea("Dos"), "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(),
            "no he podido guardar aprendizajes.md: no queda sitio en el disco. Haz sitio y "
            "vuelve a intentarlo");
  EXPECT_EQ(r.error().Numero(), ENOSPC);
  EXPECT_EQ(c.Leer("aprendizajes.md"), antes);
}

// The same on a real full disk: a 64 KiB tmpfs whose every page is taken.
TEST(BuzonDiscoLleno, AppendOnAFullTmpfs) {
  // The test runs twice. Without the variable it starts itself again in a new user and mount
  // namespace with a small tmpfs on d; the inner run finds the variable set, takes its value as
  // the folder and does the checks. The mount goes away with that namespace.
  const char* lleno = std::getenv("KOBREL_BUZON_LLENO");
  if (lleno == nullptr) {
    const std::string d = pruebas::CarpetaNueva();
    const std::string envoltorio =
        "unshare -Urm sh -c 'mount -t tmpfs -o size=64k kobrel " + d + " && exec \"$0\" \"$@\"'";
    if (!pruebas::Puede("unshare -Urm true")) KOBREL_FALTA_PAR("unshare -Urm (un espacio de nombres de usuario para montar un tmpfs pequeño)");
    EXPECT_TRUE(pruebas::OtraVez(envoltorio, "BuzonDiscoLleno.AppendOnAFullTmpfs", "KOBREL_BUZON_LLENO=" + d));
    return;
  }
  const std::string d = lleno;
  // An inbox of exactly two pages, so that any addition needs a third.
  std::string antes = "# Aprendizajes\n";
  while (antes.size() < 8192) antes += "- x\n";
  // The header's 15 bytes and 2045 lines of 4 make 8195. Cutting to 8191 and adding a line ending
  // gives 8192, two pages of 4096, in a file whose last line is closed.
  antes.resize(8191);
  antes += '\n';
  pruebas::Poner(d, "aprendizajes.md", antes);
  {
    std::ofstream relleno(d + "/.relleno", std::ios::binary);
    std::string bloque(4096, 'r');
    // The flush after each block makes a full disk show at once; otherwise the stream could hold
    // the block in its buffer and the loop would run on. The file stays after the stream closes,
    // so its pages remain taken.
    while (relleno.write(bloque.data(), bloque.size()) && relleno.flush()) {
    }
  }
  auto r = Apuntar(d, *LineaDelBuzon("Algo nuevo", "", false, "2025-03-05"), "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(),
            "no he podido guardar aprendizajes.md: no queda sitio en el disco. Haz sitio y "
            "vuelve a intentarlo");
  EXPECT_EQ(pruebas::Leer(d + "/aprendizajes.md"), antes);
}

// The link points to a file inside the folder, so the refusal depends on its being a link and not
// on where it leads.
TEST_F(Buzon, AnInboxThatIsALinkIsNeverWrittenThrough) {
  c.Escribir("otro/fuera.md", "fuera\n");
  ASSERT_EQ(::symlink((c.ruta() + "/otro/fuera.md").c_str(),
                      (c.ruta() + "/aprendizajes.md").c_str()),
            0);
  // A link is no file of the folder: the new inbox cannot be created over it.
  auto r = Apuntar(c.ruta(), Linea("x"), "");
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(c.Leer("otro/fuera.md"), "fuera\n");
}

TEST_F(Buzon, Apuntado) {
  const std::string e1 = "- **2025-01-01** " + kPunto + " uno";
  const std::string e2 = "* **2025-01-02** " + kPunto + " dos";
  const std::string e3 = "- " + kAviso + " **2025-01-03** " + kPunto + " tres";
  // The block opened by ``` is closed by ~~~, as either kind of fence ends the other; the entry of
  // 2025-01-09 inside is left out and e2, right after, counts. The last entry has no line ending
  // and counts too.
  c.Escribir("aprendizajes.md", "\xEF\xBB\xBF# A\r\n\r\n" + e1 + "\r\n```\r\n- **2025-01-09** " +
                                    kPunto + " en bloque\r\n~~~\r\n  " + e2 + "  \r\nnota\r\n" +
                                    e3);
  auto r = Apuntado(c.ruta(), 2, "");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<std::string>{e2, e3}));
  r = Apuntado(c.ruta(), 10, "");
  EXPECT_EQ(*r, (std::vector<std::string>{e1, e2, e3}));
  r = Apuntado(c.ruta(), 0, "");
  EXPECT_TRUE(r->empty());
  c.Escribir("perfil-acme.md", "# Acme\n");
  // A known client with no inbox yet gives an empty list, while an unknown one below is an error.
  r = Apuntado(c.ruta(), 5, "Acme");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(Apuntado(c.ruta(), 5, "Beta").error().Es(NoEsCliente));
}

TEST_F(Buzon, Apuntado_NoInboxAndAmbiguity) {
  auto r = Apuntado(c.ruta(), 5, "");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  // With none in the root, two candidates lower down are an error rather than a guess, and the
  // search ignores letter case: "Aprendizajes.md" counts as one.
  c.Escribir("a/aprendizajes.md", "x\n");
  c.Escribir("b/Aprendizajes.md", "x\n");
  r = Apuntado(c.ruta(), 5, "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(),
            "Hay 2 aprendizajes.md (a/aprendizajes.md, b/Aprendizajes.md) y ninguno en la raíz: "
            "no sé cuál es el bueno.");
}

TEST_F(Buzon, DeshacerRemovesOnlyItsOwnLine) {
  const std::string l = Linea("Le gusta el té");
  // The line stands twice and the lower one goes, because an undo is meant for the note appended
  // last.
  c.Escribir("aprendizajes.md", "# A\n" + l + "\notra\n" + l + "\nfin\n");
  ASSERT_TRUE(DeshacerApunte(c.ruta(), "aprendizajes.md", l).has_value());
  EXPECT_EQ(c.Leer("aprendizajes.md"), "# A\n" + l + "\notra\nfin\n");

  c.Escribir("aprendizajes.md", "a\r\n" + l + "\r\nb\r\n");
  ASSERT_TRUE(DeshacerApunte(c.ruta(), "aprendizajes.md", l).has_value());
  EXPECT_EQ(c.Leer("aprendizajes.md"), "a\r\nb\r\n");

  // The last line without a line ending: the line before keeps its own.
  c.Escribir("aprendizajes.md", "a\n" + l);
  ASSERT_TRUE(DeshacerApunte(c.ruta(), "aprendizajes.md", l).has_value());
  EXPECT_EQ(c.Leer("aprendizajes.md"), "a\n");

  // Append then undo gives the file back byte for byte.
  c.Escribir("aprendizajes.md", "# A\r\nuno");
  // The file ends in "uno" with no line ending, so the append writes CR LF before the note. The
  // undo takes away the note's line only: that CR LF stays, and the file ends two bytes longer
  // than it began.
  auto r = Apuntar(c.ruta(), l, "");
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(DeshacerApunte(c.ruta(), r->Ruta, r->Linea).has_value());
  EXPECT_EQ(c.Leer("aprendizajes.md"), "# A\r\nuno\r\n");
}

TEST_F(Buzon, DeshacerErrors) {
  c.Escribir("aprendizajes.md", "uno\n");
  c.Escribir(".notas.md", "uno\n");
  // The path must match a listed file exactly: a dot file is not listed although it exists, and
  // letter case counts here, unlike in the search for an inbox. The line "uno\n" matches nothing
  // because lines are compared without their endings.
  struct Caso {
    std::string ruta, linea, error;
  } casos[] = {
      {"../aprendizajes.md", "uno", "../aprendizajes.md ya no está en tu carpeta."},
      {".notas.md", "uno", ".notas.md ya no está en tu carpeta."},
      {"Aprendizajes.md", "uno", "Aprendizajes.md ya no está en tu carpeta."},
      {"aprendizajes.md", "dos", "La entrada ya no está en aprendizajes.md."},
      {"aprendizajes.md", "uno\n", "La entrada ya no está en aprendizajes.md."},
  };
  for (const Caso& caso : casos) {
    auto r = DeshacerApunte(c.ruta(), caso.ruta, caso.linea);
    ASSERT_FALSE(r.has_value()) << caso.ruta;
    EXPECT_EQ(r.error().Texto(), caso.error);
  }
  EXPECT_EQ(c.Leer("aprendizajes.md"), "uno\n");
}

// Tells a cut from a replace: a cut keeps the inode, while a new file renamed over the old one has
// another, as both exist at once until the rename. Gives 0 when stat fails.
ino_t Inodo(const std::string& ruta) {
  struct stat st;
  return ::stat(ruta.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The undo of the file's last line cuts the file where it stood (the same
// file, its inode kept); any other removal replaces the file whole. Either
// way the bytes, the mode and the line taken are those of the replace.
TEST_F(Buzon, DeshacerAtTheEndCutsInPlace) {
  const std::string l = Linea("Le gusta el té");
  std::string lejos;
  while (lejos.size() < 200 * 1024) lejos += Linea("otra nota " + std::to_string(lejos.size())) + "\n";
  // In the last case the final line begins with the note but goes on, so it is not the note and
  // the one above is removed. The long tail, over 200 KiB, puts the note far from the end of the
  // file.
  struct Caso {
    std::string nombre, texto, resultado;
    bool enSuSitio;
  } casos[] = {
      {"la última", "# A\n" + l + "\n", "# A\n", true},
      {"la última con CR LF", "# A\r\n" + l + "\r\n", "# A\r\n", true},
      {"sin salto final", "# A\r\n" + l, "# A\r\n", true},
      {"la única", l + "\n", "", true},
      {"dos iguales: la de abajo", "# A\n" + l + "\notra\n" + l + "\n", "# A\n" + l + "\notra\n", true},
      {"una línea detrás", "# A\n" + l + "\r\nfin", "# A\nfin", false},
      {"lejos del final", "# A\n" + l + "\n" + lejos, "# A\n" + lejos, false},
      {"la última más larga", "# A\n" + l + "\n" + l + " y más\n", "# A\n" + l + " y más\n", false},
  };
  const std::string ruta = c.ruta() + "/aprendizajes.md";
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    c.Escribir("aprendizajes.md", caso.texto);
    // Starts each case from 0644, so that the 0600 found afterwards was set by this undo and not
    // left by an earlier case.
    ASSERT_EQ(::chmod(ruta.c_str(), 0644), 0);
    const ino_t antes = Inodo(ruta);
    auto r = DeshacerApunte(c.ruta(), "aprendizajes.md", l);
    ASSERT_TRUE(r.has_value()) << r.error().Texto();
    EXPECT_EQ(c.Leer("aprendizajes.md"), caso.resultado);
    EXPECT_EQ(Inodo(ruta) == antes, caso.enSuSitio);
    struct stat st;
    ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  std::size_t archivos = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(c.ruta())) ++archivos;
  EXPECT_EQ(archivos, 2u) << "the inbox and the lock file, no temporary file";
}

// What stops the cut gives the same answer as before: the text is checked
// whole, and a file with a second name outside is replaced, leaving the
// other name's file as it was.
TEST_F(Buzon, DeshacerAtTheEndKeepsTheReplacesAnswers) {
  const std::string l = Linea("Le gusta el té");
  const std::string ruta = c.ruta() + "/aprendizajes.md";

  // The bad byte is in the first line and the note in the last: looking only at the end of the
  // file would miss it and cut.
  c.Escribir("aprendizajes.md", "# A\xFF\n" + l + "\n");
  auto r = DeshacerApunte(c.ruta(), "aprendizajes.md", l);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(), "aprendizajes.md no está en UTF-8: ábrelo y guárdalo como UTF-8.");
  EXPECT_EQ(c.Leer("aprendizajes.md"), "# A\xFF\n" + l + "\n");

  // The byte-order mark belongs to the first piece.
  c.Escribir("aprendizajes.md", "\xEF\xBB\xBF" + l + "\n");
  // The first line is compared with its mark still on, so it differs from the note. The duplicate
  // test behaves otherwise: there the mark is taken off before the lines are compared.
  r = DeshacerApunte(c.ruta(), "aprendizajes.md", l);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(), "La entrada ya no está en aprendizajes.md.");

  pruebas::CarpetaTemporal fuera;
  fuera.Escribir("otro.md", "# A\n" + l + "\n");
  ::unlink(ruta.c_str());
  // Both names now share one inode, so a cut would shorten otro.md as well. A hard link cannot
  // cross file systems, so the two temporary folders must lie on the same one.
  ASSERT_EQ(::link((fuera.ruta() + "/otro.md").c_str(), ruta.c_str()), 0);
  r = DeshacerApunte(c.ruta(), "aprendizajes.md", l);
  ASSERT_TRUE(r.has_value()) << r.error().Texto();
  EXPECT_EQ(c.Leer("aprendizajes.md"), "# A\n");
  EXPECT_EQ(fuera.Leer("otro.md"), "# A\n" + l + "\n");
}

// The inbox swapped for a link to a file outside, back and forth, while
// notes go in and are undone: the outside file, whose last line is the
// note, is never cut.
TEST(EnlaceCambiado, DeshacerNoCortaFuera) {
  pruebas::CarpetaTemporal memoria, fuera;
  const std::string l = *LineaDelBuzon("nota", "", false, "2026-01-02");
  memoria.Escribir("aprendizajes.md", "# Aprendizajes\n");
  fuera.Escribir("aprendizajes.md", "# Fuera\n" + l + "\n");
  const std::string buzon = memoria.ruta() + "/aprendizajes.md";
  const std::string aparte = memoria.ruta() + "/.aprendizajes-real.md";
  const std::string destino = fuera.ruta() + "/aprendizajes.md";
  std::atomic<bool> acabado{false};
  std::thread cambiador([&] {
    while (!acabado) {
      // While the name is free, an append may create a new inbox there. The symlink then fails,
      // the unlink removes that new file, and the last rename puts the real one back, replacing
      // whatever took the name meanwhile.
      if (::rename(buzon.c_str(), aparte.c_str()) != 0) continue;
      (void)::symlink(destino.c_str(), buzon.c_str());
      std::this_thread::yield();
      ::unlink(buzon.c_str());
      (void)::rename(aparte.c_str(), buzon.c_str());
    }
  });
  for (int i = 0; i < 400; ++i) {
    auto a = Apuntar(memoria.ruta(), l, "");
    // Errors are expected while the name is a link or missing, so they are ignored; only a note
    // that was written is undone.
    if (a && !a->Repetida) (void)DeshacerApunte(memoria.ruta(), a->Ruta, a->Linea);
  }
  acabado = true;
  cambiador.join();
  EXPECT_EQ(fuera.Leer("aprendizajes.md"), "# Fuera\n" + l + "\n");
}

}  // namespace
}  // namespace carpeta

namespace carpeta {
namespace {

// A client's folder flipped between the real folder and a link to a folder
// outside while notes go in, are undone and profiles are read: nothing
// outside changes and no answer carries the outside text.
TEST(EnlaceCambiado, NadaSaleDeLaCarpeta) {
  pruebas::CarpetaTemporal memoria, fuera;
  memoria.Escribir("perfil.md", "# Perfil\n\nDentro.\n");
  memoria.Escribir("clientes/acme/perfil-acme.md", "# Acme\n\nEl cliente de dentro.\n");
  memoria.Escribir("clientes/acme/aprendizajes-acme.md", "# Aprendizajes\n\n- **2026-01-01** · dentro\n");
  fuera.Escribir("perfil-acme.md", "# Acme\n\nTEXTO DE FUERA\n");
  // The outside texts carry FUERA in capitals, which appears in none of the inside ones, so
  // finding it in an answer proves that the link was followed.
  fuera.Escribir("aprendizajes-acme.md", "# Aprendizajes\n\n- **2026-01-01** · TEXTO DE FUERA\n");
  const std::string perfilFuera = pruebas::Leer(fuera.ruta() + "/perfil-acme.md");
  const std::string buzonFuera = pruebas::Leer(fuera.ruta() + "/aprendizajes-acme.md");
  const std::string acme = memoria.ruta() + "/clientes/acme";
  const std::string aparte = memoria.ruta() + "/clientes/.acme-real";

  std::atomic<bool> acabado{false};
  std::thread cambiador([&] {
    while (!acabado) {
      if (::rename(acme.c_str(), aparte.c_str()) != 0) continue;
      (void)::symlink(fuera.ruta().c_str(), acme.c_str());
      std::this_thread::yield();
      ::unlink(acme.c_str());
      (void)::rename(aparte.c_str(), acme.c_str());
    }
  });
  std::atomic<int> fuga{0};
  std::thread lector([&] {
    for (int i = 0; i < 400; ++i) {
      auto p = LeerPerfilDe(memoria.ruta(), "acme");
      // A failed read during a swap is a fair answer and is not counted; only outside text in a
      // successful one is a leak. The list below treats an error as an empty list for the same
      // reason.
      if (p && p->Texto.find("FUERA") != std::string::npos) ++fuga;
      auto a = Apuntado(memoria.ruta(), 30, "acme");
      for (const std::string& l : a.value_or(std::vector<std::string>{})) fuga += l.find("FUERA") != std::string::npos;
    }
  });
  for (int i = 0; i < 400; ++i) {
    // Numbered notes keep the rounds apart: one whose undo failed stays in the inbox without
    // making the next note a duplicate.
    auto linea = LineaDelBuzon("nota " + std::to_string(i), "", false, "2026-01-02");
    auto a = Apuntar(memoria.ruta(), *linea, "acme");
    if (a && !a->Repetida) (void)DeshacerApunte(memoria.ruta(), a->Ruta, a->Linea);
  }
  // The reader is joined before the flag is set, so the folder goes on flipping until both the
  // reader and the writer have done their 400 rounds.
  lector.join();
  acabado = true;
  cambiador.join();
  EXPECT_EQ(fuga.load(), 0);
  EXPECT_EQ(pruebas::Leer(fuera.ruta() + "/perfil-acme.md"), perfilFuera);
  EXPECT_EQ(pruebas::Leer(fuera.ruta() + "/aprendizajes-acme.md"), buzonFuera);
  std::size_t enFuera = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(fuera.ruta())) ++enFuera;
  // The count also covers lock files and temporary files, which would show here if one had been
  // made through the link.
  EXPECT_EQ(enFuera, 2u) << "nothing was created outside";
}

}  // namespace
}  // namespace carpeta

namespace carpeta {
namespace {

// The inbox read the plain way, as the rules say it: every line, in order.
std::vector<std::string_view> TodasLasLineas(std::string_view texto) {
  if (texto.starts_with("\xEF\xBB\xBF")) texto.remove_prefix(3);
  std::vector<std::string_view> lineas;
  for (;;) {
    const std::size_t lf = texto.find('\n');
    if (lf == std::string_view::npos) {
      // The piece after the last LF counts as a line even when empty: "a\n" gives "a" and "". So a
      // note with an empty body is already there in any file that ends in LF, and in an empty one.
      // The views point into the caller's text, which must outlive them.
      lineas.push_back(texto);
      return lineas;
    }
    std::string_view l = texto.substr(0, lf);
    // Takes off one CR, and only before an LF; a CR elsewhere stays part of its line.
    if (l.ends_with('\r')) l.remove_suffix(1);
    lineas.push_back(l);
    texto.remove_prefix(lf + 1);
  }
}

std::vector<std::string> UltimasEntradas(std::string_view texto, std::size_t n) {
  std::vector<std::string> e;
  bool enBloque = false;
  for (std::string_view l : TodasLasLineas(texto)) {
    // CR is in the set, so the piece "\r```" opens or closes a block just as an indented fence
    // does.
    const std::size_t i = l.find_first_not_of(" \t\n\f\r");
    const std::string_view t = i == std::string_view::npos ? std::string_view() : l.substr(i);
    // One flag serves both kinds of fence, and text after the marks, as in "~~~ python", changes
    // nothing. Marks in the middle of a line do not count.
    if (t.starts_with("```") || t.starts_with("~~~")) {
      enBloque = !enBloque;
      continue;
    }
    if (!enBloque && esEntrada(l)) e.emplace_back(comun::unicode::Recortar(l));
  }
  // Drops the oldest entries: with 3 found and n = 2 the first one goes, and with n = 0 all of
  // them do.
  if (e.size() > n) e.erase(e.begin(), e.end() - static_cast<std::ptrdiff_t>(n));
  return e;
}

// Blocks are not looked at: a line inside a fence makes a note a duplicate although Apuntado would
// not list it.
bool YaEsta(std::string_view texto, std::string_view linea) {
  for (std::string_view l : TodasLasLineas(texto)) {
    if (cuerpo(l) == cuerpo(linea)) return true;
  }
  return false;
}

// The inbox is read from its end and the duplicate test looks only where the
// new body stands: both give what reading every line gives, on texts made of
// the pieces that matter (fences of either kind, indented or after a CR, in
// the middle of a line; CR LF; a byte-order mark; no final line ending;
// bodies that stand inside other lines).
TEST_F(Buzon, ReadingFromTheEndAndTheDuplicateTestAgreeWithEveryLine) {
  // A prefix cut in the middle of the date: e + "1** " gives "- **2025-01-01** ".
  const std::string e = "- **2025-01-0";
  const std::vector<std::string> piezas = {
      e + "1** " + kPunto + " uno",
      "  * **2025-01-02**  " + kPunto + "  dos  ",
      "- " + kAviso + " **2025-01-03** " + kPunto + " tres",
      "```",
      "  ~~~ python",
      "\r```",
      "texto con ``` dentro",
      "-  **2025-01-04** " + kPunto + " uno",
      "uno",
      "",
      "\xC2\xA0",
      "- **2025-01-05** " + kPunto + " uno m\xC3\xA1s",
      "# T\xC3\xADtulo",
  };
  // The seed is fixed, so each run builds the same texts and a failure can be repeated. The shift
  // uses the high bits because the low bits of such a generator repeat after short cycles.
  std::uint64_t semilla = 7;
  const auto azar = [&](std::size_t hasta) {
    semilla = semilla * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(semilla >> 33) % hasta;
  };
  // Several bodies stand inside other lines without being equal to them, such as "más" in "uno
  // más". The sign after the dot belongs to the body, so "⚠️ tres" does not match the piece that
  // has its sign before the date, whose body is "tres".
  const std::vector<std::string> nuevas = {
      Linea("uno"), Linea("dos"), Linea("uno m\xC3\xA1s"), Linea("tres", true), Linea("m\xC3\xA1s"),
      Linea("```"), "uno", "", Linea(""), "- **2025-01-05** " + kPunto + " " + kAviso + " tres"};
  for (int vuelta = 0; vuelta < 400; ++vuelta) {
    std::string texto = azar(4) == 0 ? "\xEF\xBB\xBF" : "";
    const bool crlf = azar(3) == 0;
    // From 0 to 11 lines; with none, the file is empty or holds just a mark, a line ending or
    // both. The 30 asked for below is therefore more than any of these texts can give.
    const std::size_t lineas = azar(12);
    for (std::size_t k = 0; k < lineas; ++k) {
      if (k > 0) texto += crlf ? "\r\n" : "\n";
      texto += piezas[azar(piezas.size())];
    }
    if (azar(2) == 0) texto += crlf ? "\r\n" : "\n";
    c.Escribir("aprendizajes.md", texto);
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{30}}) {
      auto r = Apuntado(c.ruta(), n, "");
      ASSERT_TRUE(r.has_value()) << r.error().Texto();
      ASSERT_EQ(*r, UltimasEntradas(texto, n)) << "n=" << n << " en «" << texto << "»";
    }
    // The append comes after the reads because it may change the file; both results are judged
    // against texto, the content before it.
    const std::string& nueva = nuevas[azar(nuevas.size())];
    auto a = Apuntar(c.ruta(), nueva, "");
    ASSERT_TRUE(a.has_value()) << a.error().Texto();
    ASSERT_EQ(a->Repetida, YaEsta(texto, nueva)) << "«" << nueva << "» en «" << texto << "»";
  }
  // Files read in several blocks: fences and entries on both sides of a
  // block's end, a line longer than a block, the duplicate far from the end.
  for (int vuelta = 0; vuelta < 6; ++vuelta) {
    std::string texto = vuelta % 2 ? "\xEF\xBB\xBF" : "";
    const bool crlf = vuelta % 3 == 0;
    while (texto.size() < 700 * 1024) {
      texto += azar(5000) == 0 ? std::string(300 * 1024, 'x') : piezas[azar(piezas.size())];
      texto += crlf ? "\r\n" : "\n";
    }
    // Round 4 ends in a fence and the others in an entry, in both cases with no line ending after
    // it.
    texto += vuelta == 4 ? "```" : piezas[0];
    c.Escribir("aprendizajes.md", texto);
    // 100000 is more than such a file can hold, since an entry takes over 20 bytes, so this
    // compares the whole list.
    for (std::size_t n : {std::size_t{1}, std::size_t{30}, std::size_t{100000}}) {
      auto r = Apuntado(c.ruta(), n, "");
      ASSERT_TRUE(r.has_value()) << r.error().Texto();
      ASSERT_EQ(*r, UltimasEntradas(texto, n)) << "n=" << n;
    }
    for (const std::string& nueva : nuevas) {
      // Written again for each note, or the one appended before it would be part of the text.
      c.Escribir("aprendizajes.md", texto);
      auto a = Apuntar(c.ruta(), nueva, "");
      ASSERT_TRUE(a.has_value()) << a.error().Texto();
      ASSERT_EQ(a->Repetida, YaEsta(texto, nueva)) << nueva;
    }
  }
  // Not UTF-8 anywhere, even far from the end: the same error either way.
  c.Escribir("aprendizajes.md", "caf\xE9\n" + Linea("uno") + "\n");
  EXPECT_EQ(Apuntado(c.ruta(), 1, "").error().Texto(),
            "aprendizajes.md no está en UTF-8: ábrelo y guárdalo como UTF-8.");
  EXPECT_FALSE(Apuntar(c.ruta(), Linea("dos"), "").has_value());
}

TEST_F(Buzon, AnInboxReadInPiecesAtOnceAgreesWithEveryLine) {
  // Inboxes large enough to be read in several pieces at once: fences open
  // in one piece and closed in another, the last entries all in the first
  // piece, the duplicate and the only CR LF far from the end.
  const std::string e = "- **2025-01-0";
  const std::string relleno = "texto que no es entrada, con ``` dentro y acentos: canci\xC3\xB3n\n";
  std::vector<std::string> textos;
  {
    std::string t;
    std::uint64_t semilla = 11;
    // The filler loses its line ending here because the loop adds one after each piece.
    const std::string piezas[] = {e + "1** " + kPunto + " uno", "```", "~~~ python", "sin fecha",
                                  e + "2** " + kPunto + " dos", relleno.substr(0, relleno.size() - 1)};
    while (t.size() < (std::size_t{17} << 20)) {
      semilla = semilla * 6364136223846793005ULL + 1442695040888963407ULL;
      t += piezas[(semilla >> 33) % 6];
      t += '\n';
    }
    textos.push_back(t);
  }
  {
    // The only CR LF is in the first line, about 17 MiB before the end, and it still decides how
    // the note appended there must end.
    std::string t = "\xEF\xBB\xBF# Aprendizajes\r\n";
    for (int k = 0; k < 50; ++k) t += e + "3** " + kPunto + " pronto " + std::to_string(k) + "\n";
    while (t.size() < (std::size_t{17} << 20)) t += relleno;
    textos.push_back(t);
  }
  {
    std::string t;
    // Whether a line is in a block depends on the fences before it, so the 9 MiB of entries dated
    // 2025-01-05 can be left out only by knowing of the ``` above them. Asking for 30 gives the 10
    // at the end and the last 20 of these 40.
    for (int k = 0; k < 40; ++k) t += e + "4** " + kPunto + " antes " + std::to_string(k) + "\n";
    t += "```\n";
    while (t.size() < (std::size_t{9} << 20)) t += e + "5** " + kPunto + " dentro\n";
    t += "  ~~~\n";
    for (int k = 0; k < 10; ++k) t += e + "6** " + kPunto + " al final " + std::to_string(k) + "\n";
    t += "sin salto al final";
    textos.push_back(t);
  }
  for (const std::string& texto : textos) {
    c.Escribir("aprendizajes.md", texto);
    for (std::size_t n : {std::size_t{1}, std::size_t{30}, std::size_t{45}}) {
      auto r = Apuntado(c.ruta(), n, "");
      ASSERT_TRUE(r.has_value()) << r.error().Texto();
      ASSERT_EQ(*r, UltimasEntradas(texto, n)) << "n=" << n;
    }
    // "pronto 0" and "antes 0" stand near the start of the second and the third text, under
    // another date; "nueva" is in none, so the append itself is checked in each of the three.
    for (const std::string& nueva : {e + "1** " + kPunto + " uno", Linea("pronto 0"), Linea("antes 0"), Linea("nueva")}) {
      c.Escribir("aprendizajes.md", texto);
      auto a = Apuntar(c.ruta(), nueva, "");
      ASSERT_TRUE(a.has_value()) << a.error().Texto();
      ASSERT_EQ(a->Repetida, YaEsta(texto, nueva)) << nueva;
      if (!a->Repetida) {
        const bool crlf = texto.find("\r\n") != std::string::npos;
        const std::string fin = crlf ? "\r\n" : "\n";
        // A line ending goes before the note only when the text lacks a final one, which is the
        // case of the third text.
        EXPECT_EQ(c.Leer("aprendizajes.md"), texto + (texto.back() == '\n' ? "" : fin) + nueva + fin);
      }
    }
  }
  // Not UTF-8 only in a piece before the last: the same error.
  std::string malo = textos[1];
  // The byte 0xE9 announces two continuation bytes, and the filler never has two in a row, so the
  // text is invalid wherever in a line this position falls.
  malo[std::size_t{5} << 20] = '\xE9';
  c.Escribir("aprendizajes.md", malo);
  EXPECT_EQ(Apuntado(c.ruta(), 1, "").error().Texto(),
            "aprendizajes.md no está en UTF-8: ábrelo y guárdalo como UTF-8.");
  EXPECT_FALSE(Apuntar(c.ruta(), Linea("dos"), "").has_value());
}

}  // namespace
}  // namespace carpeta
