// quillmere-window: the program proper, which quillmere (main.cpp) starts
// with its own command line once no running copy took the request.
#include <variant>

#include "app/CommandLine.h"
#include "app/Run.h"

using namespace quillmere;

int main(int argc, char** argv) {
  const std::variant<handover::InstanceRequest, int> read = app::ReadCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&read)) return *status;
  return app::Run(argc, argv, std::get<handover::InstanceRequest>(read));
}
