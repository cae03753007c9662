#include "cmd/kobrel/kobrel.h"

namespace kobrel {
const std::string_view version = KOBREL_VERSION;
}  // namespace kobrel
