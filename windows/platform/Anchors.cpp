/*
 * Moves and resizes the child widgets of a parent as it is resized, following the edges named in
 * their "anchors" property. AttachAnchors notes the parent's layout size and creates an Anchors
 * object, which records the children's rectangles and gaps once and then applies them at each
 * resize event. It has to be called when the children exist with their layout geometry and
 * property, since later ones are not picked up.
 */
#include "windows/platform/Anchors.h"

#include <algorithm>
#include <vector>

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QSize>
#include <QStringList>
#include <QWidget>

namespace quillmere::windows::platform {
namespace {

constexpr char kDesignSize[] = "designSize";

class Anchors : public QObject {
 public:
  Anchors(QWidget* parent, QSize design) : QObject(parent) {
    // Direct children only. This object is already among them, but is no widget and is skipped.
    for (QObject* child : parent->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (!w || !w->property("anchors").isValid()) continue;
      const QStringList edges = w->property("anchors").toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
      // A child's own anchors, attached before or after these, measure
      // against the size it has in the layout, not the one these give it.
      if (!w->property(kDesignSize).isValid()) w->setProperty(kDesignSize, w->size());
      // Fitted before the geometry is read, so the widened rectangle becomes the one anchored.
      FitLabel(w, edges);
      const QRect g = w->geometry();
      // QRect::right() is x + width - 1, hence the -1: in a design 400 wide, a child at 300 of
      // width 80 has right() 379 and a gap of 20.
      items_.push_back({w, edges.contains(QLatin1String("left")), edges.contains(QLatin1String("top")),
                        edges.contains(QLatin1String("right")), edges.contains(QLatin1String("bottom")), g,
                        design.width() - g.right() - 1, design.height() - g.bottom() - 1});
    }
    parent->installEventFilter(this);
    // The parent may already differ from its design size, and no resize event need follow.
    Apply(parent->size());
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) Apply(static_cast<QResizeEvent*>(event)->size());
    // The parent still handles the event itself.
    return false;
  }

 private:
  // Apply starts from this design rectangle, not the current one, so a widget shrunk to nothing
  // regains its size.
  struct Item {
    QPointer<QWidget> widget;
    bool left, top, right, bottom;
    QRect design;
    int rightGap, bottomGap;
  };

  static void FitLabel(QWidget* w, const QStringList& edges) {
    auto* label = qobject_cast<QLabel*>(w);
    if (!label) return;
    const int need = label->sizeHint().width();
    if (need <= label->width()) return;
    QRect g = label->geometry();
    // Anchored right only, the label grows leftwards: from 100 to 149, needing 80, its left
    // becomes 149 + 1 - 80 = 70.
    if (edges.contains(QLatin1String("right")) && !edges.contains(QLatin1String("left")))
      g.setLeft(g.right() + 1 - need);
    else
      g.setWidth(need);
    label->setGeometry(g);
  }

  // One axis: position and size for a parent of `parentSize`.
  static void Span(bool near, bool far, int pos, int size, int farGap, int parentSize, int& outPos, int& outSize) {
    outPos = pos;
    outSize = size;
    // With pos 10, size 80, farGap 10 and a parent grown from 100 to 150, both edges give size
    // 130, the far one alone gives position 60, and otherwise nothing changes. The size stops at 0
    // when the parent is smaller than the gaps.
    if (far && near) {
      outSize = std::max(0, parentSize - pos - farGap);
    } else if (far) {
      outPos = parentSize - farGap - size;
    }
  }

  void Apply(QSize size) {
    for (const Item& it : items_) {
      // The QPointer turns null when the widget is deleted.
      if (!it.widget) continue;
      int x, w, y, h;
      Span(it.left, it.right, it.design.x(), it.design.width(), it.rightGap, size.width(), x, w);
      Span(it.top, it.bottom, it.design.y(), it.design.height(), it.bottomGap, size.height(), y, h);
      it.widget->setGeometry(x, y, w, h);
    }
  }

  std::vector<Item> items_;
};

}  // namespace

void AttachAnchors(QWidget* parent) {
  // A size already noted is kept: a panel laid out 200 wide but stretched to 300 by outer anchors
  // still measures its children against 200.
  if (!parent->property(kDesignSize).isValid()) parent->setProperty(kDesignSize, parent->size());
  new Anchors(parent, parent->property(kDesignSize).toSize());
}

}  // namespace quillmere::windows::platform
