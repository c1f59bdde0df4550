// Keys as the handlers see them: the character a key press types, and the
// virtual key code of a key, both with named constants for the codes the
// handlers compare.
#pragma once

class QKeyEvent;

// Characters of key presses that type none of their own.
namespace KeyChar {
inline constexpr char16_t kNone = 0;  // the key types nothing; a handler sets it to swallow the key
inline constexpr char16_t kBackspace = 8;
inline constexpr char16_t kReturn = 13;
inline constexpr char16_t kEscape = 27;
inline constexpr char16_t kSpace = u' ';
}  // namespace KeyChar

// Virtual key codes; letters and digits are their upper-case ASCII codes.
namespace VirtualKey {
inline constexpr int kUnknown = 0;
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kReturn = 13;
inline constexpr int kShift = 16;
inline constexpr int kControl = 17;
inline constexpr int kAlt = 18;
inline constexpr int kEscape = 27;
inline constexpr int kSpace = 32;
inline constexpr int kPageUp = 33;
inline constexpr int kPageDown = 34;
inline constexpr int kEnd = 35;
inline constexpr int kHome = 36;
inline constexpr int kLeft = 37;
inline constexpr int kUp = 38;
inline constexpr int kRight = 39;
inline constexpr int kDown = 40;
inline constexpr int kInsert = 45;
inline constexpr int kDelete = 46;
}  // namespace VirtualKey

// The character a key press types: KeyChar::kReturn for Enter (either key),
// kBackspace, kEscape, the first UTF-16 unit of the typed text otherwise;
// kNone for keys that type nothing.
char16_t KeyCharOf(const QKeyEvent& event);

// The virtual key code of a key; VirtualKey::kUnknown for keys without one.
int VirtualKeyOf(const QKeyEvent& event);
