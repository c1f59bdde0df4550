// A QPlainTextEdit that is never narrower than its scroll bar and a few
// characters, and whose every paste path (keys, context menu, middle click,
// drag and drop) does nothing for a source without data, and whose copy and
// drag give plain text only (Qt's would convert the selection to HTML and
// ODF as soon as anyone asks the clipboard for its formats).
//
// A tiling window manager may make a window narrower than its minimum size,
// and anchored controls with it. Qt lays out a document in a viewport of no
// width without wrapping, so in a box narrower than its scroll bar, showing
// the bar made the text fit and hid it again, and hiding it showed it again,
// for good.
//
// Qt 6.4's QWidgetTextControl::insertFromMimeData reads the first format of
// the source without checking that there is one; on X11 the clipboard and the
// selection give such a source when no program owns them (a fresh session, or
// after the program that copied has quit), and a paste crashes the program.
#pragma once

#include <QPlainTextEdit>

namespace quillmere::windows::platform {
class PlainTextEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit PlainTextEdit(QWidget* parent = nullptr);

  // Whether the source holds any data to paste: not null and with a format.
  static bool hasData(const QMimeData* source);

 protected:
  void changeEvent(QEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void keepRoomForText();
};

}  // namespace quillmere::windows::platform
