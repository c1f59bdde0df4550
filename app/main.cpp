// quillmere: starts the dictionary. When this user's copy already runs in this
// folder, the request goes to it and this start ends, having loaded no
// library of the window system; otherwise the program proper
// (quillmere-window, WindowMain.cpp) takes this process's place with the same
// command line:
//
//   quillmere                  raises the running copy's window
//   quillmere --lookup TEXT    shows TEXT's entry in the main window
//   quillmere --popup          shows the selected word's entry near the pointer
//   quillmere --popup --ocr    the same for the word under the pointer, read on screen
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "app/CommandLine.h"
#include "core/handover/InstanceRequest.h"

using namespace quillmere;

namespace {

// The program proper: beside this program (in the build tree), or installed
// in its folder of programs that only other programs run.
std::string WindowProgram() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  dir.resize(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
  const std::string beside = dir + "/quillmere-window";
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return dir + "/" QUILLMERE_BIN_TO_LIBEXEC "/quillmere-window";
}

}  // namespace

int main(int argc, char** argv) {
  const std::variant<handover::InstanceRequest, int> read = app::ReadCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const auto& request = std::get<handover::InstanceRequest>(read);
  if (const std::optional<int> status = handover::HandOver(handover::InstanceSocketPath("."), request)) return *status;
  const std::string program = WindowProgram();
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "quillmere: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}
