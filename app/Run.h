// The program proper: the windows and the running copy's end of the channel.
#pragma once

#include "core/handover/InstanceRequest.h"

namespace quillmere::app {

// Runs the program for `request`, read from the command line `argc`/`argv`
// (Qt reads its own options there); gives the exit status.
int Run(int argc, char** argv, const handover::InstanceRequest& request);

}  // namespace quillmere::app
