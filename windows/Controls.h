// Small widgets and helpers that give the windows the behaviours their
// handlers rely on: key presses whose character can be swallowed, key-up
// events with virtual key codes, labeled edits, a status bar of fixed
// panels, anchors that keep distances on resize, hints handed down the
// widget tree, and the program's message and failure boxes.
#pragma once

#include <exception>
#include <functional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSize>
#include <QStatusBar>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QKeyEvent;

// --- Keys ---

// Receives the character of a key press; setting it to 0 swallows the key.
using KeyPressHandler = std::function<void(char16_t& key)>;
// Receives the virtual key code of a key release (Enter 13, Up 38, Down 40).
using KeyUpHandler = std::function<void(int key)>;

// The character a key press types: 13 for Enter, 8 for Backspace, 27 for
// Escape, the first UTF-16 unit of the typed text otherwise; 0 for keys that
// type nothing.
char16_t KeyCharOf(const QKeyEvent& event);
// The virtual key code of a key: 13 Enter, 38 Up, 40 Down, 8 Backspace, ...;
// letters and digits give their upper-case ASCII code; 0 when unknown.
int VirtualKeyOf(const QKeyEvent& event);

// Calls handlers for the key presses and releases, clicks, double-clicks and
// focus of any widget: the presses before the widget sees them (a swallowed
// key never reaches it), a release once per physical release (not for
// auto-repeat). A failure leaving a handler goes to the failure box.
class EventHooks : public QObject {
 public:
  explicit EventHooks(QWidget* widget);
  KeyPressHandler onKeyPress;
  KeyUpHandler onKeyUp;
  std::function<void()> onClick;        // a left click released over the widget
  std::function<void()> onDoubleClick;  // the widget, or a scroll area's viewport
  std::function<void()> onEnter;        // the widget gains the focus

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// A one-line edit box that selects its whole text when it gains the focus
// (by the keyboard, from code, or at the release of the click that gave it
// the focus) and when Enter is released in it. Text committed by an input
// method, which comes with no key release, is reported too. A paste key with
// nothing on the clipboard leaves the text and its selection as they are.
class Edit : public QLineEdit {
  Q_OBJECT
 public:
  explicit Edit(QWidget* parent = nullptr);
  EventHooks* hooks() const { return hooks_; }
  std::function<void()> onInputCommitted;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  EventHooks* hooks_;
  bool selectOnRelease_ = false;
};

// An Edit with a label standing above it, `labelSpacing` pixels apart and as
// wide as the edit; the label follows the edit when it moves or resizes.
class LabeledEdit : public Edit {
  Q_OBJECT
  Q_PROPERTY(QString labelText READ labelText WRITE setLabelText)
  Q_PROPERTY(int labelSpacing READ labelSpacing WRITE setLabelSpacing)
 public:
  explicit LabeledEdit(QWidget* parent = nullptr);
  ~LabeledEdit() override;
  QLabel* editLabel() const { return label_; }
  QString labelText() const { return label_->text(); }
  void setLabelText(const QString& text);
  int labelSpacing() const { return spacing_; }
  void setLabelSpacing(int spacing);

 protected:
  bool event(QEvent* event) override;

 private:
  void PlaceLabel();
  QPointer<QLabel> label_;
  int spacing_ = 3;
};

// A status bar of panels of fixed widths, the last reaching the right end; or,
// without widths, one simple text across the whole bar.
class PanelStatusBar : public QStatusBar {
  Q_OBJECT
  Q_PROPERTY(QString panelWidths READ panelWidths WRITE setPanelWidths)
 public:
  explicit PanelStatusBar(QWidget* parent = nullptr);
  // Comma-separated widths in pixels, for example "300,300,50".
  QString panelWidths() const;
  void setPanelWidths(const QString& widths);
  int panelCount() const { return static_cast<int>(panels_.size()); }
  QLabel* panel(int i) const { return panels_.at(static_cast<std::size_t>(i)); }
  QString panelText(int i) const { return panel(i)->text(); }
  // Sets the text of panel i; the simple text is panel 0.
  void setPanelText(int i, const QString& text);

 private:
  std::vector<int> widths_;
  std::vector<QLabel*> panels_;
};

// --- Layout ---

// Keeps the children of `parent` that carry an "anchors" property (a
// comma-separated subset of left, top, right, bottom) at their distances from
// the anchored edges, as laid out for a parent of `designSize`. A control
// anchored to left and right stretches, to right only it moves; likewise for
// top and bottom. A label too narrow for its caption in the fonts at hand is
// widened first.
void AttachAnchors(QWidget* parent, QSize designSize);

// Gives every widget below `root` that carries a "fontHeight" property a font
// of that height: a negative height is the character height in pixels.
void ApplyFontHeights(QWidget* root);

// --- Hints ---

// Every widget has ShowHint (off at first) and ParentShowHint (on at first).
// Giving ShowHint a new value stores it, turns the widget's ParentShowHint
// off, and hands the value down to every child whose ParentShowHint is on.
// A tooltip is shown only for a widget whose ShowHint is on.
namespace Hints {
void Install();  // once per application; the windows call it
bool ShowHint(const QWidget* widget);
bool ParentShowHint(const QWidget* widget);
void SetShowHint(QWidget* widget, bool show);
}  // namespace Hints

// --- Dialogs and failures ---

// The program's title: its file name without extension.
QString ApplicationTitle();

// The plain message box: the text, one OK button, no icon, the title.
void ShowMessage(const QString& text);

// The text of the general failure box for a failure's message.
QString FailureText(const QString& message);

// Reports a failure that left a handler in the general failure box. OK goes
// on; Cancel, or closing the box, ends the program at once.
void ReportFailure(const std::exception& failure);

// Runs a handler, reporting a failure that leaves it.
template <typename Fn>
void Guarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
}

// Runs `handler` of `owner` on each `signal` of `sender`; a failure leaving
// it goes to the failure box.
template <typename Sender, typename Signal, typename Owner>
void Bind(Sender* sender, Signal signal, Owner* owner, void (Owner::*handler)()) {
  QObject::connect(sender, signal, owner, [owner, handler] { Guarded([&] { (owner->*handler)(); }); });
}

// Clicks a button from code: its click handler runs at once, the focus stays.
void ClickButton(QAbstractButton* button);

// Paints what is pending without dispatching queued user input.
void ProcessMessages();

// The custom colours of the colour dialogs: "ColorA=000000" to "ColorT=A4A0A0".
QStringList CustomColorEntries();

// A colour dialog that remembers its colour and fills its custom colours
// from entries such as "ColorA=0000FF" (blue, green, red) each time it opens.
class ColorDialogState {
 public:
  explicit ColorDialogState(QStringList customColors);
  QColor color() const { return color_; }
  // Opens the dialog at the current colour; true when a colour was confirmed.
  bool Execute(QWidget* parent);

 private:
  QColor color_ = Qt::black;
  QStringList customColors_;
};

// A font dialog that starts from the font last confirmed in it.
class FontDialogState {
 public:
  QFont font() const { return font_; }
  QColor color() const { return color_; }
  // True when a font was confirmed; font() and color() then hold it.
  bool Execute(QWidget* parent);

 private:
  QFont font_;
  QColor color_ = Qt::black;
};
