#include "find/NormalForm.h"

#include <algorithm>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "find/Script.h"

namespace quillmere::find {

namespace {

const icu::Normalizer2* Composer() {
  static const icu::Normalizer2* nfc = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return nfc;
}

enum class Quick { Yes, Bengali, Ask };

bool IsJoiner(char32_t c) noexcept { return c == 0x200C || c == 0x200D; }

// Decides NFC without ICU for well-formed UTF-8 of ASCII, U+0080..U+02FF
// (no decomposition, nothing combines with what precedes it), Bengali but ৾,
// ZWNJ and ZWJ: `Yes` when it is NFC; `Bengali` when only ComposeBengali's
// changes make it NFC (ড় ঢ় য় as one character, ে then া or ৗ, a hasanta
// before a nukta). With `caseless`, `Yes` only when nothing of it has case
// but ASCII letters. `Ask` for any other text, ill-formed UTF-8 among them.
Quick QuickNfc(std::string_view text, bool caseless) noexcept {
  char32_t before = 0;
  Quick quick = Quick::Yes;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = DecodeUtf8(text, i);
    if (c < 0x80) {
      before = c;
    } else if (c <= 0x2FF && !caseless) {
      before = 0x80;
    } else if (IsJoiner(c)) {
      before = 0x200C;
    } else if (c < 0x980 || c > 0x9FF || c == 0x9FE) {  // kBadUtf8 among them
      return Quick::Ask;
    } else {
      if (c == 0x9DC || c == 0x9DD || c == 0x9DF || ((c == 0x9BE || c == 0x9D7) && before == 0x9C7) ||
          (c == 0x9BC && before == 0x9CD))
        quick = Quick::Bengali;
      before = c;
    }
  }
  return quick;
}

icu::StringPiece Piece(std::string_view text) { return {text.data(), static_cast<int32_t>(text.size())}; }

}  // namespace

bool IsNfc(std::string_view text) {
  if (const Quick q = QuickNfc(text, false); q != Quick::Ask) return q == Quick::Yes;
  if (!IsValidUtf8(text) || !Composer()) return true;
  UErrorCode status = U_ZERO_ERROR;
  const bool normal = Composer()->isNormalizedUTF8(Piece(text), status);
  return U_FAILURE(status) || normal;
}

namespace {

// NFC of valid UTF-8 made only of what QuickNfc decides (ASCII, U+0080..U+02FF,
// Bengali but ৾, ZWNJ, ZWJ) into `out`, without ICU: ড় ঢ় য় split into
// letter and nukta, ে with া or ৗ joined, a nukta put before the hasanta it
// follows. False, `out` unspecified, for any other text.
bool ComposeBengali(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() + 8);
  char32_t before = 0;
  // A Bengali character takes three bytes.
  constexpr std::size_t kBengaliBytes = 3;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = DecodeUtf8(text, i);
    if (c <= 0x2FF || IsJoiner(c)) {
      out.append(text.substr(at, i - at));
      before = IsJoiner(c) ? 0x200C : 0x80;
      continue;
    }
    if (c < 0x980 || c > 0x9FF || c == 0x9FE) return false;  // kBadUtf8 among them
    if (c == 0x9DC || c == 0x9DD || c == 0x9DF) {
      AppendUtf8(out, c == 0x9DC ? 0x9A1 : c == 0x9DD ? 0x9A2 : 0x9AF);
      AppendUtf8(out, 0x9BC);
      before = 0x9BC;
    } else if ((c == 0x9BE || c == 0x9D7) && before == 0x9C7) {
      out.resize(out.size() - kBengaliBytes);
      AppendUtf8(out, c == 0x9BE ? 0x9CB : 0x9CC);
      before = 0x9CB;
    } else if (c == 0x9BC && before == 0x9CD) {
      out.resize(out.size() - kBengaliBytes);
      AppendUtf8(out, 0x9BC);
      AppendUtf8(out, 0x9CD);
      before = 0x9CD;
    } else {
      out.append(text.substr(at, i - at));
      before = c;
    }
  }
  return true;
}

// `text` in NFC into `out`.
void Compose(std::string_view text, std::string& out) {
  if (ComposeBengali(text, out)) return;
  out.clear();
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  Composer()->normalizeUTF8(0, Piece(text), sink, nullptr, status);
  if (U_FAILURE(status)) out.assign(text);
}

}  // namespace

std::string Nfc(std::string_view text) {
  if (IsNfc(text)) return std::string(text);
  std::string out;
  Compose(text, out);
  return out;
}

std::string_view NormalKey(std::string_view text, bool foldCase, std::string& storage) {
  const auto lower = [&](std::string_view from) -> std::string_view {
    if (std::none_of(from.begin(), from.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return from;
    if (from.data() != storage.data()) storage.assign(from);
    for (char& c : storage)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return storage;
  };
  // One pass decides most texts: ASCII, Latin-1 and Bengali.
  const Quick quick = QuickNfc(text, foldCase);
  if (quick != Quick::Ask) {
    std::string_view composed = text;
    if (quick == Quick::Bengali) {
      ComposeBengali(text, storage);
      composed = storage;
    }
    return foldCase ? lower(composed) : composed;
  }
  if (!IsValidUtf8(text)) return foldCase ? lower(text) : text;
  if (!foldCase) {
    if (IsNfc(text)) return text;
    Compose(text, storage);
    return storage;
  }
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(Piece(text));
  folded.foldCase();
  storage.clear();
  folded.toUTF8String(storage);
  if (!IsNfc(storage)) {
    const std::string copy = std::move(storage);
    Compose(copy, storage);
  }
  return storage;
}

}  // namespace quillmere::find
