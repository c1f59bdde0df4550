// quillmere-dict: looks words up in the data file from a terminal, suggests
// the words meant by what was typed, imports other dictionaries into it,
// exports it, and checks it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli/CommandLine.h"
#include "cli/commands/Command.h"

using quillmere::cli::commands::kFailed;

namespace {

// Standard output written whole, or the message why not.
std::optional<std::string> OutputError() {
  // A write that failed before leaves its mark but, once its bytes are
  // dropped, not its cause; this last flush and the close give theirs.
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
  const bool closed = std::fclose(stdout) == 0;
  if (!failed && closed) return std::nullopt;
  std::string message = "cannot write to standard output";
  if (errno) message.append(": ").append(std::strerror(errno));
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = quillmere::cli::RunCommandLine(argc, argv);
  // Output lost (a full disk, a closed pipe's reader gone) is a failure, as
  // for grep.
  if (const std::optional<std::string> error = OutputError()) {
    std::fprintf(stderr, "quillmere-dict: %s\n", error->c_str());
    return quillmere::cli::commands::kFailed;
  }
  return status;
}
