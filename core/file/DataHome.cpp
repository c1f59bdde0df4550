/*
 * Works out the user's data folder from the environment on each call, passing over empty or
 * relative values and creating nothing.
 */
#include "core/file/DataHome.h"

#include <cstdlib>

namespace quillmere {

std::optional<std::filesystem::path> DataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / "quillmere";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / ".local/share/quillmere";
  return std::nullopt;
}

}  // namespace quillmere
