// The reader's side of the exchange (Exchange.h): what quillmere-ocr-reader
// runs, and what quillmere-dict runs in a process of its own.
#pragma once

namespace quillmere::ocr {

// Reads each request received on `fd`, a socket, and answers it there, until
// the end of its input. Returns 0 then, and 1 when a request is broken or an
// answer cannot be sent.
int ServeReads(int fd);

}  // namespace quillmere::ocr
