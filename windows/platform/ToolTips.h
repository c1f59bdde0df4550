// Tooltips switched on and off for a widget and handed down its tree.
#pragma once

class QWidget;

namespace quillmere::windows::platform {
// Every widget has its tooltips off at first, and follows its parent's until
// it is given a setting of its own. Setting a widget's tooltips stores the
// setting, stops the widget following its parent, and hands the setting down
// to every child that still follows (not into other windows). Once Install()
// has run, a tooltip is shown only for a widget whose tooltips are on.
namespace ToolTips {
// Once per application; the windows call it, and later calls do nothing.
void Install();
bool Shown(const QWidget* widget);
bool FollowsParent(const QWidget* widget);
void SetShown(QWidget* widget, bool shown);
}  // namespace ToolTips

}  // namespace quillmere::windows::platform
