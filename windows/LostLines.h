// The lines of a mapped data file found lost: another program wrote the file
// while this one was stopped past the lease's break time (FileMapping::
// missed). Until they are read again the word list shows no item; they are
// read again on the user-interface thread once no commit holds them.
#pragma once

#include <functional>

#include <QObject>

namespace quillmere::windows {
class Dictionary;
class WordListModel;

class LostLines : public QObject {
  Q_OBJECT

 public:
  // Watches the lines of `dictionary`, which `model` lists. `busy` tells
  // when something holds the lines (a commit); `readAgain` reads the file
  // and lists its lines.
  LostLines(Dictionary& dictionary, WordListModel& model, std::function<bool()> busy, std::function<void()> readAgain,
            QObject* parent);
  ~LostLines() override;

  // Reads the file again when the lines are lost and nothing holds them,
  // listing none meanwhile; looks again a moment later when something does.
  void check();

 private:
  Dictionary& dictionary_;
  WordListModel& model_;
  std::function<bool()> busy_;
  std::function<void()> readAgain_;
};

}  // namespace quillmere::windows
