// Starts the dictionary: the main window, loaded from 0-Data.txt in the
// working directory, centred on the screen. When this user's copy already
// runs in this folder, the request goes to it instead:
//
//   quillmere                  raises the running copy's window
//   quillmere --lookup TEXT    shows TEXT's entry in the main window
//   quillmere --popup          shows the selected word's entry near the pointer
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QScreen>
#include <QThread>

#include "InstanceChannel.h"
#include "MainWindow.h"
#include "RunningCopy.h"
#include "SelectedWord.h"
#include "Speech.h"

namespace {

constexpr char kUsage[] =
    "Usage: quillmere [--lookup TEXT | --popup]\n"
    "  --lookup TEXT  show the entry of TEXT in the main window\n"
    "  --popup        show the entry of the selected word near the mouse pointer\n"
    "A copy already running for this user in this folder is asked to do it.\n";

// The request of the command line; nothing when it is wrong (after saying so).
// Options with one dash are Qt's.
std::optional<InstanceRequest> ParseArguments(int argc, char** argv) {
  InstanceRequest request;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--popup") == 0) {
      request.kind = InstanceRequest::Kind::Popup;
    } else if (std::strcmp(arg, "--lookup") == 0 && i + 1 < argc) {
      request.kind = InstanceRequest::Kind::Lookup;
      request.text = argv[++i];
    } else if (std::strncmp(arg, "--lookup=", 9) == 0) {
      request.kind = InstanceRequest::Kind::Lookup;
      request.text = arg + 9;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (std::strncmp(arg, "--", 2) == 0) {
      std::fprintf(stderr, "quillmere: unknown option %s\n%s", arg, kUsage);
      return std::nullopt;
    }
  }
  if (request.kind == InstanceRequest::Kind::Lookup && request.text.size() > quillmere::kMaxSelectedText) {
    std::fprintf(stderr, "quillmere: the text to look up is longer than %zu bytes\n", quillmere::kMaxSelectedText);
    return std::nullopt;
  }
  request.activationToken = qgetenv("XDG_ACTIVATION_TOKEN").toStdString();
  return request;
}

// Hands the request to the running copy: 0 when it took it, 1 when it did not
// answer, -1 when there is none.
int HandOver(const QString& socket, const InstanceRequest& request) {
  switch (InstanceChannel::Send(socket, request)) {
    case InstanceChannel::Handed::Delivered:
      return 0;
    case InstanceChannel::Handed::NoAnswer:
      std::fputs("quillmere: the running copy does not answer\n", stderr);
      return 1;
    case InstanceChannel::Handed::NoCopy:
      break;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<InstanceRequest> request = ParseArguments(argc, argv);
  if (!request) return 2;

  QString socket;
  {
    // Handing over needs no window system.
    QCoreApplication core(argc, argv);
    socket = InstanceChannel::SocketPath(QDir::currentPath());
    if (const int status = HandOver(socket, *request); status >= 0) return status;
  }

  QApplication app(argc, argv);
  app.setWindowIcon(QIcon(QStringLiteral(":/icons/quillmere.svg")));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmere.Quillmere"));
  app.setQuitOnLastWindowClosed(false);

  // Another start holds the lock while it comes up: it gets the request once
  // it listens. Without a private folder for the socket, this copy runs alone.
  InstanceChannel channel;
  for (int tries = 0; !socket.isEmpty() && !channel.listen(socket) && tries < 250; ++tries) {
    if (const int status = HandOver(socket, *request); status >= 0) return status;
    QThread::msleep(20);
  }

  Speech speech;
  const bool popupAlone = request->kind == InstanceRequest::Kind::Popup;
  // The main window owns the Add New Word window; both go with the
  // application, without their close handlers.
  MainWindow window(popupAlone ? MainWindow::LoadMode::Now : MainWindow::LoadMode::InBackground, &speech);
  RunningCopy copy(window, &speech);
  QObject::connect(&channel, &InstanceChannel::requested, &copy, &RunningCopy::handle);
  QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  QObject::connect(&copy, &RunningCopy::popupClosedAlone, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  window.move(window.screen()->availableGeometry().center() - window.rect().center());
  if (!popupAlone) window.show();
  if (request->kind != InstanceRequest::Kind::Raise) copy.handle(*request);
  return app.exec();
}
