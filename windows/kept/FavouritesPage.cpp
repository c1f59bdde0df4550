/*
 * Keeps the star button, the favourites file and the page's list in step. The entry shown arrives
 * through entryShown, and its headword decides what the star and Ctrl+D do; removals from the list
 * go through removeCurrent, which leaves the favourite in removed_ for undoRemoval. All of these
 * call showButtonState, since the word changed in the list may be the one shown. A pending undo
 * lasts until it is used, replaced by a later removal, or dropped by toggleShown.
 */
#include "windows/kept/FavouritesPage.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QIcon>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QTreeView>

#include "core/WordList.h"
#include "core/file/FileError.h"
#include "core/kept/Favourites.h"
#include "windows/Dictionary.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/platform/Utf8Text.h"

using quillmere::kept::Favourite;
using quillmere::kept::FavouritesFile;
using quillmere::kept::Now;

namespace quillmere::windows::kept {

using platform::Bind;
using platform::FromBytes;
using platform::PanelStatusBar;

FavouritesPage::FavouritesPage(const KeptWidgets& widgets, QPushButton* removeButton, QToolButton* favouriteButton,
                               QWidget* shortcutScope, PanelStatusBar* statusBar, const std::filesystem::path& file,
                               const Dictionary& dictionary, QObject* parent)
    : KeptPage(widgets, KeptKind::Favourites, dictionary, parent),
      favourites_(std::make_unique<FavouritesFile>(file)),
      button_(favouriteButton),
      statusBar_(statusBar),
      undoButton_(new QPushButton(QStringLiteral("Undo"), statusBar)) {
  // The icon holds the plain star for the off state and the filled one for the on state, so
  // setChecked in showButtonState is enough to switch the picture.
  QIcon star(QStringLiteral(":/icons/star.svg"));
  star.addFile(QStringLiteral(":/icons/star-filled.svg"), QSize(), QIcon::Normal, QIcon::On);
  button_->setIcon(star);
  Bind(button_, &QAbstractButton::clicked, this, &FavouritesPage::toggleShown);
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), shortcutScope);
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  Bind(shortcut, &QShortcut::activated, this, &FavouritesPage::toggleShown);

  Bind(removeButton, &QAbstractButton::clicked, this, &FavouritesPage::removeCurrent);
  auto* remove = new QShortcut(QKeySequence::Delete, list());
  // Delete, and Ctrl+Z below, act only while the list itself has the focus, so both keep their
  // usual meaning in a text field.
  remove->setContext(Qt::WidgetShortcut);
  Bind(remove, &QShortcut::activated, this, &FavouritesPage::removeCurrent);
  auto* undo = new QShortcut(QKeySequence::Undo, list());
  undo->setContext(Qt::WidgetShortcut);
  Bind(undo, &QShortcut::activated, this, &FavouritesPage::undoRemoval);
  undoButton_->setObjectName(QStringLiteral("undoRemovalButton"));
  undoButton_->setToolTip(QStringLiteral("Put the favourite back (Ctrl+Z in the list)."));
  // A click on Undo leaves the focus where it was, so the list's keys go on working.
  undoButton_->setFocusPolicy(Qt::NoFocus);
  undoButton_->hide();
  statusBar_->addPermanentWidget(undoButton_);
  Bind(undoButton_, &QAbstractButton::clicked, this, &FavouritesPage::undoRemoval);
  showButtonState();
}

FavouritesPage::~FavouritesPage() = default;

// The line is copied, since toggleShown needs it long after this call: Add stores the whole line,
// not just the headword.
void FavouritesPage::entryShown(std::string_view line) {
  shown_ = line;
  showButtonState();
}

bool FavouritesPage::marked(std::string_view headword) {
  try {
    return favourites_->Contains(headword);
  } catch (const FileError&) {
    return false;
  }
}

// Without a headword the file is not asked and the button is disabled. When the file cannot be
// read, the button stays enabled but unchecked, and its tooltip tells the error.
void FavouritesPage::showButtonState() {
  const std::string_view headword = HeadwordOf(shown_);
  bool marked = false;
  QString tip;
  try {
    marked = !headword.empty() && favourites_->Contains(headword);
    tip = marked ? QStringLiteral("Remove the word from your favourites (Ctrl+D).")
                 : QStringLiteral("Add the word to your favourites (Ctrl+D).");
  } catch (const FileError& e) {
    tip = FromBytes(e.what());
  }
  button_->setEnabled(!headword.empty());
  // setChecked does not emit clicked, so this cannot start toggleShown again.
  button_->setChecked(marked);
  button_->setToolTip(tip);
}

// The guard below holds a null pointer, yet a shared_ptr runs its deleter for null too. So
// showButtonState runs on leaving the function, whether normally or by an exception from the file,
// and corrects the checked state the click may have changed.
void FavouritesPage::toggleShown() {
  const std::string_view headword = HeadwordOf(shown_);
  if (headword.empty()) return;
  dropUndo();
  // The button shows the file's state, also when writing it failed.
  const std::shared_ptr<void> show(nullptr, [this](void*) { showButtonState(); });
  if (favourites_->Contains(headword))
    favourites_->Remove(headword, Now());
  else
    favourites_->Add(shown_, Now());
}

void FavouritesPage::removeCurrent() {
  const std::string headword = currentHeadword();
  if (headword.empty()) return;
  // The row is noted before refresh, which makes the first row current.
  const int row = list()->currentIndex().row();
  std::optional<Favourite> removed;
  // The whole favourite is copied while Current() still lists it; undo needs its line and time.
  for (const Favourite& f : favourites_->Current())
    if (f.headword == headword) removed = f;
  favourites_->Remove(headword, Now());
  refresh();
  const int rows = list()->model()->rowCount();
  // Selects the row that moved up into the gap, or the new last row. Of 5 rows, removing row 1
  // selects row 1 again; removing row 4 leaves 4 rows, and min(4, 3) selects row 3.
  if (rows > 0) list()->setCurrentIndex(list()->model()->index(std::min(row, rows - 1), 0));
  showButtonState();
  // Set only after Remove has returned, so a removal that throws offers nothing new to undo.
  removed_ = std::move(removed);
  if (!removed_) return;
  statusBar_->setPanelText(0, QStringLiteral("Removed %1 from your favourites.").arg(FromBytes(headword)));
  undoButton_->show();
}

void FavouritesPage::undoRemoval() {
  if (!removed_) return;
  // Emptying removed_ first means that one removal is put back once at most.
  const Favourite favourite = *std::exchange(removed_, std::nullopt);
  dropUndo();
  // With the time it was marked: back where it stood.
  favourites_->Add(favourite.line, favourite.time);
  refresh();
  // Looks the word up by its displayed text, because refresh has rebuilt the rows and the time
  // decides where it now stands.
  for (int row = 0; row < list()->model()->rowCount(); ++row)
    if (list()->model()->index(row, 0).data().toString() == FromBytes(favourite.headword))
      list()->setCurrentIndex(list()->model()->index(row, 0));
  showButtonState();
}

void FavouritesPage::dropUndo() {
  // With no removal pending, panel 0 is left alone, so that toggling the star does not wipe other
  // text there.
  if (!undoButton_->isVisible() && !removed_) return;
  removed_.reset();
  undoButton_->hide();
  statusBar_->setPanelText(0, QString());
}

std::vector<KeptRow> FavouritesPage::readRows() {
  const std::vector<Favourite>& favourites = favourites_->Current();
  std::vector<std::string_view> headwords;
  for (const Favourite& f : favourites) headwords.push_back(f.headword);
  // One search for all headwords; found[i] belongs to favourites[i], so the two must keep the same
  // order. The headwords are views into the favourites, which must not change meanwhile.
  const std::vector<std::size_t> found = dictionary().words().FindEach(headwords);
  std::vector<KeptRow> rows;
  for (std::size_t i = 0; i < favourites.size(); ++i) {
    const bool missing = found[i] == kNone;
    // The kept line goes along even for a word the dictionary has; the last field, the meaning, is
    // filled in later by findMeanings.
    rows.push_back({favourites[i].headword, favourites[i].time,
                    missing ? QStringLiteral("not in the dictionary") : QString(), favourites[i].line, missing, {}});
  }
  return rows;
}

QString FavouritesPage::summary(const std::vector<KeptRow>& rows) {
  if (rows.empty()) return QStringLiteral("No favourite yet: the star beside the search box, or Ctrl+D, marks one.");
  const auto missing = std::count_if(rows.begin(), rows.end(), [](const KeptRow& r) { return r.missing; });
  QString note = rows.size() == 1 ? QStringLiteral("1 favourite.") : QStringLiteral("%1 favourites.").arg(rows.size());
  if (missing > 0) note += QStringLiteral(" %1 no longer in the dictionary: shown as they were marked.").arg(missing);
  return note;
}

}  // namespace quillmere::windows::kept
