// The favourites: the star button beside the search box (and Ctrl+D) marks
// the entry shown or removes its mark; the Favourites page lists them, the
// most recently marked first, those whose headword left the dictionary
// marked so, and removes marks with Remove or Delete, which Ctrl+Z or the
// Undo button in the status bar puts back.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/kept/Favourites.h"
#include "windows/kept/KeptPage.h"

class QToolButton;

namespace quillmere::windows::platform {
class PanelStatusBar;
}

namespace quillmere::windows::kept {

class FavouritesPage : public KeptPage {
  Q_OBJECT

 public:
  // Keeps the favourites in `file`. `favouriteButton` and Ctrl+D, while the
  // focus is inside `shortcutScope`, mark the entry shown. A removal is told
  // in panel 0 of `statusBar`, beside an Undo button.
  FavouritesPage(const KeptWidgets& widgets, QPushButton* removeButton, QToolButton* favouriteButton,
                 QWidget* shortcutScope, platform::PanelStatusBar* statusBar, const std::filesystem::path& file,
                 const Dictionary& dictionary, QObject* parent);
  ~FavouritesPage() override;

  // The entry `line` is shown (none when empty): the favourite button says
  // whether it is a favourite.
  void entryShown(std::string_view line);

  // Whether `headword` is a favourite (false when the file cannot be read).
  bool marked(std::string_view headword);

 protected:
  std::vector<KeptRow> readRows() override;
  QString summary(const std::vector<KeptRow>& rows) override;

 private:
  void toggleShown();
  void removeCurrent();
  void undoRemoval();
  // Forgets the removal the Undo button would put back.
  void dropUndo();
  void showButtonState();

  std::unique_ptr<quillmere::kept::FavouritesFile> favourites_;
  QToolButton* button_;
  platform::PanelStatusBar* statusBar_;
  QPushButton* undoButton_;
  std::optional<quillmere::kept::Favourite> removed_;  // what Undo puts back
  std::string shown_;                                  // the entry line shown
};

}  // namespace quillmere::windows::kept
