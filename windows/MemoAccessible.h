// What assistive tools see of a MemoView: MemoView and each of its inner
// widgets answer as one EditableText (QAccessibleWidget with a
// QAccessibleTextInterface) named as MemoView, whose value is MemoView's text
// clipped to its first 64 Ki characters, lines joined by "\n"; caret and
// selection are read and set in that text. MemoView's child is the inner
// widget that is showing; that one is a leaf.
#pragma once

// Installs the interface factory for MemoView and its inner widgets; later
// calls do nothing.
void InstallMemoAccessibility();
