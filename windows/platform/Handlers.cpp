/*
 * Delivers pending events such as repaints and timers once; user input stays queued for a later
 * pass.
 */
#include "windows/platform/Handlers.h"

#include <QCoreApplication>

namespace quillmere::windows::platform {
void ProcessEventsExceptInput() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace quillmere::windows::platform
