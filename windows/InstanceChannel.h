// One running copy of the program for each user and working folder: a later
// start hands its request to that copy over a local socket and ends.
#pragma once

#include <string>

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// What a start asks of the running copy.
struct InstanceRequest {
  enum class Kind : char { Raise = 'R', Lookup = 'L', Popup = 'P' };
  Kind kind = Kind::Raise;
  std::string text;             // what a lookup looks up (bytes as given)
  std::string activationToken;  // the requesting start's XDG_ACTIVATION_TOKEN
  bool operator==(const InstanceRequest&) const = default;
};

// The running copy's end listens on a socket that only its user can reach: in
// a folder of that user's that nobody else may enter, checked on every
// connection by the peer's user id (SO_PEERCRED). A lock file beside the
// socket makes one start the listener when several start at once.
class InstanceChannel : public QObject {
  Q_OBJECT

 public:
  // Requests larger than this are refused.
  static constexpr int kMaxRequest = 16 << 10;

  // The socket of this user's copy running in `folder`: in $XDG_RUNTIME_DIR
  // when that is a folder of this user's that only they may enter, otherwise
  // in a folder of that kind made under /tmp. Empty when there is none.
  static QString SocketPath(const QString& folder);

  enum class Handed {
    Delivered,  // the running copy took it
    NoCopy,     // nobody listens
    NoAnswer,   // a copy listens but did not take it in time
  };
  // The bytes a start sends for `request`.
  static QByteArray Encode(const InstanceRequest& request);

  // Hands `request` to the copy listening on `socketPath`.
  static Handed Send(const QString& socketPath, const InstanceRequest& request, int timeoutMs = 5000);

  explicit InstanceChannel(QObject* parent = nullptr);
  ~InstanceChannel() override;

  // Becomes the running copy for `socketPath`: takes the lock beside it and
  // listens. False when another start holds the lock, or listening failed.
  bool listen(const QString& socketPath);

 signals:
  // A request from a process of this user.
  void requested(const InstanceRequest& request);

 private:
  void accept();
  void read(QLocalSocket* socket);

  QLocalServer* server_;
  int lock_ = -1;
};
