// The folder where the program keeps the user's own files when no other
// place is given: the dictionary started from the menu, and what cannot be
// kept beside a dictionary.
#pragma once

#include <filesystem>
#include <optional>

namespace quillmere {

// "$XDG_DATA_HOME/quillmere" when XDG_DATA_HOME is an absolute path, else
// "$HOME/.local/share/quillmere"; nothing when neither is set. It may not
// exist.
std::optional<std::filesystem::path> DataHome();

}  // namespace quillmere
