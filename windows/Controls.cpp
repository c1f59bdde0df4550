/*
 * Supplies event hooks, edits with labels, a panelled status bar, anchored layout, switchable
 * hints and modal dialogs on top of Qt. Event filters and overrides turn Qt events into calls to
 * optional handlers, run through Guarded. Anchors, font heights and hint flags are read from
 * dynamic properties on the widgets. Labels are fitted to their captions once, when anchors are
 * attached, so font heights have to be applied before that.
 */
#include "Controls.h"

#include <cstdlib>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolTip>

// --- Keys ---

char16_t KeyCharOf(const QKeyEvent& event) {
  // Keys that produce no text, such as the arrows, give 0. Text of more than one UTF-16 unit
  // yields just its first.
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Escape:
      return 27;
    default:
      return event.text().isEmpty() ? 0 : event.text().at(0).unicode();
  }
}

int VirtualKeyOf(const QKeyEvent& event) {
  const int key = event.key();
  // Qt's codes for A to Z and 0 to 9 equal their ASCII values, which are also the Windows
  // virtual-key codes, so Key_A passes through as 65. Keys not covered below give 0.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
      return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_End:
      return 35;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    default:
      return 0;
  }
}

// The hooks belong to the widget and are deleted with it. A scroll area receives its mouse events
// on the viewport, so the filter has to sit there too or clicks would be missed.
EventHooks::EventHooks(QWidget* widget) : QObject(widget) {
  widget->installEventFilter(this);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->installEventFilter(this);
}

bool EventHooks::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      if (onKeyPress) {
        char16_t key = KeyCharOf(*static_cast<QKeyEvent*>(event));
        if (key == 0) break;
        // A handler that sets key to 0 swallows the press, so the widget does not see it; any
        // other new value is not written back to the event.
        Guarded([&] { onKeyPress(key); });
        if (key == 0) return true;
      }
      break;
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (onKeyUp && !key->isAutoRepeat()) Guarded([&] { onKeyUp(VirtualKeyOf(*key)); });
      break;
    }
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      auto* w = static_cast<QWidget*>(watched);
      if (onClick && mouse->button() == Qt::LeftButton && w->rect().contains(mouse->position().toPoint()))
        Guarded(onClick);
      break;
    }
    case QEvent::MouseButtonDblClick:
      // The press before it has selected, as the widget's own handling does.
      if (onDoubleClick) Guarded(onDoubleClick);
      break;
    case QEvent::FocusIn:
      if (onEnter) Guarded(onEnter);
      break;
    default:
      break;
  }
  return false;
}

Edit::Edit(QWidget* parent) : QLineEdit(parent), hooks_(new EventHooks(this)) {}

void Edit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  selectAll();
  // A mouse press that gives focus goes on to place the caret, which drops this selection, so
  // mouseReleaseEvent must select again. Focus by Tab or from code needs no second pass.
  selectOnRelease_ = event->reason() == Qt::MouseFocusReason;
}

void Edit::keyPressEvent(QKeyEvent* event) {
  // Pasting empty text over a selection would delete it, so such a paste, for instance with only
  // an image on the clipboard, is dropped.
  if (event->matches(QKeySequence::Paste) && QGuiApplication::clipboard()->text().isEmpty()) return;
  QLineEdit::keyPressEvent(event);
}

void Edit::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  if (selectOnRelease_) selectAll();
  selectOnRelease_ = false;
}

void Edit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  if (!event->isAutoRepeat() && VirtualKeyOf(*event) == 13) selectAll();
}

void Edit::inputMethodEvent(QInputMethodEvent* event) {
  QLineEdit::inputMethodEvent(event);
  if (!event->commitString().isEmpty() && onInputCommitted) Guarded(onInputCommitted);
}

// The label is a sibling of the edit, not its child, so Qt does not move, hide, reparent or delete
// it along with the edit; event() and the destructor do that.
LabeledEdit::LabeledEdit(QWidget* parent) : Edit(parent), label_(new QLabel(parent)) {
  label_->setBuddy(this);
  PlaceLabel();
}

LabeledEdit::~LabeledEdit() { delete label_; }

void LabeledEdit::setLabelText(const QString& text) {
  label_->setText(text);
  PlaceLabel();
}

void LabeledEdit::setLabelSpacing(int spacing) {
  spacing_ = spacing;
  PlaceLabel();
}

bool LabeledEdit::event(QEvent* event) {
  const bool result = Edit::event(event);
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
      PlaceLabel();
      break;
    case QEvent::ParentChange:
      if (label_) label_->setParent(parentWidget());
      PlaceLabel();
      break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      if (label_) label_->setVisible(!isHidden());
      break;
    default:
      break;
  }
  return result;
}

void LabeledEdit::PlaceLabel() {
  if (!label_) return;
  const int height = label_->sizeHint().height();
  // Puts the label directly above the edit and equally wide: with the edit at y 50, a label 16
  // high and spacing 3, its top is at 31.
  label_->setGeometry(x(), y() - height - spacing_, width(), height);
}

PanelStatusBar::PanelStatusBar(QWidget* parent) : QStatusBar(parent) { setPanelWidths(QString()); }

QString PanelStatusBar::panelWidths() const {
  QStringList parts;
  for (int w : widths_) parts << QString::number(w);
  return parts.join(QLatin1Char(','));
}

// Rebuilds the panels, so texts set earlier are lost. "100,50" gives one panel fixed at 100 and a
// last one at least 50 wide that takes the remaining room; an empty string gives a single
// frameless panel filling the bar.
void PanelStatusBar::setPanelWidths(const QString& widths) {
  for (QLabel* p : panels_) delete p;
  panels_.clear();
  widths_.clear();
  for (const QString& part : widths.split(QLatin1Char(','), Qt::SkipEmptyParts)) widths_.push_back(part.toInt());
  const std::size_t count = std::max<std::size_t>(widths_.size(), 1);
  for (std::size_t i = 0; i < count; ++i) {
    auto* panel = new QLabel(this);
    panel->setFrameStyle(widths_.empty() ? QFrame::NoFrame : QFrame::Panel | QFrame::Sunken);
    const bool last = i + 1 == count;
    if (!last) panel->setFixedWidth(widths_[i]);
    if (last && !widths_.empty()) panel->setMinimumWidth(widths_[i]);
    addWidget(panel, last ? 1 : 0);
    panels_.push_back(panel);
  }
}

void PanelStatusBar::setPanelText(int i, const QString& text) { panel(i)->setText(text); }

// --- Layout ---

namespace {

// Keeps a parent's direct children at their anchored edges whenever the parent is resized. Only
// children with an "anchors" property, such as "left,right", take part; they are read once, at
// construction, so later additions are not followed.
class Anchors : public QObject {
 public:
  Anchors(QWidget* parent, QSize design) : QObject(parent) {
    for (QObject* child : parent->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (!w || !w->property("anchors").isValid()) continue;
      const QStringList edges = w->property("anchors").toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
      // Has to come before the geometry is recorded, so the gaps are those of the grown label.
      FitLabel(w, edges);
      const QRect g = w->geometry();
      // QRect::right() is x + width - 1, hence the extra 1: in a design 400 wide, a child at x 300
      // and 80 wide has right() 379 and a gap of 20.
      items_.push_back({w, edges.contains(QLatin1String("left")), edges.contains(QLatin1String("top")),
                        edges.contains(QLatin1String("right")), edges.contains(QLatin1String("bottom")), g,
                        design.width() - g.right() - 1, design.height() - g.bottom() - 1});
    }
    parent->installEventFilter(this);
    Apply(parent->size());
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) Apply(static_cast<QResizeEvent*>(event)->size());
    return false;
  }

 private:
  struct Item {
    QPointer<QWidget> widget;
    bool left, top, right, bottom;
    QRect design;
    int rightGap, bottomGap;
  };

  // A label grows to show its whole caption, as the fonts here may be wider
  // than those it was laid out with; one anchored to the right grows leftwards.
  static void FitLabel(QWidget* w, const QStringList& edges) {
    auto* label = qobject_cast<QLabel*>(w);
    if (!label) return;
    const int need = label->sizeHint().width();
    if (need <= label->width()) return;
    QRect g = label->geometry();
    if (edges.contains(QLatin1String("right")) && !edges.contains(QLatin1String("left")))
      g.setLeft(g.right() + 1 - need);
    else
      g.setWidth(need);
    label->setGeometry(g);
  }

  // Works out one axis. With a far gap of 20 and a parent now 500 wide, a child designed at 300
  // and sized 80 stretches to 180 if both edges are anchored, or moves to 400 if only the far one
  // is. Without a far anchor it keeps its designed place.
  static void Span(bool near, bool far, int pos, int size, int farGap, int parentSize, int& outPos, int& outSize) {
    outPos = pos;
    outSize = size;
    if (far && near) {
      outSize = std::max(0, parentSize - pos - farGap);
    } else if (far) {
      outPos = parentSize - farGap - size;
    }
  }

  void Apply(QSize size) {
    for (const Item& it : items_) {
      if (!it.widget) continue;
      int x, w, y, h;
      Span(it.left, it.right, it.design.x(), it.design.width(), it.rightGap, size.width(), x, w);
      Span(it.top, it.bottom, it.design.y(), it.design.height(), it.bottomGap, size.height(), y, h);
      it.widget->setGeometry(x, y, w, h);
    }
  }

  std::vector<Item> items_;
};

}  // namespace

void AttachAnchors(QWidget* parent, QSize designSize) { new Anchors(parent, designSize); }

void ApplyFontHeights(QWidget* root) {
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    const QVariant height = w->property("fontHeight");
    if (!height.isValid()) continue;
    QFont f = w->font();
    f.setPixelSize(std::abs(height.toInt()));
    w->setFont(f);
    // The label is not a child of the edit, so its font is set separately; without labelFontHeight
    // it keeps its size, and without labelBold it is not bold.
    if (auto* edit = qobject_cast<LabeledEdit*>(w)) {
      const QVariant labelHeight = edit->property("labelFontHeight");
      QFont lf = edit->editLabel()->font();
      if (labelHeight.isValid()) lf.setPixelSize(std::abs(labelHeight.toInt()));
      lf.setBold(edit->property("labelBold").toBool());
      edit->editLabel()->setFont(lf);
    }
  }
}

// --- Hints ---

namespace Hints {
namespace {

const char* const kShow = "ShowHint";
const char* const kParent = "ParentShowHint";

// Passes the setting down the tree. A window, or a child that no longer follows its parent, is
// skipped along with all beneath it.
void HandDown(QWidget* widget, bool show) {
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w->isWindow() || !ParentShowHint(w)) continue;
    w->setProperty(kShow, show);
    HandDown(w, show);
  }
}

// Suppresses tooltips for widgets whose ShowHint is off, which includes any widget that never had
// it set.
class Filter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || ShowHint(w)) return false;
    QToolTip::hideText();
    // Qt offers an ignored tooltip event to the parent widget, which may then show its own.
    event->ignore();
    return true;
  }
};

}  // namespace

void Install() {
  static Filter* filter = nullptr;
  if (filter) return;
  filter = new Filter;
  filter->setParent(qApp);
  qApp->installEventFilter(filter);
}

bool ShowHint(const QWidget* widget) { return widget->property(kShow).toBool(); }

bool ParentShowHint(const QWidget* widget) {
  const QVariant v = widget->property(kParent);
  return !v.isValid() || v.toBool();
}

// Detaches the widget from its parent's setting and hands the value to children that still follow.
// A value equal to the current one changes nothing, so the widget then stays attached.
void SetShowHint(QWidget* widget, bool show) {
  if (ShowHint(widget) == show) return;
  widget->setProperty(kShow, show);
  widget->setProperty(kParent, false);
  HandDown(widget, show);
}

}  // namespace Hints

// --- Dialogs and failures ---

QString ApplicationTitle() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

void ShowMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
  box.setObjectName(QStringLiteral("MessageBox"));
  box.exec();
}

QString FailureText(const QString& message) {
  QString text = message;
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text + QStringLiteral("\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.");
}

void ReportFailure(const std::exception& failure) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), FailureText(QString::fromUtf8(failure.what())),
                  QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
  box.setObjectName(QStringLiteral("FailureBox"));
  // Esc or closing the box counts as Cancel and so ends the process.
  box.setEscapeButton(QMessageBox::Cancel);
  // _Exit runs no destructors or exit handlers, so buffered or unsaved data is lost.
  if (box.exec() != QMessageBox::Ok) std::_Exit(EXIT_FAILURE);
}

void ClickButton(QAbstractButton* button) { button->click(); }

// Input events stay queued for a later pass, so the user cannot start anything in between.
void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

QStringList CustomColorEntries() {
  return {QStringLiteral("ColorA=000000"), QStringLiteral("ColorB=000080"), QStringLiteral("ColorC=008000"),
          QStringLiteral("ColorD=008080"), QStringLiteral("ColorE=800000"), QStringLiteral("ColorF=800080"),
          QStringLiteral("ColorG=808000"), QStringLiteral("ColorH=808080"), QStringLiteral("ColorI=C0C0C0"),
          QStringLiteral("ColorJ=0000FF"), QStringLiteral("ColorK=00FF00"), QStringLiteral("ColorL=00FFFF"),
          QStringLiteral("ColorM=FF0000"), QStringLiteral("ColorN=FF00FF"), QStringLiteral("ColorO=FFFF00"),
          QStringLiteral("ColorP=FFFFFF"), QStringLiteral("ColorQ=C0DCC0"), QStringLiteral("ColorR=F0CAA6"),
          QStringLiteral("ColorS=F0FBFF"), QStringLiteral("ColorT=A4A0A0")};
}

ColorDialogState::ColorDialogState(QStringList customColors) : customColors_(std::move(customColors)) {}

bool ColorDialogState::Execute(QWidget* parent) {
  // The custom boxes are shared by the whole application, so they are filled again before each
  // run.
  for (const QString& entry : customColors_) {
    // "ColorX=BBGGRR": the letter numbers the box from A.
    const int box = entry.at(5).unicode() - 'A';
    // Letters past Qt's sixteen boxes, from Q on, are passed over.
    if (box < 0 || box >= QColorDialog::customCount()) continue;
    // Blue comes first: "ColorE=800000" goes to box 4 as red 0, green 0, blue 128.
    const uint bgr = entry.mid(7).toUInt(nullptr, 16);
    QColorDialog::setCustomColor(box, QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
  }
  QColorDialog dialog(color_, parent);
  dialog.setObjectName(QStringLiteral("ColorDialog"));
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  color_ = dialog.selectedColor();
  return true;
}

bool FontDialogState::Execute(QWidget* parent) {
  QFontDialog dialog(font_, parent);
  dialog.setObjectName(QStringLiteral("FontDialog"));
  // The colour row below is added to the layout of Qt's own dialog, which a native dialog would
  // not show.
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  // The dialog offers underline and strike-out; a colour choice is added.
  auto* colors = new QComboBox(&dialog);
  colors->setObjectName(QStringLiteral("FontColor"));
  const Qt::GlobalColor choices[] = {Qt::black,     Qt::darkRed,     Qt::darkGreen, Qt::darkYellow,
                                     Qt::darkBlue,  Qt::darkMagenta, Qt::darkCyan,  Qt::darkGray,
                                     Qt::lightGray, Qt::red,         Qt::green,     Qt::yellow,
                                     Qt::blue,      Qt::magenta,     Qt::cyan,      Qt::white};
  for (Qt::GlobalColor c : choices) {
    const QColor color(c);
    colors->addItem(color.name(), color);
    // A colour that is none of these sixteen leaves the first item, black, selected, and accepting
    // then stores black.
    if (color == color_) colors->setCurrentIndex(colors->count() - 1);
  }
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(QObject::tr("Colour:"), &dialog), row, 0);
    grid->addWidget(colors, row, 1);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  font_ = dialog.selectedFont();
  color_ = colors->currentData().value<QColor>();
  return true;
}
