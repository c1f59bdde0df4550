// Starts the dictionary. When this user's copy already runs in this folder,
// the request goes to it and this start ends, before any library of the
// window system is loaded; otherwise the program proper (Run.cpp, the module
// quillmere-app beside this program or in its library folder) is loaded and
// run:
//
//   quillmere                  raises the running copy's window
//   quillmere --lookup TEXT    shows TEXT's entry in the main window
//   quillmere --popup          shows the selected word's entry near the pointer
//   quillmere --popup --ocr    the same for the word under the pointer, read on screen
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <string_view>

#include "app/Run.h"
#include "core/handover/InstanceRequest.h"

using namespace quillmere::handover;

namespace {

constexpr char kUsage[] =
    "Usage: quillmere [--lookup TEXT | --popup [--ocr] | --help | --version]\n"
    "  --lookup TEXT  show the entry of TEXT in the main window\n"
    "  --popup        show the entry of the selected word near the mouse pointer\n"
    "  --popup --ocr  show the entry of the Bengali word under the mouse pointer, read\n"
    "                 from the screen (in any picture, scan or PDF)\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "A copy already running for this user in this folder is asked to do it.\n";

// The module beside this program (in the build tree), or installed in its
// library folder.
void* LoadProgram() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  dir.resize(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
  for (const std::string& path : {dir + "/quillmere-app.so", dir + "/" QUILLMERE_BIN_TO_MODULE "/quillmere-app.so"})
    if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) return module;
  std::fprintf(stderr, "quillmere: cannot load quillmere-app.so: %s\n", ::dlerror());
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--version") continue;
    std::puts("quillmere " QUILLMERE_VERSION);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
  }
  std::string error;
  const std::optional<InstanceRequest> request = ParseCommandLine(argc, argv, error);
  if (!request && error.empty()) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
  }
  if (!request) {
    std::fprintf(stderr, "quillmere: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (const std::optional<int> status = HandOver(InstanceSocketPath("."), *request)) return *status;
  void* program = LoadProgram();
  if (!program) return 1;
  const auto run = reinterpret_cast<QuillmereRunFunction*>(::dlsym(program, "QuillmereRun"));
  return run ? run(argc, argv, &*request) : 1;
}
