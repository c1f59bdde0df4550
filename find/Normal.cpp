#include "Normal.h"

#include <algorithm>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Script.h"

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

bool IsAscii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

enum class Quick { Yes, Ask };

// Decides NFC without ICU for valid UTF-8 of ASCII, U+0080..U+02FF (no
// decomposition, nothing combines with what precedes it) and Bengali; with
// `caseless`, also whether nothing of it has case but ASCII letters. `Ask`
// for anything else, and for a Bengali text that is not NFC or may not be:
// ড় ঢ় য় as one character, ে then া or ৗ, a hasanta before a nukta, the sign ৾.
Quick QuickNfc(std::string_view text, bool caseless) noexcept {
  char32_t before = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      before = b;
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xCB && !caseless) {
      before = 0x80;
      i += 2;
      continue;
    }
    if (b != 0xE0 || i + 2 >= text.size() || (text[i + 1] != '\xA6' && text[i + 1] != '\xA7')) return Quick::Ask;
    const char32_t c =
        ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) + (static_cast<unsigned char>(text[i + 2]) & 0x3F);
    if (c == 0x9DC || c == 0x9DD || c == 0x9DF || c == 0x9FE || ((c == 0x9BE || c == 0x9D7) && before == 0x9C7) ||
        (c == 0x9BC && before == 0x9CD))
      return Quick::Ask;
    before = c;
    i += 3;
  }
  return Quick::Yes;
}

icu::StringPiece Piece(std::string_view text) { return {text.data(), static_cast<int32_t>(text.size())}; }

}  // namespace

bool IsNfc(std::string_view text) {
  if (IsAscii(text) || !IsValidUtf8(text) || !Composer()) return true;
  if (QuickNfc(text, false) == Quick::Yes) return true;
  UErrorCode status = U_ZERO_ERROR;
  const bool normal = Composer()->isNormalizedUTF8(Piece(text), status);
  return U_FAILURE(status) || normal;
}

std::string Nfc(std::string_view text) {
  std::string out;
  if (IsNfc(text)) return std::string(text);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  Composer()->normalizeUTF8(0, Piece(text), sink, nullptr, status);
  return U_SUCCESS(status) ? out : std::string(text);
}

std::string_view NormalKey(std::string_view text, bool foldCase, std::string& storage) {
  if (IsAscii(text) || !IsValidUtf8(text)) {
    if (!foldCase || std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return text;
    storage.assign(text);
    for (char& c : storage)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return storage;
  }
  if (!foldCase) {
    if (IsNfc(text)) return text;
    storage = Nfc(text);
    return storage;
  }
  if (QuickNfc(text, true) == Quick::Yes) {
    // Only its ASCII letters have case.
    storage.assign(text);
    for (char& c : storage)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return storage;
  }
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(Piece(text));
  folded.foldCase();
  storage.clear();
  folded.toUTF8String(storage);
  if (!IsNfc(storage)) storage = Nfc(storage);
  return storage;
}

}  // namespace quillmere::find
