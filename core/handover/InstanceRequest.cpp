/*
 * Turns a command line into a request and hands it to a copy of the program already running for
 * the same folder. ParseCommandLine builds the request, InstanceSocketPath derives the socket's
 * path from the folder, and HandOver sends the request through SendRequest and turns the outcome
 * into an exit status. EncodeRequest and DecodeRequest are the two sides of one message format and
 * must change together.
 */
#include "core/handover/InstanceRequest.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>

#include "core/Hash.h"
#include "core/handover/SelectedWord.h"

namespace quillmere::handover {
namespace {

constexpr std::string_view kMagic = "QMR1";
// The magic, the kind, the text's length and the token's length: 11 bytes before the text.
constexpr std::size_t kHeader = 4 + 1 + 4 + 2;

// Whether `path` is a folder (not a link to one) of this user's that only
// they may enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  // lstat does not follow a link, so a link fails S_ISDIR. The mask 077 requires that group and
  // others have no permission at all.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/' && IsPrivateFolder(xdg)) return xdg;
  // Another user may have taken a name first: every copy tries the same
  // names in the same order, so all of them meet in the first one that is
  // this user's.
  const std::string base = "/tmp/quillmere-" + std::to_string(::geteuid());
  for (int n = 0; n < 64; ++n) {
    // For user 1000 the names end in -1000, then -1000-1, and so on up to -1000-63. The result of
    // mkdir is not needed: the check after it accepts a folder made now or earlier.
    const std::string own = n == 0 ? base : base + "-" + std::to_string(n);
    ::mkdir(own.c_str(), 0700);
    if (IsPrivateFolder(own)) return own;
  }
  return std::string();
}

void PutLittle(std::string& out, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>(value >> (8 * k) & 0xFF));
}

// The caller makes sure that `bytes` bytes follow `at`. The highest byte is taken first: 02 01
// gives 1, then 1 * 256 + 2 = 258.
std::uint32_t Little(std::string_view in, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int k = bytes - 1; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(in[at + k]);
  return value;
}

// Waits for `events` on `fd` until `deadline`.
bool Wait(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Worked out anew on each turn, so that a poll interrupted by a signal does not lengthen the
    // wait. Less than a millisecond rounds down to 0 and counts as over.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    // An error or a hang-up on the socket also ends the poll; the send or recv that follows
    // reports it.
    if (n > 0) return true;
    if (n == 0) return false;
  }
}

}  // namespace

// Nothing is returned both for --help and for a mistake; `error` is empty only for the former.
// Arguments that do not start with "--", other than -h, are passed over.
std::optional<InstanceRequest> ParseCommandLine(int argc, const char* const* argv, std::string& error) {
  InstanceRequest request;
  error.clear();
  bool ocr = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--ocr") {
      ocr = true;
    } else if (arg == "--popup") {
      request.kind = InstanceRequest::Kind::Popup;
    } else if (arg == "--lookup" && i + 1 < argc) {
      request.kind = InstanceRequest::Kind::Lookup;
      // The next argument is taken as the text even when it looks like an option.
      request.text = argv[++i];
    } else if (arg.starts_with("--lookup=")) {
      request.kind = InstanceRequest::Kind::Lookup;
      request.text = arg.substr(9);
    } else if (arg == "--help" || arg == "-h") {
      return std::nullopt;
    } else if (arg.starts_with("--")) {
      // A --lookup without an argument after it ends up here too.
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    }
  }
  // Tested after the loop, so the order of the options does not matter. Without --lookup, --ocr
  // gives ReadScreen even when --popup is absent.
  if (ocr && request.kind == InstanceRequest::Kind::Lookup) {
    error = "--ocr goes with --popup, not with --lookup";
    return std::nullopt;
  }
  if (ocr) request.kind = InstanceRequest::Kind::ReadScreen;
  if (request.text.size() > kMaxSelectedText) {
    error = "the text to look up is longer than " + std::to_string(kMaxSelectedText) + " bytes";
    return std::nullopt;
  }
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) request.activationToken = token;
  // The message has two bytes for the token's length. A longer token is dropped and the request
  // still goes out.
  if (request.activationToken.size() > 0xFFFF) request.activationToken.clear();
  return request;
}

std::string InstanceSocketPath(const std::string& folder) {
  const std::string runtime = RuntimeFolder();
  char canonical[PATH_MAX];
  // The resolved path is hashed, so that different spellings of a folder, or links to it, lead to
  // the same socket.
  if (runtime.empty() || !::realpath(folder.c_str(), canonical)) return {};
  char key[17];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(Fnv1a64Of(canonical)));
  std::string path = runtime + "/quillmere-" + key;
  // Leaves room for the closing NUL; SendRequest copies the path without checking its length
  // again.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return {};
  return path;
}

std::string EncodeRequest(const InstanceRequest& request) {
  std::string out(kMagic);
  out.push_back(static_cast<char>(request.kind));
  PutLittle(out, static_cast<std::uint32_t>(request.text.size()), 4);
  PutLittle(out, static_cast<std::uint32_t>(request.activationToken.size()), 2);
  return out.append(request.text).append(request.activationToken);
}

// May be called again as more bytes arrive: Partial asks for more, and `request` is changed only
// on Complete.
Decoded DecodeRequest(std::string_view in, InstanceRequest& request) {
  // Compares only as much of the magic as has come: "QM" may go on, while "QX" is Bad at once.
  if (!in.starts_with(kMagic.substr(0, std::min(in.size(), kMagic.size())))) return Decoded::Bad;
  if (in.size() < kHeader) return Decoded::Partial;
  const char kind = in[4];
  if (kind != 'R' && kind != 'L' && kind != 'P' && kind != 'O') return Decoded::Bad;
  const std::size_t text = Little(in, 5, 4), token = Little(in, 9, 2);
  // The text's length is tested alone first, so that the sum after it cannot overflow where size_t
  // has 32 bits.
  if (text > kMaxRequest || kHeader + text + token > kMaxRequest) return Decoded::Bad;
  if (in.size() < kHeader + text + token) return Decoded::Partial;
  // Bytes after the end are refused, so a message holds exactly one request. A text of 5 bytes and
  // no token is complete at 16 bytes and Bad at 17.
  if (in.size() > kHeader + text + token) return Decoded::Bad;
  request.kind = static_cast<InstanceRequest::Kind>(kind);
  request.text = in.substr(kHeader, text);
  request.activationToken = in.substr(kHeader + text, token);
  return Decoded::Complete;
}

Handed SendRequest(const std::string& socketPath, const InstanceRequest& request, int timeoutMs) {
  if (socketPath.empty()) return Handed::NoCopy;
  // One deadline covers the sending and the wait for the answer together, not each step anew.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Handed::NoCopy;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  // Up to here a failure means NoCopy; once connected, it means NoAnswer, because another process
  // did accept the socket's name.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Handed::NoCopy;
  const std::string bytes = EncodeRequest(request);
  for (std::size_t sent = 0; sent < bytes.size();) {
    if (!Wait(fd, POLLOUT, deadline)) return Handed::NoAnswer;
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end the
    // program. A send may take only part, hence the loop.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return Handed::NoAnswer;
    sent += static_cast<std::size_t>(n);
  }
  char answer = 0;
  // recv gives 0 when the other side closes without answering, which also counts as NoAnswer.
  if (!Wait(fd, POLLIN, deadline) || ::recv(fd, &answer, 1, 0) != 1) return Handed::NoAnswer;
  return answer == kRequestTaken ? Handed::Delivered : Handed::NoAnswer;
}

// A value is the exit status to end with; nothing means that no running copy was reached and the
// caller has to go on itself.
std::optional<int> HandOver(const std::string& socketPath, const InstanceRequest& request) {
  switch (SendRequest(socketPath, request)) {
    case Handed::Delivered:
      return 0;
    case Handed::NoAnswer:
      std::fputs("quillmere: the running copy does not answer\n", stderr);
      return 1;
    case Handed::NoCopy:
      break;
  }
  return std::nullopt;
}

}  // namespace quillmere::handover
