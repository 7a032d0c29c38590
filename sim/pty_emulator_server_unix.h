#pragma once
// The Unix side of the emulator's serial line: serves a GrblEmulator on the master end of a
// pseudo-terminal from a background thread, so that the program (or a test's QSerialPort) opens
// the other end by its device path exactly as it would open a USB serial adapter.
//
// The thread sleeps in poll() on the master end and a wake-up pipe, with the time-out set by the
// emulator's next event and by the pacing of the line. With bytes_per_second set, both
// directions run on a clock of the wire: a byte written at t has fully arrived at
// max(t, the end of the byte before it) + 1/bytes_per_second (11520 bytes/s is a 115200-baud
// line with 8N1 framing), and only then does the emulator read it, or the program, for a byte
// of a reply. A reply goes on the wire from the moment the byte that caused it arrived, however
// late the thread woke to see it. The thread wakes when a byte the other side acts on arrives
// (a line's end, a real-time byte, the last byte under way) and hands over every byte that has
// arrived by then.
//
// With deadline_spin set the thread wakes that long before each deadline and polls without
// sleeping up to it, so that a reply comes when the wire delivers it and not one wake-up later:
// a benchmark's peer, which stands for dedicated hardware.
//
// Vanish() pulls the plug: it closes both ends the server holds, as a USB adapter that is pulled
// out. The program's open end then reports an error; a QSerialPort opened on it sees its read fail
// and emits errorOccurred(QSerialPort::ResourceError) (see the unix test).
//
// Faults of the line, besides the emulator's own switches (silence, injected bytes): the output
// can be written in pieces with gaps between them (every reply cut at every byte, or each reply
// cut at one position that moves on by one with every reply), and a line can be repeated
// without end, as a controller that floods the line with reports.

#include "model/grbl_emulator.h"
#include "sim/pseudo_terminal_unix.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumacut::sim {

struct PtyServerOptions {
  EmulatorOptions emulator;
  double bytes_per_second = 0.0;  // 0: bytes pass at once
  // Spin at most this long before each deadline of the paced line (0: sleep to it).
  std::chrono::microseconds deadline_spin{0};
  std::string link_path;  // when set, a symbolic link to the device while serving
};

class PtyEmulatorServer {
 public:
  using Options = PtyServerOptions;

  explicit PtyEmulatorServer(Options options = {});
  ~PtyEmulatorServer();
  PtyEmulatorServer(const PtyEmulatorServer&) = delete;
  PtyEmulatorServer& operator=(const PtyEmulatorServer&) = delete;

  // Opens the pseudo-terminal, makes the link and starts serving. False with a message when the
  // pair or the link cannot be made.
  bool Start(std::string* error = nullptr);
  // Ends the thread, closes the pseudo-terminal and removes the link. Safe to call twice.
  void Stop();
  // Closes the pseudo-terminal completely (and removes the link) while the thread goes on; returns
  // once it is closed.
  void Vanish();
  bool Serving() const;

  // The end the program opens, such as /dev/pts/4 (empty before Start).
  const std::string& DevicePath() const { return device_path_; }
  const std::string& LinkPath() const { return options_.link_path; }

  // Runs `f(GrblEmulator&)` under the server's lock and wakes the thread afterwards, so that
  // output the callable caused goes out at once. Use Clock::now() for times passed to the
  // emulator in there.
  template <typename F>
  decltype(auto) WithEmulator(F&& f) {
    struct Waker {
      PtyEmulatorServer* server;
      ~Waker() { server->Wake(); }
    } waker{this};
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(emulator_);
  }
  // Waits until `condition(emulator)` holds (checked under the lock each time the thread has
  // worked), at most `timeout`. True when it held.
  bool WaitFor(const std::function<bool(const GrblEmulator&)>& condition,
               std::chrono::milliseconds timeout);

  std::vector<std::string> ReceivedLines() const;
  std::string ReceivedRealtime() const;
  void InjectOutput(std::string_view bytes);
  void SetSilent(bool silent);

  // Writes the output at most `piece_bytes` at a time, `gap` apart (0 bytes: all at once).
  void SetOutputPieces(std::size_t piece_bytes, std::chrono::microseconds gap);
  // Cuts each block of output the emulator gives in two, `gap` apart: the first at its byte 1,
  // the next at byte 2, and so on, starting again at 1 once the position reaches a block's end.
  // So a run of equal replies is cut at every position in turn. Off with `on` false.
  void SetSplitEachPosition(bool on, std::chrono::microseconds gap = std::chrono::milliseconds(2));
  // Puts `line` (give it its CR LF) on the wire every `every`, after the emulator's own output,
  // for as long as it is set; an empty line ends it. The line is held back while the program
  // leaves more than a few kilobytes unread.
  void SetChatter(std::string line, std::chrono::microseconds every);

 private:
  void Run();
  void Wake();
  void CloseDevice();
  std::size_t Deliverable(std::size_t size, Clock::time_point last_byte_at,
                          Clock::time_point now) const;
  Clock::time_point DueAt(std::string_view bytes, Clock::time_point last_byte_at,
                          Clock::time_point now, bool (*acts)(char)) const;
  // Takes the emulator's new output onto the line, marking where the split mode cuts it.
  void QueueOutput(std::string out);
  // How many of `n` deliverable bytes one write may take under the piece and split modes.
  std::size_t PieceLimit(std::size_t n) const;
  void Written(std::size_t n, Clock::time_point now);

  Options options_;
  Clock::duration byte_time_{};
  mutable std::mutex mutex_;
  std::condition_variable worked_;
  GrblEmulator emulator_;
  PseudoTerminal pty_;
  std::string device_path_;
  std::thread thread_;
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  bool running_ = false;  // between Start and Stop
  bool stop_ = false;
  bool vanish_requested_ = false;
  bool link_made_ = false;
  // Bytes under way on the paced line, and when the last of each has fully arrived.
  std::string inbound_;
  Clock::time_point inbound_done_{};
  std::string outbound_;
  Clock::time_point outbound_done_{};
  // Faults of the line.
  std::size_t piece_bytes_ = 0;
  Clock::duration piece_gap_{};
  bool split_each_position_ = false;
  std::size_t split_counter_ = 0;
  std::deque<std::size_t> breaks_;  // cut positions in outbound_, ascending
  Clock::time_point next_piece_at_{};
  std::string chatter_line_;
  Clock::duration chatter_every_{};
  Clock::time_point next_chatter_at_{};
};

}  // namespace lumacut::sim
