/*
 * Gives the tools' texts in Spanish or English with their placeholders filled in. The wording sits
 * in constant arrays of entries, each a key with its two translations. The first lookup copies
 * them into one map from language to key to text, which later lookups share and only read. texto
 * finds an entry there, copies it and puts the caller's values in place of the {{name}} marks, one
 * pair after another, so the order of the pairs can matter. An unknown language or key gives an
 * empty string, not an error.
 */
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "mcp/herramientas.h"

namespace mcp {

namespace {

// One text in both languages. The arrays fill it by position, so the order is key, Spanish,
// English: swapping the last two in an entry would still compile and give each language the
// other's wording. The views point at string literals, which last as long as the program. A
// placeholder has to be spelled the same in both translations, because texto fills either one from
// the same pairs.
struct Entrada {
  std::string_view clave, es, en;
};

// Every text of the tools and the session-start text, in both languages,
// in three tables by where the text goes.

// The tool definitions: each tool's title and description, and its
// parameters'.
constexpr Entrada kDefiniciones[] = {
    {"perfil.titulo",
     "Leer el perfil",
     "Read the profile"},
    {"perfil",
     "El perfil de la persona con la que trabajas y lo que Kobrel ha apuntado de ella en otras conversaciones, desde su carpeta. Llámala al empezar cada conversación, antes de contestar a su primer mensaje, salvo que lo de Kobrel ya esté en ella. Con cliente, también lo de ese cliente: su perfil y lo apuntado en sus conversaciones. Solo lee.",
     "The profile of the person you are working with and what Kobrel has noted about them in other conversations, from their folder. Call it at the start of every conversation, before replying to their first message, unless Kobrel's part is already in it. With cliente, also that client's part: its profile and what has been noted in its conversations. Read-only."},
    {"recordar.titulo",
     "Apuntar en la memoria",
     "Note in the memory"},
    {"recordar",
     "Apunta en el buzón de la persona, su aprendizajes.md, algo que conviene recordar en las próximas conversaciones. Llámala cuando en su último mensaje te corrija o te diga que algo no lo hagas así, descarte una opción, diga cómo prefiere las cosas, fije una regla suya o cuente algo que le interesa o le gusta. Una llamada por cosa, y solo si no está ya en el perfil ni en lo apuntado. Con cliente, va al buzón de ese cliente, y solo llega a sus conversaciones. La fecha la pone Kobrel.",
     "Notes in the person's inbox, their aprendizajes.md, something worth remembering in the next conversations. Call it when, in their last message, they correct you or tell you not to do something that way, rule out an option, say how they prefer things, set a rule of theirs or mention something that interests them or that they enjoy. One call per thing, and only if it isn't already in the profile or in what has been noted. With cliente, it goes to that client's inbox, and only reaches its conversations. Kobrel adds the date."},
    {"recordar.aprendido",
     "Lo aprendido, en tercera persona y en una frase. Por ejemplo: Quiere las fechas con día y mes.",
     "What you learned, in the third person and in one sentence. For example: Wants dates as day and month."},
    {"recordar.frase",
     "Su frase, copiada tal cual y sin comillas. Vacía si es una deducción tuya y no algo que haya dicho: entonces se apunta como deducción, con ⚠️.",
     "Their words, copied exactly and without quotes. Empty if it's your inference and not something they said: then it's noted as an inference, with ⚠️."},
    {"buscar.titulo",
     "Buscar en la memoria",
     "Search the memory"},
    {"buscar",
     "Busca en la carpeta de la persona las líneas que llevan alguna de las palabras, sin mirar mayúsculas ni tildes: en quien-soy.md, en el buzón, en la bitácora y en el resto de sus notas, no en el perfil. Llámala si te falta algo de ella que cambiaría tu respuesta y no está en el perfil ni en lo apuntado. Con cliente, también en lo apuntado con ese cliente; nunca en lo de otro. Solo lee.",
     "Searches the person's folder for the lines that contain any of the words, ignoring case and accents: in quien-soy.md, in the inbox, in the log and in the rest of their notes, not in the profile. Call it if you're missing something about them that would change your answer and it isn't in the profile or in what has been noted. With cliente, also in what has been noted for that client; never in another client's. Read-only."},
    {"buscar.palabras",
     "Dos o tres palabras sueltas que esperes encontrar escritas, no una pregunta.",
     "Two or three loose words you'd expect to find written down, not a question."},
    {"cliente",
     "El cliente para el que es esta conversación, si te lo ha dicho la persona o las instrucciones del proyecto llevan una línea «Cliente de Kobrel: <nombre>»: su nombre, como te lo hayan dicho. Vacío, lo general. No lo adivines.",
     "The client this conversation is for, if the person has told you or the project's instructions have a line \"Cliente de Kobrel: <name>\": its name, as you were told it. Empty for the general part. Don't guess it."},
    {"deshacer.titulo",
     "Deshacer lo apuntado",
     "Undo a note"},
    {"deshacer",
     "Quita del buzón lo último que se ha apuntado con recordar en esta conversación, o la línea que le digas de las apuntadas en ella. Llámala si la persona te pide que no apuntes algo que acabas de apuntar.",
     "Removes from the inbox the last thing noted with recordar in this conversation, or the line you give it among those noted in it. Call it if the person asks you not to note something you have just noted."},
    {"deshacer.linea",
     "La línea que devolvió recordar, tal cual. Sin ella, la última que se apuntó.",
     "The line recordar returned, exactly. Without it, the last one noted."},
};

// What the profile tool answers where there is no profile to give: how it
// is written where it is missing or not filled in, and a client not found.
constexpr Entrada kPerfil[] = {
    {"sin-perfil",
     "La persona todavía no tiene perfil en Kobrel: no hay perfil.md en su carpeta, {{carpeta}}. Contesta como siempre; lo que apuntes con recordar se guarda igual. Si te pregunta, {{escribir}}",
     "The person doesn't have a Kobrel profile yet: there is no perfil.md in their folder, {{carpeta}}. Reply as usual; what you note with recordar is saved anyway. If they ask, {{escribir}}"},
    {"sin-rellenar",
     "La persona todavía no ha rellenado su perfil de Kobrel, el perfil.md de su carpeta, {{carpeta}}. Contesta como siempre; lo que apuntes con recordar se guarda igual. Si te pregunta, {{escribir}}",
     "The person hasn't filled in their Kobrel profile yet, the perfil.md in their folder, {{carpeta}}. Reply as usual; what you note with recordar is saved anyway. If they ask, {{escribir}}"},
    // How the profile is written, where a text says so: by the extension's
    // button, by the interview the app window gives to paste, by hand.
    {"escribir-boton",
     "el perfil se escribe con la entrevista de Kobrel, desde su botón «K» en la web de chat que use, o a mano.",
     "the profile is written with Kobrel's interview, from its «K» button on the chat website they use, or by hand."},
    {"escribir-ventana",
     "el perfil se escribe con la entrevista de Kobrel, que la ventana de Kobrel da para pegarla en un chat, o a mano en ese perfil.md.",
     "the profile is written with Kobrel's interview, which Kobrel's window gives to paste into a chat, or by hand in that perfil.md."},
    {"escribir-a-mano",
     "el perfil se escribe a mano, en ese perfil.md.",
     "the profile is written by hand, in that perfil.md."},
    {"cliente-no-esta",
     "No hay ningún cliente «{{cliente}}» en la carpeta de Kobrel de la persona: cada cliente es un archivo perfil-<nombre>.md. No lo apuntes en lo general: pregúntale cómo se llama.",
     "There is no client \"{{cliente}}\" in the person's Kobrel folder: each client is a perfil-<name>.md file. Don't note it in the general part: ask them what it's called."},
    {"cliente-sin-rellenar",
     "El perfil de su cliente «{{cliente}}», {{ruta}}, está sin rellenar, y Kobrel no lo usa hasta que lo rellene. Díselo; no lo apuntes en lo general.",
     "The profile of their client \"{{cliente}}\", {{ruta}}, hasn't been filled in, and Kobrel doesn't use it until it is. Tell them; don't note it in the general part."},
};

// What recordar, buscar and deshacer answer: what was noted, found or
// taken back, and why not.
constexpr Entrada kRespuestas[] = {
    {"apuntado",
     "Apuntado en {{ruta}}: {{linea}}",
     "Noted in {{ruta}}: {{linea}}"},
    {"repetida",
     "Ya estaba apuntado en {{ruta}}: no lo repito.",
     "It was already noted in {{ruta}}: I'm not repeating it."},
    {"falta-aprendido",
     "Falta lo aprendido: una frase, en tercera persona.",
     "What you learned is missing: one sentence, in the third person."},
    {"ejemplo",
     "Eso es el ejemplo de las instrucciones, no algo de la persona: no lo apunto.",
     "That's the example from the instructions, not something about the person: I'm not noting it."},
    {"hallado",
     "Lo que hay escrito en su carpeta con «{{palabras}}»:\n\n{{lineas}}",
     "What is written in their folder with \"{{palabras}}\":\n\n{{lineas}}"},
    {"nada",
     "No hay nada escrito sobre «{{palabras}}» en su carpeta.",
     "Nothing is written about \"{{palabras}}\" in their folder."},
    {"faltan-palabras",
     "Faltan las palabras que buscar.",
     "The words to search for are missing."},
    {"quitado",
     "Quitado de {{ruta}}: {{linea}}",
     "Removed from {{ruta}}: {{linea}}"},
    {"nada-que-deshacer",
     "No se ha apuntado nada en esta conversación.",
     "Nothing has been noted in this conversation."},
    {"solo-lo-de-aqui",
     "Solo puedo quitar lo que se ha apuntado en esta conversación. Lo demás se cambia a mano, en su archivo de la carpeta de Kobrel de la persona, {{carpeta}}.",
     "I can only remove what has been noted in this conversation. Anything else is changed by hand, in its file in the person's Kobrel folder, {{carpeta}}."},
    {"no-cabe",
     "Lo de Kobrel, la memoria de la persona con la que trabajas, no cabe al empezar esta conversación. Antes de contestar a su primer mensaje, llama a la herramienta perfil de Kobrel.",
     "Kobrel's part, the memory of the person you are working with, doesn't fit at the start of this conversation. Before replying to their first message, call Kobrel's perfil tool."},
    {"apuntado-ilegible",
     "Lo apuntado en su buzón no se ha podido leer, y va el perfil solo: {{error}} Díselo, para que lo arregle.",
     "What was noted in their inbox couldn't be read, and the profile goes alone: {{error}} Tell them, so they can fix it."},
    {"no-apuntado",
     "No se ha podido apuntar: {{error}} Díselo a la persona: lo que querías apuntar no está guardado.",
     "It couldn't be noted: {{error}} Tell the person: what you wanted to note isn't saved."},
};

using Tabla = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// Builds the lookup table on the first call and returns the same one afterwards. The language
// initialises a local static once even if several threads arrive together, and the table is const
// from then on, so reading it needs no lock. The reference stays good until the program's statics
// are destroyed.
const Tabla& LaTabla() {
  static const Tabla tabla = [] {
    Tabla t;
    // The arrays have different lengths and so different types; a span over each gives them one
    // type that a single loop can go through. An array added to this file is found by texto only
    // once it is listed here.
    for (const auto& tabla : {std::span<const Entrada>(kDefiniciones), std::span<const Entrada>(kPerfil),
                              std::span<const Entrada>(kRespuestas)}) {
      // All the arrays share one set of keys, whichever of them an entry sits in. emplace leaves
      // an existing key alone, so if a key came twice the first would win, in the order the spans
      // are listed, and the later text would be dropped without a word. A new key must therefore
      // differ from those of the other arrays too.
      for (const Entrada& e : tabla) {
        // The index creates the language's inner map at the first entry. These two codes are the
        // languages texto knows, spelled exactly so.
        t["es"].emplace(e.clave, e.es);
        t["en"].emplace(e.clave, e.en);
      }
    }
    return t;
  }();
  return tabla;
}

// Replaces every occurrence of `de` in `s` by `por`, going once from left to right and building
// the result apart. What it inserts is not searched again in the same call, so a `por` that
// contains `de` cannot make it loop. For example, with "Ya {{x}} y {{x}}", `de` "{{x}}" and `por`
// "Z", the matches are at 3 and 11, `i` goes 0, 8, 16, and the result is "Ya Z y Z".
void Reemplazar(std::string& s, std::string_view de, std::string_view por) {
  // An empty `de` would be found at every position without moving `i` forward, and the loop would
  // never end.
  if (de.empty()) return;
  std::string r;
  std::size_t i = 0;
  for (;;) {
    const std::size_t j = s.find(de, i);
    if (j == std::string::npos) break;
    // Copies the stretch between the end of the previous match and the start of this one; it is
    // empty when two matches touch.
    r.append(s, i, j - i);
    r.append(por);
    // Continues in the original string just past the match, so the length of `por` plays no part
    // in the positions.
    i = j + de.size();
  }
  // `de` is not empty here, so any match leaves `i` above zero. Zero means nothing was found, and
  // `s` stays as it was.
  if (i == 0) return;
  // The tail after the last match. When the match ended the string, `i` equals its size, which
  // append accepts and adds nothing for.
  r.append(s, i, std::string::npos);
  s = std::move(r);
}

}  // namespace

// `pares` holds names and values in turn: name, value, name, value. With "es", "apuntado" and
// {"ruta", "a.md", "linea", "x"}, "Apuntado en {{ruta}}: {{linea}}" becomes "Apuntado en a.md: x".
// A name the text does not use changes nothing, and a placeholder with no pair stays in the result
// as written.
std::string texto(std::string_view idioma, std::string_view clave, const std::vector<std::string>& pares) {
  const Tabla& tabla = LaTabla();
  // The maps compare with std::less<>, so a string_view is looked up without building a string.
  // The match is exact: "EN" or an empty language finds nothing and does not fall back to Spanish.
  const auto lengua = tabla.find(idioma);
  if (lengua == tabla.end()) return {};
  const auto entrada = lengua->second.find(clave);
  if (entrada == lengua->second.end()) return {};
  // A copy, because the replacements change it in place and the table is shared by every later
  // call.
  std::string s = entrada->second;
  // Written as k + 1 < size and not k < size - 1, since the size is unsigned and would wrap round
  // on an empty list. The same test leaves out a last name that has no value.
  for (std::size_t k = 0; k + 1 < pares.size(); k += 2) {
    // Each pair works on the result of the ones before it, so a value that itself contains a later
    // pair's placeholder gets that filled in too. A text passed in for {{escribir}} that carries a
    // mark of its own needs the pair for that mark after it.
    Reemplazar(s, "{{" + pares[k] + "}}", pares[k + 1]);
  }
  return s;
}

}  // namespace mcp
