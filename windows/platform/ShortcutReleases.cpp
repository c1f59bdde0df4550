/*
 * An event filter that does nothing until taken() sets its flag, then swallows key releases until
 * one leaves no modifier held or a key press arrives.
 */
#include "windows/platform/ShortcutReleases.h"

#include <QKeyEvent>
#include <QWidget>

namespace quillmere::windows::platform {

ShortcutReleases::ShortcutReleases(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }

bool ShortcutReleases::eventFilter(QObject*, QEvent* event) {
  if (!taken_) return false;
  if (event->type() == QEvent::KeyPress) {
    taken_ = false;
    return false;
  }
  if (event->type() != QEvent::KeyRelease) return false;
  const auto& key = *static_cast<QKeyEvent*>(event);
  // What stays held once this key is up.
  Qt::KeyboardModifiers held = key.modifiers();
  // A release may still list its own key among the modifiers. After Ctrl+K, K's release leaves
  // Ctrl held and keeps the flag; Ctrl's leaves nothing and clears it.
  if (key.key() == Qt::Key_Alt) held &= ~Qt::AltModifier;
  if (key.key() == Qt::Key_Control) held &= ~Qt::ControlModifier;
  if (key.key() == Qt::Key_Meta) held &= ~Qt::MetaModifier;
  if (key.key() == Qt::Key_Shift) held &= ~Qt::ShiftModifier;
  if (!(held & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier))) taken_ = false;
  return true;
}

}  // namespace quillmere::windows::platform
