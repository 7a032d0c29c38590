#pragma once
// A GRBL controller as the program meets it on the serial line: the line protocol with one reply
// per command line, the real-time bytes, the start-up banner, the settings table, status reports
// in the 0.9 and the 1.1 dialect, a planner that holds back "ok" while it is full, and motion that
// takes time at the programmed feed. The model is pure: no I/O, no threads, no clock of its own.
// Time comes in with every call, so a test can drive it through simulated seconds in a loop, and
// the pseudo-terminal server drives it with the real clock.
//
// Lines: a carriage return or a line feed ends a line, each of them, as in the firmware: a host
// that ends its lines with CR LF gets an extra "ok" for the empty line between them.
//
// Start-up: a real board resets when the port is opened and prints its banner a moment later.
// The emulator has no port, so it prints the banner once at construction (as at power-up) unless
// EmulatorOptions::start_banner is false; its server writes it into the pseudo-terminal at once,
// where it waits until the program opens the device and reads. After every soft reset (0x18) the
// banner comes again, as on a real board.
//
// Motion follows the firmware's planner: each block speeds up and slows down at the acceleration
// its direction allows ($120..$122), corners are taken at the junction speed that $11 gives, and
// the blocks in the planner are planned together so that the last one ends at rest. A feed hold
// slows down at the same acceleration.
//
// The serial line: the firmware's receive ring holds 127 bytes. A line leaves it when the parser
// takes it; while a line waits for room in the planner, the bytes behind it stay in the ring, and
// those that find it full are lost, as on a real board. Real-time bytes never enter it. A hold
// stops the parser too, so no line is answered until the resume: in 1.1 once the hold is complete
// (while it slows down the parser reads on), in 0.9 from its start.
//
// Overrides (1.1): feed and rapid overrides change the speed of the planned blocks at once, the
// spindle override the power that the reports give; the spindle stop (0x9E) acts only in a hold,
// once it is complete, and the resume restores what it stopped. In laser mode ($32=1) a completed
// hold switches the laser off by itself, as the stock build does.
//
// Jogging (1.1): "$J=" takes X, Y, Z, F, G20/G21, G90/G91 and G53 only, in the Idle or Jog
// state; it plans a move at its own feed (no feed override) and leaves the parser's modes as they
// were. The reports say "Jog" while it runs, and G-code lines are refused (error:9) until it ends.
// The jog cancel (0x85), like a feed hold during a jog, slows the head down, drops the jogs
// still planned and goes back to Idle where the head stopped. 0.9 knows no "$J=".
//
// Arcs (G2, G3 in any plane, by centre offsets or radius) are cut into straight segments as the
// firmware cuts them, by the arc tolerance ($12), and the segments go through the planner like
// any other block; the arc's line is answered once its last segment is planned. Inverse-time
// feed (G93), coolant (M8, M9), program end (M2, M30) and the return moves of G28 and G30 are
// modelled as well.
//
// What it leaves out: check mode, probing, limit switches, the startup blocks at reset, the
// dynamic power of M4. Lines the firmware accepts whose effect is not modelled (probing, the work
// coordinate systems G55..G59 and G10, dynamic tool length, the pause of M0) are answered "ok" as
// the firmware answers them and counted (UnmodelledLines), so that a figure taken from the model
// can say that it misses something.

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumacut::sim {

enum class Dialect { kGrbl09, kGrbl11 };

struct EmulatorOptions {
  Dialect dialect = Dialect::kGrbl11;
  double speed_factor = 1.0;    // motion runs this many times faster than real time
  bool instant_motion = false;  // moves finish at once (benchmarks)
  bool report_wpos = false;     // 1.1 with $10=0: reports carry WPos instead of MPos
  int planner_blocks = 0;       // motion blocks the planner holds, the running one included;
                                // 0: as the firmware (15 in 1.1, 17 in 0.9)
  bool start_banner = true;     // print the banner at construction, as a board that just started
  bool record_lines = true;     // keep every received line for ReceivedLines() (off for long runs)
  // After an alarm report the firmware waits this long before it restarts, and reads nothing.
  std::chrono::milliseconds alarm_restart_delay{500};
};

using Clock = std::chrono::steady_clock;

struct AxisValues {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  friend bool operator==(const AxisValues&, const AxisValues&) = default;
};

enum class MachineState { kIdle, kRun, kHold, kHome, kAlarm, kJog };

class GrblEmulator {
 public:
  explicit GrblEmulator(EmulatorOptions options = {});

  // Bytes from the host. Runs the motion up to `now` first, then takes the bytes in order:
  // real-time bytes act at once, command lines are answered in turn.
  void Receive(std::string_view bytes, Clock::time_point now);
  // Runs the motion up to `now`: blocks finish, held-back replies go out, holds complete.
  void Advance(Clock::time_point now);
  // Bytes for the host since the last call; every line ends in CR LF.
  std::string TakeOutput();
  // The same, appended to `out`, keeping both buffers' room for the next call.
  void TakeOutputInto(std::string& out);
  bool HasOutput() const { return !output_.empty(); }
  // When Advance next changes something (a block ends, a hold stops, a dwell or homing ends).
  std::optional<Clock::time_point> NextEvent() const;

  // Fault switches. A silent controller records what it receives but neither acts nor answers.
  void SetSilent(bool silent) { silent_ = silent; }
  bool Silent() const { return silent_; }
  // Puts raw bytes on the wire as if the controller had sent them.
  void InjectOutput(std::string_view bytes) { output_.append(bytes); }

  // Introspection for tests.
  const EmulatorOptions& Options() const { return options_; }
  // Every command line received, without its line end, in order (silent time included); empty
  // when EmulatorOptions::record_lines is off. LineCount() counts them either way.
  const std::vector<std::string>& ReceivedLines() const { return received_lines_; }
  std::size_t LineCount() const { return line_count_; }
  // Lines answered "ok" although part of what they do is not modelled.
  std::size_t UnmodelledLines() const { return unmodelled_lines_; }
  // The real-time bytes received, in order.
  const std::string& ReceivedRealtime() const { return received_realtime_; }
  MachineState State() const { return state_; }
  // The state as the next status report names it: "Idle", "Run", "Hold:1", "Hold:0" (0.9:
  // "Hold"), "Home", "Alarm", "Jog".
  std::string StateWord() const;
  bool HoldComplete() const { return state_ == MachineState::kHold && hold_complete_; }
  AxisValues MachinePosition() const;
  AxisValues WorkOffset() const { return g92_offset_; }
  AxisValues WorkPosition() const;
  const std::map<int, double>& Settings() const { return settings_; }
  std::optional<double> Setting(int number) const;
  std::size_t PlannedBlocks() const { return planner_.size(); }
  // Command lines received and not answered yet (the one waiting for the planner included).
  std::size_t UnansweredLines() const;
  // Bytes waiting in the receive ring, and bytes lost because it was full.
  std::size_t ReceiveRingBytes() const { return rx_ring_.size(); }
  std::size_t LostBytes() const { return lost_bytes_; }
  // The head's speed along its path, mm/min of machine time.
  double CurrentRate() const;
  double ModalFeed() const { return feed_; }  // mm/min, 0 while undefined
  // The parser's units (G20) and distance mode (G90), kept from line to line until a reset.
  bool Inches() const { return inches_; }
  bool Absolute() const { return absolute_; }
  double SpindleSpeed() const { return spindle_speed_; }
  bool SpindleOn() const { return spindle_ != 0; }
  bool CoolantOn() const { return coolant_; }
  bool InverseTimeFeed() const { return inverse_time_; }
  // The power at the laser's output: the programmed S with the override, within $31..$30; 0 while
  // the spindle is off or stopped by the override.
  double SpindleOutput() const;
  // Feed, rapid and spindle overrides in percent, as the Ov: field gives them.
  int FeedOverride() const { return feed_override_; }
  int RapidOverride() const { return rapid_override_; }
  int SpindleOverride() const { return spindle_override_; }
  int ResetCount() const { return reset_count_; }
  // The banner line as this dialect prints it, without line end.
  std::string BannerText() const;

 private:
  // Speeds in mm/s and accelerations in mm/s^2 of machine time: the speed factor only scales
  // the clock (RealTime, MachineSeconds).
  struct Block {
    AxisValues start;
    AxisValues end;
    double length = 0.0;  // mm
    double nominal = 0.0;
    double accel = 0.0;
    bool rapid = false;
    bool jog = false;            // runs at its own feed, whatever the feed override
    double top = 0.0;            // the fastest the axes allow along the block
    double programmed = 0.0;     // the feed asked for, before the override
    double junction_sqr = 0.0;   // what the corner into this block allows
    double max_entry_sqr = 0.0;  // by the junction and by this and the previous block's speed
    double entry_sqr = 0.0;      // as planned
  };
  // The front block's motion from `origin` on: from `v0` to `peak` at `accel`, on at `peak`, then
  // down to `exit`. Ends at the block's end, or (a hold) at rest inside it.
  struct Profile {
    Clock::time_point origin{};
    double start_mm = 0.0;
    double v0 = 0.0;
    double peak = 0.0;
    double exit = 0.0;
    double accel = 1.0;
    double t_change = 0.0;
    double t_cruise = 0.0;
    double t_slow = 0.0;
    bool to_end = true;
  };
  struct Motion {
    double progress = 0.0;  // mm into the front block
    double speed = 0.0;
  };
  enum class Wait { kPlannerRoom, kPlannerEmpty, kDwell, kHoming };
  // An arc as the firmware cuts it: `segments` chords of equal angle around `center` in the plane
  // of axes `axis0` and `axis1`, the linear axis moving evenly; the last chord ends on `end`.
  struct Arc {
    double center0 = 0.0;
    double center1 = 0.0;
    double radius0 = 0.0;  // from the centre to the start
    double radius1 = 0.0;
    double theta_per_segment = 0.0;
    double linear_per_segment = 0.0;
    int axis0 = 0;
    int axis1 = 1;
    int linear = 2;
    int segments = 1;
    bool cut = false;  // more than the one move to the end
    int next = 1;      // the chord to plan next; chord `segments` ends on the target
    AxisValues start;
    AxisValues end;
  };
  // A parsed line whose effect waits for the planner, a dwell or the homing cycle.
  struct Command {
    Wait wait = Wait::kPlannerEmpty;
    bool started = false;  // its modes are applied; what is left is motion and the end
    // Straight moves, in order: G28 and G30 go through a point on their way.
    std::array<AxisValues, 2> targets;
    std::size_t target_count = 0;
    std::size_t next_target = 0;
    std::optional<Arc> arc;
    bool rapid = false;
    bool jog = false;
    double feed = 0.0;
    bool inverse_time = false;  // `feed` is in moves a minute
    bool program_end = false;   // M2, M30: once the motion has ended, the modes are reset
    bool set_offset = false;
    AxisValues offset;
    std::optional<double> new_feed;
    std::optional<double> new_speed;
    std::optional<int> new_spindle;
    std::optional<bool> new_absolute;
    std::optional<bool> new_inches;
    std::optional<int> new_motion;
    std::optional<int> new_plane;
    std::optional<int> new_tool;
    std::optional<bool> new_inverse_time;
    std::optional<bool> new_coolant;
    std::optional<AxisValues> new_home;   // G28.1: where G28 goes
    std::optional<AxisValues> new_home2;  // G30.1: where G30 goes
    double dwell_seconds = 0.0;
    bool homing = false;
    bool timed = false;  // waits for ready_at
    Clock::time_point ready_at{};
  };

  bool Is11() const { return options_.dialect == Dialect::kGrbl11; }
  void Emit(std::string_view line);
  void EmitError(int code);
  void EmitBanner();
  void RealTime(char byte);
  void SoftReset();
  void FeedHold();
  void CycleStart();
  void Override(unsigned char byte);
  // The speed a block runs at under the overrides now.
  double NominalSpeed(const Block& block) const;
  void ApplyOverridesToPlanner();
  // A hold has come to rest: the spindle stop asked for takes effect (laser mode asks itself).
  void HoldCompleted();
  void RestoreSpindle();
  // The jog cancel (0x85) slows the jog down; once the head stands, the jogs planned are dropped.
  void JogCancel();
  void JogCancelled();
  // A completed hold (1.1) or any hold (0.9) keeps the parser from reading lines.
  bool ParserSuspended() const;
  void StatusReport();
  void Simulate(Clock::time_point target);
  Motion MotionAt(Clock::time_point t) const;
  Clock::time_point ProfileEnd() const;
  bool Moving() const;
  void StartProfile(const Motion& from);
  void StartStopping(const Motion& from);
  void Replan();
  void ProfileDone();
  void FinishFrontBlock(double exit_speed);
  void Restart();
  void TakeByte(char c);
  void ParseByte(char c);
  void Pump();
  void ExecuteLine(const std::string& raw);
  void SystemCommand(const std::string& line);
  void WriteSetting(const std::string& line);
  void ListSettings();
  void GcodeLine(const std::string& line);
  // The words after "$J=".
  void JogLine(const std::string& words);
  bool TryComplete(Command& command);
  void Apply(Command& command);
  // Plans the line's moves while the planner has room; true once they are all planned.
  bool PlanCommandMotion(Command& command);
  void EndProgram();
  std::optional<Arc> CutArc(const AxisValues& start, const AxisValues& end, double offset0,
                            double offset1, double radius, int axis0, int axis1, int linear,
                            bool clockwise) const;
  void PlanMove(const AxisValues& target, bool rapid, double feed, bool inverse_time = false,
                bool jog = false);
  double LimitAlong(const double (&unit)[3], int first_setting) const;
  void ResetParser();
  Clock::duration RealDuration(double seconds) const;
  Clock::duration RealTime(double machine_seconds) const;
  double MachineSeconds(Clock::duration real) const;

  EmulatorOptions options_;
  std::map<int, double> settings_;
  std::string output_;
  std::string wire_line_;  // the line arriving, for ReceivedLines
  std::string rx_ring_;    // bytes the parser has not taken
  std::string partial_line_;
  std::string executing_line_;  // the line the parser is reading
  bool line_overflow_ = false;
  std::size_t lost_bytes_ = 0;
  std::optional<Clock::time_point> restart_at_;  // an alarm holds the restart after a reset
  std::vector<std::string> received_lines_;
  std::size_t line_count_ = 0;
  std::string received_realtime_;
  bool silent_ = false;
  bool started_ = false;
  Clock::time_point now_{};

  MachineState state_ = MachineState::kIdle;
  bool hold_complete_ = false;
  bool jog_cancel_ = false;         // a jog cancel slows the head down
  Clock::time_point held_since_{};  // when the last hold came to rest
  std::deque<Block> planner_;
  Profile profile_;          // of the front block
  AxisValues machine_rest_;  // the head's position while no block runs
  // The direction and speed of the last planned block, for the junction to the next.
  double previous_unit_[3] = {0.0, 0.0, 0.0};
  double previous_nominal_ = 0.0;
  std::optional<Command> blocked_;

  // G-code parser state.
  AxisValues gc_position_;  // machine position at the end of the last planned move
  AxisValues g92_offset_;
  bool absolute_ = true;
  bool inches_ = false;
  int motion_ = 0;  // 0 rapid, 1 feed, 2 clockwise arc, 3 counter-clockwise arc, 80 none
  int plane_ = 0;   // 0 XY (G17), 1 ZX (G18), 2 YZ (G19)
  bool inverse_time_ = false;
  bool coolant_ = false;
  int tool_ = 0;
  AxisValues home_;   // G28's position, machine coordinates
  AxisValues home2_;  // G30's
  std::size_t unmodelled_lines_ = 0;
  double feed_ = 0.0;
  double spindle_speed_ = 0.0;
  int spindle_ = 0;  // 0 off, 3 clockwise, 4 counter-clockwise
  std::vector<std::string> startup_blocks_ = {"", ""};

  int feed_override_ = 100;
  int rapid_override_ = 100;
  int spindle_override_ = 100;
  enum class SpindleStop { kNone, kAsked, kStopped };
  SpindleStop spindle_stop_ = SpindleStop::kNone;

  int wco_counter_ = 0;
  int ovr_counter_ = 0;
  int reset_count_ = 0;
};

}  // namespace lumacut::sim
