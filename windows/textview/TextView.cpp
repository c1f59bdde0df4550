/*
 * Shows one text through either of two inner widgets stacked on each other: a plain text editor,
 * or a lazy view with its controller over an EditedText. setText() always picks the editor, while
 * setLines() picks by size. The stack's current widget is the only record of the choice, and
 * isLazy() reads it to send calls to the right side. The accessibility methods give both sides the
 * same offsets, with each line break counted as one character.
 */
#include "windows/textview/TextView.h"

#include <algorithm>

#include <QAccessible>
#include <QApplication>
#include <QStackedLayout>
#include <QTextBlock>

#include "windows/platform/PlainTextEdit.h"
#include "windows/textview/LazyEditor.h"
#include "windows/textview/LazyView.h"

namespace quillmere::windows::textview {

using platform::PlainTextEdit;
namespace {

// Texts up to this size go straight into the editor.
constexpr std::size_t kEditorMaxLines = 2000;
// Applies to setLines() only and includes the two characters of each CR LF it adds.
constexpr qsizetype kEditorMaxChars = 128 * 1024;  // 256 KiB of UTF-16
// Assistive tools get at most this many characters of the text.
constexpr qsizetype kAccessibleMaxChars = 64 * 1024;

}  // namespace

TextView::TextView(QWidget* parent)
    : QWidget(parent),
      stack_(new QStackedLayout(this)),
      editor_(new PlainTextEdit(this)),
      text_(std::make_unique<EditedText>()),
      lazy_(new LazyView(*text_, this)),
      controller_(new LazyEditor(*text_, *lazy_, this)) {
  InstallTextViewAccessibility();
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(editor_);
  stack_->addWidget(lazy_);
  editor_->setTabChangesFocus(true);
  setFocusPolicy(Qt::StrongFocus);
  connect(lazy_, &LazyView::caretMoved, this, [this] {
    if (!QAccessible::isActive()) return;
    QAccessibleTextCursorEvent event(lazy_, accessibleSelection().second);
    QAccessible::updateAccessibility(&event);
  });
  showInner(editor_);
}

TextView::~TextView() {
  // They refer to text_, which goes before the children.
  delete controller_;
  // The view goes after the controller, which was constructed with a reference to it. Deleting a
  // child also removes it from its parent, so QWidget's destructor does not delete it again.
  delete lazy_;
}

QString TextView::text() const {
  if (isLazy()) return text_->joined(u"\r\n");
  // The document does not keep which kind of line break it was given, so an unedited text is
  // returned from the copy: "a\nb" comes back as it was, but after an edit its break is written as
  // CR LF.
  if (!editor_->document()->isModified()) return givenText_;
  const QString raw = editor_->document()->toRawText();
  QString out;
  // Each break grows by one character; the extra sixteenth leaves room for that in most texts.
  out.reserve(raw.size() + raw.size() / 16);
  for (const QChar c : raw) {
    if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
      out += u"\r\n";
    else
      out += c;
  }
  return out;
}

void TextView::setText(const QString& text) { setEditorText(text); }

void TextView::setLines(std::shared_ptr<const LineSource> lines) {
  const std::size_t n = lines ? lines->count() : 0;
  if (n <= kEditorMaxLines) {
    QString text;
    // Stops as soon as the limit is passed, so one huge line or many long ones cost little more
    // than the limit; the part joined so far is then dropped and the lines go to the controller.
    // Null lines count as none and give an empty editor.
    for (std::size_t i = 0; i < n && text.size() <= kEditorMaxChars; ++i) {
      text += lines->line(i);
      text += u"\r\n";
    }
    if (text.size() <= kEditorMaxChars) return setEditorText(text);
  }
  editor_->clear();
  givenText_.clear();
  controller_->setLines(std::move(lines));
  showInner(lazy_);
}

void TextView::clear() { setEditorText(QString()); }

bool TextView::isReadOnly() const { return editor_->isReadOnly(); }

void TextView::setReadOnly(bool readOnly) {
  editor_->setReadOnly(readOnly);
  controller_->setReadOnly(readOnly);
}

bool TextView::isLazy() const { return stack_->currentWidget() == lazy_; }

QMenu* TextView::createStandardContextMenu(const QPoint& pos) {
  if (isLazy()) return controller_->createContextMenu();
  return editor_->createStandardContextMenu(editor_->viewport()->mapFrom(this, pos));
}

void TextView::showInner(QWidget* inner) {
  // Read before the switch, because hiding the old inner widget can move the focus away.
  const QWidget* focus = QApplication::focusWidget();
  const bool hadFocus = focus && isAncestorOf(focus);
  setFocusProxy(inner);
  stack_->setCurrentWidget(inner);
  if (hadFocus) inner->setFocus(Qt::OtherFocusReason);
}

void TextView::setEditorText(const QString& text) {
  controller_->setLines(nullptr);
  editor_->setPlainText(text);
  // text() returns givenText_ while this flag is clear, so the two must be set together.
  editor_->document()->setModified(false);
  givenText_ = text;
  showInner(editor_);
}

QString TextView::accessibleText() const {
  if (isLazy()) return text_->joined(u"\n", kAccessibleMaxChars);
  QString out;
  const QTextDocument* doc = editor_->document();
  // Stops after the block that passes the limit, and the clipping below cuts the excess. One "\n"
  // per block keeps offsets equal to document positions: in "ab" and "cd", the c is at 3 in both.
  for (QTextBlock b = doc->begin(); b.isValid() && out.size() <= kAccessibleMaxChars; b = b.next()) {
    if (b != doc->begin()) out += u'\n';
    out += b.text();
  }
  return EditedText::clipped(std::move(out), kAccessibleMaxChars);
}

std::pair<int, int> TextView::accessibleSelection() const {
  if (isLazy()) {
    return {int(text_->offsetOf(lazy_->anchor(), kAccessibleMaxChars)),
            int(text_->offsetOf(lazy_->caret(), kAccessibleMaxChars))};
  }
  const QTextCursor c = editor_->textCursor();
  const int limit = int(kAccessibleMaxChars);
  // Offsets past the clipped text are moved to its end, so a caret at 70000 is reported as 65536.
  return {std::min(c.anchor(), limit), std::min(c.position(), limit)};
}

void TextView::setAccessibleSelection(int anchor, int caret) {
  if (isLazy()) return controller_->select(text_->posAt(anchor), text_->posAt(caret));
  QTextCursor c(editor_->document());
  // characterCount() includes the final paragraph separator, so the last valid position is one
  // less; an empty document has a count of 1 and allows only 0.
  const int last = editor_->document()->characterCount() - 1;
  c.setPosition(std::clamp(anchor, 0, last));
  c.setPosition(std::clamp(caret, 0, last), QTextCursor::KeepAnchor);
  editor_->setTextCursor(c);
}

QRect TextView::accessibleCharacterRect(int offset) const {
  if (isLazy()) {
    const QRect r = lazy_->caretRect(text_->posAt(offset));
    // An empty rectangle means the position is off screen and is passed on without mapping.
    return r.isEmpty() ? r : QRect(lazy_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QTextCursor c(editor_->document());
  c.setPosition(std::clamp(offset, 0, editor_->document()->characterCount() - 1));
  const QRect r = editor_->cursorRect(c);
  return QRect(editor_->viewport()->mapToGlobal(r.topLeft()), r.size());
}

QWidget* TextView::accessibleInner() const { return stack_->currentWidget(); }

}  // namespace quillmere::windows::textview
