// The program proper's entry, which main() finds in quillmere-app.so once no
// running copy took the request.
#pragma once

#include "core/handover/InstanceRequest.h"

// Runs the program for `request`, which main() read from the command line
// `argc`/`argv` (Qt reads its own options there); gives the exit status.
extern "C" __attribute__((visibility("default"))) int QuillmereRun(int argc, char** argv,
                                                                   const quillmere::handover::InstanceRequest* request);

using QuillmereRunFunction = decltype(QuillmereRun);
