// The command line of quillmere and of the program proper it starts.
#pragma once

#include <variant>

#include "core/handover/InstanceRequest.h"

namespace quillmere::app {

// The request `argv` makes, or the exit status of a command line that makes
// none: --version, --help and --data-home (DataHome(), for the menu's
// launcher) are answered on standard output (0, or 2 when that fails), and a
// wrong command line is told with the usage on standard error (2).
std::variant<handover::InstanceRequest, int> ReadCommandLine(int argc, char** argv);

}  // namespace quillmere::app
