#include "windows/SuggestionList.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QTextLayout>
#include <QVBoxLayout>

#include "find/Meaning.h"
#include "find/SuggestionIndex.h"
#include "windows/Dictionary.h"
#include "windows/platform/Utf8Text.h"

namespace quillmere::windows {

using platform::FromBytes;
SuggestionList::SuggestionList(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), list_(new QListWidget(this)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setObjectName(QStringLiteral("suggestionList"));
  setAccessibleName(QStringLiteral("Suggestions"));
  list_->setObjectName(QStringLiteral("suggestionRows"));
  list_->setAccessibleName(QStringLiteral("Suggestions"));
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Eliding would cut a row of two lines after its first.
  list_->setTextElideMode(Qt::ElideNone);
  list_->setUniformItemSizes(true);
  // The list is exactly as tall as its rows.
  list_->setMinimumSize(0, 0);
  list_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
  // The row under the mouse is the current one, as in a completer (by the
  // mouse's moves and hover events, whichever the platform sends).
  list_->setMouseTracking(true);
  list_->viewport()->setAttribute(Qt::WA_Hover);
  list_->viewport()->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->addWidget(list_);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });
  connect(qApp, &QApplication::focusChanged, this, &SuggestionList::focusChanged);
}

SuggestionList::~SuggestionList() = default;

QString SuggestionList::ReasonOf(std::string_view reason, const QString& headword) {
  // The engine's "inflected form of" is half a phrase: the word typed is a
  // form of the headword.
  if (reason == quillmere::find::ReasonText(quillmere::find::Reason::Inflection))
    return QStringLiteral("a form of ") + headword;
  return FromBytes(reason);
}

QList<SuggestionList::Row> SuggestionList::RowsOf(const Dictionary& dictionary, const std::vector<Suggested>& offered) {
  QList<Row> rows;
  for (const Suggested& s : offered) {
    if (s.line >= dictionary.lines().size()) continue;
    const std::string_view line = dictionary.lines()[s.line];
    const EntryFields parts = FieldsOf(line);
    const QString headword = FromBytes(dictionary.words()[s.line]);
    rows.append({s.line, headword, FromBytes(parts.pronunciation), FromBytes(parts.description),
                 ReasonOf(s.reason, headword), FromBytes(line)});
  }
  return rows;
}

void SuggestionList::FitRows(QListWidget* list) {
  // The rows' lines as drawn: a line of Bengali stands taller than the font's
  // own line spacing, which the view's size hint counts.
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    QString text = item->text();
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, list->font());
    layout.beginLayout();
    qreal height = 0, width = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(1 << 20);
      height += line.height();
      width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    item->setSizeHint(QSize(static_cast<int>(std::ceil(width)) + 12, static_cast<int>(std::ceil(height)) + 6));
  }
}

QString SuggestionList::TextOf(const Row& row) {
  QString text = row.headword;
  if (!row.pronunciation.isEmpty()) text += QStringLiteral(" [ %1 ]").arg(row.pronunciation);
  return text + QStringLiteral("  (%1)\n%2").arg(row.reason, row.description);
}

void SuggestionList::showRows(const QList<Row>& rows, QWidget* anchor) {
  rows_ = rows;
  list_->clear();
  setFont(anchor->font());
  if (rows.isEmpty()) {
    hide();
    return;
  }
  for (int i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // The number, then the meaning below the headword, set in under it.
    auto* item = new QListWidgetItem(QStringLiteral("%1  ").arg(i + 1) + TextOf(r).replace(u'\n', QStringLiteral("\n     ")),
                                     list_);
    item->setData(Qt::AccessibleTextRole, QStringLiteral("%1, %2: %3").arg(r.headword, r.reason, r.description));
    item->setToolTip(i < 9 ? r.entry + QStringLiteral("\n(Alt+%1)").arg(i + 1) : r.entry);
  }
  FitRows(list_);
  list_->setCurrentRow(0);
  place(anchor, static_cast<int>(rows.size()));
}

void SuggestionList::showNote(const QString& text, QWidget* anchor) {
  rows_.clear();
  list_->clear();
  setFont(anchor->font());
  auto* item = new QListWidgetItem(text, list_);
  item->setFlags(Qt::ItemIsEnabled);
  item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
  place(anchor, 1);
}

void SuggestionList::place(QWidget* anchor, int rowCount) {
  anchor_ = anchor;
  restingPointer_ = QCursor::pos();
  const int rowHeight = list_->sizeHintForRow(0);
  const QRect room = anchor->screen() ? anchor->screen()->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
  // As wide as its longest row, within the screen.
  const int width = std::clamp(list_->sizeHintForColumn(0) + 2 * list_->frameWidth() + 8, anchor->width(),
                               std::max(anchor->width(), room.width()));
  const int height = rowHeight * rowCount + 2 * list_->frameWidth();
  setFixedSize(width, height);
  QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
  if (anchor->screen()) {
    at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - width)));
    // Above the box where there is no room below it.
    if (at.y() + height > room.bottom() + 1) {
      const int above = anchor->mapToGlobal(QPoint(0, 0)).y() - height;
      if (above >= room.top()) at.setY(above);
    }
  }
  move(at);
  show();
}

int SuggestionList::current() const { return rows_.isEmpty() ? -1 : std::max(list_->currentRow(), 0); }

void SuggestionList::moveCurrent(int rows) {
  if (rows_.isEmpty()) return;
  list_->setCurrentRow(std::clamp(current() + rows, 0, static_cast<int>(rows_.size()) - 1));
}

bool SuggestionList::choose(int n) {
  if (n < 0 || n >= rows_.size()) return false;
  const std::size_t line = rows_[n].line;
  hide();
  emit chosen(line);
  return true;
}

bool SuggestionList::takeKey(const QKeyEvent& key) {
  // The release of a key the list took.
  if (key.type() == QEvent::KeyRelease) {
    if (key.isAutoRepeat() || key.key() != keyDown_) return false;
    keyDown_ = 0;
    return true;
  }
  // With the list closed (or only saying that it is being prepared), every
  // key does what it does without it.
  if (!offers()) return false;
  const auto mods = key.modifiers() & ~Qt::KeypadModifier;
  // Alt+1 to Alt+9 choose a suggestion; they do nothing in the box otherwise.
  if (mods == Qt::AltModifier && key.key() >= Qt::Key_1 && key.key() <= Qt::Key_9) {
    choose(key.key() - Qt::Key_1);
    return true;
  }
  if (mods != Qt::NoModifier) return false;
  switch (key.key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
      moveCurrent(key.key() == Qt::Key_Down ? 1 : -1);
      keyDown_ = key.key();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Its release selects the box's text, as after any Enter.
      chooseCurrent();
      return true;
    default:
      return false;
  }
}

void SuggestionList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  qApp->installEventFilter(this);
}

void SuggestionList::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  QWidget::hideEvent(event);
}

bool SuggestionList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove ||
                                       event->type() == QEvent::HoverEnter)) {
    const QPointF at = event->type() == QEvent::MouseMove ? static_cast<QMouseEvent*>(event)->position()
                                                          : static_cast<QHoverEvent*>(event)->position();
    // A list that opens under a pointer at rest gets an enter and a move
    // too: only a pointer that moved from there takes the row.
    const QPoint global = list_->viewport()->mapToGlobal(at.toPoint());
    if (global == restingPointer_) return false;
    restingPointer_ = QPoint(-1'000'000, -1'000'000);
    if (QListWidgetItem* item = list_->itemAt(at.toPoint()); item && (item->flags() & Qt::ItemIsSelectable))
      list_->setCurrentItem(item);
    return false;
  }
  if (!isVisible() || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::KeyPress:
      // Escape anywhere in the anchor's window puts the list away, and only that.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && anchor_ && widget->window() == anchor_->window()) {
        hide();
        return true;
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (widget != this && !isAncestorOf(widget) && widget != anchor_.data()) hide();
      break;
    default:
      break;
  }
  return false;
}

void SuggestionList::focusChanged(QWidget*, QWidget* now) {
  if (isVisible() && now && now != anchor_.data()) hide();
}

}  // namespace quillmere::windows
