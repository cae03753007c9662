// The fixed texts of the connection engine, byte for byte: markers that the
// program recognises its own things by, restart hints, and the sentences it
// shows the person.
#ifndef KOBREL_CONECTAR_TEXTOS_H_
#define KOBREL_CONECTAR_TEXTOS_H_

#include <string_view>

namespace conectar {

// The marker line of the program's own files.
inline constexpr std::string_view marcaPropia = "<!-- Kobrel: lo escribió la app de Kobrel. «Desconectar», en su panel, lo quita. -->";

// Marker lines of a block in a TOML file.
inline constexpr std::string_view kInicioToml = "# Kobrel: inicio. Lo añadió la app de Kobrel; «Desconectar», en su panel, lo quita.";
// Compared with a whole trimmed line. If it changes, blocks already written with the old wording
// fail with kSinLineaDeFin. The leading # makes it a comment to TOML.
inline constexpr std::string_view kFinToml = "# Kobrel: fin";

// Marker lines of a block in a Markdown file.
inline constexpr std::string_view kInicioMarkdown = "<!-- Kobrel: inicio. Lo añadió la app de Kobrel; «Desconectar», en su panel, lo quita. -->";
// An HTML comment, so it does not show in rendered Markdown. The same rule holds as for kFinToml:
// a new wording no longer closes the blocks already in people's files.
inline constexpr std::string_view kFinMarkdown = "<!-- Kobrel: fin -->";

// The problem of Cowork while no command can install its plugin; callers compare
// it byte for byte.
inline constexpr std::string_view SinOrdenDePlugins = "No encuentro la orden de Claude con la que se instalan los plugins: haz el archivo del plugin con «kobrel cowork <archivo.zip>» (o con «Hacer el plugin para Cowork», en «Tus IAs» de la ventana de Kobrel) y súbelo a mano en Claude Desktop, en Personalización › Plugins › Agregar › Subir plugin.";
inline constexpr std::string_view kDescripcionDelPlugin = "Tu memoria, en una carpeta tuya, delante de la IA que uses: lee tu perfil al empezar y apunta lo que aprende de ti.";

// Restart hints of the program table.
inline constexpr std::string_view kReiniciarClaudeCode = "Abre una sesión nueva de Claude Code: las que ya estén abiertas no lo ven.";
inline constexpr std::string_view kReiniciarCodex = "Abre una sesión nueva de Codex: las que ya estén abiertas no lo ven.";
inline constexpr std::string_view kReiniciarCursor = "Cierra Cursor y vuelve a abrirlo.";
// Asks for a full quit because on macOS closing the window can leave the app running, with its old
// settings still loaded.
inline constexpr std::string_view kReiniciarClaudeDesktop = "Cierra Claude Desktop del todo, con ⌘Q, y vuelve a abrirlo.";
// Begins with a space so that it can follow another sentence directly.
inline constexpr std::string_view kCoworkDePago = " Cowork es de los planes de pago de Claude.";

// Sentences for the person; "%s" / "%v" / "%w" are filled in order.
inline constexpr std::string_view kNoSabeConectar = "Kobrel no sabe conectar «%s»: sabe con claude-code, codex, cursor, claude-desktop y cowork.";
// Repeats the program list of kNoSabeConectar; a program added to one has to be added to the
// other.
inline constexpr std::string_view kNoSabeDesconectar = "Kobrel no sabe desconectar «%s»: sabe con claude-code, codex, cursor, claude-desktop y cowork.";
inline constexpr std::string_view kNoEntiendeElArchivo = "no entiendo %s (%v)";
// The value comes before the comma, so it has to read as the opening of the sentence.
inline constexpr std::string_view kNoSeLee = "%s, y no sé si Kobrel sigue ahí: arréglalo, o quítalo a mano";
// Says that the file is left alone, so it is true only if nothing has been written to it yet.
inline constexpr std::string_view kSinCopia = "no he podido guardar una copia de %s, y no lo toco: %w";
inline constexpr std::string_view kSinVolver = "no he podido dejar %s como estaba: %w";
// For TOML, bloque::ajeno() returns it when a table header or a dotted key outside the program's
// block already defines the server.
inline constexpr std::string_view kServidorAjeno = "En %s ya hay un servidor «kobrel» que no es el de Kobrel, y no lo toco.";
inline constexpr std::string_view kNoEntiendo = "no entiendo %s (%v): arréglalo, o conecta el programa a mano";
inline constexpr std::string_view kNoEntiendoCowork = "no entiendo %s (%v): arréglalo, o conecta Cowork a mano";
inline constexpr std::string_view kMcpServersNoEsObjeto = "«mcpServers» no es un objeto";
// Takes the path. archivoPropio::puesta() returns it for a file that exists but lacks marcaPropia.
inline constexpr std::string_view kArchivoAjeno = "Ya hay un %s que no es de Kobrel, y no lo toco.";
// Takes two values in this order: the path, then the end marker the person has to put back.
// Swapping them would still format, but would mislead.
inline constexpr std::string_view kSinLineaDeFin = "lo de Kobrel en %s no tiene su línea de fin, «%s»: arréglalo a mano";
// Differs from kServidorAjeno: this is for mcp_servers written as a key with a value, or kobrel
// written so inside that table, as in kobrel = { ... }.
inline constexpr std::string_view kMcpServersAjeno = "%s ya define mcp_servers de una forma en la que Kobrel no sabe añadirse: conéctalo a mano";
// Ends in a space and has no placeholder: what it names is appended, not formatted in.
inline constexpr std::string_view kNoLoHaDejadoPuesto = "la orden de Claude Code no lo ha dejado puesto en ";
// Left open on purpose: the caller appends the command to run after "-- " and then the closing
// quotation mark. The "--" ends the options, so arguments of that command are not read as options
// of claude.
inline constexpr std::string_view kConLaOrdenDeClaudeCode = "Con la orden de Claude Code, «claude mcp add --scope user kobrel -- ";
// Unlike the sentence for adding, this one holds its whole command with both quotation marks, so
// nothing needs to be appended.
inline constexpr std::string_view kSeQuitaConLaOrden = "Se quita, con la orden de Claude Code «claude mcp remove --scope user kobrel»";
inline constexpr std::string_view kGanchoSinForma = "En %s, «hooks» no tiene la forma que espera Claude Code, y no lo toco.";
// Shows a literal command to the person, so it has to change together with the command that is
// really run.
inline constexpr std::string_view kSeQuitaElPlugin = "Se quita, con la orden de Claude «claude plugin marketplace remove torvanek», y se borra su carpeta";
inline constexpr std::string_view kSinOrdenParaQuitar = "no encuentro la orden de Claude para quitarlo: quítalo en Claude Desktop, en Personalización › Plugins";
inline constexpr std::string_view kNoLoHaDejadoInstalado = "la orden de Claude no lo ha dejado instalado";

// Lines of the Cowork plugin's preview.
inline constexpr std::string_view kVistaDelPlugin = "El plugin de Kobrel para Cowork, en estos archivos:";
// Ends in a colon, like the headings around it, so the details have to come right after it.
inline constexpr std::string_view kVistaDelServidor = "Arranca el servidor de Kobrel de este ordenador:";
inline constexpr std::string_view kVistaDeLaOrden = "Y lo instala la orden de Claude:";
inline constexpr std::string_view kSeCreaYSeInstala = "Se crea, y se instala con la orden de Claude";
// Warns that work in progress is cut off, so it has to be shown before the restart and not after
// it.
inline constexpr std::string_view kDespuesReinicia = "Después, si Claude Desktop está abierto, lo cierra y lo vuelve a abrir, para que cargue el plugin: lo que tenga a medias, también una tarea de Cowork, se corta. Y lo abre en Personalización › Plugins.";
// bloque::quitar() reports this both when it rewrites the file and when it deletes it because
// nothing else was left.
inline constexpr std::string_view kSeQuitaLoAnadido = "Se quita lo que añadió Kobrel";

}  // namespace conectar

#endif  // KOBREL_CONECTAR_TEXTOS_H_
