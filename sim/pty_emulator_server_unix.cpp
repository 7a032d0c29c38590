#include "sim/pty_emulator_server_unix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace lumacut::sim {
namespace {

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void SetCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// poll() for at most `wait` (without end when empty). A paced line needs the wake-up to the
// microsecond: a byte at 115200 baud takes 87 us, a whole millisecond is the time of 11 bytes.
int PollFor(pollfd* fds, nfds_t count, std::optional<Clock::duration> wait) {
  constexpr auto kLongest = std::chrono::seconds(60);
  if (wait) wait = std::min<Clock::duration>(*wait, kLongest);
#if defined(__APPLE__)
  // No ppoll here: the millisecond, rounded up, is the finest wait.
  return ::poll(
      fds, count,
      wait ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wait).count()) : -1);
#else
  timespec timeout{};
  if (wait) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(*wait);
    timeout.tv_sec = static_cast<time_t>(whole.count());
    timeout.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(*wait - whole).count());
  }
  return ::ppoll(fds, count, wait ? &timeout : nullptr, nullptr);
#endif
}

// The bytes a controller acts on the moment they arrive: a line's end and the real-time bytes
// (the 1.1 overrides among them). The bytes of a line before its end are only stored.
bool ControllerActsOn(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '\r' || c == '\n' || c == '?' || c == '!' || c == '~' || u == 0x18 || u >= 0x80;
}

// A program reads the controller's lines: it acts on a line's end.
bool ProgramActsOn(char c) { return c == '\n'; }

// poll() until `deadline` (without end when empty). With `spin`, it sleeps only until that long
// before the deadline and then polls without sleeping up to it: a wake-up from a sleep comes tens
// of microseconds late on a busy or virtual machine, a byte at 115200 baud takes 87.
int PollUntil(pollfd* fds, nfds_t count, std::optional<Clock::time_point> deadline,
              Clock::duration spin) {
  if (!deadline) return PollFor(fds, count, std::nullopt);
  constexpr Clock::duration kNow = Clock::duration::zero();
  int ready = 0;
  do {
    const Clock::duration left = std::max(*deadline - Clock::now(), kNow);
    ready = PollFor(fds, count, left > spin ? left - spin : kNow);
  } while (ready == 0 && spin > kNow && Clock::now() < *deadline);
  return ready;
}

}  // namespace

PtyEmulatorServer::PtyEmulatorServer(Options options)
    : options_(std::move(options)), emulator_(options_.emulator) {
  if (options_.bytes_per_second > 0.0) {
    byte_time_ = std::chrono::ceil<Clock::duration>(
        std::chrono::duration<double>(1.0 / options_.bytes_per_second));
  }
}

PtyEmulatorServer::~PtyEmulatorServer() { Stop(); }

bool PtyEmulatorServer::Start(std::string* error) {
  if (thread_.joinable()) return true;
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    CloseDevice();
    return false;
  };
  if (!pty_.Open(error)) return false;
  SetCloseOnExec(pty_.MasterFd());
  if (!SetNonBlocking(pty_.MasterFd())) return fail(std::string("fcntl: ") + std::strerror(errno));
  device_path_ = pty_.DevicePath();
  int fds[2];
  if (::pipe(fds) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  wake_read_fd_ = fds[0];
  wake_write_fd_ = fds[1];
  for (int fd : fds) {
    SetNonBlocking(fd);
    SetCloseOnExec(fd);
  }
  if (!options_.link_path.empty()) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path link(options_.link_path);
    // A link left behind by an earlier run is replaced; anything else at that path is kept.
    if (fs::is_symlink(fs::symlink_status(link, ec))) fs::remove(link, ec);
    fs::create_symlink(device_path_, link, ec);
    if (ec) {
      const std::string message = "cannot link " + options_.link_path + ": " + ec.message();
      ::close(wake_read_fd_);
      ::close(wake_write_fd_);
      wake_read_fd_ = wake_write_fd_ = -1;
      return fail(message);
    }
    link_made_ = true;
  }
  stop_ = false;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PtyEmulatorServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  CloseDevice();
  for (int* fd : {&wake_read_fd_, &wake_write_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void PtyEmulatorServer::Vanish() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!running_) {
    CloseDevice();
    return;
  }
  vanish_requested_ = true;
  lock.unlock();
  Wake();
  lock.lock();
  worked_.wait(lock, [this] { return !pty_.IsOpen() || stop_; });
}

bool PtyEmulatorServer::Serving() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_ && pty_.IsOpen() && !stop_;
}

// Closes the pseudo-terminal and removes the link; called with the lock held.
void PtyEmulatorServer::CloseDevice() {
  pty_.Close();
  if (link_made_) {
    std::error_code ec;
    std::filesystem::remove(options_.link_path, ec);
    link_made_ = false;
  }
}

void PtyEmulatorServer::Wake() {
  if (wake_write_fd_ < 0) return;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_write_fd_, &byte, 1);  // a full pipe wakes as well
}

bool PtyEmulatorServer::WaitFor(const std::function<bool(const GrblEmulator&)>& condition,
                                std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return worked_.wait_for(lock, timeout, [&] { return condition(emulator_); });
}

std::vector<std::string> PtyEmulatorServer::ReceivedLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return emulator_.ReceivedLines();
}

std::string PtyEmulatorServer::ReceivedRealtime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return emulator_.ReceivedRealtime();
}

void PtyEmulatorServer::InjectOutput(std::string_view bytes) {
  WithEmulator([&](GrblEmulator& emulator) { emulator.InjectOutput(bytes); });
}

void PtyEmulatorServer::SetSilent(bool silent) {
  WithEmulator([&](GrblEmulator& emulator) { emulator.SetSilent(silent); });
}

void PtyEmulatorServer::SetOutputPieces(std::size_t piece_bytes, std::chrono::microseconds gap) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    piece_bytes_ = piece_bytes;
    piece_gap_ = gap;
  }
  Wake();
}

void PtyEmulatorServer::SetSplitEachPosition(bool on, std::chrono::microseconds gap) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    split_each_position_ = on;
    split_counter_ = 0;
    piece_gap_ = gap;
    if (!on) breaks_.clear();
  }
  Wake();
}

void PtyEmulatorServer::SetChatter(std::string line, std::chrono::microseconds every) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    chatter_line_ = std::move(line);
    chatter_every_ = std::max<Clock::duration>(every, std::chrono::microseconds(100));
    next_chatter_at_ = Clock::now();
  }
  Wake();
}

void PtyEmulatorServer::QueueOutput(std::string out) {
  if (split_each_position_ && out.size() > 1) {
    breaks_.push_back(outbound_.size() + 1 + split_counter_ % (out.size() - 1));
    ++split_counter_;
  }
  outbound_ += out;
}

std::size_t PtyEmulatorServer::PieceLimit(std::size_t n) const {
  if (piece_bytes_ > 0) n = std::min(n, piece_bytes_);
  if (!breaks_.empty()) n = std::min(n, breaks_.front());
  return n;
}

void PtyEmulatorServer::Written(std::size_t n, Clock::time_point now) {
  outbound_.erase(0, n);
  bool cut = piece_bytes_ > 0;
  for (std::size_t& at : breaks_) at -= std::min(at, n);
  while (!breaks_.empty() && breaks_.front() == 0) {
    breaks_.pop_front();
    cut = true;
  }
  if (cut && !outbound_.empty()) next_piece_at_ = now + piece_gap_;
}

// How many of `size` bytes, the last of which is fully across the line at `last_byte_at`, have
// arrived by `now`.
std::size_t PtyEmulatorServer::Deliverable(std::size_t size, Clock::time_point last_byte_at,
                                           Clock::time_point now) const {
  if (byte_time_ == Clock::duration::zero() || last_byte_at <= now) return size;
  const auto still_under_way =
      static_cast<std::size_t>((last_byte_at - now + byte_time_ - Clock::duration(1)) / byte_time_);
  return still_under_way >= size ? 0 : size - still_under_way;
}

// The first byte not yet arrived by `now` for which `acts` holds, or else the last byte, arrives
// at the returned time; `bytes` end with the byte that arrives at `last_byte_at`.
Clock::time_point PtyEmulatorServer::DueAt(std::string_view bytes, Clock::time_point last_byte_at,
                                           Clock::time_point now, bool (*acts)(char)) const {
  if (byte_time_ == Clock::duration::zero() || bytes.empty()) return last_byte_at;
  std::size_t at = bytes.size() - Deliverable(bytes.size(), last_byte_at, now);
  at = std::min(at, bytes.size() - 1);
  while (at + 1 < bytes.size() && !acts(bytes[at])) ++at;
  return last_byte_at - byte_time_ * static_cast<Clock::rep>(bytes.size() - 1 - at);
}

void PtyEmulatorServer::Run() {
#if defined(__linux__)
  // Wake-ups to the microsecond, not up to the 50 us the kernel may add to bunch timers.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  bool want_write = false;  // the program's side is full: wait until it reads
  const Clock::duration spin =
      byte_time_ > Clock::duration::zero() ? options_.deadline_spin : Clock::duration::zero();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (vanish_requested_) {
      vanish_requested_ = false;
      CloseDevice();
      inbound_.clear();
      outbound_.clear();
      breaks_.clear();
    }
    const int master = pty_.IsOpen() ? pty_.MasterFd() : -1;
    const auto now = Clock::now();

    // A controller answers within microseconds of a line's end: its reply goes on the line from
    // the moment the last byte arrived, however late this thread woke to deliver it.
    Clock::time_point answer_from = now;
    if (const std::size_t n = Deliverable(inbound_.size(), inbound_done_, now)) {
      emulator_.Receive(std::string_view(inbound_).substr(0, n), now);
      answer_from =
          std::min(now, inbound_done_ - byte_time_ * static_cast<Clock::rep>(inbound_.size() - n));
      inbound_.erase(0, n);
    }
    emulator_.Advance(now);
    // A flood waits while the program leaves it unread, so that it cannot fill the memory.
    constexpr std::size_t kChatterBacklog = 4096;
    if (!chatter_line_.empty() && now >= next_chatter_at_) {
      if (outbound_.size() < kChatterBacklog) emulator_.InjectOutput(chatter_line_);
      next_chatter_at_ = now + chatter_every_;
    }
    if (emulator_.HasOutput()) {
      std::string out = emulator_.TakeOutput();
      if (master >= 0) {
        outbound_done_ = std::max(outbound_done_, answer_from) +
                         byte_time_ * static_cast<Clock::rep>(out.size());
        QueueOutput(std::move(out));
      }
    }
    if (master >= 0 && !want_write && now >= next_piece_at_) {
      if (const std::size_t n = PieceLimit(Deliverable(outbound_.size(), outbound_done_, now))) {
        const ssize_t written = ::write(master, outbound_.data(), n);
        if (written > 0) {
          Written(static_cast<std::size_t>(written), now);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          want_write = true;
        }
      }
    }
    worked_.notify_all();

    std::optional<Clock::time_point> wake_at = emulator_.NextEvent();
    auto earliest = [&](Clock::time_point t) { wake_at = wake_at ? std::min(*wake_at, t) : t; };
    if (!inbound_.empty()) earliest(DueAt(inbound_, inbound_done_, now, ControllerActsOn));
    if (master >= 0 && !outbound_.empty() && !want_write) {
      earliest(std::max(next_piece_at_, DueAt(outbound_, outbound_done_, now, ProgramActsOn)));
    }
    if (!chatter_line_.empty()) earliest(next_chatter_at_);

    lock.unlock();
    pollfd fds[2] = {{wake_read_fd_, POLLIN, 0}, {master, POLLIN, 0}};
    if (want_write) fds[1].events |= POLLOUT;
    const int ready = PollUntil(fds, master >= 0 ? 2 : 1, wake_at, spin);
    const auto polled = Clock::now();
    lock.lock();
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (::read(wake_read_fd_, drain, sizeof drain) > 0) {
      }
    }
    if (master < 0 || !pty_.IsOpen()) continue;
    if (fds[1].revents & POLLOUT) want_write = false;
    if (fds[1].revents & POLLIN) {
      char buffer[4096];
      ssize_t n;
      bool first_read = true;
      while ((n = ::read(master, buffer, sizeof buffer)) > 0) {
        // Written by the time the read returned: their time on the wire starts then at the
        // latest, and never earlier than the end of the bytes before them. A read within a
        // byte's time of poll()'s return may start at that return instead: the bytes in by then
        // were written by then, and any that came since queue behind them, so none is early.
        const auto read_at = Clock::now();
        const auto arrived = first_read && read_at - polled <= byte_time_ ? polled : read_at;
        first_read = false;
        inbound_done_ = std::max(inbound_done_, arrived) + byte_time_ * static_cast<Clock::rep>(n);
        inbound_.append(buffer, static_cast<std::size_t>(n));
      }
    } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // Nothing to read and the master reports trouble: stop polling it rather than spin.
      CloseDevice();
    }
  }
  worked_.notify_all();
}

}  // namespace lumacut::sim
