/*
 * Runs the tools of a `servidor` directly, without the message layer, against a temporary folder,
 * and compares the exact texts and files that result. The fixture builds the options: folder, date
 * and language come from callbacks, so a test can count how often the folder is asked for or
 * switch language under a live server. Notes written through one server build up both in the inbox
 * file and in that server's `apuntes()`, the list that undoing works from, so the order of calls
 * within a test matters. Expected texts are spelled out in full, and a change of wording in the
 * message table has to be matched here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "carpeta/recorrido.h"
#include "comun/json_escritor.h"
#include "mcp/alempezar.h"
#include "mcp/herramientas.h"
#include "mcp/mcp.h"
#include "pruebas/carpeta/cadena.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace mcp {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The warning sign plus the variation selector that follows it, six bytes of UTF-8 in all. The
// "Deduce dos" case sends the sign without the selector and still expects both in the file.
const std::string kAviso = "\xE2\x9A\xA0\xEF\xB8\x8F";
// Ends right after the heading's line feed, so the expected file is this text with the entry lines
// simply appended.
const std::string kCabecera = "# Aprendizajes\n\n## Buzón\n";
const std::string kPerfil = "# Perfil\n\nDiseño webs para peluquerías.\n";

// "- **2026-03-04** · <cuerpo>"
std::string Entrada(const std::string& cuerpo, const std::string& fecha = "2026-03-04") {
  // The default date has to equal the one `Hoy` returns in the fixture, or no line written by the
  // server would match.
  return "- **" + fecha + "** \xC2\xB7 " + cuerpo;
}

// A text argument as the server receives it: a JSON string.
std::string Cadena(const std::string& s) { return comun::json::Citar(s, false); }

// GoogleTest builds a new fixture object for each test, so folder and language start afresh and no
// notes carry over.
class LasHerramientas : public ::testing::Test {
 protected:
  // The callbacks capture `this`, and `pedidas` by pointer, so a server made from these options
  // must not outlive the fixture or the counter.
  Opciones Con(int* pedidas = nullptr) {
    Opciones o;
    o.Version = "0.0.1";
    o.Carpeta = [this, pedidas]() -> comun::Resultado<std::string> {
      // Counts requests for the folder, which lets a test prove that a refusal came before the
      // folder was even looked up.
      if (pedidas) ++*pedidas;
      return carpeta_.ruta();
    };
    // Reads the member at the time of the call, not when the options are built; assigning
    // `idioma_` therefore affects servers that already exist.
    o.Idioma = [this] { return idioma_; };
    o.Hoy = [] { return std::string("2026-03-04"); };
    return o;
  }

  // `frase` is sent even when empty, as an empty JSON string, while an empty `cliente` is left out
  // altogether, which sends the note to the general inbox.
  resultado Recordar(servidor& s, const std::string& aprendido, const std::string& frase = "",
                     const std::string& cliente = "") {
    Argumentos a = {{"aprendido", Cadena(aprendido)}, {"frase", Cadena(frase)}};
    if (!cliente.empty()) a["cliente"] = Cadena(cliente);
    return s.recordar(a);
  }

  pruebas::CarpetaTemporal carpeta_;
  std::string idioma_ = "es";
};

TEST_F(LasHerramientas, RecordarCleansItsArguments) {
  struct Caso {
    // What is sent and the entry body expected. Without a phrase the note counts as a deduction
    // and gets the warning sign; with one, the phrase follows in double quotes. The last case
    // loses one pair of quotes, and since the phrase still holds quotes, guillemets go around it
    // instead.
    std::string aprendido, frase, cuerpo;
  } casos[] = {
      {"  Quiere   respuestas\ncortas ", "dilo corto", "Quiere respuestas cortas — *\"dilo corto\"*"},
      {"Sin palabras", "", kAviso + " Sin palabras"},
      // A leading warning sign makes a deduction, written once, words kept.
      {"\xE2\x9A\xA0\xEF\xB8\x8F  Deduce uno", "sí", kAviso + " Deduce uno — *\"sí\"*"},
      {"\xE2\x9A\xA0" "Deduce dos", "", kAviso + " Deduce dos"},
      // Emphasis at the ends and one pair of quotes go.
      {"Uno", "**_a la vez_**", "Uno — *\"a la vez\"*"},
      {"Dos", "«despacio»", "Dos — *\"despacio\"*"},
      {"Tres", "\xE2\x80\x9C" "claro" "\xE2\x80\x9D", "Tres — *\"claro\"*"},
      {"Cuatro", "\xE2\x80\x9E" "bien" "\xE2\x80\x9C", "Cuatro — *\"bien\"*"},
      {"Cinco", "\"\"doble\"\"", "Cinco — *«\"doble\"»*"},
  };
  // One server and one file serve all the cases, so every note is also checked to be appended
  // after the earlier ones.
  servidor s(Con());
  std::string esperado = kCabecera;
  carpeta_.Escribir("aprendizajes.md", kCabecera);
  for (const Caso& c : casos) {
    const resultado r = Recordar(s, c.aprendido, c.frase);
    const std::string linea = Entrada(c.cuerpo);
    EXPECT_FALSE(r.isError) << r.texto;
    EXPECT_EQ(r.texto, "Apuntado en aprendizajes.md: " + linea);
    esperado += linea + "\n";
  }
  // Comparing the whole file catches what the answers can't show: a changed heading, a stray blank
  // line or entries out of order.
  EXPECT_EQ(carpeta_.Leer("aprendizajes.md"), esperado);
  ASSERT_EQ(s.apuntes().size(), std::size(casos));
  EXPECT_EQ(s.apuntes().back().ruta, "aprendizajes.md");
}

TEST_F(LasHerramientas, RecordarRefusalsWriteNothing) {
  carpeta_.Escribir("aprendizajes.md", kCabecera);
  int pedidas = 0;
  servidor s(Con(&pedidas));
  struct Caso {
    std::string aprendido, frase, texto;
    bool isError;
  } casos[] = {
      {" \n ", "algo", "Falta lo aprendido: una frase, en tercera persona.", true},
      {kAviso, "", "Falta lo aprendido: una frase, en tercera persona.", true},
      {"QUIERE las fechas con DÍA y mes...", "x",
       "Eso es el ejemplo de las instrucciones, no algo de la persona: no lo apunto.", true},
      {"Otra cosa", "*\"My Exact Words.\"*",
       "Eso es el ejemplo de las instrucciones, no algo de la persona: no lo apunto.", true},
  };
  for (const Caso& c : casos) {
    const resultado r = Recordar(s, c.aprendido, c.frase);
    EXPECT_EQ(r.texto, c.texto) << c.aprendido;
    EXPECT_EQ(r.isError, c.isError);
  }
  // The four refusals above depend on the arguments alone: empty text, a bare warning sign, or the
  // examples from the instructions in other letter case, with other trailing dots or inside quotes
  // and emphasis.
  EXPECT_EQ(pedidas, 0);
  EXPECT_EQ(carpeta_.Leer("aprendizajes.md"), kCabecera);
  // A note too long for one inbox line is refused whole, never cut.
  const resultado larga = Recordar(s, std::string(20000, 'x'));
  // The size counts the whole entry line without its line feed: 20 bytes of bullet, date and
  // separator, 7 of warning sign and space, and 20000 of text make 20027.
  EXPECT_TRUE(larga.isError);
  EXPECT_EQ(larga.texto, "la nota ocupa 20027 bytes, y en el buzón una nota cabe en 16384: resúmela en una frase");
  EXPECT_EQ(carpeta_.Leer("aprendizajes.md"), kCabecera);

  // The same note again, however its words are wrapped: not written, not undoable.
  ASSERT_FALSE(Recordar(s, "Le gusta el té", "té verde").isError);
  // After cleaning, the three phrases and the doubled space all give the line already in the
  // inbox. The comparison is thus made on the finished entry, not on the raw arguments.
  for (const char* frase : {"té verde", "*té verde*", "«té verde»"}) {
    const resultado r = Recordar(s, " Le gusta el  té", frase);
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(r.texto, "Ya estaba apuntado en aprendizajes.md: no lo repito.");
  }
  EXPECT_EQ(s.apuntes().size(), 1u);
  EXPECT_EQ(carpeta_.Leer("aprendizajes.md"), kCabecera + Entrada("Le gusta el té — *\"té verde\"*") + "\n");
}

TEST_F(LasHerramientas, DeshacerOnlyWhatThisServerWrote) {
  // Has the same form and date as the server's own entries, so only the server's list of notes can
  // tell it apart.
  const std::string ajena = Entrada("Escrita a mano");
  carpeta_.Escribir("aprendizajes.md", kCabecera + ajena + "\n");
  servidor s(Con());
  const std::string a = Entrada(kAviso + " Primera");
  const std::string b = Entrada(kAviso + " Segunda");
  const std::string c = Entrada(kAviso + " Tercera");
  ASSERT_FALSE(Recordar(s, "Primera").isError);
  ASSERT_FALSE(Recordar(s, "Segunda").isError);
  ASSERT_FALSE(Recordar(s, "Tercera").isError);

  // The line is in the inbox, yet it is refused because this server didn't write it.
  EXPECT_EQ(s.deshacer({{"linea", Cadena(ajena)}}).texto,
            "Solo puedo quitar lo que se ha apuntado en esta conversación. Lo demás se cambia a mano, en su archivo "
            "de la carpeta de Kobrel de la persona, " + carpeta_.ruta() + ".");
  // With a line: that one; without: the latest left.
  EXPECT_EQ(s.deshacer({{"linea", Cadena("  " + a + "\n")}}).texto, "Quitado de aprendizajes.md: " + a);
  // The first note has just been taken out by name, so the latest left is the third, and the
  // second stays in the file.
  EXPECT_EQ(s.deshacer({}).texto, "Quitado de aprendizajes.md: " + c);
  EXPECT_EQ(carpeta_.Leer("aprendizajes.md"), kCabecera + ajena + "\n" + b + "\n");

  // A line removed by hand: the error is told and the note stays undoable.
  carpeta_.Escribir("aprendizajes.md", kCabecera + ajena + "\n");
  // The second note is still on the server's list but no longer in the file. The failed removal
  // must keep it listed, so that it can be undone once the line is back.
  const resultado r = s.deshacer({});
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(s.apuntes().size(), 1u);
  carpeta_.Escribir("aprendizajes.md", kCabecera + b + "\n");
  EXPECT_FALSE(s.deshacer({}).isError);
  EXPECT_EQ(s.deshacer({}).texto, "No se ha apuntado nada en esta conversación.");
}

TEST_F(LasHerramientas, PerfilBlocks) {
  carpeta_.Escribir("aprendizajes.md", kCabecera + Entrada("Uno") + "\n" + Entrada("Dos") + "\n");
  {
    // No perfil.md: the notice, a rule, then the entries.
    const resultado r = servidor(Con()).perfil({});
    EXPECT_FALSE(r.isError);
    EXPECT_THAT(r.texto, StartsWith("La persona todavía no tiene perfil en Kobrel: no hay perfil.md en su carpeta, " +
                                    carpeta_.ruta() + "."));
    EXPECT_THAT(r.texto, HasSubstr("o a mano.\n\n---\n\n# Lo que Kobrel ha apuntado de mí\n\n"));
    EXPECT_THAT(r.texto, EndsWith("\n\n" + Entrada("Uno") + "\n" + Entrada("Dos")));
  }
  // A heading, an HTML comment and a field without a value don't amount to a filled-in profile, so
  // this gets a different notice from the missing file.
  carpeta_.Escribir("perfil.md", "# Perfil\n\n<!-- nota -->\n- **Sector:**\n");
  EXPECT_THAT(servidor(Con()).perfil({}).texto, StartsWith("La persona todavía no ha rellenado su perfil"));
  // How the profile is written: where the interview is, or by hand.
  for (const auto& [donde, como] : std::initializer_list<std::pair<Entrevista, std::string>>{
           {Entrevista::boton, "Si te pregunta, el perfil se escribe con la entrevista de Kobrel, desde su botón «K» en la web de chat que use, o a mano."},
           {Entrevista::ventana, "Si te pregunta, el perfil se escribe con la entrevista de Kobrel, que la ventana de Kobrel da para pegarla en un chat, o a mano en ese perfil.md."},
           {Entrevista::aMano, "Si te pregunta, el perfil se escribe a mano, en ese perfil.md."}}) {
    Opciones o = Con();
    o.DondeEntrevista = donde;
    EXPECT_THAT(servidor(o).perfil({}).texto, HasSubstr(como + "\n\n---\n\n"));
  }

  carpeta_.Escribir("perfil.md", kPerfil);
  {
    const resultado r = servidor(Con()).perfil({});
    EXPECT_FALSE(r.isError);
    EXPECT_THAT(r.texto, StartsWith("Esto es de Kobrel"));
    EXPECT_THAT(r.texto, HasSubstr(carpeta_.ruta()));
    EXPECT_THAT(r.texto, HasSubstr("---\n\n# Perfil\n\nDiseño webs para peluquerías.\n\n# Lo que Kobrel ha apuntado de mí"));
    EXPECT_THAT(r.texto, EndsWith(Entrada("Uno") + "\n" + Entrada("Dos")));
  }
  // Leaving out all 30 shows no entry at all.
  EXPECT_THAT(servidor(Con(), 30).perfil({}).texto, EndsWith("---\n\n# Perfil\n\nDiseño webs para peluquerías."));
  // The second constructor argument is how many of the 30 entries to leave out: 30 - 29 = 1, so
  // only the latest one, "Dos", is shown.
  EXPECT_THAT(servidor(Con(), 29).perfil({}).texto, EndsWith("\n\n" + Entrada("Dos")));

  // An unreadable inbox: the profile goes alone, with the notice.
  carpeta_.Escribir("aprendizajes.md", "\xFF\n");
  // The byte 0xFF can't occur in UTF-8, so reading the inbox fails. The answer is still no error,
  // because the profile itself could be read.
  const resultado r = servidor(Con()).perfil({});
  EXPECT_FALSE(r.isError);
  EXPECT_THAT(r.texto, EndsWith("Lo apuntado en su buzón no se ha podido leer, y va el perfil solo: "
                                "aprendizajes.md no está en UTF-8: ábrelo y guárdalo como UTF-8. Díselo, para que lo arregle."));
}

TEST_F(LasHerramientas, Clientes) {
  carpeta_.Escribir("perfil.md", kPerfil);
  carpeta_.Escribir("clientes/perfil-peluqueria-nandu.md", "# Peluquería Ñandú\n\nCortes y tintes.\n");
  // With nothing but a heading, this client exists but counts as not filled in, which the refusals
  // below tell apart from an unknown client.
  carpeta_.Escribir("clientes/perfil-vacio.md", "# Vacío\n");
  servidor s(Con());
  {
    // Another spelling of the same client; no entries yet: the profile alone.
    const resultado r = s.perfil({{"cliente", Cadena(" peluquería   ñandu ")}});
    EXPECT_FALSE(r.isError) << r.texto;
    EXPECT_THAT(r.texto, EndsWith("# Este chat es para mi cliente peluqueria-nandu\n\n"
                                  "Lo que va desde aquí es de mi trabajo para este cliente: en este chat vale "
                                  "además de lo de arriba, y si algo choca, para este cliente vale lo de aquí.\n\n"
                                  "# Peluquería Ñandú\n\nCortes y tintes."));
  }
  // A note for the client goes to its own inbox and shows in its part.
  const resultado apuntado = Recordar(s, "Quiere citas los lunes", "los lunes", "Peluqueria Nandu");
  ASSERT_FALSE(apuntado.isError) << apuntado.texto;
  EXPECT_THAT(apuntado.texto, StartsWith("Apuntado en clientes/aprendizajes-peluqueria-nandu.md: "));
  EXPECT_THAT(s.perfil({{"cliente", Cadena("peluqueria-nandu")}}).texto,
              HasSubstr("Cortes y tintes.\n\n# Lo que Kobrel ha apuntado en mis chats con peluqueria-nandu"));
  // The general profile must not leak what was noted for one client.
  EXPECT_THAT(s.perfil({}).texto, Not(HasSubstr("los lunes")));

  struct Caso {
    std::string cliente, texto;
  } casos[] = {
      {"Otro\n  Cliente",
       "No hay ningún cliente «Otro Cliente» en la carpeta de Kobrel de la persona: cada cliente es un "
       "archivo perfil-<nombre>.md. No lo apuntes en lo general: pregúntale cómo se llama."},
      {"VACÍO",
       "El perfil de su cliente «vacio», clientes/perfil-vacio.md, está sin rellenar, y Kobrel no lo usa "
       "hasta que lo rellene. Díselo; no lo apuntes en lo general."},
  };
  for (const Caso& c : casos) {
    // The three tools share one signature, so a single call covers them. The arguments hold what
    // each one needs, which leaves the client as the only reason to refuse.
    for (auto herramienta : {&servidor::perfil, &servidor::recordar, &servidor::buscar}) {
      const resultado r = (s.*herramienta)(
          {{"cliente", Cadena(c.cliente)}, {"aprendido", Cadena("Algo")}, {"palabras", Cadena("algo")}});
      EXPECT_TRUE(r.isError);
      EXPECT_EQ(r.texto, c.texto);
    }
  }
}

TEST_F(LasHerramientas, BuscarAndLanguage) {
  carpeta_.Escribir("quien-soy.md", "# Quién soy\n\nMe gusta el café de Colombia.\n");
  servidor s(Con());
  // The raw value 5 is a JSON number, not a string, so it reads as an empty argument.
  EXPECT_EQ(s.buscar({{"palabras", "5"}}).texto, "Faltan las palabras que buscar.");
  EXPECT_EQ(s.buscar({{"palabras", Cadena(" ,, ")}}).texto, "Faltan las palabras que buscar.");
  // The search ignores case and accents, so "CAFE" finds "café"; the answer repeats the words as
  // typed, only put on one line.
  const resultado r = s.buscar({{"palabras", Cadena("  CAFE\n colombia ")}});
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(r.texto, "Lo que hay escrito en su carpeta con «CAFE colombia»:\n\nquien-soy.md:\nMe gusta el café de Colombia.");
  EXPECT_EQ(s.buscar({{"palabras", Cadena("té")}}).texto, "No hay nada escrito sobre «té» en su carpeta.");
  // The language is asked at every call.
  idioma_ = "en";
  EXPECT_EQ(s.buscar({{"palabras", Cadena("té")}}).texto, "Nothing is written about \"té\" in their folder.");
  EXPECT_EQ(s.deshacer({}).texto, "Nothing has been noted in this conversation.");
}

// A chain of folders far deeper than any person makes, on a thread with
// the stack macOS gives every thread but the first (and the search's own
// threads with it): the tools and the session-start text read the folder
// down to the walk's depth and answer.
TEST_F(LasHerramientas, UnaCadenaSinFinEnUnaPilaPequena) {
  carpeta_.Escribir("perfil.md", kPerfil);
  carpeta_.Escribir("aprendizajes.md", kCabecera + Entrada("Le gusta el café") + "\n");
  // None of these files holds the searched word, so the deep note must be the only hit among them.
  for (int i = 0; i < 300; ++i) carpeta_.Escribir("notas/n" + std::to_string(i) + ".md", "otra cosa\n");
  const int hasta = static_cast<int>(carpeta::kProfundidadMaxima);
  for (const int niveles : {2000, 15000}) {
    SCOPED_TRACE(niveles);
    pruebas::HacerCadena(carpeta_.ruta(), niveles, hasta, "una cadena honda\n");
    std::string nota = "hondo";
    // The first folder is `hondo` and the deeper ones are `c`, so the loop starts at 2; a depth of
    // 3 would give hondo/c/c/nota.md. The note lies at the last level the walk reaches, with the
    // chain going on below it.
    for (int i = 2; i <= hasta; ++i) nota += "/c";
    nota += "/nota.md";
    pruebas::ConPila(512 * 1024, [&] {
      servidor s(Con());
      const resultado b = s.buscar({{"palabras", Cadena("cadena")}});
      EXPECT_FALSE(b.isError);
      EXPECT_EQ(b.texto, "Lo que hay escrito en su carpeta con «cadena»:\n\n" + nota + ":\nuna cadena honda");
      EXPECT_THAT(AlEmpezar(Con(), 9000), HasSubstr("Le gusta el café"));
    });
    // The chain is taken down before the next depth builds its own in the same folder.
    pruebas::DeshacerCadena(carpeta_.ruta());
  }
}

}  // namespace
}  // namespace mcp
