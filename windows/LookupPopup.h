// The selection popup: a small frameless window near the mouse pointer with
// the entry of a word selected in another program, or the suggestions for it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QFrame>

namespace Ui {
class LookupPopup;
}
class Dictionary;
class EntrySpeaker;
class QListWidgetItem;
class Speech;

class LookupPopup : public QFrame {
  Q_OBJECT

 public:
  // Looks words up in `dictionary` and speaks through `speech` (its button
  // disabled without). On X11 it is a popup that holds the keyboard and the
  // mouse; elsewhere a frameless window that closes when it loses the focus.
  LookupPopup(const Dictionary& dictionary, Speech* speech, QWidget* parent = nullptr);
  ~LookupPopup() override;

  // Shows the entry of `word` near `pointer`, or the suggestions for it; with
  // no word, says there is nothing to look up. Escape or a click elsewhere
  // closes it; Enter or the Open button asks for the main window.
  void lookUp(const std::optional<std::string>& word, QPoint pointer);
  // The same for a word read on screen, showing `line`, the text read around
  // it, above the entry, or `failure` when nothing could be read.
  void lookUpRead(const std::optional<std::string>& word, const std::string& line, const QString& failure,
                  QPoint pointer);

 signals:
  // The Open button: show `word` in the main window.
  void openRequested(const std::string& word);
  // An entry was shown: the dictionary line `line`.
  void entryShown(const std::string& line);
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void show(const std::string& word);
  void showEntry(std::size_t index);
  void chooseSuggestion(QListWidgetItem* item);
  void open();
  void speak();
  void speakDescription();
  void place(QPoint pointer);

  std::unique_ptr<Ui::LookupPopup> ui;
  const Dictionary& dictionary_;
  Speech* speech_;
  std::string word_;   // what Open opens
  std::string entry_;  // the entry line shown, if any
  QString read_;       // what the next lookUp shows as read on screen
  std::unique_ptr<EntrySpeaker> speaker_;
};
