// Canonically equivalent texts made equal: Unicode's composed form (NFC),
// and optionally letter case folded, for lookups and searches by headword.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::find {

// Whether valid UTF-8 `text` is in NFC; invalid UTF-8 counts as in NFC (no
// form is defined for it).
bool IsNfc(std::string_view text);

// `text` in NFC; invalid UTF-8 is given back unchanged.
std::string Nfc(std::string_view text);

// What two texts are compared by: NFC of `text` and, with `foldCase`, its
// letters case folded (Unicode's full folding: Straße and STRASSE match). A
// text already in that form is given back as it is, without a copy;
// otherwise the key is made in `storage`. Invalid UTF-8 is its own key (only
// ASCII letters folded).
std::string_view NormalKey(std::string_view text, bool foldCase, std::string& storage);

}  // namespace quillmere::find
