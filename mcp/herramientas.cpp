// The four tools. Each takes the call's arguments and answers a text from the
// message table in the language of the moment, and whether it is an error.
// The only state of their own is the list of notes this server wrote, which
// `deshacer` may take back; it lives in memory and dies with the process.
#include <re2/re2.h>

#include <algorithm>

#include "carpeta/buscar.h"
#include "carpeta/buzon.h"
#include "carpeta/perfiles.h"
#include "carpeta/tu_carpeta.h"
#include "comun/json_crudo.h"
#include "comun/palabras.h"
#include "comun/unicode.h"
#include "mcp/herramientas.h"
#include "mcp/mcp.h"
#include "protocolo/textos.h"

namespace mcp {

namespace {

// How many entries of an inbox the perfil text shows.
constexpr int kEntradas = 30;

// The examples of the instructions, which are not notes about the person.
const std::vector<std::string_view> kEjemplosAprendido = {
    "lo aprendido, en una frase", "what you learned, in one sentence",
    "quiere las fechas con día y mes", "wants dates as day and month"};
// In both lists the entries must stay in lower case and without a final dot, because esUno
// compares them with a text changed that way.
const std::vector<std::string_view> kEjemplosFrase = {"mi frase literal", "my exact words"};

// The warning sign of a deduction at the start, the emphasis marks at either
// end, and the quotes around the whole.
const RE2& Aviso() {
  // The variation selector is optional, so the sign is recognised in both its forms, together with
  // the spaces after it.
  static const RE2 re(R"(^\x{26A0}\x{FE0F}?\s*)");
  return re;
}
const RE2& Enfasis() {
  // Each match covers one end only, so both ends need GlobalReplace: "**hola**" becomes "hola",
  // while marks inside the text stay.
  static const RE2 re(R"(^[*_]+|[*_]+$)");
  return re;
}
const RE2& Comillas() {
  // Needs a quote at both ends, but not of the same kind. The greedy group runs to the last
  // character, so inner quotes are kept.
  static const RE2 re(R"(^["“„«](.*)["”“»]$)");
  return re;
}

// Returns a copy, so the result can be assigned to the very string that was trimmed.
std::string Recortado(std::string_view s) { return std::string(comun::unicode::Recortar(s)); }

resultado Error(std::string texto) { return {std::move(texto), true}; }

// Joins from index `desde` to the end, with no line feed after the last line.
std::string Juntar(const std::vector<std::string>& lineas, std::size_t desde) {
  std::string r;
  for (std::size_t k = desde; k < lineas.size(); ++k) {
    if (k > desde) r += '\n';
    r += lineas[k];
  }
  return r;
}

// The inbox block from entries already read: the prompt text with the lines,
// trailing spaces, tabs and line feeds removed.
comun::Resultado<std::string> Bloque(const std::string& idioma, const std::string& cliente,
                                     const std::vector<std::string>& entradas, std::size_t desde) {
  // With nothing to show there is no block at all, not even the template's heading; callers check
  // for an empty text before adding a separator.
  if (desde >= entradas.size()) return std::string();
  std::map<std::string, std::string> valores = {{"lineas", Juntar(entradas, desde)}};
  std::string_view plantilla;
  if (cliente.empty()) {
    plantilla = protocolo::Texto("apuntado", idioma);
  } else {
    plantilla = protocolo::Texto("apuntado-cliente", idioma);
    valores["cliente"] = cliente;
  }
  auto r = carpeta::Componer(plantilla, valores);
  if (!r) return r;
  const std::size_t fin = r->find_last_not_of(" \t\n");
  // A text made only of such characters becomes empty.
  r->resize(fin == std::string::npos ? 0 : fin + 1);
  return r;
}

}  // namespace

// An argument that is missing and one whose raw JSON gives no string both come out empty, so the
// tools treat them alike.
std::string argumento(const Argumentos& args, std::string_view nombre) {
  const auto it = args.find(nombre);
  if (it == args.end()) return {};
  return comun::json::CadenaCruda(it->second).value_or("");
}

// Compares without final dots and in lower case, over the whole text: "Wants dates as day and
// month." is an example, the same words with more after them are not.
bool esUno(const std::vector<std::string_view>& ejemplos, std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  const std::string bajo = comun::unicode::Minusculas(s);
  return std::find(ejemplos.begin(), ejemplos.end(), bajo) != ejemplos.end();
}

// For errors that go inside a larger message: makes sure the text ends in a dot. With an empty
// `carpeta` the error is used without being adapted to the folder.
std::string conPunto(const comun::Error& e, const std::string& carpeta) {
  std::string t = carpeta.empty() ? e.Texto() : carpeta::EnTuCarpeta(e, carpeta).Texto();
  if (t.empty() || t.back() != '.') t += '.';
  return t;
}

// For errors that are the whole answer. Callers leave `carpeta` empty while the folder is not yet
// known.
std::string comoFrase(const comun::Error& e, const std::string& carpeta) {
  const std::string t = carpeta.empty() ? e.Texto() : carpeta::EnTuCarpeta(e, carpeta).Texto();
  // A failure straight from the system gets the form of the table's
  // sentences; every other text keeps its words.
  return comun::DelSistema(e) ? comun::Oracion(t) : t;
}

comun::Resultado<std::string> loApuntado(const std::string& carpeta, const std::string& idioma,
                                         const std::string& cliente, int n) {
  // A negative count is raised to 0 before the cast, which would otherwise make it a huge unsigned
  // number.
  auto entradas = carpeta::Apuntado(carpeta, static_cast<std::size_t>(std::max(n, 0)), cliente);
  if (!entradas) return std::unexpected(entradas.error());
  return Bloque(idioma, cliente, *entradas, 0);
}

// Has three outcomes: both parts empty when no client was asked for, a message when the client
// cannot be used, or the profile with an empty message. Callers must look at the message first,
// because an empty profile alone also means "no client".
std::pair<carpeta::Perfil, std::string> servidor::cliente(const std::string& carpeta,
                                                          const std::string& idioma,
                                                          const Argumentos& args) {
  const std::string nombre = unaLinea(argumento(args, "cliente"));
  if (nombre.empty()) return {};
  auto p = carpeta::LeerPerfilDe(carpeta, nombre);
  if (!p) {
    if (p.error().Es(carpeta::NoEsCliente)) return {{}, texto(idioma, "cliente-no-esta", {"cliente", nombre})};
    return {{}, comoFrase(p.error(), carpeta)};
  }
  // A client whose profile is still unfilled is refused, so the tools that call this neither read
  // from nor write to it.
  if (p->SinRellenar) {
    return {{}, texto(idioma, "cliente-sin-rellenar", {"cliente", p->Cliente, "ruta", p->Ruta})};
  }
  return {std::move(*p), ""};
}

// Does all the reading for a perfil answer, so that componerPerfil can be run many times over the
// result. A problem that decides the whole answer goes into `final` and ends the reading; an
// unreadable inbox only fills `ilegible`, and the profile is still shown. The client is resolved
// before the general profile, so a wrong client name is reported first.
servidor::lecturaDelPerfil servidor::leerPerfil(const Argumentos& args, int n) {
  lecturaDelPerfil l;
  l.idioma = idioma();
  auto carpeta = opciones_.Carpeta();
  if (!carpeta) {
    l.final = Error(comoFrase(carpeta.error()));
    return l;
  }
  l.carpeta = std::move(*carpeta);
  auto [cli, mensaje] = cliente(l.carpeta, l.idioma, args);
  if (!mensaje.empty()) {
    l.final = Error(std::move(mensaje));
    return l;
  }
  auto general = carpeta::LeerPerfil(l.carpeta);
  if (!general) {
    l.final = Error(comoFrase(general.error(), l.carpeta));
    return l;
  }
  l.general = std::move(*general);
  // Indexed by the value of DondeEntrevista: the order here must match that enumeration, and a new
  // value there needs an entry here.
  constexpr std::string_view kEscribir[] = {"escribir-boton", "escribir-ventana", "escribir-a-mano"};
  l.escribir = texto(l.idioma, kEscribir[static_cast<int>(opciones_.DondeEntrevista)]);

  auto entradas = carpeta::Apuntado(l.carpeta, static_cast<std::size_t>(std::max(n, 0)), "");
  if (entradas) {
    l.entradas = std::move(*entradas);
  } else {
    l.ilegible = texto(l.idioma, "apuntado-ilegible", {"error", conPunto(entradas.error(), l.carpeta)});
  }

  if (!cli.Cliente.empty()) {
    // Uses the fixed count, not `n`: shortening the answer drops only general entries, and the
    // client's part keeps its size.
    auto bloque = loApuntado(l.carpeta, l.idioma, cli.Cliente, kEntradas);
    // An unreadable client inbox becomes a sentence in the text and does not fail the call.
    const std::string bloqueDelCliente =
        bloque ? *bloque : texto(l.idioma, "apuntado-ilegible", {"error", conPunto(bloque.error(), l.carpeta)});
    std::string textoDelCliente = cli.Texto;
    if (!bloqueDelCliente.empty()) textoDelCliente += "\n\n" + bloqueDelCliente;
    auto parte = carpeta::Componer(protocolo::Texto("cliente", l.idioma),
                                   {{"cliente", cli.Cliente}, {"perfil", textoDelCliente}});
    if (!parte) {
      l.final = Error(comoFrase(parte.error(), l.carpeta));
      return l;
    }
    l.parteDelCliente = std::move(*parte);
  }
  return l;
}

// Builds the answer from what was read, without touching the profile or inbox files again. Reading
// once and calling this with a smaller `n` each time gives ever shorter texts.
resultado servidor::componerPerfil(const lecturaDelPerfil& l, int n) {
  // Copies the stored answer, so the reading can be used for another try.
  if (l.final) return *l.final;
  std::string bloqueGeneral = l.ilegible;
  if (l.ilegible.empty()) {
    const std::size_t m = static_cast<std::size_t>(std::max(n, 0));
    // The oldest entries are at the front, so the cut skips them: 30 read and n = 25 gives 5.
    // Comparing first keeps the unsigned subtraction from wrapping when there are fewer entries
    // than asked for.
    const std::size_t desde = l.entradas.size() > m ? l.entradas.size() - m : 0;
    auto bloque = Bloque(l.idioma, "", l.entradas, desde);
    bloqueGeneral = bloque ? *bloque : texto(l.idioma, "apuntado-ilegible", {"error", conPunto(bloque.error(), l.carpeta)});
  }

  // A missing or unfilled profile is not an error: a notice on how to write it takes its place,
  // and the notes are still added, set apart by a rule.
  const bool relleno = !l.general.Falta && !l.general.SinRellenar;
  const std::string separador = relleno ? "\n\n" : "\n\n---\n\n";
  std::string cuerpo = relleno ? l.general.Texto
                               : texto(l.idioma, l.general.Falta ? "sin-perfil" : "sin-rellenar",
                                       {"carpeta", l.carpeta, "escribir", l.escribir});
  if (!bloqueGeneral.empty()) cuerpo += separador + bloqueGeneral;
  if (!l.parteDelCliente.empty()) cuerpo += separador + l.parteDelCliente;
  // The notice goes out without the "mcp-perfil" frame, which is meant for a filled profile.
  if (!relleno) return {std::move(cuerpo), false};

  auto r = carpeta::Componer(protocolo::Texto("mcp-perfil", l.idioma),
                             {{"carpeta", l.carpeta}, {"perfil", cuerpo}});
  if (!r) return Error(comoFrase(r.error(), l.carpeta));
  return {std::move(*r), false};
}

resultado servidor::perfil(const Argumentos& args) {
  // The same count serves for reading and composing. `recorte_` leaves out that many entries, and
  // beyond 30 the count stays at 0.
  const int n = std::max(kEntradas - recorte_, 0);
  return componerPerfil(leerPerfil(args, n), n);
}

// Cleans and checks the two texts before asking for the folder, then resolves the client, and
// writes only when all of that went well, so a refused call leaves the inbox as it was.
resultado servidor::recordar(const Argumentos& args) {
  const std::string idioma = this->idioma();
  std::string aprendido = unaLinea(argumento(args, "aprendido"));
  // Remembers that the sign was there before it is lost: it marks the note as a deduction even
  // when a phrase is given.
  const bool marcada = RE2::Replace(&aprendido, Aviso(), "");
  aprendido = Recortado(aprendido);
  if (aprendido.empty()) return Error(texto(idioma, "falta-aprendido"));

  std::string frase = unaLinea(argumento(args, "frase"));
  // Emphasis goes before quotes, because the quotes are recognised only at the very ends: **“Sin
  // prisas”** first loses its asterisks and then its quotes.
  RE2::GlobalReplace(&frase, Enfasis(), "");
  frase = Recortado(frase);
  std::string dentro;
  if (RE2::FullMatch(frase, Comillas(), &dentro)) frase = Recortado(dentro);

  // An AI program may send back the sample values of its instructions; these are refused instead
  // of noted.
  if (esUno(kEjemplosAprendido, aprendido) || esUno(kEjemplosFrase, frase)) {
    return Error(texto(idioma, "ejemplo"));
  }

  auto carpeta = opciones_.Carpeta();
  if (!carpeta) return Error(comoFrase(carpeta.error()));
  const bool deduccion = frase.empty() || marcada;
  auto [cli, mensaje] = cliente(*carpeta, idioma, args);
  if (!mensaje.empty()) return Error(std::move(mensaje));

  auto linea = carpeta::LineaDelBuzon(aprendido, frase, deduccion, opciones_.Hoy());
  if (!linea) return Error(comoFrase(linea.error()));
  auto hecho = carpeta::Apuntar(*carpeta, *linea, cli.Cliente);
  if (!hecho) return Error(texto(idioma, "no-apuntado", {"error", conPunto(hecho.error(), *carpeta)}));
  // A repeated note is not added to the list, since this call did not write it; deshacer must not
  // take back a line that was there before.
  if (hecho->Repetida) return {texto(idioma, "repetida", {"ruta", hecho->Ruta}), false};
  // Keeps the path and line as Apuntar returned them, because deshacer needs both to find the note
  // again.
  apuntes_.push_back({hecho->Ruta, hecho->Linea});
  return {texto(idioma, "apuntado", {"ruta", hecho->Ruta, "linea", hecho->Linea}), false};
}

resultado servidor::buscar(const Argumentos& args) {
  const std::string idioma = this->idioma();
  const std::string palabras = unaLinea(argumento(args, "palabras"));
  // Checks for usable search words, not just for a non-empty text, before any file is read.
  if (carpeta::PalabrasDe(palabras).empty()) return Error(texto(idioma, "faltan-palabras"));

  auto carpeta = opciones_.Carpeta();
  if (!carpeta) return Error(comoFrase(carpeta.error()));
  auto [cli, mensaje] = cliente(*carpeta, idioma, args);
  if (!mensaje.empty()) return Error(std::move(mensaje));

  auto hallados = carpeta::Buscar(*carpeta, palabras, cli.Cliente);
  if (!hallados) return Error(comoFrase(hallados.error(), *carpeta));
  // Finding nothing is a normal answer, not an error.
  if (hallados->empty()) return {texto(idioma, "nada", {"palabras", palabras}), false};
  return {texto(idioma, "hallado", {"palabras", palabras, "lineas", carpeta::JuntarResultados(*hallados)}),
          false};
}

// Takes back the newest note of this server, or the one whose line is given. Only notes in
// `apuntes_` qualify, so lines written by the person or by another process are out of reach.
resultado servidor::deshacer(const Argumentos& args) {
  const std::string idioma = this->idioma();
  if (apuntes_.empty()) return Error(texto(idioma, "nada-que-deshacer"));

  auto carpeta = opciones_.Carpeta();
  if (!carpeta) return Error(comoFrase(carpeta.error()));
  // Only the ends are trimmed: the rest must equal the noted line exactly, inner spaces included.
  const std::string linea = Recortado(argumento(args, "linea"));
  auto objetivo = apuntes_.end() - 1;
  if (!linea.empty()) {
    // Searches from the newest back, so of two equal lines, for instance in different files, the
    // later one is chosen.
    const auto r = std::find_if(apuntes_.rbegin(), apuntes_.rend(),
                                [&](const apunte& a) { return a.linea == linea; });
    if (r == apuntes_.rend()) return Error(texto(idioma, "solo-lo-de-aqui", {"carpeta", *carpeta}));
    // The base of a reverse iterator points one past its element: for a match at index 1 the base
    // is index 2, and one step back gives 1.
    objetivo = std::prev(r.base());
  }

  // The file is changed first. If that fails the note stays in the list, and the call can be
  // repeated.
  if (auto r = carpeta::DeshacerApunte(*carpeta, objetivo->ruta, objetivo->linea); !r) {
    return Error(comoFrase(r.error(), *carpeta));
  }
  // Copied because erasing invalidates `objetivo`, and the answer still needs its path and line.
  const apunte quitado = *objetivo;
  apuntes_.erase(objetivo);
  return {texto(idioma, "quitado", {"ruta", quitado.ruta, "linea", quitado.linea}), false};
}

}  // namespace mcp
