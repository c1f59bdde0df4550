// The Add New Word window: collects new entries and commits them.
#pragma once

#include <memory>

#include <QMainWindow>

#include "core/NewWordBatch.h"
#include "windows/platform/ColorDialogState.h"

namespace Ui {
class AddWordWindow;
}

namespace quillmere::windows {
class Dictionary;

class AddWordWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window from its layout and starts a batch of new words on the
  // dictionary's lines. The dictionary must outlive the window.
  explicit AddWordWindow(Dictionary& dictionary, QWidget* parent = nullptr);
  ~AddWordWindow() override;

  // The dictionary's lines were read again (their mapping was lost): the
  // batch's words are now added to those, the words added so far kept.
  void takeLinesReadAgain();
  // Whether its Ok is writing the file (and may be asking about it).
  bool committing() const { return committing_; }

 signals:
  // A commit wrote the file; the dictionary's lines are what was written.
  void wordsCommitted();
  // The window was closed and its batch discarded; it may be freed.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void clearStatus();
  void addWord();
  void commitWords();
  void pickBackgroundColour();

  std::unique_ptr<Ui::AddWordWindow> ui;
  Dictionary& dictionary_;
  // `NewWordList` and `AddedCount` while the window is open.
  quillmere::NewWordBatch batch_;
  platform::ColorDialogState colourDialog_;
  bool committing_ = false;
};

}  // namespace quillmere::windows
