// Starts the dictionary: the main window, loaded from 0-Data.txt in the
// working directory, centred on the screen.
#include <QApplication>
#include <QIcon>
#include <QScreen>

#include "Dictionary.h"
#include "MainWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setWindowIcon(QIcon(QStringLiteral(":/icons/quillmere.svg")));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmere.Quillmere"));
  app.setQuitOnLastWindowClosed(false);

  // The main window owns the Add New Word window; both go with the
  // application, without their close handlers.
  MainWindow window(MainWindow::LoadMode::InBackground);
  QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  window.move(window.screen()->availableGeometry().center() - window.rect().center());
  window.show();
  return app.exec();
}
