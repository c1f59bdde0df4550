// quillmere-dict's command line: the commands and options, parsed with
// CLI11, and the command they choose run.
#pragma once

namespace quillmere::cli {

// Parses the command line, runs the command it names and gives the exit
// status; usage errors and failures are reported on standard error (status
// 2), --help and --version printed on standard output.
int RunCommandLine(int argc, char** argv);

}  // namespace quillmere::cli
