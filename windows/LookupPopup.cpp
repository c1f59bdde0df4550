/*
 * Fills a small window with a word's entry, the suggestions for it or a word-by-word list, and
 * places it near the pointer. The public calls first set the content through show(), showWords()
 * or showNothing(), then end in appear(), which sets the buttons and the line read on screen,
 * places the window and activates it. What word_ and entry_ hold decides what Open opens and
 * whether the speak button shows. Content made before the dictionary has its suggestion index
 * leaves a repeat of itself in redo_, which suggestionsChanged() runs once the index is there.
 * Each new lookup drops the old redo_ first, so that a late index cannot bring back an earlier
 * word.
 */
#include "windows/LookupPopup.h"

#include <algorithm>
#include <utility>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QListWidget>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

#include "core/handover/SelectedWord.h"
#include "find/Meaning.h"
#include "find/SuggestionIndex.h"
#include "windows/Dictionary.h"
#include "windows/Lookup.h"
#include "windows/SuggestionList.h"
#include "windows/platform/Handlers.h"
#include "windows/platform/Utf8Text.h"
#include "windows/speech/Speech.h"

#include "ui_LookupPopup.h"

namespace quillmere::windows {

using platform::Bind;
using platform::FromBytes;
using platform::Guarded;
using speech::EntrySpeaker;
using speech::Speech;
using speech::TieSpeakButton;
namespace {

// Where the popup stands from the pointer, so that it does not cover the word.
constexpr QPoint kOffset(12, 18);
// The least width: place() goes beyond it for a list with long rows and does not go below it.
constexpr int kWidth = 380;

// A selection of more words shows these first ones.
constexpr std::size_t kMaxWords = 12;

// Decides two things that must agree: the window type in the constructor, and whether
// changeEvent() closes the popup when it loses the focus. A Qt::Popup closes itself on a click
// outside; the tool window used elsewhere does not.
bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The first gloss of a description: up to its first ';' or ','.
std::string_view FirstGloss(std::string_view description) {
  // Without a separator find_first_of gives npos and the whole description is taken. "book ;
  // volume, tome" is cut at the ';' to "book " and then loses its trailing space.
  std::string_view g = description.substr(0, description.find_first_of(";,"));
  while (!g.empty() && g.back() == ' ') g.remove_suffix(1);
  return g;
}

}  // namespace

// The dictionary is held by reference and so must outlive the popup. `speech` may be null.
LookupPopup::LookupPopup(const Dictionary& dictionary, Speech* speech, QWidget* parent, KnownWord known)
    : QFrame(parent, OnX11() ? Qt::Popup : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(new Ui::LookupPopup),
      dictionary_(dictionary),
      speech_(speech),
      known_(std::move(known)),
      speaker_(std::make_unique<EntrySpeaker>(speech)) {
  ui->setupUi(this);
  // Closing hides the popup and keeps the object, so that the next lookup can show it again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFixedWidth(kWidth);
  ui->speakButton->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
  TieSpeakButton(ui->speakButton, speech_, ui->speakButton->toolTip());
  Bind(ui->speakButton, &QAbstractButton::clicked, this, &LookupPopup::speak);
  Bind(ui->openButton, &QAbstractButton::clicked, this, &LookupPopup::open);
  Bind(ui->suggestionList, &QListWidget::itemActivated, this, &LookupPopup::chooseSuggestion);
  Bind(ui->suggestionList, &QListWidget::itemClicked, this, &LookupPopup::chooseSuggestion);
  Bind(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_S), this), &QShortcut::activated, this, &LookupPopup::speak);
  Bind(new QShortcut(QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_S), this), &QShortcut::activated, this,
       &LookupPopup::speakDescription);
}

// Defined here because the header merely declares Ui::LookupPopup and EntrySpeaker, and the
// unique_ptrs need their full types to delete them.
LookupPopup::~LookupPopup() = default;

void LookupPopup::lookUp(const std::optional<std::string>& word, QPoint pointer) {
  if (!word) return showNothing(QStringLiteral("Nothing to look up."), pointer);
  redo_ = nullptr;
  show(*word);
  appear(pointer);
}

// Several words with none outside ASCII are treated as one lookup, of the first word SelectedWords
// gives; word-by-word display needs at least two words and one that is not plain ASCII.
void LookupPopup::lookUpSelection(const std::string& text, QPoint pointer) {
  const std::vector<std::string_view> words = quillmere::handover::SelectedWords(text, kMaxWords);
  // A byte of 0x80 or more belongs to a character outside ASCII. The cast matters: where char is
  // signed such a byte is negative, and the comparison would fail for it.
  const bool bengali = std::any_of(words.begin(), words.end(), [](std::string_view w) {
    return std::any_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  });
  if (words.empty()) return showNothing(QStringLiteral("Nothing to look up."), pointer);
  if (words.size() == 1 || !bengali) return lookUp(std::string(words.front()), pointer);
  redo_ = nullptr;
  // The views point into `text`; the words are copied because redo_ may keep them long after the
  // caller's string is gone.
  showWords(std::vector<std::string>(words.begin(), words.end()));
  appear(pointer);
}

// With word_ and entry_ empty, appear() disables Open and hides the speak button.
void LookupPopup::showNothing(const QString& why, QPoint pointer) {
  redo_ = nullptr;
  word_.clear();
  entry_.clear();
  speaker_->show({});
  ui->headwordLabel->clear();
  ui->entryLabel->setText(why);
  ui->suggestionList->hide();
  appear(pointer);
}

// Does nothing for a hidden popup, or for content that was complete without the index.
void LookupPopup::suggestionsChanged() {
  if (!redo_ || !isVisible()) return;
  const QPoint at = pos();
  // redo_ is emptied before the call, not after: show() and showWords() may set it anew, which
  // would otherwise destroy the running function together with the words it captured.
  std::exchange(redo_, nullptr)();
  // place() adds kOffset to the point it gets, so it is taken off first: a popup at (112, 218)
  // passes (100, 200) and stays where it was.
  place(at - kOffset);
}

// The content must be complete by now, since the labels, the buttons and the size are taken from
// it. The popup is placed before it is shown, so that it does not flash up at its last position.
void LookupPopup::appear(QPoint pointer) {
  // The exchange empties read_, so that the next lookup that reads nothing on screen does not show
  // this line again.
  ui->readLabel->setText(std::exchange(read_, {}));
  ui->readLabel->setVisible(!ui->readLabel->text().isEmpty());
  ui->openButton->setEnabled(!word_.empty());
  ui->speakButton->setVisible(!entry_.empty());
  place(pointer);
  // Qualified because the class's own show(word) hides the base's show().
  QFrame::show();
  raise();
  activateWindow();
  if (ui->suggestionList->isVisible()) ui->suggestionList->setFocus(Qt::PopupFocusReason);
}

// `failure` goes before `line`. read_ has to be set before lookUp(), whose appear() uses it up;
// that holds without a word too, as showNothing() ends there as well.
void LookupPopup::lookUpRead(const std::optional<std::string>& word, const std::string& line, const QString& failure,
                             QPoint pointer) {
  read_ = !failure.isEmpty() ? failure
          : line.empty()     ? QStringLiteral("No text read under the pointer.")
                             : QStringLiteral("Read: ") + FromBytes(line);
  lookUp(word, pointer);
}

// Tries in turn the headword itself, the base of an inflected form, and a list of suggestions.
// word_ starts as the word asked for and becomes the headword once showEntry() finds an entry, so
// Open then opens that headword.
void LookupPopup::show(const std::string& word) {
  word_ = word;
  entry_.clear();
  speaker_->show({});
  LookupResult found = LookUp(dictionary_, word, known_);
  if (found.entry != quillmere::kNone) {
    showEntry(found.entry);
    return;
  }
  // An inflected word: what it is, and its base's entry.
  const std::string_view inflected = quillmere::find::ReasonText(quillmere::find::Reason::Inflection);
  if (!found.suggestions.empty() && found.suggestions.front().reason == inflected) {
    const std::size_t base = found.suggestions.front().line;
    // showEntry() writes the base into the headword label, so the text that names the inflected
    // form has to be set after it.
    showEntry(base);
    const QString headword = FromBytes(dictionary_.words()[base]);
    ui->headwordLabel->setText(FromBytes(word) + QStringLiteral(": ") + SuggestionList::ReasonOf(inflected, headword));
    return;
  }
  ui->headwordLabel->setText(FromBytes(word));
  // An English word: first the entries it is a meaning of.
  const std::string_view meaning = quillmere::find::ReasonText(quillmere::find::Reason::Meaning);
  // The partition is stable, so the engine's ranking holds within both groups: spelling X, meaning
  // A, meaning B becomes A, B, X. The first reason then tells whether there is any meaning among
  // them.
  std::stable_partition(found.suggestions.begin(), found.suggestions.end(),
                        [&](const Suggested& s) { return s.reason == meaning; });
  const bool english = !found.suggestions.empty() && found.suggestions.front().reason == meaning;
  if (english)
    ui->entryLabel->setText(QStringLiteral("Not a headword. The English meaning of:"));
  else if (!found.suggestions.empty())
    ui->entryLabel->setText(QStringLiteral("Not in the dictionary. Did you mean:"));
  else if (!dictionary_.suggestions())
    ui->entryLabel->setText(QStringLiteral("Not in the dictionary. Preparing suggestions..."));
  else
    ui->entryLabel->setText(QStringLiteral("Not in the dictionary."));
  // Set even when rows are shown: the prefix selection gives some without the index, and the
  // engine's may come before them later. The word is captured by value since the caller's string
  // may be gone by then.
  if (!dictionary_.suggestions()) redo_ = [this, word] { show(word); };
  showRows(found.suggestions);
}

void LookupPopup::showRows(const std::vector<Suggested>& offered) {
  ui->suggestionList->clear();
  for (const SuggestionList::Row& row : SuggestionList::RowsOf(dictionary_, offered)) {
    auto* item = new QListWidgetItem(SuggestionList::TextOf(row), ui->suggestionList);
    const std::string_view headword = dictionary_.words()[row.line];
    // The row keeps a copy of the headword, not its line number, so a choice made after the word
    // list was reloaded still looks up the word that was shown.
    item->setData(Qt::UserRole, QByteArray(headword.data(), static_cast<qsizetype>(headword.size())));
    item->setToolTip(row.entry);
  }
  fitList();
}

// Looks the words up one by one, so each can be found, guessed or missing whatever the others are.
// Open opens the first of them, and with entry_ empty there is nothing to speak.
void LookupPopup::showWords(const std::vector<std::string>& words) {
  word_ = words.front();
  entry_.clear();
  speaker_->show({});
  QStringList shown;
  for (const std::string& w : words) shown << FromBytes(w);
  ui->headwordLabel->setText(shown.join(u' '));
  ui->entryLabel->setText(QStringLiteral("Word by word:"));
  ui->suggestionList->clear();
  const quillmere::WordList& headwords = dictionary_.words();
  bool missing = false;
  for (const std::string& w : words) {
    const LookupResult found = LookUp(dictionary_, w, known_);
    // The headword itself if there is one, else the best suggestion, else kNone.
    const std::size_t line = found.entry != quillmere::kNone ? found.entry
                             : found.suggestions.empty()     ? quillmere::kNone
                                                             : found.suggestions.front().line;
    auto* item = new QListWidgetItem(ui->suggestionList);
    if (line == quillmere::kNone || line >= headwords.size()) {
      item->setText(FromBytes(w) + QStringLiteral("  (not in the dictionary)"));
      // Enabled but not selectable, and without the headword data, so chooseSuggestion() finds no
      // bytes in it and returns.
      item->setFlags(Qt::ItemIsEnabled);
      missing = true;
      continue;
    }
    const std::string_view headword = headwords[line];
    const EntryFields parts = FieldsOf(dictionary_.lines()[line]);
    item->setText(FromBytes(headword) + QStringLiteral("  ") + FromBytes(FirstGloss(parts.description)));
    item->setData(Qt::UserRole, QByteArray(headword.data(), static_cast<qsizetype>(headword.size())));
    // Past this branch the line came from the suggestions, so their front() exists.
    if (found.entry != quillmere::kNone) {
      item->setToolTip(FromBytes(dictionary_.lines()[line]));
      continue;
    }
    // "বইগুলো: a form of বই", "খাবা: sounds like খাবার".
    const std::string_view reason = found.suggestions.front().reason;
    QString why = SuggestionList::ReasonOf(reason, FromBytes(headword));
    if (reason != quillmere::find::ReasonText(quillmere::find::Reason::Inflection))
      why += QStringLiteral(" ") + FromBytes(headword);
    item->setToolTip(FromBytes(w) + QStringLiteral(": ") + why);
  }
  // Repeated when some word got no row of its own to choose. Words that the prefix selection could
  // already guess do not ask for it by themselves.
  if (missing && !dictionary_.suggestions()) redo_ = [this, words] { showWords(words); };
  fitList();
}

void LookupPopup::fitList() {
  QListWidget* list = ui->suggestionList;
  list->setVisible(list->count() > 0);
  if (list->count() == 0) return;
  SuggestionList::FitRows(list);
  list->setCurrentRow(0);
  // As tall as its rows.
  int height = 2 * list->frameWidth();
  // With a frame of 1 and three rows of 20 this comes to 2 + 60 = 62.
  for (int i = 0; i < list->count(); ++i) height += list->item(i)->sizeHint().height();
  list->setFixedHeight(height);
}

// `index` must be a line of the dictionary. The headword and the line are copied into word_ and
// entry_, so Open and the signal do not depend on the dictionary's storage.
void LookupPopup::showEntry(std::size_t index) {
  const std::string_view headword = dictionary_.words()[index];
  const std::string_view line = dictionary_.lines()[index];
  word_ = headword;
  entry_ = line;
  speaker_->show(line);
  ui->headwordLabel->setText(FromBytes(headword));
  // Relies on the line beginning with its headword; substr throws if the headword is longer than
  // the line.
  std::string_view rest = line.substr(headword.size());
  // After "বই  book" loses its headword, two spaces are dropped and "book" stays. With nothing but
  // spaces left find_first_not_of gives npos, and the minimum removes them all.
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  ui->entryLabel->setText(FromBytes(rest));
  ui->suggestionList->hide();
  emit entryShown(entry_);
}

// Replaces the content in place without going through appear(), so the buttons and the position
// are brought up to date here.
void LookupPopup::chooseSuggestion(QListWidgetItem* item) {
  // Taken out before show(), which may clear the list and delete `item` with it.
  const QByteArray bytes = item->data(Qt::UserRole).toByteArray();
  if (bytes.isEmpty()) return;
  redo_ = nullptr;
  show(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  ui->openButton->setEnabled(true);
  ui->speakButton->setVisible(!entry_.empty());
  place(pos() - kOffset);
}

void LookupPopup::open() {
  // The main window comes first: the popup's close then finds it on screen.
  // An entry shown here is in the history already.
  if (!word_.empty()) emit openRequested(std::string(word_), !entry_.empty());
  close();
}

// Shift held while the button is clicked asks for the description. The modifiers are read as the
// handler runs.
void LookupPopup::speak() { speaker_->press(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); }

void LookupPopup::speakDescription() { speaker_->press(true); }

// Sizes the popup before moving it, because the tests against the screen's edges need the final
// width and height.
void LookupPopup::place(QPoint pointer) {
  const QScreen* screen = QGuiApplication::screenAt(pointer);
  // screenAt() gives null for a point on no screen; the primary screen stands in. The available
  // area leaves out panels and task bars.
  const QRect area = (screen ? screen : QGuiApplication::primaryScreen())->availableGeometry();
  // As wide as the longest row of the list, within the screen; the wrapped
  // entry's height at that width.
  int wide = kWidth;
  // isVisibleTo() rather than isVisible(): the popup itself is not on screen yet when appear()
  // calls this, and isVisible() would be false for a list about to show.
  if (const QListWidget* list = ui->suggestionList; list->isVisibleTo(this)) {
    const QMargins margins = layout()->contentsMargins();
    // A column of 500 with a frame of 1 and margins of 9 gives 500 + 2 + 18 + 8 = 528. The upper
    // bound is at least kWidth because std::clamp needs its bounds in order, even on a narrower
    // screen.
    wide = std::clamp(list->sizeHintForColumn(0) + 2 * list->frameWidth() + margins.left() + margins.right() + 8,
                      kWidth, std::max(kWidth, area.width()));
  }
  setFixedWidth(wide);
  layout()->activate();
  resize(wide, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wide) : sizeHint().height());
  QPoint at = pointer + kOffset;
  // On a screen whose right edge is 1919, a popup 380 wide for a pointer at 1800 would reach 2192,
  // so it moves left to 1539.
  if (at.x() + width() > area.right()) at.setX(std::max(area.left(), area.right() - width()));
  // Too low, it goes above the pointer instead of sliding over the word: with the bottom at 1079,
  // a pointer at 1000 and a height of 200, it goes to 1000 - 18 - 200 = 782, though not above the
  // screen's top.
  if (at.y() + height() > area.bottom()) at.setY(std::max(area.top(), pointer.y() - kOffset.y() - height()));
  move(at);
}

void LookupPopup::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (ui->suggestionList->isVisible() && ui->suggestionList->currentItem())
        Guarded([this] { chooseSuggestion(ui->suggestionList->currentItem()); });
      else
        Guarded([this] { open(); });
      return;
    default:
      QFrame::keyPressEvent(event);
  }
}

// Escape, Open, a click elsewhere and the loss of focus all end in a hide, so the speech is
// stopped and closed() sent from this one place.
void LookupPopup::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  if (speech_) speech_->stop();
  emit closed();
}

void LookupPopup::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // Without a popup's grab, a click elsewhere takes the focus away.
  if (event->type() == QEvent::ActivationChange && !OnX11() && isVisible() && !isActiveWindow()) close();
}

}  // namespace quillmere::windows
