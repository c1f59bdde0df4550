// Hints (tooltips) switched on and off for a widget and handed down its tree.
#pragma once

class QWidget;

// Every widget has ShowHint (off at first) and ParentShowHint (on at first).
// Giving ShowHint a new value stores it, turns the widget's ParentShowHint
// off, and hands the value down to every child whose ParentShowHint is on
// (not into other windows). Once Install() has run, a tooltip is shown only
// for a widget whose ShowHint is on.
namespace Hints {
// Once per application; the windows call it, and later calls do nothing.
void Install();
bool ShowHint(const QWidget* widget);
bool ParentShowHint(const QWidget* widget);
void SetShowHint(QWidget* widget, bool show);
}  // namespace Hints
