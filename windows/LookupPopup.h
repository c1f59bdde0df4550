// The selection popup: a small frameless window near the mouse pointer with
// the entry of a word selected in another program, or the suggestions for it,
// or, for a Bengali selection of several words, each word's headword and
// first gloss.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>

#include "windows/Lookup.h"

namespace Ui {
class LookupPopup;
}

class QListWidgetItem;

namespace quillmere::windows::speech {
class EntrySpeaker;
class Speech;
}  // namespace quillmere::windows::speech

namespace quillmere::windows {
class Dictionary;

class LookupPopup : public QFrame {
  Q_OBJECT

 public:
  // Looks words up in `dictionary` and speaks through `speech` (its button
  // disabled without); of suggestions that tie, those `known` knows come
  // first. On X11 it is a popup that holds the keyboard and the mouse;
  // elsewhere a frameless window that closes when it loses the focus.
  LookupPopup(const Dictionary& dictionary, speech::Speech* speech, QWidget* parent = nullptr, KnownWord known = {});
  ~LookupPopup() override;

  // Shows the entry of `word` near `pointer`; for an inflected form, what it
  // is ("সকালে: a form of সকাল") and its base's entry; otherwise the
  // suggestions for it, each with its whole meaning and why it is offered
  // (for an English word, first the entries it is a meaning of), the popup
  // as wide as they need within the screen; with no word, says there is
  // nothing to look up. Escape or a click elsewhere closes it; Enter or the Open button asks
  // for the main window.
  void lookUp(const std::optional<std::string>& word, QPoint pointer);
  // The same for a word read on screen, showing `line`, the text read around
  // it, above the entry, or `failure` when nothing could be read.
  void lookUpRead(const std::optional<std::string>& word, const std::string& line, const QString& failure,
                  QPoint pointer);
  // Shows what the selected `text` asks for: its word (the first that is not
  // an English function word), or for a selection of several words with
  // Bengali among them, up to 12 words, each word's headword and first
  // gloss, one a line.
  void lookUpSelection(const std::string& text, QPoint pointer);
  // Says there is nothing to look up, and why.
  void showNothing(const QString& why, QPoint pointer);
  // The dictionary's suggestions became ready: a word they were missing
  // for is looked up again.
  void suggestionsChanged();

 signals:
  // The Open button: show `word` in the main window; `recorded` when the
  // popup recorded its entry in the history already.
  void openRequested(const std::string& word, bool recorded);
  // An entry was shown: the dictionary line `line`.
  void entryShown(const std::string& line);
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void show(const std::string& word);
  void showWords(const std::vector<std::string>& words);
  void showEntry(std::size_t index);
  void showRows(const std::vector<Suggested>& offered);
  // Shows the list as tall as its rows, the first current; hides it empty.
  void fitList();
  void chooseSuggestion(QListWidgetItem* item);
  void open();
  void speak();
  void speakDescription();
  void place(QPoint pointer);
  void appear(QPoint pointer);

  std::unique_ptr<Ui::LookupPopup> ui;
  const Dictionary& dictionary_;
  speech::Speech* speech_;
  KnownWord known_;
  std::string word_;   // what Open opens
  std::string entry_;  // the entry line shown, if any
  QString read_;       // what the next lookUp shows as read on screen
  std::unique_ptr<speech::EntrySpeaker> speaker_;
  std::function<void()> redo_;  // shows again what was missing suggestions
};

}  // namespace quillmere::windows
