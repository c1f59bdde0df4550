/*
 * Turns the arguments into either a request for the dictionary or the exit status of a command
 * line that is finished here. ReadCommandLine answers --version and --data-home itself and leaves
 * the rest to handover::ParseCommandLine; no request and no error text from it means help, while
 * an error text goes out with the usage.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "core/file/DataHome.h"

namespace quillmere::app {
namespace {

constexpr char kUsage[] =
    "Usage: quillmere [--lookup TEXT | --popup [--ocr] | --data-home | --help | --version]\n"
    "  --lookup TEXT  show the entry of TEXT in the main window\n"
    "  --popup        show the entry of the selected word near the mouse pointer\n"
    "  --popup --ocr  show the entry of the Bengali word under the mouse pointer, read\n"
    "                 from the screen (in any picture, scan or PDF)\n"
    "  --data-home    show the folder of the dictionary the menu entry starts\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "A copy already running for this user in this folder is asked to do it.\n";

int Printed(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  // fputs may only fill the buffer, so a full disk can show first at the flush; without it a lost
  // answer would end with 0.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
}

int PrintDataHome() {
  const std::optional<std::filesystem::path> home = DataHome();
  if (home) return Printed(home->string() + "\n");
  std::fputs("quillmere: neither XDG_DATA_HOME nor HOME is an absolute path\n", stderr);
  return 2;
}

}  // namespace

std::variant<handover::InstanceRequest, int> ReadCommandLine(int argc, char** argv) {
  // --version wins at any position, whereas --data-home counts only as the sole argument.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--version") return Printed("quillmere " QUILLMERE_VERSION "\n");
  if (argc == 2 && std::string_view(argv[1]) == "--data-home") return PrintDataHome();
  std::string error;
  std::optional<handover::InstanceRequest> request = handover::ParseCommandLine(argc, argv, error);
  if (request) return std::move(*request);
  if (error.empty()) return Printed(kUsage);
  std::fprintf(stderr, "quillmere: %s\n%s", error.c_str(), kUsage);
  return 2;
}

}  // namespace quillmere::app
