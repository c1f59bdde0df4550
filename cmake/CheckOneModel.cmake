# Fails when a concept that has one model is coded again beside it, in the
# program's folders under ROOT (core find ocr cli windows app):
#   - UTF-8's bit layout (its masks, its lead bytes or'ed in, shifts by six)
#     outside core/ByteText;
#   - a rename outside core/file, whose WholeFileWriter and Replace write
#     files whole;
#   - FNV's constants in more than one file (core/Hash.h);
#   - the headword rule (the '[' at the line's first or second byte, the byte
#     before it cut) in cli/, which asks core/EntryLine;
#   - the names of three functions that were dead, back again.
#
#   cmake -DROOT=. -P cmake/CheckOneModel.cmake
#
# With -DSELF_TEST=ON, ROOT is a folder to write a wrong tree into: each rule
# must then find its own breach.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=dir [-DSELF_TEST=ON] -P CheckOneModel.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# The patterns and the breaches are put together from pieces, so that this
# file holds none of what it looks for.
string(CONCAT utf8_pattern "&[ ]*0x[cC]" "0|&[ ]*0x3[fF]|0x8" "0[ ]*[|][^|]|0x[cCeEfF]" "0[ ]*[|][^|]|<<[ ]*6([^0-9]|$)")
string(CONCAT rename_pattern "(^|[^a-zA-Z_0-9])ren" "ame(at2)?[ ]*[(]")
string(CONCAT fnv_pattern "21661" "36261|16777" "619|146959810" "39346656037|10995116" "28211")
string(CONCAT rule_pattern "bracket[ ]*-[ ]*1|bracket[ ]*<[ ]*2|[[]1[]][ ]*==[ ]*'[[]'")
string(CONCAT dead_pattern "(^|[^a-zA-Z_0-9])(Over" "write|Utf8" "Of|panel" "Count)([^a-zA-Z_0-9]|$)")

if(SELF_TEST)
  file(REMOVE_RECURSE "${ROOT}")
  string(CONCAT encode "out += static_cast<char>(0x8" "0 | (c & 0x3" "F));")
  string(CONCAT decode "c = (c <" "< 6) | (b & 0x3" "F);")
  string(CONCAT move "if (::ren" "ame(tmp, path) != 0) return;")
  string(CONCAT basis "std::uint32_t h = 21661" "36261u;")
  string(CONCAT prime "h = (h ^ c) * 16777" "619u;")
  string(CONCAT rule "if (brack" "et < 2) return;")
  string(CONCAT dead "int panel" "Count() const;")
  file(WRITE "${ROOT}/find/Encode.cpp" "${encode}\n")
  file(WRITE "${ROOT}/cli/Save.cpp" "${move}\n")
  file(WRITE "${ROOT}/find/One.h" "${basis}\n")
  file(WRITE "${ROOT}/ocr/Two.h" "${prime}\n")
  file(WRITE "${ROOT}/cli/Scan.cpp" "${rule}\n")
  file(WRITE "${ROOT}/windows/Bar.h" "${dead}\n")
  file(WRITE "${ROOT}/core/ByteText.h" "${decode}\n")
  file(WRITE "${ROOT}/core/file/Save.cpp" "${move}\n")
endif()

set(breaches "")
set(fnv_files "")
file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/*.cpp" "${ROOT}/*.h")
foreach(path IN LISTS sources)
  if(NOT path MATCHES "^(core|find|ocr|cli|windows|app)/")
    continue()
  endif()
  macro(check name pattern)
    file(STRINGS "${ROOT}/${path}" found REGEX "${pattern}")
    if(found)
      list(GET found 0 first)
      string(STRIP "${first}" first)
      string(APPEND breaches "\n  ${name}: ${path}: ${first}")
    endif()
  endmacro()
  if(NOT path MATCHES "^core/ByteText\\.")
    check("UTF-8 coded outside core/ByteText" "${utf8_pattern}")
  endif()
  if(NOT path MATCHES "^core/file/")
    check("rename outside core/file" "${rename_pattern}")
  endif()
  if(path MATCHES "^cli/")
    check("headword rule coded in cli" "${rule_pattern}")
  endif()
  check("dead code back" "${dead_pattern}")
  file(STRINGS "${ROOT}/${path}" found REGEX "${fnv_pattern}")
  if(found)
    list(APPEND fnv_files "${path}")
  endif()
endforeach()
list(LENGTH fnv_files fnv_count)
if(fnv_count GREATER 1)
  string(REPLACE ";" ", " fnv_files "${fnv_files}")
  string(APPEND breaches "\n  FNV's constants in more than one file: ${fnv_files}")
endif()

if(SELF_TEST)
  foreach(expected "UTF-8 coded outside core/ByteText: find/Encode.cpp" "rename outside core/file: cli/Save.cpp"
                   "FNV's constants in more than one file" "headword rule coded in cli: cli/Scan.cpp"
                   "dead code back: windows/Bar.h")
    string(FIND "${breaches}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "not found: ${expected}\nfound:${breaches}")
    endif()
  endforeach()
  foreach(allowed "core/ByteText.h" "core/file/Save.cpp")
    string(FIND "${breaches}" "${allowed}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${allowed} is its model's own place\nfound:${breaches}")
    endif()
  endforeach()
  message(STATUS "every rule found its breach")
elseif(breaches)
  message(FATAL_ERROR "a concept coded beside its model:${breaches}")
endif()
