// A popup started where there is no dictionary: it says which file it looked
// for and where the dictionary of the menu entry lies, and the program ends.
#pragma once

#include <QString>

class QWidget;

namespace quillmere::windows {

// Whether the working folder has a data file to read (a regular file, or a
// link to one).
bool HasDataFile();

// What the user is told when it has none: the file looked for (an absolute
// path) and the folder the menu entry and quillmere-launcher start in.
QString NoDictionaryText();

// Tells it in a message box (and on standard error) and waits for the user.
void ShowNoDictionary(QWidget* parent = nullptr);

}  // namespace quillmere::windows
