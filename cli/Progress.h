// A progress bar on standard error, drawn only when it is a terminal; where
// TERM is dumb (or not set), without escape codes.
#pragma once

#include <cstddef>
#include <string>

namespace quillmere::cli {

class Progress {
 public:
  // Draws nothing unless `enabled` and standard error is a terminal.
  Progress(std::string label, bool enabled);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows `done` of `total`; redraws only when the percentage changes.
  void Update(std::size_t done, std::size_t total);
  // Names the current step.
  void SetLabel(std::string label);

 private:
  void Draw();
  void Clear();
  std::string label_;
  bool enabled_, dumb_;
  int percent_ = -1;
  std::size_t width_ = 0;  // of what was drawn last
};

}  // namespace quillmere::cli
