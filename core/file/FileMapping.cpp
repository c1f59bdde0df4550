#include "core/file/FileMapping.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "core/Memory.h"
#include "core/file/FileBasics.h"

namespace quillmere::file {
namespace {

// The mappings the fault handler may mend, readable from a signal handler.
struct Slot {
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<bool> damaged{false};
};
constexpr int kSlots = 16;
Slot g_slots[kSlots];
std::atomic<bool> g_taken[kSlots];
std::uintptr_t g_page = 4096;
int g_wake[2] = {-1, -1};  // the lease signal's handler writes, the guard reads
struct sigaction g_previousBus = {};
struct sigaction g_previousIo = {};
std::atomic<int> g_leased{0};  // leased mappings alive
std::mutex g_missedMutex;
std::function<void()> g_missed;  // WhenMissed's

void TellMissed() {
  std::lock_guard lock(g_missedMutex);
  if (g_missed) g_missed();
}

void Chain(const struct sigaction& previous, int sig, siginfo_t* info, void* context) {
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
    return;
  }
  if (sig == SIGIO) return;  // its default would end the program
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
}

// A page of a mapping that the file no longer covers: zeros from there to
// the mapping's end take its place, so the read goes on.
void OnBus(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& s : g_slots) {
    const std::uintptr_t begin = s.begin.load(), end = s.end.load();
    if (begin == 0 || at < begin || at >= end) continue;
    const std::uintptr_t from = at & ~(g_page - 1);
    void* p =
        ::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p != MAP_FAILED) {
      s.damaged = true;
      return;
    }
  }
  Chain(g_previousBus, sig, info, context);
}

void OnLeaseBreak(int sig, siginfo_t* info, void* context) {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
  errno = saved;
  Chain(g_previousIo, sig, info, context);
}

bool InstallHandlers() {
  g_page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction bus {
  }, io{};
  bus.sa_sigaction = OnBus;
  bus.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&bus.sa_mask);
  io = bus;
  io.sa_sigaction = OnLeaseBreak;
  return ::sigaction(SIGBUS, &bus, &g_previousBus) == 0 && ::sigaction(SIGIO, &io, &g_previousIo) == 0;
}

int TakeSlot(std::uintptr_t begin, std::uintptr_t end) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_taken[i].exchange(true)) continue;
    g_slots[i].damaged = false;
    g_slots[i].end = end;
    g_slots[i].begin = begin;
    return i;
  }
  return -1;
}

void FreeSlot(int i) {
  if (i < 0) return;
  g_slots[i].begin = 0;
  g_slots[i].end = 0;
  g_taken[i] = false;
}

}  // namespace

// Makes a private copy of every mapping whose lease the kernel is breaking,
// on a thread of its own, so that the program's other threads never wait.
class LeaseGuard {
 public:
  // The one guard, started on first use; null when it cannot run.
  static LeaseGuard* Get() {
    static LeaseGuard* guard = [] {
      if (!InstallHandlers()) return static_cast<LeaseGuard*>(nullptr);
      auto* g = new LeaseGuard;
      std::thread([g] { g->Run(); }).detach();
      return g;
    }();
    return guard;
  }

  void Add(FileMapping* m) {
    {
      std::lock_guard lock(mutex_);
      live_.push_back(m);
    }
    const char byte = 0;  // a break that came before it was listed
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
  }
  void Remove(FileMapping* m) {
    std::lock_guard lock(mutex_);
    live_.erase(std::remove(live_.begin(), live_.end(), m), live_.end());
  }

  // Takes back the leases StandAside let go under `token`.
  void Resume(unsigned token) {
    bool missed = false;
    {
      std::lock_guard lock(mutex_);
      for (FileMapping* m : live_) {
        std::lock_guard own(m->mutex_);
        if (m->aside_ != token) continue;
        m->aside_ = 0;
        struct stat now {};
        const bool same = ::fstat(m->fd_, &now) == 0 && now.st_size == m->asideSize_ &&
                          now.st_mtim.tv_sec == m->asideTime_.tv_sec && now.st_mtim.tv_nsec == m->asideTime_.tv_nsec;
        if (same && ::fcntl(m->fd_, F_SETLEASE, F_RDLCK) == 0) continue;
        m->MakePrivate();  // without a lease: missed
        missed = true;
      }
    }
    if (missed) TellMissed();
  }

  std::shared_ptr<const void> StandAside(const struct stat& st) {
    static std::atomic<unsigned> tokens{0};
    const unsigned token = tokens.fetch_add(1) + 1;
    bool any = false, missed = false;
    {
      std::lock_guard lock(mutex_);
      for (FileMapping* m : live_) {
        std::lock_guard own(m->mutex_);
        if (m->fd_ < 0 || m->aside_ || m->dev_ != st.st_dev || m->ino_ != st.st_ino) continue;
        struct stat now {};
        if (::fcntl(m->fd_, F_GETLEASE) == F_RDLCK && ::fstat(m->fd_, &now) == 0 &&
            ::fcntl(m->fd_, F_SETLEASE, F_UNLCK) == 0) {
          m->aside_ = token;
          m->asideSize_ = now.st_size;
          m->asideTime_ = now.st_mtim;
          any = true;
        } else {
          m->MakePrivate();  // another program's break under way: answered as always
          missed = missed || m->missed_;
        }
      }
    }
    if (missed) TellMissed();
    if (!any) return nullptr;
    class Back {
     public:
      Back(LeaseGuard* guard, unsigned token) : guard_(guard), token_(token) {}
      ~Back() { guard_->Resume(token_); }
      Back(const Back&) = delete;
      Back& operator=(const Back&) = delete;

     private:
      LeaseGuard* guard_;
      unsigned token_;
    };
    return std::make_shared<const Back>(this, token);
  }

 private:
  void Run() {
    for (;;) {
      pollfd p{g_wake[0], POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
      char drain[64];
      while (::read(g_wake[0], drain, sizeof drain) > 0) {
      }
      bool missed = false;
      {
        std::lock_guard lock(mutex_);
        for (FileMapping* m : live_) {
          std::lock_guard own(m->mutex_);
          // While the kernel breaks the lease it reports what the lease is
          // to become: no longer a read lease.
          if (m->fd_ >= 0 && !m->aside_ && ::fcntl(m->fd_, F_GETLEASE) != F_RDLCK) {
            m->MakePrivate();
            missed = missed || m->missed_;
          }
        }
      }
      if (missed) TellMissed();
    }
  }

  std::mutex mutex_;
  std::vector<FileMapping*> live_;
};

std::shared_ptr<const FileMapping> FileMapping::Map(int fd, std::size_t size, bool leased) {
  if (size == 0) return nullptr;
  // An open file of its own: the caller's holds locks that go with it.
  Fd own(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat theirs = {};
  struct stat ours = {};
  if (!own || ::fstat(fd, &theirs) != 0 || ::fstat(own.get(), &ours) != 0 || !SameFile(theirs, ours) ||
      !S_ISREG(ours.st_mode))
    return nullptr;
  LeaseGuard* const guard = LeaseGuard::Get();
  if (!guard) return nullptr;
  if (leased && (::fcntl(own.get(), F_SETSIG, SIGIO) != 0 || ::fcntl(own.get(), F_SETOWN, ::getpid()) != 0 ||
                 ::fcntl(own.get(), F_SETLEASE, F_RDLCK) != 0))
    return nullptr;
  // Under the lease the size can no longer shrink unseen.
  if (::fstat(own.get(), &ours) != 0 || static_cast<std::uint64_t>(ours.st_size) < size) return nullptr;

  std::shared_ptr<FileMapping> m(new FileMapping);
  m->mapped_ = (size + g_page - 1) & ~(g_page - 1);
  void* p = ::mmap(nullptr, m->mapped_, PROT_READ, MAP_SHARED, own.get(), 0);
  if (p == MAP_FAILED) return nullptr;
  m->data_ = static_cast<const char*>(p);
  m->size_ = size;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  m->slot_ = TakeSlot(begin, begin + m->mapped_);
  if (m->slot_ < 0) return nullptr;  // the destructor unmaps
  if (leased) {
    m->fd_ = ::dup(own.get());
    if (m->fd_ < 0) return nullptr;
    ::fcntl(m->fd_, F_SETFD, FD_CLOEXEC);
    m->dev_ = ours.st_dev;
    m->ino_ = ours.st_ino;
    m->leased_ = true;
    g_leased.fetch_add(1);
    guard->Add(m.get());
  }
  return m;
}

FileMapping::~FileMapping() {
  if (leased_) {
    LeaseGuard::Get()->Remove(this);
    g_leased.fetch_sub(1);
  }
  std::lock_guard lock(mutex_);
  FreeSlot(slot_);
  if (data_) ::munmap(const_cast<char*>(data_), mapped_);
  if (fd_ >= 0) ::close(fd_);
}

void FileMapping::MakePrivate() noexcept {
  void* copy = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy != MAP_FAILED) {
    HintLargeRegion(copy, mapped_);
    std::memcpy(copy, data_, size_);
    ::mprotect(copy, mapped_, PROT_READ);
    // Moves the copy's pages over the mapping in one step: a thread reading
    // meanwhile sees the file's bytes or the copy's, never a hole.
    if (::mremap(copy, mapped_, mapped_, MREMAP_MAYMOVE | MREMAP_FIXED, const_cast<char*>(data_)) == MAP_FAILED)
      ::munmap(copy, mapped_);
    else
      copied_ = true;
  }
  if (copied_ && slot_ >= 0) {
    damaged_ = g_slots[slot_].damaged.load();
    FreeSlot(slot_);
    slot_ = -1;
  }
  // The writer waits for this; a copy that could not be made leaves the
  // fault handler to cover what it cuts off. No lease left to let go: the
  // kernel stopped waiting, and the writer may have gone on before the copy.
  if (::fcntl(fd_, F_SETLEASE, F_UNLCK) != 0) missed_ = true;
  ::close(fd_);
  fd_ = -1;
}

void FileMapping::Populate() const noexcept {
#if defined(MADV_POPULATE_READ)
  std::lock_guard lock(mutex_);
  if (!copied_ && data_) ::madvise(const_cast<char*>(data_), mapped_, MADV_POPULATE_READ);
#endif
}

void FileMapping::Release(std::size_t begin, std::size_t end) const noexcept {
  std::lock_guard lock(mutex_);
  // Pages of a file whose lease is gone could come back changed.
  if (!copied_ && !aside_ && (fd_ >= 0 || !leased_) && data_) ReleasePages(data_, size_, begin, end);
}

bool FileMapping::copied() const noexcept {
  std::lock_guard lock(mutex_);
  return copied_;
}

bool FileMapping::damaged() const noexcept {
  std::lock_guard lock(mutex_);
  return damaged_ || (slot_ >= 0 && g_slots[slot_].damaged.load());
}

bool FileMapping::Sound() const noexcept {
  bool missed = false;
  {
    std::lock_guard lock(mutex_);
    // Just woken, the guard may not have run yet: the lease tells.
    if (fd_ >= 0 && !aside_ && ::fcntl(fd_, F_GETLEASE) != F_RDLCK) {
      // Made by Map, never const: only handed out as such.
      const_cast<FileMapping*>(this)->MakePrivate();
      missed = missed_;
    }
  }
  if (missed) TellMissed();
  return !missed_ && !damaged();
}

void FileMapping::WhenMissed(std::function<void()> missed) {
  std::lock_guard lock(g_missedMutex);
  g_missed = std::move(missed);
}

std::shared_ptr<const void> FileMapping::StandAside(const char* path) {
  if (g_leased.load() == 0) return nullptr;
  struct stat st {};
  if (::stat(path, &st) != 0) return nullptr;
  return LeaseGuard::Get()->StandAside(st);
}

}  // namespace quillmere::file
