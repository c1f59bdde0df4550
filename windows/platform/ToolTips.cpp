/*
 * Keeps the setting in two dynamic properties of the widget itself, one for shown and one for
 * following the parent, and lets a filter on the application swallow the tooltip events of widgets
 * that are switched off. SetShown() writes the properties down the tree; the filter only reads
 * them.
 */
#include "windows/platform/ToolTips.h"

#include <QApplication>
#include <QEvent>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

namespace quillmere::windows::platform {
namespace ToolTips {
namespace {

const char* const kShown = "toolTipsShown";
const char* const kFollows = "toolTipsFollowParent";

void HandDown(QWidget* widget, bool show) {
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // A child with its own setting ends the descent, so what lies below it is left alone too.
    if (!w || w->isWindow() || !FollowsParent(w)) continue;
    w->setProperty(kShown, show);
    HandDown(w, show);
  }
}

class Filter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || Shown(w)) return false;
    // Takes away a tip still up from another widget.
    QToolTip::hideText();
    event->ignore();
    return true;
  }
};

}  // namespace

void Install() {
  static Filter* filter = nullptr;
  if (filter) return;
  filter = new Filter;
  filter->setParent(qApp);
  qApp->installEventFilter(filter);
}

// A property never set reads as false, hence off at first.
bool Shown(const QWidget* widget) { return widget->property(kShown).toBool(); }

bool FollowsParent(const QWidget* widget) {
  const QVariant v = widget->property(kFollows);
  return !v.isValid() || v.toBool();
}

void SetShown(QWidget* widget, bool shown) {
  if (Shown(widget) == shown) return;
  widget->setProperty(kShown, shown);
  widget->setProperty(kFollows, false);
  HandDown(widget, shown);
}

}  // namespace ToolTips

}  // namespace quillmere::windows::platform
