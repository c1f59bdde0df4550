#include "InstanceChannel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

namespace {

// A request on the wire: "QMR1", the kind, the text's length (4 bytes) and
// the token's (2 bytes), little-endian, then the text and the token. The
// running copy answers one byte once it has taken it.
constexpr char kMagic[] = "QMR1";
constexpr int kHeader = 4 + 1 + 4 + 2;
constexpr char kTaken = 'A';
// A connection that sends nothing complete in this time is dropped.
constexpr int kReadTimeoutMs = 3000;

// Whether `path` is a folder (not a link to one) of this user's that only
// they may enter.
bool IsPrivateFolder(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

QByteArray RuntimeFolder() {
  const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
  if (xdg.startsWith('/') && IsPrivateFolder(xdg)) return xdg;
  const QByteArray own = QByteArrayLiteral("/tmp/quillmere-") + QByteArray::number(::geteuid());
  ::mkdir(own.constData(), 0700);
  return IsPrivateFolder(own) ? own : QByteArray();
}

}  // namespace

QByteArray InstanceChannel::Encode(const InstanceRequest& request) {
  QByteArray out(kMagic, 4);
  out.append(static_cast<char>(request.kind));
  char lengths[6];
  qToLittleEndian(static_cast<quint32>(request.text.size()), lengths);
  qToLittleEndian(static_cast<quint16>(request.activationToken.size()), lengths + 4);
  out.append(lengths, 6);
  out.append(request.text.data(), static_cast<qsizetype>(request.text.size()));
  out.append(request.activationToken.data(), static_cast<qsizetype>(request.activationToken.size()));
  return out;
}

namespace {

enum class Decoded { Complete, Partial, Bad };

// The little-endian number in the `bytes` bytes of `in` from `at`.
quint32 Little(const QByteArray& in, qsizetype at, int bytes) {
  quint32 value = 0;
  for (int k = bytes - 1; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(in[at + k]);
  return value;
}

Decoded Decode(const QByteArray& in, InstanceRequest& request) {
  if (in.size() < kHeader)
    return in.startsWith(QByteArray(kMagic, 4).left(in.size())) ? Decoded::Partial : Decoded::Bad;
  if (!in.startsWith(QByteArray(kMagic, 4))) return Decoded::Bad;
  const char kind = in[4];
  if (kind != 'R' && kind != 'L' && kind != 'P') return Decoded::Bad;
  const quint32 text = Little(in, 5, 4);
  const quint32 token = Little(in, 9, 2);
  if (kHeader + static_cast<qint64>(text) + token > InstanceChannel::kMaxRequest) return Decoded::Bad;
  if (in.size() < kHeader + static_cast<qsizetype>(text) + token) return Decoded::Partial;
  if (in.size() > kHeader + static_cast<qsizetype>(text) + token) return Decoded::Bad;
  request.kind = static_cast<InstanceRequest::Kind>(kind);
  request.text.assign(in.constData() + kHeader, text);
  request.activationToken.assign(in.constData() + kHeader + text, token);
  return Decoded::Complete;
}

}  // namespace

QString InstanceChannel::SocketPath(const QString& folder) {
  const QByteArray runtime = RuntimeFolder();
  if (runtime.isEmpty()) return {};
  const QByteArray canonical = QFile::encodeName(QDir(folder).canonicalPath());
  const QByteArray key = QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex().left(24);
  const QByteArray path = runtime + "/quillmere-" + key;
  if (static_cast<std::size_t>(path.size()) >= sizeof(sockaddr_un::sun_path)) return {};
  return QFile::decodeName(path);
}

InstanceChannel::Handed InstanceChannel::Send(const QString& socketPath, const InstanceRequest& request,
                                              int timeoutMs) {
  if (socketPath.isEmpty()) return Handed::NoCopy;
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return Handed::NoCopy;
  socket.write(Encode(request));
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return Handed::NoAnswer;
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return Handed::NoAnswer;
  char answer = 0;
  return socket.read(&answer, 1) == 1 && answer == kTaken ? Handed::Delivered : Handed::NoAnswer;
}

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

InstanceChannel::~InstanceChannel() {
  server_->close();
  if (lock_ >= 0) ::close(lock_);
}

bool InstanceChannel::listen(const QString& socketPath) {
  if (socketPath.isEmpty() || server_->isListening()) return false;
  const QByteArray lockPath = QFile::encodeName(socketPath) + ".lock";
  const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // Holding the lock, a socket file left here is a dead copy's.
  QLocalServer::removeServer(socketPath);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath)) {
    ::close(fd);
    return false;
  }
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
    QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
    read(socket);
  }
}

void InstanceChannel::read(QLocalSocket* socket) {
  if (socket->property("taken").toBool()) return;
  QByteArray in = socket->property("in").toByteArray() + socket->read(kMaxRequest + 1);
  InstanceRequest request;
  switch (Decode(in, request)) {
    case Decoded::Partial:
      socket->setProperty("in", in);
      return;
    case Decoded::Bad:
      socket->abort();
      return;
    case Decoded::Complete:
      socket->setProperty("taken", true);
      socket->write(&kTaken, 1);
      socket->flush();
      emit requested(request);
      return;
  }
}
