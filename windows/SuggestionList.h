// The suggestions for a word that selects no headword: a short list under the
// search box that never takes the focus.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QListWidget;

// A frameless window that shows one row a suggestion and tells which one the
// user chose with the mouse or with choose() (Alt+1 to Alt+9 in the search
// box). It never becomes the active window nor takes the keyboard focus.
class SuggestionList : public QWidget {
  Q_OBJECT

 public:
  struct Row {
    std::size_t line;  // the entry line the row stands for
    QString headword, pronunciation, description, reason;
  };

  explicit SuggestionList(QWidget* owner);

  // Shows `rows` under `anchor`, as wide as it or wider; hides for no rows.
  void showRows(const QList<Row>& rows, QWidget* anchor);
  const QList<Row>& rows() const { return rows_; }
  // Chooses row n (from 0) when there is one.
  bool choose(int n);

 signals:
  void chosen(std::size_t line);

 private:
  QListWidget* list_;
  QList<Row> rows_;
};
