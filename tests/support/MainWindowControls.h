// The controls of a main window, by their names, for tests that drive it
// through real key and mouse events.
#pragma once

#include <QAction>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "MainWindow.h"
#include "MemoView.h"
#include "platform/Edit.h"
#include "platform/LabeledEdit.h"
#include "platform/PanelStatusBar.h"

namespace quillmere::testing {

struct MainWindowControls {
  MainWindow form;
  LabeledEdit* search = form.findChild<LabeledEdit*>(QStringLiteral("searchBox"));
  QListView* list = form.findChild<QListView*>(QStringLiteral("wordList"));
  QPushButton* find = form.findChild<QPushButton*>(QStringLiteral("findWordButton"));
  MemoView* description = form.findChild<MemoView*>(QStringLiteral("descriptionBox"));
  Edit* query = form.findChild<Edit*>(QStringLiteral("descriptionSearchBox"));
  QPushButton* queryButton = form.findChild<QPushButton*>(QStringLiteral("descriptionSearchButton"));
  QToolButton* colour = form.findChild<QToolButton*>(QStringLiteral("backgroundColourButton"));
  PanelStatusBar* status = form.findChild<PanelStatusBar*>(QStringLiteral("statusBar"));

  void Show() {
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
  }
  int Selected() const {
    const auto rows = list->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
  }
  QString Panel(int i) const { return status->panelText(i); }
  // Types text as key presses and releases, one character at a time.
  void Type(const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  void Key(QWidget* w, Qt::Key key) { QTest::keyClick(w, key); }
  QAction* Action(const char* name) { return form.findChild<QAction*>(QString::fromUtf8(name)); }
};

}  // namespace quillmere::testing
