// The running copy's end of the channel that later starts hand their requests
// to (InstanceRequest.h): one running copy for each user and working folder.
#pragma once

#include <string>

#include <QObject>

#include "core/handover/InstanceRequest.h"

class QLocalServer;
class QLocalSocket;

namespace quillmere::windows {
using quillmere::handover::InstanceRequest;

// Listens on a socket that only its user can reach (in a folder of that
// user's that nobody else may enter), and checks the user of every process
// that connects (SO_PEERCRED). A lock file beside the socket makes one start
// the listener when several start at once.
class InstanceChannel : public QObject {
  Q_OBJECT

 public:
  explicit InstanceChannel(QObject* parent = nullptr);
  ~InstanceChannel() override;

  // Becomes the running copy for `socketPath` (InstanceSocketPath): takes
  // the lock beside it and listens. False when another start holds the lock,
  // or listening failed.
  bool listen(const std::string& socketPath);

 signals:
  // A request from a process of this user; it has been answered.
  void requested(const InstanceRequest& request);

 private:
  void accept();
  void read(QLocalSocket* socket);

  QLocalServer* server_;
  int lock_ = -1;
};

}  // namespace quillmere::windows
