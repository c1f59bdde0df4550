/*
 * Translates Qt key events into the characters and virtual key codes that handlers compare. Both
 * functions read only the event and keep no state.
 */
#include "platform/Keys.h"

#include <QKeyEvent>

namespace {

struct KeyCode {
  int qt;
  int code;
};

// The keys other than letters and digits that have a virtual key code.
constexpr KeyCode kVirtualKeys[] = {
    {Qt::Key_Backspace, VirtualKey::kBackspace},
    {Qt::Key_Tab, VirtualKey::kTab},
    {Qt::Key_Return, VirtualKey::kReturn},
    {Qt::Key_Enter, VirtualKey::kReturn},
    {Qt::Key_Shift, VirtualKey::kShift},
    {Qt::Key_Control, VirtualKey::kControl},
    {Qt::Key_Alt, VirtualKey::kAlt},
    {Qt::Key_Escape, VirtualKey::kEscape},
    {Qt::Key_Space, VirtualKey::kSpace},
    {Qt::Key_PageUp, VirtualKey::kPageUp},
    {Qt::Key_PageDown, VirtualKey::kPageDown},
    {Qt::Key_End, VirtualKey::kEnd},
    {Qt::Key_Home, VirtualKey::kHome},
    {Qt::Key_Left, VirtualKey::kLeft},
    {Qt::Key_Up, VirtualKey::kUp},
    {Qt::Key_Right, VirtualKey::kRight},
    {Qt::Key_Down, VirtualKey::kDown},
    {Qt::Key_Insert, VirtualKey::kInsert},
    {Qt::Key_Delete, VirtualKey::kDelete},
};

}  // namespace

char16_t KeyCharOf(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // These keys are told by key, not by text, so both Enter keys give 13 whatever text the
      // event carries.
      return KeyChar::kReturn;
    case Qt::Key_Backspace:
      return KeyChar::kBackspace;
    case Qt::Key_Escape:
      return KeyChar::kEscape;
    default:
      // A character beyond 16 bits yields only its high surrogate: U+1F600 gives 0xD83D.
      return event.text().isEmpty() ? KeyChar::kNone : event.text().at(0).unicode();
  }
}

int VirtualKeyOf(const QKeyEvent& event) {
  const int key = event.key();
  // Qt's values for these keys are already the ASCII codes: Key_A is 65 and Key_7 is 55. Shift
  // makes no difference for letters, as key() is 65 for both "a" and "A".
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
  // Key_Left is found here and gives 37; Key_F1 is not in the table and ends as kUnknown.
  for (const KeyCode& k : kVirtualKeys)
    if (k.qt == key) return k.code;
  return VirtualKey::kUnknown;
}
