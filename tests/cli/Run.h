// Runs quillmere-dict as a user would, in a folder, and keeps what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace quillmere::testing {

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::string ShellQuote(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
    if (c == '\'') {
      q.append("'\\''");
    } else {
      q.push_back(c);
    }
  }
  q.push_back('\'');
  return q;
}

// Runs `command` (a shell command line) in `dir`, with HOME there too; with
// `seconds`, it is killed after that long (status 124 or 137), so that a hang
// fails the test instead of stopping it.
inline Outcome RunShell(const TempDir& dir, const std::string& command, int seconds = 0) {
  const std::string out = dir.File(".out"), err = dir.File(".err");
  const std::string limit = seconds > 0 ? "timeout -k 5 " + std::to_string(seconds) + " " : "";
  const std::string line = "cd " + ShellQuote(dir.path().string()) + " && HOME=" + ShellQuote(dir.path().string()) +
                           " " + limit + command + " >" + ShellQuote(out) + " 2>" + ShellQuote(err) + " </dev/null";
  const int raw = std::system(line.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = ReadFile(out);
  o.err = ReadFile(err);
  return o;
}

// Runs quillmere-dict with `args` in `dir` (for at most `seconds`, if given).
inline Outcome RunDict(const TempDir& dir, const std::vector<std::string>& args, int seconds = 0) {
  std::string command = ShellQuote(QUILLMERE_DICT);
  for (const auto& a : args) {
    command.push_back(' ');
    command.append(ShellQuote(a));
  }
  return RunShell(dir, command, seconds);
}

inline std::size_t CountLines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace quillmere::testing
