/*
 * Carries each request or answer as one framed message and turns it back into its struct. On the
 * way out, Out lays the fields end to end and Send writes the header and body through SendAll. On
 * the way in, Receive checks the header, gathers the whole body and, except for a picture file or
 * an error text, a decoder reads it with In. Nothing is kept between calls and fields carry no
 * tags, so encoder and decoder must agree on their order and types. Body numbers are raw copies in
 * the machine's own byte order, while the header's length is little-endian.
 */
#include "ocr/Exchange.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ocr/Picture.h"

namespace quillmere::ocr {
namespace {

constexpr char kMagic[4] = {'Q', 'M', 'O', 'R'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = 12;  // magic, version, kind, two zero bytes, length
constexpr std::uint64_t kMaxText = 64 << 10;

enum Kind : std::uint8_t { kPixels = 1, kPicture = 2, kWords = 3, kFailure = 4, kRefusal = 5 };

// The most bytes a body of this kind may have. Pixels are 16 bytes of fields and 4 a pixel, so at
// most 160,000,016. An unknown kind gets 0, so only an empty body would pass.
std::uint64_t Cap(std::uint8_t kind) {
  switch (kind) {
    case kPixels: return 16 + 4 * kMaxScreenPixels;
    case kPicture: return kMaxPictureFile;
    case kWords: return kMaxAnswer;
    case kFailure:
    case kRefusal: return kMaxText;
    default: return 0;
  }
}

[[noreturn]] void Broken(const std::string& what) { throw ReaderError("the picture reader " + what); }

// Waits until `fd` is ready for `events`, or throws ReaderTimeout.
void Await(int fd, short events, Deadline deadline) {
  // The wait is worked out afresh on each round, so signals that interrupt poll don't push the
  // deadline back.
  for (;;) {
    int wait = -1;
    if (deadline) {
      // Rounding up keeps the last fraction of a millisecond from becoming waits of 0 that spin. A
      // deadline already past gives 0, which still polls once, and the upper bound keeps the value
      // within int.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      wait = static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
    }
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, wait);
    // Hang-ups and errors count as ready too; the send or receive that follows finds out which it
    // was.
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) Broken(std::string("cannot be waited for: ") + std::strerror(errno));
    // A wait cut to the upper bound can end before the deadline, so the clock decides, not poll's
    // 0 alone.
    if (ready == 0 && deadline && Clock::now() >= *deadline)
      throw ReaderTimeout("the picture reader did not answer in time");
  }
}

// Sends all of `data`: false when the peer is gone.
bool SendAll(int fd, const char* data, std::size_t size, Deadline deadline) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an error here in place of a SIGPIPE that could end the
    // process. MSG_DONTWAIT leaves all waiting to Await, which knows the deadline.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Await(fd, POLLOUT, deadline);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// Receives up to `size` bytes, at least one: 0 at the end of the stream.
std::size_t ReceiveSome(int fd, char* data, std::size_t size, Deadline deadline) {
  for (;;) {
    const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    // 0 means the end of the stream, so callers must ask for at least one byte.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      Await(fd, POLLIN, deadline);
    } else if (errno != EINTR) {
      Broken(std::string("cannot be read from: ") + std::strerror(errno));
    }
  }
}

// Sends a message whose body is `body` then `more`.
bool Send(int fd, std::uint8_t kind, std::string_view body, Deadline deadline, std::string_view more = {}) {
  char header[kHeaderSize] = {kMagic[0], kMagic[1], kMagic[2], kMagic[3], static_cast<char>(kVersion),
                              static_cast<char>(kind)};
  // The sum must fit in 32 bits; the caps are checked on receipt, not here. Header bytes 6 and 7
  // stay zero from the initializer, and Receive insists on that.
  const auto length = static_cast<std::uint32_t>(body.size() + more.size());
  // Lowest byte first: a length of 300 is written as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<char>(length >> (8 * i) & 0xFF);
  return SendAll(fd, header, sizeof header, deadline) && SendAll(fd, body.data(), body.size(), deadline) &&
         SendAll(fd, more.data(), more.size(), deadline);
}

struct Message {
  std::uint8_t kind = 0;
  std::string body;
};

// The next message, of one of `kinds`; nothing at the end of the stream.
std::optional<Message> Receive(int fd, std::initializer_list<std::uint8_t> kinds, Deadline deadline) {
  unsigned char header[kHeaderSize];
  // Garbage is refused as soon as it arrives, before the rest of a header.
  for (std::size_t got = 0; got < kHeaderSize;) {
    // Asks for the 4 magic bytes first, then the other 8; after 2 bytes it asks for 2 more.
    const std::size_t want = got < sizeof kMagic ? sizeof kMagic : kHeaderSize;
    const std::size_t n = ReceiveSome(fd, reinterpret_cast<char*>(header) + got, want - got, deadline);
    if (n == 0) {
      // An end before the first byte is a peer that closed between messages; after it, a message
      // was cut.
      if (got == 0) return std::nullopt;
      Broken("stopped in the middle of a message");
    }
    got += n;
    if (std::memcmp(header, kMagic, std::min(got, sizeof kMagic)) != 0) Broken("sent something that is not a message");
  }
  if (header[4] != kVersion) Broken("speaks another version (" + std::to_string(header[4]) + ")");
  Message m;
  m.kind = header[5];
  // The caller names the kinds it expects, so an answer arriving where a request is due is refused
  // as well.
  if (std::find(kinds.begin(), kinds.end(), m.kind) == kinds.end() || header[6] != 0 || header[7] != 0)
    Broken("sent a message of no known kind");
  std::uint64_t length = 0;
  for (int i = 3; i >= 0; --i) length = length << 8 | header[8 + i];
  if (length > Cap(m.kind)) Broken("sent a message over its cap");
  // The body grows with what arrives, never ahead of it.
  char chunk[64 << 10];
  // No more than this body's remainder is asked for, so a following message stays in the socket. A
  // length of 0 skips the loop.
  while (m.body.size() < length) {
    const std::size_t n = ReceiveSome(fd, chunk, std::min<std::uint64_t>(sizeof chunk, length - m.body.size()), deadline);
    if (n == 0) Broken("stopped in the middle of a message");
    // Half arrived: room for the rest, in place of doubling past it.
    if (m.body.size() + n >= length / 2 && m.body.capacity() < length) m.body.reserve(length);
    m.body.append(chunk, n);
  }
  return m;
}

// A body in the making.
class Out {
 public:
  // Copies the value's bytes as they lie in memory, so it suits plain numbers only. The argument's
  // type sets the width sent: sizes are cast to 32 bits first to match what In reads.
  template <typename T>
  void Put(T value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // The length goes first: "ab" takes 4 + 2 = 6 bytes.
  void Put(const std::string& text) {
    Put(static_cast<std::uint32_t>(text.size()));
    bytes_ += text;
  }
  void Put(const std::vector<Reading>& readings) {
    Put(static_cast<std::uint32_t>(readings.size()));
    for (const Reading& r : readings) {
      Put(r.text);
      Put(r.cost);
    }
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A body that arrived whole, read within its bounds: a count is held to
// what the rest of the body could hold.
class In {
 public:
  // Only a view is kept, so the body must outlive this object and the parts Take returns.
  explicit In(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  T Get() {
    T value{};
    // Copied rather than cast, because a number after a text may lie at an unaligned address.
    std::memcpy(&value, Take(sizeof value).data(), sizeof value);
    return value;
  }
  // Reads a count and refuses it before anything is allocated for it: with 80 bytes left and at
  // least 8 each, 10 passes and 11 does not.
  std::uint32_t Count(std::size_t leastEach) {
    const auto n = Get<std::uint32_t>();
    if (std::uint64_t{n} * leastEach > bytes_.size()) Broken("sent a message out of bounds");
    return n;
  }
  std::string Text() {
    const std::uint32_t n = Count(1);
    return std::string(Take(n));
  }
  std::vector<Reading> Readings() {
    std::vector<Reading> readings(Count(sizeof(std::uint32_t) + sizeof(float)));
    for (Reading& r : readings) {
      r.text = Text();
      r.cost = Get<float>();
    }
    return readings;
  }
  std::string_view Take(std::size_t n) {
    if (n > bytes_.size()) Broken("sent a message out of bounds");
    const std::string_view part = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return part;
  }
  bool done() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

ScreenPixels DecodePixels(std::string_view body) {
  In in(body);
  ScreenPixels pixels;
  pixels.width = in.Get<std::uint32_t>();
  pixels.height = in.Get<std::uint32_t>();
  pixels.pointerX = in.Get<int>();
  pixels.pointerY = in.Get<int>();
  // Multiplied in 64 bits, where two 32-bit sides cannot overflow.
  const std::uint64_t count = std::uint64_t{pixels.width} * pixels.height;
  // The four reads above took 16 bytes or threw, so the subtraction cannot wrap. Equality also
  // rules out trailing bytes: 2 x 3 pixels need a body of exactly 16 + 24 = 40.
  if (count > kMaxScreenPixels || count * 4 != body.size() - 16) Broken("was sent pixels of the wrong size");
  const std::string_view bgrx = in.Take(count * 4);
  pixels.bgrx.assign(bgrx.begin(), bgrx.end());
  return pixels;
}

// The size of a word with no text and no readings.
constexpr std::size_t kLeastWord = 5 * sizeof(int) + sizeof(std::uint32_t) + sizeof(float) + sizeof(std::uint32_t);

WordsAtPointer DecodeWords(std::string_view body) {
  In in(body);
  WordsAtPointer words;
  // A word takes at least 20 + 4 + 4 + 4 = 32 bytes, which bounds this resize by the size of the
  // body.
  words.words.resize(in.Count(kLeastWord));
  for (ReadWord& w : words.words) {
    for (int* v : {&w.box.x, &w.box.y, &w.box.width, &w.box.height, &w.line}) *v = in.Get<int>();
    w.text = in.Text();
    w.confidence = in.Get<float>();
    w.readings = in.Readings();
  }
  words.nearest = in.Get<std::uint32_t>();
  words.readings = in.Readings();
  // The whole body must be used up, and `nearest` must index a word unless there are none.
  if (!in.done() || (!words.words.empty() && words.nearest >= words.words.size())) Broken("sent a message out of bounds");
  return words;
}

}  // namespace

bool SendRequest(int fd, const ReadRequest& request, Deadline deadline) {
  if (const auto* file = std::get_if<PictureFile>(&request)) return Send(fd, kPicture, file->bytes, deadline);
  const auto& pixels = std::get<ScreenPixels>(request);
  Out out;
  out.Put(pixels.width);
  out.Put(pixels.height);
  out.Put(pixels.pointerX);
  out.Put(pixels.pointerY);
  // The pixels go as a second part straight from the request, which spares copying a whole screen
  // into `out`.
  const std::string_view bgrx(reinterpret_cast<const char*>(pixels.bgrx.data()), pixels.bgrx.size());
  return Send(fd, kPixels, out.bytes(), deadline, bgrx);
}

std::optional<ReadRequest> ReceiveRequest(int fd, Deadline deadline) {
  std::optional<Message> m = Receive(fd, {kPixels, kPicture}, deadline);
  if (!m) return std::nullopt;
  if (m->kind == kPicture) return PictureFile{std::move(m->body)};
  return DecodePixels(m->body);
}

bool SendWords(int fd, const WordsAtPointer& words, Deadline deadline) {
  Out out;
  out.Put(static_cast<std::uint32_t>(words.words.size()));
  for (const ReadWord& w : words.words) {
    for (int v : {w.box.x, w.box.y, w.box.width, w.box.height, w.line}) out.Put(v);
    out.Put(w.text);
    out.Put(w.confidence);
    out.Put(w.readings);
  }
  out.Put(static_cast<std::uint32_t>(words.nearest));
  out.Put(words.readings);
  // The receiver would refuse an answer over its cap as broken. Sent as a failure, it becomes a
  // ReaderFailure, after which PointerReader::Read keeps the process.
  if (out.bytes().size() > kMaxAnswer) return SendFailure(fd, "too many words were read to be sent", deadline);
  return Send(fd, kWords, out.bytes(), deadline);
}

bool SendFailure(int fd, const std::string& message, Deadline deadline) {
  // Cut to the cap that Receive applies to this kind, so a long message is shortened rather than
  // refused.
  return Send(fd, kFailure, std::string_view(message).substr(0, kMaxText), deadline);
}

bool SendRefusal(int fd, const std::string& message, Deadline deadline) {
  return Send(fd, kRefusal, std::string_view(message).substr(0, kMaxText), deadline);
}

std::optional<WordsAtPointer> ReceiveWords(int fd, Deadline deadline) {
  std::optional<Message> m = Receive(fd, {kWords, kFailure, kRefusal}, deadline);
  if (!m) return std::nullopt;
  if (m->kind == kFailure) throw ReaderFailure(m->body);
  // PictureError is not a ReaderError, so a bad picture does not make PointerReader::Read stop the
  // process.
  if (m->kind == kRefusal) throw PictureError(m->body);
  return DecodeWords(m->body);
}

}  // namespace quillmere::ocr
