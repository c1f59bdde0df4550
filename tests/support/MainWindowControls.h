// The controls of a main window, by their names, for tests that drive it
// through real key and mouse events.
#pragma once

#include <QAction>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "windows/MainWindow.h"
#include "windows/platform/LabeledEdit.h"
#include "windows/platform/PanelStatusBar.h"
#include "windows/platform/SelectOnFocusEdit.h"
#include "windows/textview/TextView.h"

namespace quillmere::testing {

// Builds a real main window and finds its child widgets by object name and type, so tests send
// events to the widgets and read the results back from them. The form must stay the first member:
// the pointers below are initialised from it in declaration order. The window owns the widgets,
// and a name or type that doesn't match leaves a null pointer.
struct MainWindowControls {
  quillmere::windows::MainWindow form;
  quillmere::windows::platform::LabeledEdit* search =
      form.findChild<quillmere::windows::platform::LabeledEdit*>(QStringLiteral("searchBox"));
  QListView* list = form.findChild<QListView*>(QStringLiteral("wordList"));
  QPushButton* find = form.findChild<QPushButton*>(QStringLiteral("findWordButton"));
  quillmere::windows::textview::TextView* description =
      form.findChild<quillmere::windows::textview::TextView*>(QStringLiteral("descriptionBox"));
  quillmere::windows::platform::SelectOnFocusEdit* query =
      form.findChild<quillmere::windows::platform::SelectOnFocusEdit*>(QStringLiteral("descriptionSearchBox"));
  QPushButton* queryButton = form.findChild<QPushButton*>(QStringLiteral("descriptionSearchButton"));
  QToolButton* colour = form.findChild<QToolButton*>(QStringLiteral("backgroundColourButton"));
  quillmere::windows::platform::PanelStatusBar* status =
      form.findChild<quillmere::windows::platform::PanelStatusBar*>(QStringLiteral("statusBar"));

  // On a timeout QVERIFY records the failure and returns from Show() alone, so the calling test
  // runs on.
  void Show() {
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
  }
  // The row of the first selected index, or -1 when nothing is selected.
  int Selected() const {
    const auto rows = list->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
  }
  QString Panel(int i) const { return status->panelText(i); }
  // Types text as key presses and releases, one character at a time.
  void Type(const QString& text) {
    // The character travels as the event's text, with Key_unknown as its key, so letters without a
    // Qt key code can be typed too.
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  void Key(QWidget* w, Qt::Key key) { QTest::keyClick(w, key); }
  QAction* Action(const char* name) { return form.findChild<QAction*>(QString::fromUtf8(name)); }
};

}  // namespace quillmere::testing
