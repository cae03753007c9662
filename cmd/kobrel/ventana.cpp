#include "cmd/kobrel/ventana.h"

namespace kobrel {

const std::vector<std::string>& websConocidas() {
  static const std::vector<std::string> webs = {"chatgpt", "claude", "gemini", "grok", "deepseek"};
  return webs;
}

}  // namespace kobrel
