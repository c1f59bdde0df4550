// The suggestions for a word that selects no headword: a short list under the
// search box that never takes the focus, used as a completer.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "windows/Lookup.h"

class QKeyEvent;
class QListWidget;

namespace quillmere::windows {
class Dictionary;

// A frameless window that shows one row a suggestion below its anchor (above
// it where the screen has no room below), as tall as its rows and as wide as
// the longest within the screen; a row is two lines, the second its meaning,
// and its tooltip the whole entry. One row is
// current (the first when it opens; the mouse's, when the mouse moves over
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
    QString headword, pronunciation, description;
    QString reason;  // why it is offered, a phrase (ReasonOf)
    QString entry;   // the whole line
  };

  explicit SuggestionList(QWidget* owner);
  ~SuggestionList() override;

  // The rows of the headwords `offered` in `dictionary`.
  static QList<Row> RowsOf(const Dictionary& dictionary, const std::vector<Suggested>& offered);
  // A row's text, in two lines: the headword, its pronunciation and why it
  // is offered; then its whole meaning.
  static QString TextOf(const Row& row);
  // Makes each row of `list` as tall and wide as its lines of text draw.
  static void FitRows(QListWidget* list);
  // Why `headword` is offered, for people: the engine's `reason`, or for an
  // inflection "a form of " and the headword.
  static QString ReasonOf(std::string_view reason, const QString& headword);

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
  // A key in the anchor, pressed or released, while the list offers rows:
  // Down and Up move the current row, Enter chooses it, Alt+1 to Alt+9
  // choose a row. True when the list took the key, and then its release.
  bool takeKey(const QKeyEvent& key);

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
  int keyDown_ = 0;        // a key the list took, until its release
  QPoint restingPointer_;  // where the pointer was when the rows came, until it moves
};

}  // namespace quillmere::windows
