// The main window, loaded from 0-Data.txt in the working directory, centred
// on the screen, and the running copy's end of the channel.
#include "app/Run.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QTimer>

#include "windows/InstanceChannel.h"
#include "windows/MainWindow.h"
#include "windows/NoDictionary.h"
#include "windows/RunningCopy.h"
#include "windows/speech/Speech.h"

namespace quillmere::app {

using handover::InstanceRequest;
using windows::InstanceChannel;
using windows::MainWindow;
using windows::RunningCopy;
using windows::speech::Speech;

int Run(int argc, char** argv, const InstanceRequest& request) {
  const std::string socket = handover::InstanceSocketPath(".");

  QApplication app(argc, argv);
  app.setWindowIcon(QIcon(QStringLiteral(":/icons/quillmere.svg")));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmere.Quillmere"));
  app.setQuitOnLastWindowClosed(false);

  const bool popupAlone =
      request.kind == InstanceRequest::Kind::Popup || request.kind == InstanceRequest::Kind::ReadScreen;
  // A popup where there is no dictionary (a key bound to it run from another
  // folder) goes to a copy running here, or says where it looked, and ends.
  if (popupAlone && !windows::HasDataFile()) {
    if (!socket.empty())
      if (const std::optional<int> status = handover::HandOver(socket, request)) return *status;
    windows::ShowNoDictionary();
    return 1;
  }

  // Another start holds the lock while it comes up: it gets the request once
  // it listens. Without a private folder for the socket, this copy runs alone.
  InstanceChannel channel;
  for (int tries = 0; !socket.empty() && !channel.listen(socket) && tries < 250; ++tries) {
    if (const std::optional<int> status = handover::HandOver(socket, request)) return *status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  Speech speech;
  // The main window owns the Add New Word window; both go with the
  // application, without their close handlers.
  MainWindow window(popupAlone ? MainWindow::LoadMode::Now : MainWindow::LoadMode::InBackground, &speech);
  // The voices load once the dictionary is read, not while it is.
  if (window.isReady())
    QTimer::singleShot(0, &speech, &Speech::start);
  else
    QObject::connect(&window, &MainWindow::wordListReady, &speech, &Speech::start);
  RunningCopy copy(window, &speech);
  QObject::connect(&channel, &InstanceChannel::requested, &copy, &RunningCopy::handle);
  QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  QObject::connect(&copy, &RunningCopy::popupClosedAlone, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  window.move(window.screen()->availableGeometry().center() - window.rect().center());
  if (!popupAlone) window.show();
  if (request.kind != InstanceRequest::Kind::Raise) copy.handle(request);
  return app.exec();
}

}  // namespace quillmere::app
