#include "platform/Handlers.h"

#include <QAbstractButton>
#include <QCoreApplication>

void ClickButton(QAbstractButton* button) { button->click(); }

void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
