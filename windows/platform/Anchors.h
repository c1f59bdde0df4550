// Anchors: children that keep their distances to their parent's edges when
// the parent is resized.
#pragma once

class QWidget;

namespace quillmere::windows::platform {
// Keeps the children of `parent` that carry an "anchors" property (a
// comma-separated subset of left, top, right, bottom) at the distances from
// the anchored edges they have in the parent's design size: the parent's
// "designSize" property (QSize) where its layout gives it one, else its size
// in the layout. Anchoring records each anchored child's layout size as its
// design size before moving it, so nested anchors may be attached in any
// order. A control anchored to left and right stretches, to right only it
// moves; likewise for top and bottom. A label too narrow for its caption in
// the fonts at hand is widened first (leftwards when anchored to the right
// only). Call it once a parent, before the parent itself is resized.
void AttachAnchors(QWidget* parent);

}  // namespace quillmere::windows::platform
