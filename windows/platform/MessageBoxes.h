// The program's message box and its failure box.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include <QString>

namespace quillmere::windows::platform {
// The program's title, "Quillmere", the caption of its message boxes.
QString ApplicationTitle();

// The plain message box: the text, one OK button, no icon, the title; modal
// over the active window.
void ShowMessage(const QString& text);

// The notes a load or a save of the dictionary left for the user (UTF-8),
// one a paragraph, in a message box with a warning icon; nothing when there
// is none.
void ShowNotes(const std::vector<std::string>& notes);

// A question with Yes and No, No the default and Escape; true for Yes.
bool AskQuestion(const QString& text);

// The text of the failure box for a failure's message: the message ending in
// a full stop, then what OK and Cancel do.
QString FailureText(const QString& message);

// Reports a failure in the failure box. OK goes on; Cancel, or closing the
// box, ends the program at once, without running any more of its code.
void ReportFailure(const std::exception& failure);

}  // namespace quillmere::windows::platform
