// A text box (multi-line, editable, word-wrapped text box) that can show and edit
// a very large text: a text given as lines is laid out only where it is on
// screen, and edits are kept over those lines, so no edit costs more than the
// lines it touches.
//
// A small text lives in a QPlainTextEdit. A large one given by setLines() is
// an EditedText, laid out by a LazyLayout, shown by a LazyView whose scroll
// bar counts lines (value = top line) and edited by a LazyEditor; it
// stays there when edited. Both inset the text by QTextDocument's default
// document margin and copy plain text only.
//
// Font, palette (QPalette::Base is the background) and focus reach the inner
// widget that is showing. Accessibility: see Accessible.h.
#pragma once

#include <cstddef>
#include <memory>

#include <QString>
#include <QWidget>

#include "windows/textview/Accessible.h"
#include "windows/textview/LineSource.h"

class QMenu;
class QPlainTextEdit;
class QStackedLayout;

namespace quillmere::windows::textview {
class LazyEditor;
class EditedText;
class LazyView;

class TextView : public QWidget, public AccessibleText {
  Q_OBJECT

 public:
  explicit TextView(QWidget* parent = nullptr);
  ~TextView() override;

  // The whole text. After setLines() it is every line followed by CR LF.
  // After the user edited, it is the text shown with every line break
  // (including one typed as Shift+Enter) written as CR LF.
  QString text() const;
  // Replaces the text; the view rests at its start.
  void setText(const QString& text);
  // Replaces the text with these lines, each followed by a line break.
  // Few or short lines go straight into the editor; others are shown lazily.
  void setLines(std::shared_ptr<const LineSource> lines);
  void clear();

  bool isReadOnly() const;
  void setReadOnly(bool readOnly);

  // Whether the text is shown by the lazy view, i.e. was given by setLines()
  // and is too large for the editor; edits keep it there.
  bool isLazy() const;
  // The context menu for a point in this widget's coordinates; the caller owns it.
  QMenu* createStandardContextMenu(const QPoint& pos);

 private:
  void showInner(QWidget* inner);
  void setEditorText(const QString& text);
  // AccessibleText: the text clipped to its first 64 Ki characters.
  QString accessibleText() const override;
  std::pair<int, int> accessibleSelection() const override;
  void setAccessibleSelection(int anchor, int caret) override;
  QRect accessibleCharacterRect(int offset) const override;
  bool accessibleReadOnly() const override { return isReadOnly(); }
  QWidget* accessibleInner() const override;

  QStackedLayout* stack_;
  QPlainTextEdit* editor_;
  std::unique_ptr<EditedText> text_;
  LazyView* lazy_;
  LazyEditor* controller_;
  // The text given to setText(), exact while the editor is unmodified.
  QString givenText_;
};

}  // namespace quillmere::windows::textview
