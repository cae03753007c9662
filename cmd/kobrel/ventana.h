// The tables of the app window's operations, filled when the program starts.
#ifndef KOBREL_CMD_KOBREL_VENTANA_H_
#define KOBREL_CMD_KOBREL_VENTANA_H_

#include <string>
#include <vector>

namespace kobrel {

// The chat keys, as the extension and the panel name the chat sites:
// "chatgpt", "claude", "gemini", "grok", "deepseek".
const std::vector<std::string>& websConocidas();

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_VENTANA_H_
