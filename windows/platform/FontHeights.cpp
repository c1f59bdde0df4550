/*
 * Walks a widget tree and turns the heights held in dynamic properties into pixel sizes, changing
 * nothing else in a widget's font. A LabeledEdit without a "fontHeight" is skipped along with its
 * label.
 */
#include "windows/platform/FontHeights.h"

#include <cstdlib>

#include <QFont>
#include <QWidget>

#include "windows/platform/LabeledEdit.h"

namespace quillmere::windows::platform {
void ApplyFontHeights(QWidget* root) {
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    const QVariant height = w->property("fontHeight");
    if (!height.isValid()) continue;
    QFont f = w->font();
    // Heights of -11 and 11 both give 11 pixels.
    f.setPixelSize(std::abs(height.toInt()));
    w->setFont(f);
    if (auto* edit = qobject_cast<LabeledEdit*>(w)) {
      const QVariant labelHeight = edit->property("labelFontHeight");
      QFont lf = edit->editLabel()->font();
      if (labelHeight.isValid()) lf.setPixelSize(std::abs(labelHeight.toInt()));
      // A missing "labelBold" reads as false, so the label is then set to not bold.
      lf.setBold(edit->property("labelBold").toBool());
      edit->editLabel()->setFont(lf);
    }
  }
}

}  // namespace quillmere::windows::platform
