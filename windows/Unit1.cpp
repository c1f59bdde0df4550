/*
 * Runs the main window: it loads the dictionary, looks headwords up, searches the descriptions,
 * and changes fonts and colours. The lookup functions work on the search box and the list's
 * selection through SearchBoxControls. Enter in the box or list, a double click on a row and the
 * first show all end in a click on BdSrchBtn, so BdSrchBtnClick alone fills in the description for
 * a headword. LoadWordList rebuilds the words, resets the model and then sets TotalWords, at start
 * and after a commit in the Add New Word window. The constructor must make the model and lookup_
 * before FormCreate, which loads the data.
 */
#include "Unit1.h"

#include <QCloseEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>

#include "DescriptionSearch.h"
#include "MemoView.h"
#include "Text.h"
#include "Unit2.h"
#include "WordListModel.h"
#include "WordListView.h"
#include "platform/Anchors.h"
#include "platform/EventHooks.h"
#include "platform/FontHeights.h"
#include "platform/Handlers.h"
#include "platform/Hints.h"
#include "platform/Keys.h"
#include "platform/LabeledEdit.h"
#include "platform/PanelStatusBar.h"

#include "ui_Unit1.h"

TForm1* Form1 = nullptr;
std::uint32_t TotalWords = 0;

namespace {

using namespace quillmere;

// The lines of a description search result, made when the box shows them.
class SearchResultLines : public MemoLines {
 public:
  explicit SearchResultLines(SearchResultText text) : text_(std::move(text)) {}
  std::size_t count() const override { return text_.lineCount(); }
  QString line(std::size_t i) const override { return FromBytes(text_.Line(i)); }

 private:
  SearchResultText text_;
};

// Changes only the Base role of a copy of the widget's own palette, so a text colour set by
// ChangeFont survives.
void SetBackground(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, color);
  w->setPalette(p);
}

}  // namespace

// The search box and the word list's selection, as the lookups see them.
//
// The box keeps the bytes of the last headword put into it, so that a
// headword that is not valid UTF-8 still compares equal to itself.
class SearchBoxControls : public LookupControls {
 public:
  SearchBoxControls(Ui::TForm1& ui, WordListModel& model) : ui_(ui), model_(model) {}

  // While the box still shows what SetSearchText put there, the answer is the stored bytes, not a
  // conversion of the text: a headword with malformed UTF-8 would not come back the same from the
  // box. Once the user edits the text, it is converted. Before the first SetSearchText both copies
  // are empty, which matches an empty box.
  std::string SearchText() const override {
    const QString text = ui_.SBSearchBox->text();
    return text == shown_ ? bytes_ : ToBytes(text);
  }

  void SetSearchText(std::string_view text) override {
    shown_ = FromBytes(text);
    bytes_ = text;
    // Text that is already there is not set again; the cursor goes to the end either way, with
    // nothing selected, so that typing continues the word.
    if (ui_.SBSearchBox->text() != shown_) ui_.SBSearchBox->setText(shown_);
    ui_.SBSearchBox->end(false);
  }

  std::size_t SelectedIndex() const override {
    const QModelIndexList rows = ui_.BDWrodListBox->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? kNone : static_cast<std::size_t>(rows.first().row());
  }

  void Select(std::size_t i) override {
    const QModelIndex index = model_.index(static_cast<int>(i));
    ui_.BDWrodListBox->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    ui_.BDWrodListBox->scrollTo(index);
  }

  // Panel 1 holds the match count that EnSrchBoxBtnClick writes.
  void ClearMatchCount() override { ui_.SB1->setPanelText(1, QString()); }

 private:
  Ui::TForm1& ui_;
  WordListModel& model_;
  QString shown_;
  std::string bytes_;
};

TForm1::TForm1(std::unique_ptr<DictionaryPreload> preload, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TForm1), dictionary_(std::move(preload)) {
  Form1 = this;
  ui->setupUi(this);
  Hints::Install();
  ApplyFontHeights(this);
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->TabSheet2), false);
  ui->PageControl1->setCurrentWidget(ui->TabSheet1);
  AttachAnchors(ui->TabSheet1);
  AttachAnchors(ui->Panel1);
  AttachAnchors(ui->TabSheet3);
  // The layout's size counts the menu bar at its design height; the area
  // below it keeps its design height whatever the menu bar's here.
  resize(width(), height() - ui->MainMenu1->height() + ui->MainMenu1->sizeHint().height());

  QFile about(QStringLiteral(":/about.txt"));
  if (about.open(QIODevice::ReadOnly)) {
    const QByteArray text = about.readAll();
    ui->Memo1->setPlainText(FromBytes(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))));
  }

  // The model keeps a reference to the words, not a copy, so later rebuilds must change that same
  // list, and do so inside Reset. It has to exist before lookup_, which refers to it, and before
  // FormCreate, which resets it through LoadWordList.
  model_ = new WordListModel(dictionary_.words(), this);
  ui->BDWrodListBox->setModel(model_);
  lookup_ = std::make_unique<SearchBoxControls>(*ui, *model_);
  BindHandlers();

  Guarded([this] { FormCreate(); });
}

TForm1::~TForm1() {
  form2_.reset();  // it may still look at the dictionary
  // The pointer is cleared only if it still names this window; a window built later would have
  // replaced it.
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::BindHandlers() {
  Bind(ui->MenuChangeFont->menuAction(), &QAction::triggered, this, &TForm1::MenuChangeFontClick);
  Bind(ui->MenuItem3, &QAction::triggered, this, &TForm1::MenuItem3Click);
  Bind(ui->MenuFontListBoxChange, &QAction::triggered, this, &TForm1::MenuFontListBoxChangeClick);
  Bind(ui->MenuFontDescriptionBoxChange, &QAction::triggered, this, &TForm1::MenuFontDescriptionBoxChangeClick);
  Bind(ui->MenuItem2, &QAction::triggered, this, &TForm1::MenuItem2Click);
  Bind(ui->MenuNewWord, &QAction::triggered, this, &TForm1::MenuNewWordClick);
  Bind(ui->MenuExit, &QAction::triggered, this, &TForm1::MenuExitClick);
  Bind(ui->SpeedButton1, &QAbstractButton::clicked, this, &TForm1::SpeedButton1Click);
  Bind(ui->Button1, &QAbstractButton::clicked, this, &TForm1::Button1Click);
  Bind(ui->BdSrchBtn, &QAbstractButton::clicked, this, &TForm1::BdSrchBtnClick);
  Bind(ui->EnSrchBoxBtn, &QAbstractButton::clicked, this, &TForm1::EnSrchBoxBtnClick);

  // The key press handlers take the key by reference and set it to kNone once they have used it.
  Bind(ui->SBSearchBox->hooks(), &EventHooks::keyPress, this, &TForm1::SBSearchBoxKeyPress);
  Bind(ui->SBSearchBox->hooks(), &EventHooks::keyUp, this, &TForm1::SBSearchBoxKeyUp);
  // Text an input method commits comes without a key release.
  connect(ui->SBSearchBox, &Edit::inputCommitted, this,
          [this] { Guarded([this] { FindPrefixMatch(dictionary_.words(), *lookup_); }); });
  auto* list = new EventHooks(ui->BDWrodListBox);
  Bind(list, &EventHooks::doubleClick, this, &TForm1::BDWrodListBoxDblClick);
  Bind(list, &EventHooks::keyPress, this, &TForm1::BDWrodListBoxKeyPress);
  Bind(ui->EnSrchBox->hooks(), &EventHooks::keyPress, this, &TForm1::EnSrchBoxKeyPress);
  Bind(new EventHooks(ui->Label3), &EventHooks::click, this, &TForm1::Label3Click);
}

// The rebuild runs between the model's begin and end of reset, so the view gives up its old
// indexes before the words change under it. Updates are off meanwhile, and the list is painted
// once at the end. TotalWords is set last, from the finished list, because SBSearchBoxKeyUp passes
// it to StepSelection along with the words.
void TForm1::LoadWordList() {
  ui->BDWrodListBox->setUpdatesEnabled(false);
  model_->Reset([this] { dictionary_.RebuildWords(); });
  ui->BDWrodListBox->setUpdatesEnabled(true);
  ui->BDWrodListBox->repaint();
  TotalWords = static_cast<std::uint32_t>(dictionary_.words().size());
}

void TForm1::FormCreate() {
  // Stays 0 when the file is missing or empty, and FormShow then skips the first lookup.
  TotalWords = 0;

  switch (dictionary_.Load(kDataFileName)) {
    case LoadOutcome::Missing:
      ShowMessage(QStringLiteral("Can't load data file."));
      break;
    case LoadOutcome::Empty:
      ShowMessage(QStringLiteral("Data file seems empty!"));
      break;
    case LoadOutcome::Loaded:
      LoadWordList();
      ui->SB1->setPanelText(2, QStringLiteral("Total words: ") + QString::number(TotalWords));
      Hints::SetShowHint(this, true);
      break;
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt sends a show event each time the window is shown again, but FormShow must run only for the
  // first.
  if (shown_) return;
  shown_ = true;
  Guarded([this] { FormShow(); });
}

void TForm1::FormShow() {
  if (TotalWords != 0 && !dictionary_.lines().empty()) {
    // The box and the selection are set before the click, since the lookup reads them through
    // lookup_. The test above guarantees that there is a word 0.
    lookup_->SetSearchText(dictionary_.words()[0]);
    lookup_->Select(0);
    ClickButton(ui->BdSrchBtn);
  }
  ui->SBSearchBox->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The dictionary is cleared before closed() is emitted, so its receivers find it empty.
  Guarded([this] { FormClose(); });
  event->accept();
  emit closed();
}

void TForm1::FormClose() { dictionary_.Clear(); }

// The one Fd1 serves all four font commands. A cancelled dialog leaves the target as it was;
// otherwise only the Text role of its palette changes, so a background set by SpeedButton1Click
// stays.
void TForm1::ChangeFont(QWidget* target) {
  if (!Fd1.Execute(this)) return;
  target->setFont(Fd1.font());
  QPalette p = target->palette();
  p.setColor(QPalette::Text, Fd1.color());
  target->setPalette(p);
}

void TForm1::MenuItem3Click() { ChangeFont(ui->SBSearchBox); }
void TForm1::MenuFontListBoxChangeClick() { ChangeFont(ui->BDWrodListBox); }
void TForm1::MenuFontDescriptionBoxChangeClick() { ChangeFont(ui->DescriptionBox); }
void TForm1::MenuItem2Click() { ChangeFont(ui->EnSrchBox); }

void TForm1::MenuNewWordClick() {
  // Only one such window exists at a time; with one open, the command just brings it to the front.
  if (!form2_) {
    form2_ = std::make_unique<TForm2>(dictionary_);
    // Centre minus centre gives the top left corner: on a 1920 by 1040 area at the origin, with
    // centre (959, 519), a 400 by 300 window with centre (199, 149) goes to (760, 370).
    form2_->move(screen()->availableGeometry().center() - form2_->rect().center());
    // Each commit rebuilds the word list while the other window is still open. On closed,
    // release() empties form2_ at once, so the next menu click builds a new window; the old one is
    // deleted later because it is still inside its closeEvent when it emits the signal.
    connect(form2_.get(), &TForm2::wordsCommitted, this, &TForm1::LoadWordList);
    // Freed once the close has run its course.
    connect(form2_.get(), &TForm2::closed, this, [this] { form2_.release()->deleteLater(); });
  }
  form2_->show();
  form2_->raise();
  form2_->activateWindow();
}

// Goes through closeEvent, as any other way of closing the window does.
void TForm1::MenuExitClick() { close(); }

void TForm1::SpeedButton1Click() {
  if (!Cd1.Execute(this)) return;
  // The casts give the list a single element type, which the loop over a braced list needs.
  for (QWidget* w : {static_cast<QWidget*>(ui->SBSearchBox), static_cast<QWidget*>(ui->BDWrodListBox),
                     static_cast<QWidget*>(ui->DescriptionBox), static_cast<QWidget*>(ui->EnSrchBox)})
    SetBackground(w, Cd1.color());
}

void TForm1::SBSearchBoxKeyPress(char16_t& key) {
  if (key == KeyChar::kSpace) {
    key = KeyChar::kNone;
    CompleteFromSelection(dictionary_.words(), *lookup_);
  } else if (key == KeyChar::kReturn) {
    key = KeyChar::kNone;
    ClickButton(ui->BdSrchBtn);
  }
}

// Runs on release because by then the box holds the typed character, which it does not yet at the
// key press. Up and Down step the selection; a step that reports false falls through to the prefix
// match, as other keys do. Return is left out because its key press has already run the lookup,
// and a prefix match could move the selection.
void TForm1::SBSearchBoxKeyUp(int key) {
  bool stepped = false;
  if (key == VirtualKey::kUp) stepped = StepSelection(StepDirection::Up, dictionary_.words(), TotalWords, *lookup_);
  if (key == VirtualKey::kDown) stepped = StepSelection(StepDirection::Down, dictionary_.words(), TotalWords, *lookup_);
  if (!stepped && key != VirtualKey::kReturn) FindPrefixMatch(dictionary_.words(), *lookup_);
}

void TForm1::BdSrchBtnClick() {
  // With no entry to show, the description box keeps its earlier text.
  if (const auto line = ShowSelectedEntry(dictionary_.words(), dictionary_.lines(), *lookup_))
    ui->DescriptionBox->setText(FromBytes(*line));
}

void TForm1::BDWrodListBoxDblClick() {
  const std::size_t i = lookup_->SelectedIndex();
  // A double click may find nothing selected, and an index past the words must not reach the
  // subscript below.
  if (i == kNone || i >= dictionary_.words().size()) return;
  lookup_->SetSearchText(dictionary_.words()[i]);
  ClickButton(ui->BdSrchBtn);
}

void TForm1::BDWrodListBoxKeyPress(char16_t& key) {
  if (key != KeyChar::kReturn) return;
  key = KeyChar::kNone;
  ClickButton(ui->BdSrchBtn);
}

void TForm1::EnSrchBoxKeyPress(char16_t& key) {
  if (key != KeyChar::kReturn) return;
  key = KeyChar::kNone;
  ClickButton(ui->EnSrchBoxBtn);
}

void TForm1::EnSrchBoxBtnClick() {
  const std::string query = ToBytes(ui->EnSrchBox->text());
  // An empty query leaves the last result and its count in place.
  if (query.empty()) return;
  ui->DescriptionBox->clear();
  ui->SB1->setPanelText(0, QStringLiteral("Searching..."));
  // Lets the cleared box and the status text paint before the search, which holds up this thread
  // until it is done.
  ProcessMessages();
  const EntryList& lines = dictionary_.lines();
  SearchResultText result(lines, FindMatchingLines(query, lines));
  // Read now, because the next statement moves `result` away.
  const auto count = result.matchCount();
  // The box gets an object that converts a line to text when asked for it, so a large result is
  // not converted as a whole here.
  ui->DescriptionBox->setLines(std::make_shared<SearchResultLines>(std::move(result)));
  ui->SB1->setPanelText(1, QStringLiteral("Total Match Found: ") + QString::number(count));
  ui->SB1->setPanelText(0, QString());
}

void TForm1::Label3Click() {
  ShowMessage(
      QStringLiteral("Enter a Bengali or English word here to search in \"description\" data.\r\n"
                     "This does not work exactly as a dictionary.\r\n"
                     "But sometimes you may find this useful."));
}
