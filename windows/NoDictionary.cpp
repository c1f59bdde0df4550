/*
 * Checks for the data file in the working folder and, where there is none, tells the user which
 * path was tried and where else a dictionary may lie. The check and the message both start from
 * kDataFileName, so a change of working folder between them would make the message name another
 * file.
 */
#include "windows/NoDictionary.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "core/file/DataHome.h"
#include "windows/Dictionary.h"
#include "windows/platform/MessageBoxes.h"

namespace quillmere::windows {

bool HasDataFile() {
  // stat() follows links, so a link to a regular file passes; a folder of that name, a dangling
  // link or a failing stat() gives false.
  struct stat st {};
  return ::stat(kDataFileName, &st) == 0 && S_ISREG(st.st_mode);
}

QString NoDictionaryText() {
  const QString file = QString::fromStdString(std::filesystem::absolute(kDataFileName).string());
  QString text = QStringLiteral("Can't load data file.\n\nThere is no dictionary file %1.\n\n").arg(file);
  text += QStringLiteral("Quillmere uses the 0-Data.txt of the folder it is started in.");
  // Without a DataHome() this sentence is left out, and the advice to start elsewhere follows
  // directly.
  if (const std::optional<std::filesystem::path> home = DataHome())
    text += QStringLiteral(" The menu entry and quillmere-launcher start it in %1, so a key bound to "
                           "\"quillmere-launcher --popup\" uses that dictionary.")
                .arg(QString::fromStdString(home->string()));
  return text + QStringLiteral(" Otherwise start quillmere in the folder of your dictionary.");
}

void ShowNoDictionary(QWidget* parent) {
  std::fprintf(stderr, "quillmere: no data file %s\n", std::filesystem::absolute(kDataFileName).c_str());
  QMessageBox box(QMessageBox::Warning, platform::ApplicationTitle(), NoDictionaryText(), QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("NoDictionaryBox"));
  // Wide enough for its title and a path on one line.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(520, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
  box.exec();
}

}  // namespace quillmere::windows
