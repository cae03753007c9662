// The session-start text: what `kobrel perfil` prints for an AI program's
// session-start hook. It is the perfil tool's answer for the general part, cut
// to a limit measured in UTF-16 code units by dropping the oldest inbox
// entries one at a time; when even the profile alone does not fit, a short
// text asks the AI program to call the perfil tool instead.
//
// Thread safety: no shared state; any thread.
#ifndef KOBREL_MCP_ALEMPEZAR_H_
#define KOBREL_MCP_ALEMPEZAR_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "mcp/mcp.h"

namespace mcp {

// The length of `s` in UTF-16 code units: two for a character above U+FFFF,
// one for any other character and for each byte that is not valid UTF-8.
std::size_t largo(std::string_view s);

// The text, never longer than `limite` units unless it is the short text.
// Every problem (no folder, an unreadable profile) ends up as text.
std::string AlEmpezar(const Opciones& opciones, std::size_t limite);

}  // namespace mcp

#endif  // KOBREL_MCP_ALEMPEZAR_H_
