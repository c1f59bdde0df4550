// Starts the dictionary: the main window, loaded from 0-Data.txt in the
// working directory, centred on the screen.
#include <QApplication>
#include <QIcon>
#include <QScreen>

#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setWindowIcon(QIcon(QStringLiteral(":/icons/quillmere.svg")));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmere.Quillmere"));
  app.setQuitOnLastWindowClosed(false);

  auto* form = new TForm1;  // sets Form1 and runs FormCreate
  QObject::connect(form, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  form->move(form->screen()->availableGeometry().center() - form->rect().center());
  form->show();
  const int code = app.exec();

  // Windows go with the application; their close handlers do not run.
  delete Form2;
  delete form;
  return code;
}
