// The text of a large view: the lines of a LineSource followed by one more
// line (empty at first: the text after the final line break), with edits
// applied over them as a piece table, and their undo history.
//
// A piece is a run of lines, either of the LineSource or of lines an edit
// made; an edit replaces the lines it touches by a piece of new lines, so
// memory grows with what was edited, never with the text. The undo history
// keeps the pieces an edit took out. Ours because Qt has no text over lines
// produced on demand (QTextDocument holds every character).
#pragma once

#include <compare>
#include <cstddef>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "windows/textview/LineSource.h"

namespace quillmere::windows::textview {
class EditedText {
 public:
  // A caret position: a column (UTF-16 units) in a line.
  struct Pos {
    std::size_t line = 0;
    int col = 0;
    auto operator<=>(const Pos&) const = default;
  };

  // What the last edit, undo or redo did: `removed` lines at `line` became
  // `added` lines.
  struct Change {
    std::size_t line = 0;
    std::size_t removed = 0;
    std::size_t added = 0;
  };

  explicit EditedText(std::shared_ptr<const LineSource> lines = nullptr);

  // Lines, counting the one after the final line break: at least 1.
  std::size_t lineCount() const { return starts_.back(); }
  // Line i (< lineCount()) without line break.
  QString line(std::size_t i) const;
  // The last position of the text.
  Pos end() const;
  // p moved into the text.
  Pos clamped(Pos p) const;

  // The text between two positions (either order), lines joined by "\n".
  QString text(Pos a, Pos b) const;
  // Every line, joined by the separator, clipped to at most limit characters
  // (without splitting a surrogate pair) when limit >= 0.
  QString joined(QStringView separator, qsizetype limit = -1) const;
  // s cut to at most n characters, without splitting a surrogate pair.
  static QString clipped(QString s, qsizetype n);
  // The offset of p in joined(u"\n"), counted up to limit at most.
  qsizetype offsetOf(Pos p, qsizetype limit) const;
  // The position of an offset in joined(u"\n").
  Pos posAt(qsizetype offset) const;

  // How an edit may join the previous one's undo step, as QTextDocument
  // joins them: typing on from where typing stopped, Delete at the same
  // place, BackSpace where the previous one stopped; all within one line.
  enum class Merge { kNone, kTyping, kDeleteNext, kDeletePrev };

  // Replaces the text between two positions (either order) by `text`, in
  // which "\n", "\r\n", "\r", U+2028 and U+2029 each break a line; returns
  // the position after the inserted text. Replacing nothing by nothing is no
  // edit and makes no undo step.
  Pos replace(Pos a, Pos b, QStringView text, Merge merge = Merge::kNone);

  bool canUndo() const { return done_ > 0; }
  bool canRedo() const { return done_ < steps_.size(); }
  // Undoes or redoes a step; gives the end of the text now standing where it
  // was, where QTextDocument leaves the caret.
  Pos undo();
  Pos redo();
  const Change& lastChange() const { return lastChange_; }

 private:
  // A run of `count` lines from `start` of the LineSource (own == null) or of own.
  struct Piece {
    std::shared_ptr<const QStringList> own;
    std::size_t start = 0;
    std::size_t count = 0;
  };
  // An edit: `count` lines at `line` replaced the pieces `removed`; undoing
  // is the same swap the other way round.
  struct Step {
    std::size_t line = 0;
    std::vector<Piece> removed;
    std::size_t count = 0;
    // Where the edit began, and the ends of the text it took out (before
    // the edit) and of the text it put in (after it).
    Pos from, removedEnd, insertedEnd;
    Merge merge = Merge::kNone;
  };

  // The piece holding line i.
  std::size_t pieceOf(std::size_t i) const;
  // Makes line i the start of a piece; gives that piece's index.
  std::size_t splitAt(std::size_t i);
  // Takes out `count` lines at `line`, puts `pieces` there; gives what was taken out.
  std::vector<Piece> swap(std::size_t line, std::size_t count, std::vector<Piece> pieces);
  // Undoes a done step, or redoes an undone one.
  void toggle(Step& s);

  std::shared_ptr<const LineSource> lines_;
  std::vector<Piece> pieces_;
  std::vector<std::size_t> starts_;  // first line of each piece, then lineCount()
  std::vector<Step> steps_;
  std::size_t done_ = 0;  // steps_[0, done_) are done
  Change lastChange_;
};

}  // namespace quillmere::windows::textview
