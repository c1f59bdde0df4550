/*
 * Keeps both hint switches as dynamic properties of the widgets, and stops tooltips with one event
 * filter on the application. A change is written down the tree at once, so the filter reads just
 * the widget's own property.
 */
#include "platform/Hints.h"

#include <QApplication>
#include <QEvent>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

namespace Hints {
namespace {

const char* const kShow = "ShowHint";
const char* const kParent = "ParentShowHint";

void HandDown(QWidget* widget, bool show) {
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // A child that has its own setting ends the descent, so the widgets below it keep their values
    // too.
    if (!w || w->isWindow() || !ParentShowHint(w)) continue;
    w->setProperty(kShow, show);
    HandDown(w, show);
  }
}

class Filter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || ShowHint(w)) return false;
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

bool ShowHint(const QWidget* widget) { return widget->property(kShow).toBool(); }

bool ParentShowHint(const QWidget* widget) {
  const QVariant v = widget->property(kParent);
  // A property never set counts as on here, while in ShowHint() it counts as off.
  return !v.isValid() || v.toBool();
}

void SetShowHint(QWidget* widget, bool show) {
  // Setting the value it already has leaves ParentShowHint on, so the widget still follows its
  // parent later.
  if (ShowHint(widget) == show) return;
  widget->setProperty(kShow, show);
  widget->setProperty(kParent, false);
  HandDown(widget, show);
}

}  // namespace Hints
