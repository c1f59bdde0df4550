// An SelectOnFocusEdit with its caption standing above it.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

#include "windows/platform/SelectOnFocusEdit.h"

namespace quillmere::windows::platform {
// The label stands `labelSpacing` pixels above the edit, as wide as the edit,
// in the edit's parent; it follows the edit when the edit moves, resizes,
// changes parent, is shown or hidden, and goes with the edit.
class LabeledEdit : public SelectOnFocusEdit {
  Q_OBJECT
  Q_PROPERTY(QString labelText READ labelText WRITE setLabelText)
  Q_PROPERTY(int labelSpacing READ labelSpacing WRITE setLabelSpacing)

 public:
  explicit LabeledEdit(QWidget* parent = nullptr);
  ~LabeledEdit() override;
  QLabel* editLabel() const { return label_; }
  QString labelText() const { return label_->text(); }
  void setLabelText(const QString& text);
  int labelSpacing() const { return spacing_; }
  void setLabelSpacing(int spacing);

 protected:
  bool event(QEvent* event) override;

 private:
  void PlaceLabel();
  QPointer<QLabel> label_;
  int spacing_ = 3;
};

}  // namespace quillmere::windows::platform
