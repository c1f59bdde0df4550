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

bool Continues(std::string_view text, std::size_t i) noexcept {
  return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
}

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
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      before = b;
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xCB && !caseless && Continues(text, i + 1)) {
      before = 0x80;
      i += 2;
      continue;
    }
    if (b == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\x8C' || text[i + 2] == '\x8D')) {
      before = 0x200C;
      i += 3;
      continue;
    }
    if (b != 0xE0 || i + 2 >= text.size() || (text[i + 1] != '\xA6' && text[i + 1] != '\xA7') ||
        !Continues(text, i + 2))
      return Quick::Ask;
    const char32_t c =
        ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) + (static_cast<unsigned char>(text[i + 2]) & 0x3F);
    if (c == 0x9FE) return Quick::Ask;
    if (c == 0x9DC || c == 0x9DD || c == 0x9DF || ((c == 0x9BE || c == 0x9D7) && before == 0x9C7) ||
        (c == 0x9BC && before == 0x9CD))
      quick = Quick::Bengali;
    before = c;
    i += 3;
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

void PutBengali(std::string& out, char32_t c) {
  out += '\xE0';
  out += static_cast<char>(0x80 | (c >> 6));
  out += static_cast<char>(0x80 | (c & 0x3F));
}

// NFC of valid UTF-8 made only of what QuickNfc decides (ASCII, U+0080..U+02FF,
// Bengali but ৾, ZWNJ, ZWJ) into `out`, without ICU: ড় ঢ় য় split into
// letter and nukta, ে with া or ৗ joined, a nukta put before the hasanta it
// follows. False, `out` unspecified, for any other text.
bool ComposeBengali(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() + 8);
  char32_t before = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 || (b >= 0xC2 && b <= 0xCB)) {
      const std::size_t n = b < 0x80 ? 1 : 2;
      out.append(text.substr(i, n));
      before = 0x80;
      i += n;
      continue;
    }
    if (b == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\x8C' || text[i + 2] == '\x8D')) {
      out.append(text.substr(i, 3));
      before = 0x200C;
      i += 3;
      continue;
    }
    if (b != 0xE0 || i + 2 >= text.size() || (text[i + 1] != '\xA6' && text[i + 1] != '\xA7')) return false;
    const char32_t c =
        ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) + (static_cast<unsigned char>(text[i + 2]) & 0x3F);
    i += 3;
    if (c == 0x9FE) return false;
    if (c == 0x9DC || c == 0x9DD || c == 0x9DF) {
      PutBengali(out, c == 0x9DC ? 0x9A1 : c == 0x9DD ? 0x9A2 : 0x9AF);
      PutBengali(out, 0x9BC);
      before = 0x9BC;
    } else if ((c == 0x9BE || c == 0x9D7) && before == 0x9C7) {
      out.resize(out.size() - 3);
      PutBengali(out, c == 0x9BE ? 0x9CB : 0x9CC);
      before = 0x9CB;
    } else if (c == 0x9BC && before == 0x9CD) {
      out.resize(out.size() - 3);
      PutBengali(out, 0x9BC);
      PutBengali(out, 0x9CD);
      before = 0x9CD;
    } else {
      PutBengali(out, c);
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
