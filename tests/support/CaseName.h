// Prints a table row by its name, so test names and failures read well.
#pragma once

#include <ostream>

namespace quillmere {
namespace {  // the namespace of the test files' rows, where lookup finds it

template <typename Row>
requires requires(const Row& r) { *static_cast<std::ostream*>(nullptr) << r.name; }
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

}  // namespace
}  // namespace quillmere
