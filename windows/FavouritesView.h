// The favourites: the star button beside the search box (and Ctrl+D) marks
// the entry shown or removes its mark; the Favourites page lists them, the
// most recently marked first, those whose headword left the dictionary
// marked so, and removes marks with Remove or Delete.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "KeptView.h"

namespace quillmere {
class FavouritesFile;
}
class QToolButton;

class FavouritesView : public KeptView {
  Q_OBJECT

 public:
  // Keeps the favourites in `file`. `favouriteButton` and Ctrl+D, while the
  // focus is inside `shortcutScope`, mark the entry shown.
  FavouritesView(const KeptWidgets& widgets, QPushButton* removeButton, QToolButton* favouriteButton,
                 QWidget* shortcutScope, const std::filesystem::path& file, const Dictionary& dictionary,
                 QObject* parent);
  ~FavouritesView() override;

  // The entry `line` is shown (none when empty): the favourite button says
  // whether it is a favourite.
  void entryShown(std::string_view line);

  // Whether `headword` is a favourite (false when the file cannot be read).
  bool marked(std::string_view headword);

 protected:
  std::vector<KeptRow> readRows() override;
  QString summary(const std::vector<KeptRow>& rows) override;
  QString exportTitle() const override;
  QString exportName() const override;

 private:
  void toggleShown();
  void removeCurrent();
  void showButtonState();

  std::unique_ptr<quillmere::FavouritesFile> favourites_;
  QToolButton* button_;
  std::string shown_;  // the entry line shown
};
