// The failure a file operation reports to the user.
#pragma once

#include <stdexcept>

namespace quillmere {

// A failure the user is shown; what() is the exact text to show.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quillmere
