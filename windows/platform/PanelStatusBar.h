// A status bar of fixed panels.
#pragma once

#include <cstddef>
#include <vector>

#include <QLabel>
#include <QStatusBar>
#include <QString>

namespace quillmere::windows::platform {
// Panels of fixed widths, the last reaching the right end; or, without
// widths, one simple text across the whole bar. Each panel is a QLabel, read
// by assistive tools by its text.
class PanelStatusBar : public QStatusBar {
  Q_OBJECT
  Q_PROPERTY(QString panelWidths READ panelWidths WRITE setPanelWidths)

 public:
  explicit PanelStatusBar(QWidget* parent = nullptr);
  // Comma-separated widths in pixels, for example "300,300,50".
  QString panelWidths() const;
  void setPanelWidths(const QString& widths);
  QLabel* panel(int i) const { return panels_.at(static_cast<std::size_t>(i)); }
  QString panelText(int i) const { return panel(i)->text(); }
  // Sets the text of panel i; the simple text is panel 0.
  void setPanelText(int i, const QString& text);

 private:
  std::vector<int> widths_;
  std::vector<QLabel*> panels_;
};

}  // namespace quillmere::windows::platform
