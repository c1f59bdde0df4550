// What the History and Favourites pages share: the headwords kept, listed in
// a tree view of columns with a note below it, Enter or a double click on a
// row to show its entry, and an Export button.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "core/kept/LogRecord.h"

class QKeyEvent;
class QLabel;
class QPushButton;
class QTreeView;

namespace quillmere::windows {
class Dictionary;
}

namespace quillmere::windows::kept {
class KeptListModel;

// A row of a page: a headword, a time (shown in local time), and what the
// page tells of it in its third column (the times looked up, or that the
// dictionary lacks it).
struct KeptRow {
  std::string headword;
  quillmere::kept::Seconds time = 0;
  QString detail;
  std::string kept;      // the entry line kept with it, if any
  bool missing = false;  // the dictionary has no entry of that headword
  QString meaning;       // its first meaning (the page finds it)
};

// The widgets of a page, made by the main window's layout.
struct KeptWidgets {
  QTreeView* list;
  QLabel* note;
  QPushButton* exportButton;
};

// Which words a page keeps: it names its columns and its Export dialog.
enum class KeptKind { History, Favourites };

class KeptPage : public QObject {
  Q_OBJECT

 public:
  // Lists in `widgets` under the three column titles of `kind` (headword,
  // time, detail), with each headword's first meaning in a column beside it;
  // exports the entries of `dictionary`.
  KeptPage(const KeptWidgets& widgets, KeptKind kind, const Dictionary& dictionary, QObject* parent);
  ~KeptPage() override;

  // Reads what the page lists again and shows it, the first row current. A
  // failure to read is shown in the note, with no rows.
  void refresh();

 signals:
  // Enter or a double click on a row: show the entry of `headword`; `kept`
  // is the line kept with it (shown when the dictionary has none).
  void chosen(const std::string& headword, const std::string& kept);

 protected:
  // The rows to list, in order; throws FileError when they cannot be read.
  virtual std::vector<KeptRow> readRows() = 0;
  // The note under the list for `rows`.
  virtual QString summary(const std::vector<KeptRow>& rows) = 0;

  const Dictionary& dictionary() const { return dictionary_; }
  QTreeView* list() const { return list_; }
  // The headword of the current row; empty when there is none.
  std::string currentHeadword() const;
  // Shows `text` in the note under the list.
  void setNote(const QString& text);

 private:
  void listKeyPressed(QKeyEvent* event);
  void choose();
  void exportEntries();
  // Fills in each row's first meaning: the dictionary's, or the kept line's.
  void findMeanings(std::vector<KeptRow>& rows) const;

  QTreeView* list_;
  QLabel* note_;
  KeptListModel* model_;
  const Dictionary& dictionary_;
  const KeptKind kind_;
};

}  // namespace quillmere::windows::kept
