// Fonts given by character height in the layouts.
#pragma once

class QWidget;

namespace quillmere::windows::platform {
// Gives `root` and every widget below it that carries a "fontHeight" property
// a font of that height in pixels (a negative height is the character height,
// as the layouts write it). The label of a LabeledEdit takes
// "labelFontHeight" the same way, and is bold when "labelBold" is true.
void ApplyFontHeights(QWidget* root);

}  // namespace quillmere::windows::platform
