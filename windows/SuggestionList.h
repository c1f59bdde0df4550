// The suggestions for a word that selects no headword: a short list under the
// search box that never takes the focus, used as a completer.
#pragma once

#include <cstddef>
#include <vector>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "windows/Lookup.h"

class QListWidget;

namespace quillmere::windows {
class Dictionary;

// A frameless window that shows one row a suggestion below its anchor (above
// it where the screen has no room below), as tall as its rows. One row is
// current (the first when it opens; the mouse's, when the mouse is over
// one): moveCurrent() walks it, chooseCurrent() chooses it, as a click on a
// row or choose() (Alt+1 to Alt+9) does. It closes on Escape anywhere in
// its anchor's window, on a click outside it and its anchor, and when the
// anchor loses the focus. It never becomes the active window nor takes the
// keyboard focus.
class SuggestionList : public QWidget {
  Q_OBJECT

 public:
  struct Row {
    std::size_t line;  // the entry line the row stands for
    QString headword, pronunciation, description, reason;
  };

  explicit SuggestionList(QWidget* owner);
  ~SuggestionList() override;

  // The rows of the headwords `offered` in `dictionary`.
  static QList<Row> RowsOf(const Dictionary& dictionary, const std::vector<Suggested>& offered);
  // A row's text: the headword, its pronunciation, the start of its meaning
  // and why it is offered.
  static QString TextOf(const Row& row);

  // Shows `rows` under `anchor`, as wide as it or wider, the first current;
  // hides for no rows.
  void showRows(const QList<Row>& rows, QWidget* anchor);
  // Shows one line of text that is no suggestion (the suggestions are being
  // prepared), which nothing can choose.
  void showNote(const QString& text, QWidget* anchor);
  const QList<Row>& rows() const { return rows_; }
  // Whether rows (not a note) are showing.
  bool offers() const { return isVisible() && !rows_.isEmpty(); }

  // The current row (from 0); -1 with no rows.
  int current() const;
  // Moves the current row by `rows`, staying within the list.
  void moveCurrent(int rows);
  // Chooses row n (from 0) when there is one.
  bool choose(int n);
  bool chooseCurrent() { return choose(current()); }

 signals:
  void chosen(std::size_t line);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void place(QWidget* anchor, int rowCount);
  void focusChanged(QWidget* old, QWidget* now);

  QListWidget* list_;
  QList<Row> rows_;
  QPointer<QWidget> anchor_;
};

}  // namespace quillmere::windows
