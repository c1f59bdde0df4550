// Starts the main window on 0-Data.txt of the folder DIR, paints it, and
// exits: timed as a whole process. With `--search QUERY` it then runs the
// description search and paints its result before exiting.
// Usage: quillmere_startup DIR [--search QUERY]
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QWindow>
#include <cstdio>
#include <cstring>

#include "Controls.h"
#include "MemoView.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  if (argc < 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: quillmere_startup DIR [--search QUERY]\n");
    return 2;
  }
  QApplication app(argc, argv);
  TForm1 form;
  form.show();
  while (!form.windowHandle()->isExposed()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  form.repaint();
  if (argc == 4 && std::strcmp(argv[2], "--search") == 0) {
    form.findChild<QLineEdit*>(QStringLiteral("EnSrchBox"))->setText(QString::fromUtf8(argv[3]));
    ClickButton(form.findChild<QPushButton*>(QStringLiteral("EnSrchBoxBtn")));
    form.findChild<MemoView*>(QStringLiteral("DescriptionBox"))->repaint();
    std::printf("%s\n", qPrintable(form.findChild<PanelStatusBar*>(QStringLiteral("SB1"))->panelText(1)));
  }
  std::fflush(stdout);
  ::_exit(0);  // the time until painted is what counts, not the teardown
}
