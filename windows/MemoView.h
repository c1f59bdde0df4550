// A memo (multi-line, editable, word-wrapped text box) that can show a very
// large text: a text given as lines is laid out only where it is on screen,
// and becomes a plain editable text only when the user starts to edit it.
#pragma once

#include <QString>
#include <QWidget>
#include <cstddef>
#include <memory>

class QPlainTextEdit;

// The lines of a large read-only text, produced on demand.
class MemoLines {
 public:
  virtual ~MemoLines() = default;
  virtual std::size_t count() const = 0;
  // Line i (< count()), without line break.
  virtual QString line(std::size_t i) const = 0;
};

class MemoView : public QWidget {
  Q_OBJECT

 public:
  explicit MemoView(QWidget* parent = nullptr);
  ~MemoView() override;

  // The whole text. After setLines() it is every line followed by CR LF.
  QString text() const;
  // Replaces the text; the view rests at its start.
  void setText(const QString& text);
  // Replaces the text with these lines, each followed by a line break.
  void setLines(std::shared_ptr<const MemoLines> lines);
  void clear();

  bool isReadOnly() const;
  void setReadOnly(bool readOnly);
};
