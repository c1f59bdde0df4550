/*
 * Keeps an editable text as a list of line runs over a read-only source, and edits it by
 * exchanging whole lines. A replacement builds the new lines, swaps them in as one piece and keeps
 * the pieces taken out as an undo step; undo and redo run that same swap again. Lookups go through
 * starts_, which has to match pieces_ after each change. A step's line numbers hold just for the
 * text as it stood around that step, so steps are undone in reverse order.
 */
#include "windows/textview/EditedText.h"

#include <algorithm>
#include <utility>

namespace quillmere::windows::textview {
namespace {

// The lines of an inserted text: split at every line break.
QStringList splitLines(QStringView text) {
  QStringList out;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\r' && c != u'\n' && c != QChar::LineSeparator && c != QChar::ParagraphSeparator) continue;
    out.append(text.sliced(start, i - start).toString());
    // Skips the second half of "\r\n", so "a\r\nb\n" gives "a", "b" and "". The list has at least
    // one line, even for empty text.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  out.append(text.sliced(start).toString());
  return out;
}

}  // namespace

EditedText::EditedText(std::shared_ptr<const LineSource> lines) : lines_(std::move(lines)) {
  const std::size_t n = lines_ ? lines_->count() : 0;
  if (n > 0) pieces_.push_back({nullptr, 0, n});
  pieces_.push_back({std::make_shared<const QStringList>(QStringList{QString()}), 0, 1});
  // One entry more than there are pieces: a source of 3 lines gives 0, 3, 4, and without a source
  // it is 0, 1.
  starts_ = {0};
  for (const Piece& p : pieces_) starts_.push_back(starts_.back() + p.count);
}

std::size_t EditedText::pieceOf(std::size_t i) const {
  return std::size_t(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
}

QString EditedText::line(std::size_t i) const {
  if (i >= lineCount()) return {};
  const std::size_t k = pieceOf(i);
  const Piece& p = pieces_[k];
  const std::size_t at = p.start + (i - starts_[k]);
  return p.own ? p.own->at(qsizetype(at)) : lines_->line(at);
}

EditedText::Pos EditedText::end() const { return {lineCount() - 1, int(line(lineCount() - 1).size())}; }

EditedText::Pos EditedText::clamped(Pos p) const {
  p.line = std::min(p.line, lineCount() - 1);
  // Comes after the line is clamped, since the column's range depends on that line.
  p.col = std::clamp(p.col, 0, int(line(p.line).size()));
  return p;
}

QString EditedText::text(Pos a, Pos b) const {
  const auto [from, to] = std::minmax(a, b);
  QString out;
  for (std::size_t i = from.line; i <= to.line; ++i) {
    const QString text = line(i);
    const int start = i == from.line ? from.col : 0;
    if (i == to.line) {
      out += QStringView(text).mid(start, to.col - start);
    } else {
      out += QStringView(text).mid(start);
      out += u'\n';
    }
  }
  return out;
}

QString EditedText::joined(QStringView separator, qsizetype limit) const {
  QString out;
  const std::size_t n = lineCount();
  for (std::size_t i = 0; i < n && (limit < 0 || out.size() < limit); ++i) {
    if (i > 0) out += separator;
    out += line(i);
  }
  return limit >= 0 ? clipped(std::move(out), limit) : out;
}

QString EditedText::clipped(QString s, qsizetype n) {
  if (s.size() <= n) return s;
  // The cut would fall inside a surrogate pair, so its first half goes too.
  if (n > 0 && s.at(n - 1).isHighSurrogate()) --n;
  s.truncate(n);
  return s;
}

qsizetype EditedText::offsetOf(Pos p, qsizetype limit) const {
  qsizetype offset = 0;
  for (std::size_t i = 0; i < p.line && offset < limit; ++i) offset += line(i).size() + 1;
  return std::min(offset + p.col, limit);
}

EditedText::Pos EditedText::posAt(qsizetype offset) const {
  Pos p;
  for (; p.line + 1 < lineCount(); ++p.line) {
    const qsizetype length = line(p.line).size();
    if (offset <= length) break;
    offset -= length + 1;
  }
  p.col = int(std::clamp<qsizetype>(offset, 0, line(p.line).size()));
  return p;
}

std::size_t EditedText::splitAt(std::size_t i) {
  const std::size_t k = pieceOf(i);
  if (starts_[k] == i) return k;
  Piece& p = pieces_[k];
  const std::size_t head = i - starts_[k];
  Piece tail{p.own, p.start + head, p.count - head};
  // Must precede the insert, which may move the pieces and leave p dangling. Splitting 8 lines at
  // the fourth leaves 3 here and 5 in the tail, both sharing one list.
  p.count = head;
  pieces_.insert(pieces_.begin() + std::ptrdiff_t(k) + 1, std::move(tail));
  starts_.insert(starts_.begin() + std::ptrdiff_t(k) + 1, i);
  return k + 1;
}

std::vector<EditedText::Piece> EditedText::swap(std::size_t line, std::size_t count, std::vector<Piece> pieces) {
  // Line lineCount() has no piece: a boundary there is the end.
  const auto boundary = [this](std::size_t i) { return i == lineCount() ? pieces_.size() : splitAt(i); };
  // The lower boundary goes first: splitting at the higher one afterwards leaves this index valid.
  const std::size_t first = boundary(line);
  const std::size_t last = boundary(line + count);
  const auto from = pieces_.begin() + std::ptrdiff_t(first);
  std::vector<Piece> removed(std::make_move_iterator(from),
                             std::make_move_iterator(pieces_.begin() + std::ptrdiff_t(last)));
  pieces_.erase(from, pieces_.begin() + std::ptrdiff_t(last));
  pieces_.insert(pieces_.begin() + std::ptrdiff_t(first), std::make_move_iterator(pieces.begin()),
                 std::make_move_iterator(pieces.end()));
  // Starts up to `first` are unchanged; the later ones are counted anew.
  starts_.resize(first + 1);
  for (std::size_t k = first; k < pieces_.size(); ++k) starts_.push_back(starts_.back() + pieces_[k].count);
  return removed;
}

EditedText::Pos EditedText::replace(Pos a, Pos b, QStringView text, Merge merge) {
  a = clamped(a);
  b = clamped(b);
  const auto [from, to] = std::minmax(a, b);
  if (from == to && text.isEmpty()) {
    lastChange_ = {from.line, 0, 0};
    return from;
  }
  QStringList lines = splitLines(text);
  const Pos after{from.line + std::size_t(lines.size()) - 1,
                  int(lines.size() == 1 ? from.col + lines.last().size() : lines.last().size())};
  lines.first().prepend(QStringView(line(from.line)).left(from.col));
  lines.last() += QStringView(line(to.line)).mid(to.col);
  const std::size_t count = std::size_t(lines.size());
  std::vector<Piece> removed = swap(from.line, to.line - from.line + 1,
                                    {Piece{std::make_shared<const QStringList>(std::move(lines)), 0, count}});
  lastChange_ = {from.line, to.line - from.line + 1, count};

  // A new edit drops the undone steps, so nothing is left to redo.
  steps_.resize(done_);
  Step* last = steps_.empty() ? nullptr : &steps_.back();
  // A joined edit lets its own `removed` go: the earlier step already holds the lines from before
  // the first edit, and still one line stands in their place.
  const bool oneLine = last && merge != Merge::kNone && last->merge == merge && last->line == from.line &&
                       last->count == 1 && count == 1 && to.line == from.line;
  if (oneLine && merge == Merge::kTyping && last->insertedEnd == from && to == from) {
    last->insertedEnd = after;
  } else if (oneLine && merge == Merge::kDeleteNext && last->from == from && text.isEmpty()) {
    // The caret stays while the text moves up to it, so widths add up: two Deletes at column 4 end
    // at 5, then 6.
    last->removedEnd.col += to.col - from.col;
  } else if (oneLine && merge == Merge::kDeletePrev && last->from == to && text.isEmpty()) {
    // BackSpace moves the beginning left; removedEnd stays, being the end in the text before the
    // first edit.
    last->from = last->insertedEnd = from;
  } else {
    steps_.push_back({from.line, std::move(removed), count, from, to, after, merge});
  }
  done_ = steps_.size();
  return after;
}

void EditedText::toggle(Step& s) {
  std::size_t count = 0;
  for (const Piece& p : s.removed) count += p.count;
  // What was standing becomes `removed`, so the next toggle reverses this one; the count has to be
  // summed before the pieces are moved away.
  s.removed = swap(s.line, s.count, std::move(s.removed));
  lastChange_ = {s.line, s.count, count};
  s.count = count;
}

EditedText::Pos EditedText::undo() {
  if (!canUndo()) return {};
  Step& s = steps_[--done_];
  toggle(s);
  return s.removedEnd;
}

EditedText::Pos EditedText::redo() {
  if (!canRedo()) return {};
  Step& s = steps_[done_++];
  toggle(s);
  return s.insertedEnd;
}

}  // namespace quillmere::windows::textview
