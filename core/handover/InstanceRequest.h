// What a start of the program asks of the copy already running for its user
// and folder, and how it reaches that copy: the socket's path, the request's
// bytes, and the hand-over. Used before any window system is there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::handover {

struct InstanceRequest {
  enum class Kind : char { Raise = 'R', Lookup = 'L', Popup = 'P', ReadScreen = 'O' };
  Kind kind = Kind::Raise;
  std::string text;             // what a lookup looks up (bytes as given)
  std::string activationToken;  // the requesting start's XDG_ACTIVATION_TOKEN
  bool operator==(const InstanceRequest&) const = default;
};

// Requests larger than this are refused.
inline constexpr std::size_t kMaxRequest = 16 << 10;
// The running copy's answer once it has taken a request.
inline constexpr char kRequestTaken = 'A';

// The request of a command line: --lookup TEXT (or --lookup=TEXT), --popup,
// --popup --ocr (or --ocr alone: read the word under the pointer on screen),
// or nothing (raise). Options with one dash are the toolkit's and are
// skipped. Nothing for an unknown long option or a lookup text over
// kMaxSelectedText bytes, with `error` saying why; --help gives nothing with
// an empty `error`.
std::optional<InstanceRequest> ParseCommandLine(int argc, const char* const* argv, std::string& error);

// The socket of this user's copy running in `folder` (made canonical): in
// $XDG_RUNTIME_DIR when that is a folder of this user's that only they may
// enter, otherwise in such a folder made as /tmp/quillmere-UID (or, when
// another user took that name, the first of /tmp/quillmere-UID-1, -2...
// that is this user's). Empty when
// there is none, or the path is too long for a socket.
std::string InstanceSocketPath(const std::string& folder);

// A request on the wire: "QMR1", the kind, the text's length (4 bytes) and
// the token's (2 bytes), little-endian, then the text and the token.
std::string EncodeRequest(const InstanceRequest& request);

enum class Decoded { Complete, Partial, Bad };
// Reads one request from the bytes a connection sent so far: Partial while
// more may complete it, Bad for anything else than one request of at most
// kMaxRequest bytes.
Decoded DecodeRequest(std::string_view in, InstanceRequest& request);

enum class Handed {
  Delivered,  // the running copy took it
  NoCopy,     // nobody listens
  NoAnswer,   // a copy listens but did not take it in time
};
// Hands `request` to the copy listening on `socketPath`, waiting at most
// `timeoutMs` for its answer.
Handed SendRequest(const std::string& socketPath, const InstanceRequest& request, int timeoutMs = 5000);

// Hands `request` to the copy listening on `socketPath`: the exit status of
// the start when a copy listens (0 when it took the request; 1, told on
// standard error, when it did not answer), nothing when none does.
std::optional<int> HandOver(const std::string& socketPath, const InstanceRequest& request);

}  // namespace quillmere::handover
