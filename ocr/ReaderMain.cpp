// quillmere-ocr-reader: the reader of the word under the pointer, a process
// of the dictionary's own (PointerReader.h). It reads each picture sent on its
// input, a socket that is also its output, answers with the words read, and
// ends at the end of its input.
#include <unistd.h>

#include "ocr/ReaderService.h"

int main() { return quillmere::ocr::ServeReads(STDIN_FILENO); }
