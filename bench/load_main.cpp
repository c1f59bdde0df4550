// Loads a data file and builds its word list, as start-up does, then exits.
#include <cstdio>
#include <exception>

#include "core/DataFile.h"
#include "core/WordList.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillmere_load FILE\n");
    return 2;
  }
  try {
    quillmere::EntryList lines;
    quillmere::LoadDataFile(argv[1], lines);
    const quillmere::WordList words(lines);
    std::printf("%zu\n", words.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
