// The view of a large TextView text: shows an EditedText through a LazyLayout,
// with the selection, the caret and an input method's composition, and
// scrolls. It paints and answers input method queries; it does not edit:
// keys, mouse, drops and input method events go to whoever filters its
// events (LazyEditor), which edits the text and tells the view.
//
// The vertical scroll bar counts lines: its value is the top line. The bar is
// decided when the view's own size, the text or the font changes, from the
// whole contents area (see LazyLayout.h); a resize of the viewport alone,
// which is what showing or hiding the bar makes, only lays out again beside
// it. Ours because Qt's text widgets need the whole text in a QTextDocument.
#pragma once

#include <QAbstractScrollArea>

#include "windows/textview/LazyLayout.h"

namespace quillmere::windows::textview {
class LazyView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  using Pos = EditedText::Pos;
  using Row = LazyLayout::Row;

  explicit LazyView(const EditedText& text, QWidget* parent = nullptr);

  const EditedText& text() const { return text_; }
  const LazyLayout& layout() const { return layout_; }

  // The text was replaced: shown from its start, nothing selected.
  void reset();
  // The text's last change was made; lays out what it touched.
  void textChanged();

  bool isReadOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly);

  Pos caret() const { return caret_; }
  Pos anchor() const { return anchor_; }
  // Shows this selection (anchor == caret: none).
  void setSelection(Pos anchor, Pos caret);
  // Shows what an input method is composing at the caret.
  void setPreedit(const QString& text);
  // Shows or hides the caret (it blinks); shown only with the focus.
  void setCaretShown(bool shown);

  void scrollTo(Row r);
  void scrollBy(int rows);
  // Scrolls as little as needed to show the row of p whole.
  void ensureVisible(Pos p);
  int pageRows() const { return layout_.pageRows(); }
  Pos hitTest(QPointF point) const { return layout_.hitTest(point); }
  // The caret's rectangle at p in the viewport; empty when not on screen.
  QRect caretRect(Pos p) const;

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 signals:
  // The selection or caret was set.
  void caretMoved();

 protected:
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;
  bool viewportEvent(QEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent*) override;

 private:
  // Decides the bar for the view's size and lays out beside it.
  void relayout();
  // Lays out in the viewport as it is, the bar kept.
  void fitViewport();
  void syncBar();

  const EditedText& text_;
  LazyLayout layout_;
  Pos caret_;
  Pos anchor_;
  bool readOnly_ = false;
  bool caretShown_ = true;
  bool barShown_ = false;
  QSize decidedFor_;  // the contents area the bar was decided for
  bool relayingOut_ = false;
  bool syncingBar_ = false;
};

}  // namespace quillmere::windows::textview
