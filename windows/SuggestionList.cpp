#include "SuggestionList.h"

#include <algorithm>

#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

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
  list_->setMouseTracking(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });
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
    QString text = QStringLiteral("%1  %2").arg(i + 1).arg(r.headword);
    if (!r.pronunciation.isEmpty()) text += QStringLiteral(" [ %1 ]").arg(r.pronunciation);
    text += QStringLiteral("  %1  (%2)").arg(r.description.left(80), r.reason);
    auto* item = new QListWidgetItem(text, list_);
    item->setData(Qt::AccessibleTextRole, QStringLiteral("%1, %2: %3").arg(r.headword, r.reason, r.description));
    item->setToolTip(i < 9 ? QStringLiteral("Alt+%1").arg(i + 1) : QString());
  }
  const int rowHeight = list_->sizeHintForRow(0);
  const int width = std::clamp(list_->sizeHintForColumn(0) + 8, anchor->width(), std::max(anchor->width(), kMaxWidth));
  resize(width, rowHeight * static_cast<int>(rows.size()) + 2 * list_->frameWidth());
  QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
  if (const QScreen* screen = anchor->screen()) {
    const QRect room = screen->availableGeometry();
    at.setX(std::min(at.x(), room.right() - width));
  }
  move(at);
  show();
}

bool SuggestionList::choose(int n) {
  if (n < 0 || n >= rows_.size()) return false;
  const std::size_t line = rows_[n].line;
  hide();
  emit chosen(line);
  return true;
}
