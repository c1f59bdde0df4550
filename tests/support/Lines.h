// An EntryList's lines as separate strings, for comparing in tests.
#pragma once

#include <string>
#include <vector>

#include "core/EntryList.h"

namespace quillmere::testing {

inline std::vector<std::string> ToLines(const EntryList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
  return out;
}

}  // namespace quillmere::testing
