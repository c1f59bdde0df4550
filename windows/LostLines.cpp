#include "windows/LostLines.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "core/file/FileMapping.h"
#include "windows/Dictionary.h"
#include "windows/WordListModel.h"
#include "windows/platform/Handlers.h"

namespace quillmere::windows {
namespace {

using platform::Guarded;

// The watches alive, touched on the user-interface thread only.
std::vector<LostLines*>& Watches() {
  static std::vector<LostLines*> watches;
  return watches;
}

}  // namespace

LostLines::LostLines(Dictionary& dictionary, WordListModel& model, std::function<bool()> busy,
                     std::function<void()> readAgain, QObject* parent)
    : QObject(parent),
      dictionary_(dictionary),
      model_(model),
      busy_(std::move(busy)),
      readAgain_(std::move(readAgain)) {
  model.setReadable([this] { return dictionary_.LinesSound(); });
  Watches().push_back(this);
  // Found out on the thread that dealt with the lease break (mostly the
  // mapping's guard): every watch looks, on this thread.
  static std::once_flag told;
  std::call_once(told, [] {
    file::FileMapping::WhenMissed([] {
      if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [] {
              for (LostLines* watch : std::vector<LostLines*>(Watches())) Guarded([watch] { watch->check(); });
            },
            Qt::QueuedConnection);
    });
  });
}

LostLines::~LostLines() { std::erase(Watches(), this); }

void LostLines::check() {
  if (dictionary_.loading() || dictionary_.lines().empty() || dictionary_.LinesSound()) return;
  if (busy_()) {
    QTimer::singleShot(100, this, [this] { Guarded([this] { check(); }); });
    return;
  }
  // A read that fails leaves the list empty, as at a start.
  model_.Reset([this] {
    dictionary_.Clear();
    dictionary_.RebuildWords();
  });
  readAgain_();
}

}  // namespace quillmere::windows
