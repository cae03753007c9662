// What a store's reply body is, before anything of it is read as the
// storage's answer: a web page (what a network that asks to sign in first
// answers to every request), and the body as UTF-8 text for a sentence; and
// the error of a success that is not what a store answers.
//
// Thread safety: pure functions.
#ifndef KOBREL_ALMACEN_RESPUESTA_H_
#define KOBREL_ALMACEN_RESPUESTA_H_

#include <optional>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "red/cliente.h"

namespace almacen {

// What a web page in place of a store's answer is said as.
inline constexpr std::string_view kPaginaWeb =
    "responde con una página web (si esta red pide entrar antes, como la de un hotel o un tren, entra y vuelve a "
    "intentarlo)";

// What a reply whose body is no text (CuerpoComoTexto) is said to answer.
inline constexpr std::string_view kNoEsTexto = "con algo que no se lee como texto";

// A success that is not what a store answers (ErrNoEsUnAlmacen): «<quien>
// no contesta como un almacén: <a qué> <responde>».
comun::Error NoEsUnAlmacen(std::string_view quien, std::string_view aQue, std::string_view responde);

// True when the body reads as an HTML page: it begins (after a byte-order
// mark and white space) with "<!doctype html", or its first kilobyte holds
// "<html", in any letter case.
bool EsPaginaWeb(std::string_view cuerpo);

// The body as UTF-8 text: UTF-16 of either byte order (told by its
// byte-order mark, or by the zero bytes of its first characters) is read as
// such. Nothing when it cannot be read as text: compressed (a
// Content-Encoding other than "identity", or gzip's first bytes), or binary
// (a zero byte, or more than one byte in eight that is a control character
// or starts no valid UTF-8 character).
std::optional<std::string> CuerpoComoTexto(const red::Respuesta& respuesta, std::string_view cuerpo);

}  // namespace almacen

#endif  // KOBREL_ALMACEN_RESPUESTA_H_
