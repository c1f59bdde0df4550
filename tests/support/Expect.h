// Checks that a statement throws FileError with exactly the given message.
#pragma once

#include <gtest/gtest.h>

#include "core/DataFile.h"

// Runs the statement once and compares the text of the FileError it throws; an exception of
// another type is not caught here and leaves the macro. The message is evaluated only after a
// throw.
#define EXPECT_FILE_ERROR(statement, message)                 \
  do {                                                        \
    try {                                                     \
      statement;                                              \
      ADD_FAILURE() << #statement " did not throw";           \
    } catch (const ::quillmere::FileError& e) {               \
      EXPECT_EQ(std::string(e.what()), std::string(message)); \
    }                                                         \
  } while (false)
