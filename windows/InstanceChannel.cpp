/*
 * Lets one process own a socket path and turns what later processes send there into `requested`
 * signals. listen takes a file lock before it touches the socket, and the lock is held until
 * destruction. Each connection then passes from accept, which checks its user, to read, which
 * gathers bytes until a request is complete, answers it and emits it.
 */
#include "windows/InstanceChannel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

using quillmere::handover::Decoded;
using quillmere::handover::kMaxRequest;
using quillmere::handover::kRequestTaken;

namespace quillmere::windows {
namespace {

// A connection that sends nothing complete in this time is dropped.
constexpr int kReadTimeoutMs = 3000;

}  // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

// The server closes before the lock is released, so the next holder never finds this one still
// listening.
InstanceChannel::~InstanceChannel() {
  server_->close();
  if (lock_ >= 0) ::close(lock_);
}

bool InstanceChannel::listen(const std::string& socketPath) {
  if (socketPath.empty() || server_->isListening()) return false;
  const std::string lockPath = socketPath + ".lock";
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes a held lock fail at once instead of waiting for the other process to end.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // Holding the lock, a socket file left here is a dead copy's.
  const QString name = QFile::decodeName(QByteArray::fromStdString(socketPath));
  QLocalServer::removeServer(name);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    ::close(fd);
    return false;
  }
  // The descriptor stays open because closing it would release the lock.
  lock_ = fd;
  return true;
}

void InstanceChannel::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    ucred peer{};
    socklen_t size = sizeof peer;
    const auto fd = static_cast<int>(socket->socketDescriptor());
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    // The socket is the timer's context, so the timer dies with it.
    QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
    // Bytes may have arrived before readyRead was connected, so they are looked for once here.
    read(socket);
  }
}

void InstanceChannel::read(QLocalSocket* socket) {
  // One request is taken per connection; later bytes are ignored.
  if (socket->property("taken").toBool()) return;
  // A request may come in pieces: those kept in "in" are joined with the new bytes and decoded
  // from the start.
  const QByteArray in = socket->property("in").toByteArray() + socket->read(static_cast<qint64>(kMaxRequest) + 1);
  InstanceRequest request;
  switch (DecodeRequest(std::string_view(in.constData(), static_cast<std::size_t>(in.size())), request)) {
    case Decoded::Partial:
      socket->setProperty("in", in);
      return;
    case Decoded::Bad:
      socket->abort();
      return;
    case Decoded::Complete:
      socket->setProperty("taken", true);
      socket->write(&kRequestTaken, 1);
      // The answer is pushed out before the signal, so a slow handler does not keep the sender
      // waiting.
      socket->flush();
      emit requested(request);
      return;
  }
}

}  // namespace quillmere::windows
