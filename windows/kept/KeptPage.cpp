/*
 * Shows the kept headwords in a tree view and handles choosing and exporting them. refresh drives
 * the derived page: readRows gives the rows, summary the note, and findMeanings completes the rows
 * from the dictionary before the model takes them. The model's rows are then the one source for
 * currentHeadword, choose and exportEntries, which map the view's current row or the whole list
 * back to headwords.
 */
#include "windows/kept/KeptPage.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include "core/WordList.h"
#include "core/file/FileError.h"
#include "core/kept/Flashcards.h"
#include "windows/Dictionary.h"
#include "windows/platform/EventHooks.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/MessageBoxes.h"
#include "windows/platform/Utf8Text.h"

namespace quillmere::windows::kept {

using platform::Bind;
using platform::EventHooks;
using platform::FromBytes;
using platform::IsEnterKey;
using platform::ShowMessage;

namespace {

bool IsHistory(KeptKind kind) { return kind == KeptKind::History; }

// The order must match the cases in KeptListModel::data: headword, time, detail.
QStringList Columns(KeptKind kind) {
  if (IsHistory(kind)) return {QStringLiteral("Word"), QStringLiteral("Last looked up"), QStringLiteral("Times")};
  return {QStringLiteral("Word"), QStringLiteral("Marked"), QStringLiteral("Note")};
}

QString ExportTitle(KeptKind kind) {
  return IsHistory(kind) ? QStringLiteral("Export History") : QStringLiteral("Export Favourites");
}

// The file name the Export dialog offers.
QString ExportName(KeptKind kind) { return IsHistory(kind) ? QStringLiteral("history") : QStringLiteral("favourites"); }

}  // namespace

// The rows of a page for its tree view. A row's texts are made only when the
// view shows it, which a view of uniform row heights does for the rows on
// screen.
class KeptListModel : public QAbstractTableModel {
 public:
  // The model appends "Meaning" to the three titles from Columns, which gives it index 3; a
  // further title there would shift it.
  static constexpr int kMeaningColumn = 3;

  KeptListModel(QStringList columns, QObject* parent) : QAbstractTableModel(parent), columns_(std::move(columns)) {
    columns_ << QStringLiteral("Meaning");
  }

  // Rows have no children. Without the zero for a valid parent, the tree view would find the whole
  // list again under each row.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
    const KeptRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
      switch (index.column()) {
        case 0:
          return FromBytes(row.headword);
        case 1:
          return FromBytes(quillmere::kept::LocalTimeText(row.time));
        case 2:
          return row.detail;
        default:
          return row.meaning;
      }
    }
    // The column may be too narrow for the meaning, so the tooltip gives it in full.
    if (role == Qt::ToolTipRole && index.column() == kMeaningColumn) return row.meaning;
    // Applies whatever the column, so the whole row of a missing word is grey.
    if (role == Qt::ForegroundRole && row.missing) return QBrush(Qt::darkGray);
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columns_.size()) return columns_[section];
    return {};
  }

  // The reset makes the view forget its current row, so refresh has to set one afterwards.
  void setRows(std::vector<KeptRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  const std::vector<KeptRow>& rows() const { return rows_; }

 private:
  QStringList columns_;
  std::vector<KeptRow> rows_;
};

KeptPage::KeptPage(const KeptWidgets& widgets, KeptKind kind, const Dictionary& dictionary, QObject* parent)
    : QObject(parent),
      list_(widgets.list),
      note_(widgets.note),
      model_(new KeptListModel(Columns(kind), this)),
      dictionary_(dictionary),
      kind_(kind) {
  // The model comes first: the header has no sections to move or size until it knows the columns.
  list_->setModel(model_);
  // The meaning stands beside the headword and takes what the time and the
  // third column leave.
  QHeaderView* header = list_->header();
  header->setStretchLastSection(false);
  // Sets the mode of all sections, so it has to precede the Stretch for the meaning alone.
  header->setSectionResizeMode(QHeaderView::Interactive);
  // Moves only the visual position, giving word, meaning, time, detail. The calls below take
  // logical indexes, so 1 is still the time and 3 still the meaning.
  header->moveSection(KeptListModel::kMeaningColumn, 1);
  header->setSectionResizeMode(KeptListModel::kMeaningColumn, QHeaderView::Stretch);
  const QFontMetrics metrics(list_->font());
  // Widths follow the list's font: each is that of a sample text, plus 24 pixels of room.
  header->resizeSection(0, metrics.horizontalAdvance(QStringLiteral("MMMMMMMMMM")) + 24);
  header->resizeSection(1, metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 24);
  header->resizeSection(2, metrics.horizontalAdvance(QStringLiteral("not in the dictionary")) + 24);

  Bind(new EventHooks(list_), &EventHooks::keyPress, this, &KeptPage::listKeyPressed);
  Bind(list_, &QAbstractItemView::doubleClicked, this, &KeptPage::choose);
  Bind(widgets.exportButton, &QAbstractButton::clicked, this, &KeptPage::exportEntries);
}

KeptPage::~KeptPage() = default;

void KeptPage::refresh() {
  std::vector<KeptRow> rows;
  QString note;
  // summary runs after readRows because HistoryPage's note uses a count that readRows leaves
  // behind. If readRows throws a FileError, rows is still empty and the list is cleared; other
  // exceptions pass through and leave the old list standing.
  try {
    rows = readRows();
    note = summary(rows);
    findMeanings(rows);
  } catch (const quillmere::FileError& e) {
    note = FromBytes(e.what());
  }
  model_->setRows(std::move(rows));
  setNote(note);
  if (model_->rowCount() > 0) list_->setCurrentIndex(model_->index(0, 0));
}

std::string KeptPage::currentHeadword() const {
  const QModelIndex index = list_->currentIndex();
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= model_->rows().size()) return {};
  return model_->rows()[static_cast<std::size_t>(index.row())].headword;
}

void KeptPage::setNote(const QString& text) { note_->setText(text); }

// The headwords are views into the rows, so rows must not be resized here; only the meaning of
// each is written.
void KeptPage::findMeanings(std::vector<KeptRow>& rows) const {
  std::vector<std::string_view> headwords;
  for (const KeptRow& row : rows) headwords.push_back(row.headword);
  // One pass over the word list for them all.
  const quillmere::WordList& words = dictionary_.words();
  const std::vector<std::size_t> found = words.FindEach(headwords);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // An index outside the word list means the word was not found, and the kept line serves
    // instead. History rows keep no line, so their meaning stays empty.
    const std::string_view line = found[i] < words.lines().size() ? words.lines()[found[i]] : rows[i].kept;
    const std::string_view description = DescriptionOf(line);
    // Cuts at the first semicolon: "a small cat; a whip" gives "a small cat". Without one, find
    // returns npos and substr takes it all.
    rows[i].meaning = FromBytes(line.empty() ? line : description.substr(0, description.find(';')));
  }
}

void KeptPage::listKeyPressed(QKeyEvent* event) {
  if (!IsEnterKey(event->key())) return;
  event->accept();
  choose();
}

// Enter and a double click both end here, and the current row decides which entry is meant.
void KeptPage::choose() {
  const QModelIndex index = list_->currentIndex();
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= model_->rows().size()) return;
  // A copy: showing the entry may list the rows again.
  const KeptRow row = model_->rows()[static_cast<std::size_t>(index.row())];
  emit chosen(row.headword, row.kept);
}

void KeptPage::exportEntries() {
  const QStringList filters{QStringLiteral("Anki notes (*.tsv)"), QStringLiteral("Quillmere dictionary (*.txt)")};
  QFileDialog dialog(list_->window(), ExportTitle(kind_));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QStringLiteral("tsv"));
  // The default suffix is added to a name typed without one, so it has to follow the chosen
  // filter. The lambda may hold references because the connection ends with the dialog, in this
  // function.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &filters](const QString& filter) {
    dialog.setDefaultSuffix(filter == filters[0] ? QStringLiteral("tsv") : QStringLiteral("txt"));
  });
  dialog.selectFile(ExportName(kind_) + QStringLiteral(".tsv"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().first();
  const auto format = dialog.selectedNameFilter() == filters[1] ? quillmere::kept::ExportFormat::DataFile
                                                                : quillmere::kept::ExportFormat::Anki;

  // Collected only after the dialog has closed: these are views into the model's rows, and a
  // refresh while it was open would have replaced them. Both vectors stay parallel, headwords[i]
  // with kept[i].
  std::vector<std::string_view> headwords, kept;
  for (const KeptRow& row : model_->rows()) {
    headwords.push_back(row.headword);
    kept.push_back(row.kept);
  }
  const quillmere::kept::ChosenEntries entries = quillmere::kept::ChooseEntries(dictionary_.lines(), headwords, kept);
  // The dialog asked before it chose a file that exists.
  const std::size_t written = quillmere::kept::ExportEntries(QFile::encodeName(path).toStdString(), entries.lines,
                                                             format, dictionary_.fileName(), true);
  // For 3 entries, the first arg fills %1 and the second fills the remaining %2; for one entry,
  // the path is %1. The path goes in last, so a "%1" within it is not replaced.
  QString message = (written == 1 ? QStringLiteral("1 entry written to %1.")
                                  : QStringLiteral("%1 entries written to %2.").arg(written))
                        .arg(path);
  if (entries.missing == 1) message += QStringLiteral(" 1 word is no longer in the dictionary.");
  if (entries.missing > 1) message += QStringLiteral(" %1 words are no longer in the dictionary.").arg(entries.missing);
  ShowMessage(message);
}

}  // namespace quillmere::windows::kept
