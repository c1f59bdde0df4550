/*
 * Turns a comma-separated list of widths into a row of labels, and builds the row anew at each
 * change. Pointers got from panel() and the texts of the panels do not survive setPanelWidths().
 */
#include "windows/platform/PanelStatusBar.h"

#include <algorithm>

#include <QStringList>

namespace quillmere::windows::platform {
// The empty list builds the single simple panel, so panel 0 exists from the start.
PanelStatusBar::PanelStatusBar(QWidget* parent) : QStatusBar(parent) { setPanelWidths(QString()); }

QString PanelStatusBar::panelWidths() const {
  QStringList parts;
  for (int w : widths_) parts << QString::number(w);
  return parts.join(QLatin1Char(','));
}

void PanelStatusBar::setPanelWidths(const QString& widths) {
  for (QLabel* p : panels_) delete p;
  panels_.clear();
  widths_.clear();
  for (const QString& part : widths.split(QLatin1Char(','), Qt::SkipEmptyParts)) widths_.push_back(part.toInt());
  // Without widths there is still one panel while widths_ is empty, so widths_[i] must not be read
  // for it.
  const std::size_t count = std::max<std::size_t>(widths_.size(), 1);
  for (std::size_t i = 0; i < count; ++i) {
    auto* panel = new QLabel(this);
    panel->setFrameStyle(widths_.empty() ? QFrame::NoFrame : QFrame::Panel | QFrame::Sunken);
    const bool last = i + 1 == count;
    // For "300,300,50" the first two are fixed at 300; the last is at least 50 and takes the
    // remaining room.
    if (!last) panel->setFixedWidth(widths_[i]);
    if (last && !widths_.empty()) panel->setMinimumWidth(widths_[i]);
    addWidget(panel, last ? 1 : 0);
    panels_.push_back(panel);
  }
}

// An index out of range, negative ones included, throws std::out_of_range from at().
void PanelStatusBar::setPanelText(int i, const QString& text) { panel(i)->setText(text); }

}  // namespace quillmere::windows::platform
