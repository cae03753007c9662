/*
 * Holds the folder's text rules to their exact wording, mostly through tables: each row carries an
 * input and what it must give, and a loop compares them, naming the row's text when one differs.
 * Because whole message lists are compared, an extra message fails a test just as a missing one
 * does. The expected sentences are written out here a second time rather than taken from the code,
 * so a change of wording must be made in both places.
 */
#include "carpeta/texto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carpeta {
namespace {

using Lista = std::vector<std::string>;

const std::string kSinCita =
    "sin cita ni ⚠️. Si lo dijo la persona, falta su frase; si es deducción, falta ⚠️.";
const std::string kNoUTF8 = "No está en UTF-8: Kobrel lo leería con letras rotas. Ábrelo y guárdalo como UTF-8.";

TEST(Aprendizajes, LineasDelBuzon) {
  struct Caso {
    std::string linea;
    int entradas;
    std::string error;  // after "Línea 1: "
    std::string aviso;  // after "Línea 1: "
  };
  const std::string noDice = "la entrada no dice qué se aprendió.";
  const std::string punto = "entre la fecha y el texto va « · ».";
  const std::string casi = "la fecha va en negrita y como AAAA-MM-DD: - **2026-10-05** · …";
  const Caso casos[] = {
      {"- **2025-02-29** · Algo", 0, "2025-02-29 no es una fecha que exista.", ""},
      {"- **1900-02-29** · Algo", 0, "1900-02-29 no es una fecha que exista.", ""},
      {"- **2025-13-01** · Algo", 0, "2025-13-01 no es una fecha que exista.", ""},
      {"- **2025-04-31** · Algo", 0, "2025-04-31 no es una fecha que exista.", ""},
      {"- **2024-02-29** · Algo", 1, "", kSinCita},
      {"- **0000-02-29** · \"x\"", 1, "", ""},
      {"- **2025-05-01** · Prefiere café — *«sin azúcar»*", 1, "", ""},
      {"- **2025-05-01** · Dijo “vale”", 1, "", ""},
      {"- **2025-05-01** · Dijo \"vale\"", 1, "", ""},
      {"- **2025-05-01** · ⚠️ Parece que madruga", 1, "", ""},
      {"- **2025-05-01** · \u26A0 sin selector", 1, "", ""},
      {"- **2025-05-01** · Prefiere té", 1, "", kSinCita},
      {"- ⚠️ **2025-05-01** · Algo", 1, "", ""},
      {"* **2025-05-01** · Algo", 1, "", kSinCita},
      {"  + **2025-05-01** · Algo", 1, "", kSinCita},
      {"- **2025-05-01** · Algo\r", 1, "", kSinCita},
      {"- **2025-05-01** ·", 0, noDice, ""},
      {"- **2025-05-01**", 0, noDice, ""},
      {"- **2025-05-01**  · ", 0, noDice, ""},
      {"- **2025-05-01**·Algo", 0, punto, ""},
      {"- **2025-05-01** - Algo", 0, punto, ""},
      {"- 2025-05-01 · Algo", 0, casi, ""},
      {"- 01/05 · Algo", 0, casi, ""},
      {"- 1.5.2025 · Algo", 0, casi, ""},
      {"- **2025-5-1** · Algo", 0, casi, ""},
      {"- ** 2 de mayo", 0, casi, ""},
      {"- Comprar pan", 0, "", ""},
      {"- 2025 fue un buen año", 0, "", ""},
      {"1. algo", 0, "", ""},
      {"# **2025-05-01** · Algo", 0, "", ""},
      {"**2025-05-01** · Algo", 0, "", ""},
      {"-\u00A0**2025-05-01** · Algo", 0, "", ""},  // NBSP is no white space after a bullet
      {"", 0, "", ""},
  };
  for (const Caso& c : casos) {
    const Revision r = revisarAprendizajes(c.linea);
    EXPECT_EQ(r.resumen, c.entradas == 1 ? "1 entrada" : "0 entradas") << c.linea;
    EXPECT_EQ(r.errores, c.error.empty() ? Lista{} : Lista{"Línea 1: " + c.error}) << c.linea;
    EXPECT_EQ(r.avisos, c.aviso.empty() ? Lista{} : Lista{"Línea 1: " + c.aviso}) << c.linea;
  }
}

TEST(Aprendizajes, NumerosDeLineaVallasYFinalesCRLF) {
  const std::string texto =
      "\xEF\xBB\xBF# Aprendizajes\r\n"           // 1: the mark does not move line 1
      "\r\n"                                      // 2
      "- **2025-05-01** · Prefiere té\r\n"        // 3
      "```\r\n"                                   // 4
      "- **2025-02-30** · dentro de la valla\r\n" // 5
      "  ~~~ \r\n"                                // 6: any fence mark closes any fence
      "- **2025-02-30** · fuera\r\n"              // 7
      "- **2025-05-02** · ⚠️ deducción\r\n"       // 8
      "- 2025-05-03 · mal\n";                     // 9
  const Revision r = revisarAprendizajes(texto);
  EXPECT_EQ(r.resumen, "2 entradas");
  // The parentheses around the braced list keep its commas from splitting the macro's arguments.
  EXPECT_EQ(r.errores, (Lista{"Línea 7: 2025-02-30 no es una fecha que exista.",
                              "Línea 9: la fecha va en negrita y como AAAA-MM-DD: - **2026-10-05** · …"}));
  EXPECT_EQ(r.avisos, (Lista{"Línea 3: " + kSinCita}));

  // \xE9 is "é" in Latin-1 but starts a longer sequence in UTF-8, which the newline cuts short.
  // The rule then gives one error and leaves the summary empty.
  const Revision roto = revisarAprendizajes("- **2025-05-01** · caf\xE9\n");
  EXPECT_EQ(roto.errores, (Lista{kNoUTF8}));
  EXPECT_EQ(roto.resumen, "");
}

TEST(Perfil, Reglas) {
  struct Caso {
    std::string texto;
    std::string resumen;
    Lista errores;
    Lista avisos;
  };
  const std::string sinRellenarAviso = "Está sin rellenar: Kobrel no tendría nada que poner en el chat.";
  std::string cuatrocientas, cuatrocientasUna;
  for (int i = 0; i < 400; ++i) cuatrocientas += "palabra ";
  // The loop leaves a space at the end, so "más" becomes word 401, the first count above the
  // limit.
  cuatrocientasUna = cuatrocientas + "más";
  const Caso casos[] = {
      {"Hola <!-- nota --> mundo", "2 palabras", {}, {}},
      {"\xEF\xBB\xBFHola", "1 palabra", {}, {}},
      {"# Perfil\n\n- **Rol:**\n- [ ]\n\n", "7 palabras", {}, {sinRellenarAviso}},
      {"", "0 palabras", {}, {sinRellenarAviso}},
      {"<!-- solo una nota -->", "0 palabras", {}, {sinRellenarAviso}},
      {"uno\n\ndos\n<!-- x\n", "",
       {"Línea 4: un comentario <!-- que no se cierra con -->. Todo lo que va detrás no se enviaría."}, {}},
      {"a <!-- b <!-- c --> d -->", "3 palabras", {}, {}},
      {cuatrocientas, "400 palabras", {}, {}},
      {cuatrocientasUna, "401 palabras", {},
       {"Tiene 401 palabras y conviene que no pase de 400: va en cada chat nuevo. Lo que sea solo tuyo va en "
        "quien-soy.md."}},
      {"Dise\xF1o", "", {kNoUTF8}, {}},
  };
  for (const Caso& c : casos) {
    const Revision r = revisarPerfil(c.texto);
    EXPECT_EQ(r.resumen, c.resumen) << c.texto.substr(0, 40);
    EXPECT_EQ(r.errores, c.errores) << c.texto.substr(0, 40);
    EXPECT_EQ(r.avisos, c.avisos) << c.texto.substr(0, 40);
  }
  EXPECT_EQ(*LoQueSeEnvia("Hola <!-- nota --> mundo"), "Hola  mundo");
  // A "-->" with no opening before it is plain text, while the no-break space and the line
  // separator at the ends are trimmed.
  EXPECT_EQ(*LoQueSeEnvia("\u00A0 a --> b \u2028"), "a --> b");
  EXPECT_EQ(*LoQueSeEnvia("<!-->x-->y"), "y");
}

// Calls sinRellenar directly, so no comment has been removed beforehand. A bare "+" or a ticked
// box counts as content, unlike "-", "*" and "- [ ]".
TEST(Perfil, SinRellenar) {
  const struct {
    std::string texto;
    bool sinRellenar;
  } casos[] = {
      {"", true},
      {"# Perfil\n- \n- [ ]\n- **Sector:**\n*\n  - \t\n", true},
      {"# Perfil\n- **Sector:**\nDiseño webs", false},
      {"+", false},
      {"- [x]", false},
      {"- **Rol:** editor", false},
      {"* **Rol de verdad:**  ", true},
  };
  for (const auto& c : casos) EXPECT_EQ(sinRellenar(c.texto), c.sinRellenar) << c.texto;
}

TEST(QuienSoyYOpcional, Reglas) {
  // The rule leaves comments in place, so a lone note is "1 línea". The byte-order mark and "a"
  // are separate literals because a hex escape would otherwise take the "a" as one more digit.
  const struct {
    std::string texto;
    std::string resumen;
    Lista avisos;
    Lista errores;
  } casos[] = {
      {"", "vacío", {"Está vacío: Kobrel no sabe nada de ti todavía."}, {}},
      {" \n\t\u00A0\n", "vacío", {"Está vacío: Kobrel no sabe nada de ti todavía."}, {}},
      {"<!-- nota -->", "1 línea", {}, {}},
      {"a\nb\n", "2 líneas", {}, {}},
      {"a\nb", "2 líneas", {}, {}},
      {"a\n\n\nb", "4 líneas", {}, {}},
      {"\xEF\xBB\xBF" "a", "1 línea", {}, {}},
      {"\xFF", "", {}, {kNoUTF8}},
  };
  for (const auto& c : casos) {
    const Revision r = revisarQuienSoy(c.texto);
    EXPECT_EQ(r.resumen, c.resumen) << c.texto;
    EXPECT_EQ(r.avisos, c.avisos) << c.texto;
    EXPECT_EQ(r.errores, c.errores) << c.texto;
  }
  // \xC3 opens a two-byte sequence and \x28 cannot continue it.
  const Revision roto = revisarOpcional("\xC3\x28");
  EXPECT_EQ(roto.avisos, (Lista{kNoUTF8}));
  EXPECT_TRUE(roto.errores.empty());
  EXPECT_EQ(roto.resumen, "");
  EXPECT_TRUE(revisarOpcional("\xEF\xBB\xBFtodo bien").avisos.empty());
}

TEST(Texto, Ayudas) {
  EXPECT_EQ(mayuscula("línea 3"), "Línea 3");
  EXPECT_EQ(mayuscula("ñu"), "Ñu");
  EXPECT_EQ(mayuscula(""), "");
  EXPECT_EQ(enUTF8("\xEF\xBB\xBF\xEF\xBB\xBFx").texto, "\xEF\xBB\xBFx");  // one mark only
  EXPECT_FALSE(enUTF8("\xED\xA0\x80").ok);  // a surrogate is not UTF-8
  // A no-break space and a line separator part words as a plain space does; white space at the
  // ends adds none.
  EXPECT_EQ(palabras(" a\u00A0b\u2028c  "), 3);
}

}  // namespace
}  // namespace carpeta
