/*
 * Keeps one status line up to date in place on standard error. Update turns a count into a whole
 * percentage, Draw wipes the old line before writing the new one, and the destructor wipes the
 * last. Until Update has stored a first percentage, percent_ stays at -1, and neither SetLabel nor
 * the destructor writes to the terminal.
 */
#include "cli/Progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quillmere::cli {

namespace {

// A terminal that knows no escape codes: lines are cleared with spaces.
bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return !term || std::string_view(term) == "dumb" || !*term;
}

}  // namespace

Progress::Progress(std::string label, bool enabled)
    : label_(std::move(label)), enabled_(enabled && ::isatty(STDERR_FILENO)), dumb_(DumbTerminal()) {}

Progress::~Progress() {
  if (enabled_ && percent_ >= 0) Clear();
}

void Progress::Clear() {
  if (dumb_) {
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
  } else {
    std::fputs("\r\033[K", stderr);
  }
}

void Progress::SetLabel(std::string label) {
  label_ = std::move(label);
  if (percent_ >= 0) Draw();
}

void Progress::Update(std::size_t done, std::size_t total) {
  if (!enabled_ || total == 0) return;
  const int percent = static_cast<int>(done * 100 / total);
  if (percent == percent_) return;
  percent_ = percent;
  Draw();
}

void Progress::Draw() {
  if (!enabled_) return;
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  // Rounds down, so 50% fills 15 of the 30 cells and 99% fills 29: a full bar means 100%.
  const int filled = percent_ * kWidth / 100;
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  Clear();
  const int n = std::fprintf(stderr, "%s [%s] %3d%%", label_.c_str(), bar, percent_);
  width_ = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::fflush(stderr);
}

}  // namespace quillmere::cli
