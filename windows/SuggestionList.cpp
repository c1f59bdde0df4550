#include "windows/SuggestionList.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "find/Meaning.h"
#include "windows/Dictionary.h"
#include "windows/platform/Utf8Text.h"

namespace quillmere::windows {

using platform::FromBytes;
namespace {

constexpr int kMaxWidth = 560;

}  // namespace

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
  list_->setTextElideMode(Qt::ElideRight);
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

QList<SuggestionList::Row> SuggestionList::RowsOf(const Dictionary& dictionary, const std::vector<Suggested>& offered) {
  QList<Row> rows;
  for (const Suggested& s : offered) {
    if (s.line >= dictionary.lines().size()) continue;
    const EntryFields parts = FieldsOf(dictionary.lines()[s.line]);
    rows.append({s.line, FromBytes(dictionary.words()[s.line]), FromBytes(parts.pronunciation),
                 FromBytes(parts.description), FromBytes(s.reason)});
  }
  return rows;
}

QString SuggestionList::TextOf(const Row& row) {
  QString text = row.headword;
  if (!row.pronunciation.isEmpty()) text += QStringLiteral(" [ %1 ]").arg(row.pronunciation);
  return text + QStringLiteral("  %1  (%2)").arg(row.description.left(80), row.reason);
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
    auto* item = new QListWidgetItem(QStringLiteral("%1  ").arg(i + 1) + TextOf(r), list_);
    item->setData(Qt::AccessibleTextRole, QStringLiteral("%1, %2: %3").arg(r.headword, r.reason, r.description));
    item->setToolTip(i < 9 ? QStringLiteral("Alt+%1").arg(i + 1) : QString());
  }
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
  const int rowHeight = list_->sizeHintForRow(0);
  const int width = std::clamp(list_->sizeHintForColumn(0) + 8, anchor->width(), std::max(anchor->width(), kMaxWidth));
  const int height = rowHeight * rowCount + 2 * list_->frameWidth();
  setFixedSize(width, height);
  QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
  if (const QScreen* screen = anchor->screen()) {
    const QRect room = screen->availableGeometry();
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
