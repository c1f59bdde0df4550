/*
 * Builds a dialog around an embedded font chooser and a list of text colours, runs it modally, and
 * stores both choices only when it is accepted. Cancelling leaves the earlier font and colour in
 * place.
 */
#include "windows/platform/FontDialogState.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QVBoxLayout>

namespace quillmere::windows::platform {
namespace {

// The colours offered for the text.
constexpr Qt::GlobalColor kTextColors[] = {Qt::black,     Qt::darkRed,     Qt::darkGreen, Qt::darkYellow,
                                           Qt::darkBlue,  Qt::darkMagenta, Qt::darkCyan,  Qt::darkGray,
                                           Qt::lightGray, Qt::red,         Qt::green,     Qt::yellow,
                                           Qt::blue,      Qt::magenta,     Qt::cyan,      Qt::white};

}  // namespace

bool FontDialogState::Execute(QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("FontDialog"));
  auto* chooser = new QFontDialog(font_, &dialog);
  dialog.setWindowTitle(chooser->windowTitle());
  chooser->setObjectName(QStringLiteral("FontChooser"));
  chooser->setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::NoButtons);
  // A QFontDialog is a window of its own by default; as a plain widget it can sit in the layout.
  // Changing the flags hides it, hence the show() below.
  chooser->setWindowFlags(Qt::Widget);
  // Escape pressed in the chooser rejects the chooser; without these links it would vanish while
  // the outer dialog stayed open.
  QObject::connect(chooser, &QDialog::accepted, &dialog, &QDialog::accept);
  QObject::connect(chooser, &QDialog::rejected, &dialog, &QDialog::reject);

  auto* colors = new QComboBox(&dialog);
  colors->setObjectName(QStringLiteral("FontColor"));
  for (const Qt::GlobalColor c : kTextColors) {
    const QColor color(c);
    colors->addItem(color.name(), color);
    // The item just added is the last: red is the tenth, so count() is 10 and the index 9. The
    // kept colour is found each time, since it is black or an earlier choice from this table.
    if (color == color_) colors->setCurrentIndex(colors->count() - 1);
  }
  auto* colorRow = new QFormLayout;
  colorRow->addRow(QObject::tr("Colour:"), colors);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(chooser);
  layout->addLayout(colorRow);
  layout->addWidget(buttons);
  chooser->show();

  if (dialog.exec() != QDialog::Accepted) return false;
  // selectedFont() is set only when the chooser itself is accepted, but OK accepts the outer
  // dialog, so the current font is read instead.
  font_ = chooser->currentFont();
  color_ = colors->currentData().value<QColor>();
  return true;
}

}  // namespace quillmere::windows::platform
