// What comes from other programs: the first word and the words of a
// selection, and the requests a start hands to the running copy.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/handover/InstanceRequest.h"
#include "core/handover/SelectedWord.h"
#include "fuzz/FuzzSupport.h"

namespace quillmere::fuzz {
using namespace quillmere::handover;
namespace {

// Checks the word picking and the request coding on the same fuzz bytes. CheckFirstWord and
// CheckWords test that each word found lies inside the text and is found again unchanged when read
// by itself. CheckRequest decodes the raw bytes as a request, then builds one from the same input
// and sends it through EncodeRequest and DecodeRequest.
bool Separates(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0' || c == '.'; }

void CheckFirstWord(std::string_view text) {
  const auto word = FirstWord(text);
  if (!word) return;
  FUZZ_CHECK(text.size() <= kMaxSelectedText);
  FUZZ_CHECK(!word->empty());
  // The word must be a view into `text`, not into a copy.
  FUZZ_CHECK(word->data() >= text.data() && word->data() + word->size() <= text.data() + text.size());
  for (const char c : *word) FUZZ_CHECK(!Separates(c));
  FUZZ_CHECK(word->front() != '-' && word->front() != '\'' && word->back() != '-' && word->back() != '\'');
  const auto again = FirstWord(*word);
  FUZZ_CHECK(again && *again == *word);
}

// The words of a selection: at most as asked, each a word as FirstWord
// reads it, in order, none where FirstWord finds none.
void CheckWords(std::string_view text) {
  const std::vector<std::string_view> words = SelectedWords(text, 12);
  FUZZ_CHECK(words.size() <= 12);
  FUZZ_CHECK(words.empty() == !FirstWord(text));
  // Moves to the end of each word, so the words must come in order and cannot overlap.
  const char* after = text.data();
  for (const std::string_view w : words) {
    FUZZ_CHECK(w.data() >= after && w.data() + w.size() <= text.data() + text.size());
    const auto again = FirstWord(w);
    FUZZ_CHECK(again && *again == w);
    after = w.data() + w.size();
  }
}

void CheckRequest(std::string_view bytes, FuzzedDataProvider& in) {
  InstanceRequest request;
  // Each request has one encoding: bytes that decode as Complete must be exactly what
  // EncodeRequest writes.
  if (DecodeRequest(bytes, request) == Decoded::Complete) FUZZ_CHECK(EncodeRequest(request) == bytes);
  InstanceRequest made;
  made.kind = in.PickValueInArray({InstanceRequest::Kind::Raise, InstanceRequest::Kind::Lookup,
                                   InstanceRequest::Kind::Popup, InstanceRequest::Kind::ReadScreen});
  // The text alone may be kMaxRequest bytes long, so with the token the encoding can pass the
  // limit, and then DecodeRequest must answer Bad.
  made.text = in.ConsumeRandomLengthString(kMaxRequest);
  made.activationToken = in.ConsumeRandomLengthString(256);
  const std::string encoded = EncodeRequest(made);
  InstanceRequest back;
  const Decoded decoded = DecodeRequest(encoded, back);
  if (encoded.size() <= kMaxRequest) {
    FUZZ_CHECK(decoded == Decoded::Complete && back == made);
  } else {
    FUZZ_CHECK(decoded == Decoded::Bad);
  }
}

}  // namespace
}  // namespace quillmere::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  quillmere::fuzz::CheckFirstWord(bytes);
  quillmere::fuzz::CheckWords(bytes);
  FuzzedDataProvider in(data, size);
  quillmere::fuzz::CheckRequest(bytes, in);
  return 0;
}
