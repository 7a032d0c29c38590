/*
 * Plays a GRBL controller of version 1.1 or 0.9 on a clock the caller supplies: bytes go in
 * through Receive, time passes through Advance, and replies pile up until TakeOutput fetches them.
 * Real-time bytes act as they arrive, while finished lines queue in rx_lines_, from which Pump
 * runs them in order. A line that cannot be finished yet waits in blocked_ and holds back the
 * lines behind it. Moves enter planner_, and Simulate works through them from event to event,
 * calling Pump when something ends. gc_position_ is where the planned moves end, machine_rest_
 * where the last finished one did.
 */
#include "sim/grbl_emulator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace lumacut::sim {
namespace {

constexpr char kSoftReset = 0x18;
constexpr std::size_t kLineLimit = 79;  // characters a line may hold once blanks are dropped
constexpr std::size_t kRxBufferSize = 128;

// Error codes as 1.1 numbers them; 0.9 prints a text for most of them.
enum ErrorCode {
  kExpectedCommandLetter = 1,
  kBadNumberFormat = 2,
  kInvalidStatement = 3,
  kNegativeValue = 4,
  kSettingDisabled = 5,
  kStepPulseMin = 6,
  kNotIdle = 8,
  kAlarmLock = 9,
  kLineOverflow = 11,
  kUnsupportedCommand = 20,
  kModalGroupViolation = 21,
  kUndefinedFeedRate = 22,
  kValueNotInteger = 23,
  kAxisCommandConflict = 24,
  kWordRepeated = 25,
  kNoAxisWords = 26,
  kValueWordMissing = 28,
};

std::string ErrorText09(int code) {
  switch (code) {
    case kExpectedCommandLetter:
      return "Expected command letter";
    case kBadNumberFormat:
      return "Bad number format";
    case kInvalidStatement:
      return "Invalid statement";
    case kNegativeValue:
      return "Value < 0";
    case kSettingDisabled:
      return "Setting disabled";
    case kStepPulseMin:
      return "Value < 3 usec";
    case kNotIdle:
      return "Not idle";
    case kAlarmLock:
      return "Alarm lock";
    case kLineOverflow:
      return "Line overflow";
    case kUnsupportedCommand:
      return "Unsupported command";
    case kModalGroupViolation:
      return "Modal group violation";
    case kUndefinedFeedRate:
      return "Undefined feed rate";
    default:
      return "Invalid gcode ID:" + std::to_string(code);
  }
}

// How a value is kept and printed. WriteSetting cuts kInt and kMask to whole numbers and turns
// kBool into 0 or 1; ListSettings prints kFloat with three decimals and kRpm with none, and adds
// the bits of a kMask in 0.9.
enum class Kind { kInt, kMask, kBool, kFloat, kRpm };

struct SettingInfo {
  int number;
  Kind kind;
  double default_11;
  double default_09;
  const char* text_09;  // nullptr: the setting exists in 1.1 only
};

// The stock tables of both versions (generic machine defaults); 0.9 prints each value with the
// description in parentheses, 1.1 prints the bare value.
constexpr std::array<SettingInfo, 34> kSettingTable = {{
    {0, Kind::kInt, 10, 10, "step pulse, usec"},
    {1, Kind::kInt, 25, 25, "step idle delay, msec"},
    {2, Kind::kMask, 0, 0, "step port invert mask"},
    {3, Kind::kMask, 0, 0, "dir port invert mask"},
    {4, Kind::kBool, 0, 0, "step enable invert, bool"},
    {5, Kind::kBool, 0, 0, "limit pins invert, bool"},
    {6, Kind::kBool, 0, 0, "probe pin invert, bool"},
    {10, Kind::kMask, 1, 3, "status report mask"},
    {11, Kind::kFloat, 0.010, 0.020, "junction deviation, mm"},
    {12, Kind::kFloat, 0.002, 0.002, "arc tolerance, mm"},
    {13, Kind::kBool, 0, 0, "report inches, bool"},
    {20, Kind::kBool, 0, 0, "soft limits, bool"},
    {21, Kind::kBool, 0, 0, "hard limits, bool"},
    {22, Kind::kBool, 0, 0, "homing cycle, bool"},
    {23, Kind::kMask, 0, 0, "homing dir invert mask"},
    {24, Kind::kFloat, 25, 25, "homing feed, mm/min"},
    {25, Kind::kFloat, 500, 500, "homing seek, mm/min"},
    {26, Kind::kInt, 250, 250, "homing debounce, msec"},
    {27, Kind::kFloat, 1, 1, "homing pull-off, mm"},
    {30, Kind::kRpm, 1000, 0, nullptr},
    {31, Kind::kRpm, 0, 0, nullptr},
    {32, Kind::kBool, 0, 0, nullptr},
    {100, Kind::kFloat, 250, 250, "x, step/mm"},
    {101, Kind::kFloat, 250, 250, "y, step/mm"},
    {102, Kind::kFloat, 250, 250, "z, step/mm"},
    {110, Kind::kFloat, 500, 500, "x max rate, mm/min"},
    {111, Kind::kFloat, 500, 500, "y max rate, mm/min"},
    {112, Kind::kFloat, 500, 500, "z max rate, mm/min"},
    {120, Kind::kFloat, 10, 10, "x accel, mm/sec^2"},
    {121, Kind::kFloat, 10, 10, "y accel, mm/sec^2"},
    {122, Kind::kFloat, 10, 10, "z accel, mm/sec^2"},
    {130, Kind::kFloat, 200, 200, "x max travel, mm"},
    {131, Kind::kFloat, 200, 200, "y max travel, mm"},
    {132, Kind::kFloat, 200, 200, "z max travel, mm"},
}};

const SettingInfo* FindSetting(int number, bool is11) {
  for (const SettingInfo& info : kSettingTable) {
    if (info.number == number && (is11 || info.text_09)) return &info;
  }
  return nullptr;
}

// Fixed-point text with a dot, never "-0.000". 0.9 prints a dot even with no decimals.
std::string Fixed(double value, int decimals, bool dot_always = false) {
  const double scale = std::pow(10.0, decimals);
  // A value that would round to zero loses its sign here: -0.0004 with 3 decimals gives 0.4, below
  // 0.5, and prints as "0.000".
  if (std::fabs(value) * scale < 0.5) value = 0.0;
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  if (decimals == 0 && dot_always) text += '.';
  return text;
}

std::string Axes(const AxisValues& v) {
  return Fixed(v.x, 3) + "," + Fixed(v.y, 3) + "," + Fixed(v.z, 3);
}

std::string Binary8(int value) {
  std::string bits;
  for (int bit = 7; bit >= 0; --bit) bits += ((value >> bit) & 1) ? '1' : '0';
  return bits;
}

// Reads a number as the firmware does: a sign, digits and at most one dot, no exponent.
bool ReadNumber(const std::string& text, std::size_t& pos, double& value) {
  // Works on a copy, so pos and value stay as they were on failure, for example on a lone "-" or
  // ".". An E ends the number: "X1E3" reads as X1 and then an E word, which GcodeLine refuses.
  std::size_t i = pos;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  bool dot = false;
  while (i < text.size()) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '.' && !dot) {
      dot = true;
      digits += c;
    } else {
      break;
    }
    ++i;
  }
  if (digits.find_first_of("0123456789") == std::string::npos) return false;
  value = std::strtod(digits.c_str(), nullptr);
  if (negative) value = -value;
  pos = i;
  return true;
}

double Distance(const AxisValues& a, const AxisValues& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) +
                   (b.z - a.z) * (b.z - a.z));
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Time in seconds for a deceleration now at `speed` to cover `distance`, if it gets that far.
std::optional<double> DecelTime(double speed, double rate, double distance) {
  // Solves distance = speed * t - rate * t^2 / 2 for the earlier t. A negative term means the
  // motion stops first, after speed^2 / (2 * rate). With speed 10, rate 5 and distance 7.5 the
  // term is 100 - 75 = 25, so t = (10 - 5) / 5 = 1 s; a distance above 10 is not reached.
  const double disc = speed * speed - 2.0 * rate * distance;
  if (disc < 0.0) return std::nullopt;
  return (speed - std::sqrt(disc)) / rate;
}

// Drops blanks, control bytes and comments and capitalises, as the firmware's line reader does.
std::string CleanLine(const std::string& raw) {
  std::string line;
  bool in_paren = false;
  for (char c : raw) {
    if (in_paren) {
      if (c == ')') in_paren = false;
      continue;
    }
    if (c == '(') {
      in_paren = true;
    } else if (c == ';') {
      break;
    } else if (static_cast<unsigned char>(c) <= ' ') {
      continue;
    } else if (c >= 'a' && c <= 'z') {
      line += static_cast<char>(c - 'a' + 'A');
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace

GrblEmulator::GrblEmulator(EmulatorOptions options) : options_(options) {
  // Written as a negation so that NaN is replaced as well. The factor multiplies speeds and
  // divides waits, so it must be above 0; with no planner block at all a move would wait for room
  // forever.
  if (!(options_.speed_factor > 0.0)) options_.speed_factor = 1.0;
  if (options_.planner_blocks < 1) options_.planner_blocks = 1;
  for (const SettingInfo& info : kSettingTable) {
    if (Is11() || info.text_09) settings_[info.number] = Is11() ? info.default_11 : info.default_09;
  }
  if (Is11() && options_.report_wpos) settings_[10] = 0;
  if (options_.start_banner) EmitBanner();
}

// ---------------------------------------------------------------------------------------------
// Wire

void GrblEmulator::Receive(std::string_view bytes, Clock::time_point now) {
  // Time is brought up to date first, so motion and waits that end by now are finished before the
  // new bytes act. The bytes of one call share one instant.
  Advance(now);
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    const bool extended_realtime = Is11() && u >= 0x80;  // overrides: taken off the line, unused
    // Real-time bytes are taken out of the line wherever they stand: "G0X1?0" gives a report and
    // leaves "G0X10". They are recorded even when the emulator is silent.
    if (c == '?' || c == '!' || c == '~' || c == kSoftReset || extended_realtime) {
      received_realtime_ += c;
      if (!silent_ && !extended_realtime) RealTime(c);
      continue;
    }
    if (c == '\r' || c == '\n') {
      // CR and LF each end a line, so CR LF delivers a second, empty line that is counted and gets
      // an "ok" of its own.
      ++line_count_;
      if (options_.record_lines) received_lines_.push_back(partial_line_);
      if (!silent_) {
        rx_lines_.push_back(std::move(partial_line_));
        Pump();
      }
      // Needed after the move above, which leaves the string in an unspecified state, and in the
      // silent case, where the line is dropped unanswered.
      partial_line_.clear();
      continue;
    }
    partial_line_ += c;
  }
}

void GrblEmulator::Advance(Clock::time_point now) {
  // The first call just sets the clock, so no time passes before it. Later on, a moment that is
  // not after now_ is ignored, and the clock does not run backwards.
  if (!started_) {
    started_ = true;
    now_ = now;
    return;
  }
  if (now > now_) Simulate(now);
}

std::string GrblEmulator::TakeOutput() { return std::exchange(output_, std::string()); }

void GrblEmulator::Emit(std::string_view line) {
  output_.append(line);
  output_ += "\r\n";
}

void GrblEmulator::EmitError(int code) {
  Emit(Is11() ? "error:" + std::to_string(code) : "error: " + ErrorText09(code));
}

std::string GrblEmulator::BannerText() const {
  return Is11() ? "Grbl 1.1h ['$' for help]" : "Grbl 0.9j ['$' for help]";
}

void GrblEmulator::EmitBanner() {
  Emit("");
  Emit(BannerText());
  if (state_ == MachineState::kAlarm)
    Emit(Is11() ? "[MSG:'$H'|'$X' to unlock]" : "['$H'|'$X' to unlock]");
}

// ---------------------------------------------------------------------------------------------
// Real-time bytes

void GrblEmulator::RealTime(char byte) {
  switch (byte) {
    case '?':
      StatusReport();
      break;
    case '!':
      FeedHold();
      break;
    case '~':
      CycleStart();
      break;
    case kSoftReset:
      SoftReset();
      break;
    default:
      break;
  }
}

void GrblEmulator::FeedHold() {
  if (state_ == MachineState::kIdle) {
    // 1.1 parks in a completed hold even with nothing to stop; 0.9 ignores the hold when idle.
    if (Is11()) {
      state_ = MachineState::kHold;
      hold_complete_ = true;
    }
    return;
  }
  if (state_ != MachineState::kRun || planner_.empty()) return;
  const Block& block = planner_.front();
  const double k = options_.speed_factor;
  const double accel = MaxRateAlong(block.start, block.end, 120);  // mm/s^2 of machine time
  state_ = MachineState::kHold;
  hold_complete_ = false;
  decel_speed_ = block.speed;
  // block.speed already carries the factor k, and time runs k times faster, so the deceleration
  // scales with k squared. With k = 2, 10 mm/s^2 becomes 40: the stop takes half the time over the
  // same distance. The floor of 1e-6 keeps later divisions by decel_rate_ valid when an
  // acceleration is set to 0. The rate stays the same if the stop runs on into the next block.
  decel_rate_ = std::max(accel, 1e-6) * k * k;
  decel_elapsed_ = 0.0;
}

void GrblEmulator::CycleStart() {
  // A "~" during the braking is dropped, not remembered. Moves planned while holding leave the
  // state at kHold, so they start here, and a half-done block goes on at its full speed.
  if (state_ != MachineState::kHold || !hold_complete_) return;
  hold_complete_ = false;
  state_ = planner_.empty() ? MachineState::kIdle : MachineState::kRun;
  Pump();
}

void GrblEmulator::SoftReset() {
  // Chooses between alarm and idle, from the state as it was before the clearing below. A
  // completed hold still counts as moving in 0.9, while 1.1 goes to idle from it.
  const bool moving = state_ == MachineState::kRun ||
                      (state_ == MachineState::kHold && (!hold_complete_ || !Is11()));
  const bool homing = state_ == MachineState::kHome;
  // Must come before the planner and front_progress_ are cleared, because the position is worked
  // out from them: a reset 5 mm into a 10 mm move along X from 0 leaves the machine at X5.
  // ResetParser then copies machine_rest_, so it has to follow. Settings and startup blocks
  // survive.
  machine_rest_ = MachinePosition();
  planner_.clear();
  front_progress_ = 0.0;
  blocked_.reset();
  rx_lines_.clear();
  partial_line_.clear();
  hold_complete_ = false;
  ResetParser();
  wco_counter_ = 0;
  ovr_counter_ = 0;
  ++reset_count_;
  if (moving || homing) {
    if (Is11()) {
      Emit(homing ? "ALARM:6" : "ALARM:3");
    } else {
      Emit(homing ? "ALARM: Homing fail" : "ALARM: Abort during cycle");
    }
    state_ = MachineState::kAlarm;
  } else if (state_ != MachineState::kAlarm) {
    // A machine already in alarm stays locked; a reset does not lift it.
    state_ = MachineState::kIdle;
  }
  EmitBanner();
}

void GrblEmulator::ResetParser() {
  gc_position_ = machine_rest_;
  g92_offset_ = {};
  absolute_ = true;
  inches_ = false;
  motion_ = 0;
  feed_ = 0.0;
  spindle_speed_ = 0.0;
  spindle_ = 0;
}

std::string GrblEmulator::StateWord() const {
  switch (state_) {
    case MachineState::kIdle:
      return "Idle";
    case MachineState::kRun:
      return "Run";
    case MachineState::kHold:
      if (!Is11()) return "Hold";
      return hold_complete_ ? "Hold:0" : "Hold:1";
    case MachineState::kHome:
      return "Home";
    case MachineState::kAlarm:
      return "Alarm";
  }
  return "Idle";
}

void GrblEmulator::StatusReport() {
  const AxisValues mpos = MachinePosition();
  const AxisValues wpos = WorkPosition();
  const int mask = static_cast<int>(settings_[10]);
  // Bytes received but not yet run, with one more per queued line for its terminator. "G1X1"
  // waiting and "G0" half received make 5 + 2 = 7, so 0.9 prints RX:7 and 1.1 has 121 free. The
  // line in blocked_ has left the buffer and is not counted.
  std::size_t rx_used = partial_line_.size();
  for (const std::string& line : rx_lines_) rx_used += line.size() + 1;
  const std::size_t rx_free = rx_used >= kRxBufferSize ? 0 : kRxBufferSize - rx_used;
  const std::size_t used_blocks = planner_.size();
  const std::size_t free_blocks = used_blocks >= std::size_t(options_.planner_blocks)
                                      ? 0
                                      : options_.planner_blocks - used_blocks;

  std::string report = "<" + StateWord();
  if (!Is11()) {
    if (mask & 1) report += ",MPos:" + Axes(mpos);
    if (mask & 2) report += ",WPos:" + Axes(wpos);
    if (mask & 4) report += ",Buf:" + std::to_string(used_blocks);
    if (mask & 8) report += ",RX:" + std::to_string(rx_used);
    Emit(report + ">");
    return;
  }

  report += (mask & 1) ? "|MPos:" + Axes(mpos) : "|WPos:" + Axes(wpos);
  if (mask & 2) report += "|Bf:" + std::to_string(free_blocks) + "," + std::to_string(rx_free);
  double rate = 0.0;  // mm/min of machine time
  if (state_ == MachineState::kRun && !planner_.empty()) {
    rate = planner_.front().feed_report;
  } else if (state_ == MachineState::kHold && !hold_complete_) {
    rate = std::max(0.0, decel_speed_ - decel_rate_ * decel_elapsed_) / options_.speed_factor * 60;
  }
  report += "|FS:" + Fixed(rate, 0) + "," + Fixed(spindle_ ? spindle_speed_ : 0.0, 0);

  // The work offset comes on the first report after a reset, after a change and then every 10
  // reports (30 while busy); the overrides one report after it and every 10 (20 while busy).
  const bool busy = state_ == MachineState::kRun || state_ == MachineState::kHold ||
                    state_ == MachineState::kHome;
  if (wco_counter_ > 0) {
    --wco_counter_;
  } else {
    wco_counter_ = busy ? 29 : 9;
    // Keeps the two fields out of the same report. At rest after a reset, report 1 has the offset
    // and sets this to 1, the step below counts it down to 0, and report 2 has the overrides; the
    // offset returns in report 11 and the overrides in report 12.
    if (ovr_counter_ == 0) ovr_counter_ = 1;
    report += "|WCO:" + Axes(g92_offset_);
  }
  if (ovr_counter_ > 0) {
    --ovr_counter_;
  } else {
    ovr_counter_ = busy ? 19 : 9;
    report += "|Ov:100,100,100";
    if (spindle_ == 3) report += "|A:S";
    if (spindle_ == 4) report += "|A:C";
  }
  Emit(report + ">");
}

// ---------------------------------------------------------------------------------------------
// Motion

Clock::duration GrblEmulator::RealDuration(double seconds) const {
  // Rounds up, so that at the resulting time the motion is complete and not a fraction of a tick
  // short. Negative input counts as 0.
  return std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

AxisValues GrblEmulator::MachinePosition() const {
  if (planner_.empty() || front_progress_ <= 0.0) return machine_rest_;
  const Block& b = planner_.front();
  const double f = std::min(1.0, front_progress_ / b.length);
  return {b.start.x + (b.end.x - b.start.x) * f, b.start.y + (b.end.y - b.start.y) * f,
          b.start.z + (b.end.z - b.start.z) * f};
}

AxisValues GrblEmulator::WorkPosition() const {
  const AxisValues m = MachinePosition();
  return {m.x - g92_offset_.x, m.y - g92_offset_.y, m.z - g92_offset_.z};
}

std::optional<double> GrblEmulator::Setting(int number) const {
  auto it = settings_.find(number);
  if (it == settings_.end()) return std::nullopt;
  return it->second;
}

// The fastest rate along a line that keeps every axis within its own limit, from the settings
// that start at `first_setting` (110: max rates, 120: accelerations).
double GrblEmulator::MaxRateAlong(const AxisValues& from, const AxisValues& to,
                                  int first_setting) const {
  const double length = Distance(from, to);
  const double delta[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
  double limit = 1e300;
  for (int axis = 0; axis < 3; ++axis) {
    // An axis that takes the share unit of the path speed reaches its limit at axis_limit / unit.
    // For X 30, Y 40 the shares are 0.6 and 0.8; with 500 on both, X allows 833 and Y 625, so 625
    // is the result. The two points must differ, or the length divided by is 0.
    const double unit = std::fabs(delta[axis]) / length;
    if (unit <= 1e-12) continue;
    auto it = settings_.find(first_setting + axis);
    const double axis_limit = it == settings_.end() ? 500.0 : it->second;
    limit = std::min(limit, axis_limit / unit);
  }
  return limit;
}

void GrblEmulator::PlanMove(const AxisValues& target, bool rapid, double feed) {
  const AxisValues start = gc_position_;
  // Moved on before the early returns, so the next line is worked out from this target even when
  // no block is queued.
  gc_position_ = target;
  const double length = Distance(start, target);
  if (length < 1e-6) return;  // no step to make: the firmware drops such a block
  if (options_.instant_motion) {
    machine_rest_ = target;
    return;
  }
  const double max_rate = MaxRateAlong(start, target, 110);
  // A rapid takes the axis limits, a feed move the slower of feed and limits. The floor keeps the
  // block's speed, by which Simulate divides, above 0. For 600 mm/min and a factor of 2 the block
  // runs at 600 / 60 * 2 = 20 mm/s while reports go on saying 600.
  const double rate = std::max(rapid ? max_rate : std::min(feed, max_rate), 1e-6);
  planner_.push_back({start, target, length, rate / 60.0 * options_.speed_factor, rate});
  if (state_ == MachineState::kIdle) state_ = MachineState::kRun;
}

void GrblEmulator::FinishFrontBlock() {
  machine_rest_ = planner_.front().end;
  planner_.pop_front();
  front_progress_ = 0.0;
  // Must precede Pump: a waiting "$$" is refused while the state is kRun, and a waiting move sets
  // kRun again itself.
  if (planner_.empty() && state_ == MachineState::kRun) state_ = MachineState::kIdle;
  Pump();
}

void GrblEmulator::MoveAlong(double distance) {
  while (distance > 0.0 && !planner_.empty()) {
    const double left = planner_.front().length - front_progress_;
    // A rest below 1e-9 is rounding and counts as done. Braking may cross blocks: 3 mm with 2 left
    // finishes the front one and goes 1 mm into the next, which may be one that Pump has just
    // planned.
    if (distance >= left - 1e-9) {
      distance -= left;
      FinishFrontBlock();
    } else {
      front_progress_ += distance;
      distance = 0.0;
    }
  }
}

void GrblEmulator::Simulate(Clock::time_point target) {
  // Each pass jumps to the nearest event, which is a block end, a stop, the end of a timed wait or
  // target itself. Waiting commands thus act at the moment they are released and not at the end of
  // the interval.
  while (now_ < target) {
    if (state_ == MachineState::kRun && !planner_.empty()) {
      const Block& b = planner_.front();
      const auto finish = now_ + RealDuration((b.length - front_progress_) / b.speed);
      if (finish <= target) {
        now_ = finish;
        FinishFrontBlock();
        continue;
      }
      front_progress_ = std::min(b.length, front_progress_ + b.speed * Seconds(target - now_));
      now_ = target;
    } else if (state_ == MachineState::kHold && !hold_complete_) {
      const double speed = std::max(0.0, decel_speed_ - decel_rate_ * decel_elapsed_);
      // The stop takes speed / decel_rate_ seconds. If the front block ends earlier, the pass goes
      // just that far and leaves stops false, so the planner can be refilled before the braking
      // goes on; target can cut the pass short as well.
      auto step_end = now_ + RealDuration(speed / decel_rate_);
      bool stops = true;
      if (!planner_.empty()) {
        auto reach = DecelTime(speed, decel_rate_, planner_.front().length - front_progress_);
        if (reach) {
          auto at = now_ + RealDuration(*reach);
          if (at < step_end) {
            step_end = at;
            stops = false;
          }
        }
      }
      if (step_end > target) {
        step_end = target;
        stops = false;
      }
      // RealDuration rounds up, and past the moment of standstill the distance formula would run
      // backwards, hence the limit.
      const double e = std::min(Seconds(step_end - now_), speed / decel_rate_);
      now_ = step_end;
      decel_elapsed_ += e;
      MoveAlong(speed * e - decel_rate_ * e * e / 2.0);
      if (stops || planner_.empty()) hold_complete_ = true;
      Pump();
    } else if (blocked_ && blocked_->timed) {
      if (blocked_->ready_at > target) {
        now_ = target;
      } else {
        now_ = blocked_->ready_at;
        Pump();
      }
    } else {
      now_ = target;
    }
  }
}

// Follows the branches of Simulate without changing anything, so a change to the timing there has
// to be made here too. Empty when time alone will not change the machine: a completed hold with a
// full planner needs a "~" or a reset.
std::optional<Clock::time_point> GrblEmulator::NextEvent() const {
  if (state_ == MachineState::kRun && !planner_.empty()) {
    const Block& b = planner_.front();
    return now_ + RealDuration((b.length - front_progress_) / b.speed);
  }
  if (state_ == MachineState::kHold && !hold_complete_) {
    const double speed = std::max(0.0, decel_speed_ - decel_rate_ * decel_elapsed_);
    auto when = now_ + RealDuration(speed / decel_rate_);
    if (!planner_.empty()) {
      auto reach = DecelTime(speed, decel_rate_, planner_.front().length - front_progress_);
      if (reach) when = std::min(when, now_ + RealDuration(*reach));
    }
    // At least one tick ahead, because Advance ignores a time that is not later than now_, and a
    // caller stepping by events would stand still.
    return std::max(when, now_ + Clock::duration(1));
  }
  if (blocked_ && blocked_->timed) return blocked_->ready_at;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Lines

void GrblEmulator::Pump() {
  while (true) {
    // One command waits at a time and is tried before a further line is read, so answers keep the
    // order of the lines. The waiting command's target stays right too, as nothing behind it can
    // move gc_position_ meanwhile.
    if (blocked_) {
      if (!TryComplete(*blocked_)) return;
      blocked_.reset();
      continue;
    }
    if (rx_lines_.empty()) return;
    std::string raw = std::move(rx_lines_.front());
    rx_lines_.pop_front();
    ExecuteLine(raw);
  }
}

void GrblEmulator::ExecuteLine(const std::string& raw) {
  const std::string line = CleanLine(raw);
  // Length is judged after blanks and comments are gone: 79 characters pass, 80 do not. "$" lines
  // go through before the alarm test, because "$X" and "$H" have to work in an alarm to end it.
  if (line.size() > kLineLimit) return EmitError(kLineOverflow);
  if (line.empty()) return Emit("ok");
  if (line[0] == '$') return SystemCommand(line);
  if (state_ == MachineState::kAlarm) return EmitError(kAlarmLock);
  GcodeLine(line);
}

bool GrblEmulator::TryComplete(Command& command) {
  switch (command.wait) {
    case Wait::kPlannerRoom:
      if (planner_.size() >= std::size_t(options_.planner_blocks)) return false;
      break;
    case Wait::kPlannerEmpty:
      if (!planner_.empty()) return false;
      // The planner is empty, so the dwell starts now: the command turns into a timed one and is
      // tried again under kDwell. "G4 P0.5" with a factor of 2 waits 0.25 s; with P0 it is enough
      // that the planner has run dry.
      if (command.dwell_seconds > 0.0) {
        command.wait = Wait::kDwell;
        command.timed = true;
        command.ready_at = now_ + RealDuration(command.dwell_seconds / options_.speed_factor);
        return TryComplete(command);
      }
      break;
    case Wait::kDwell:
    case Wait::kHoming:
      if (now_ < command.ready_at) return false;
      break;
  }
  Apply(command);
  return true;
}

void GrblEmulator::Apply(Command& c) {
  if (c.homing) {
    // The position jumps at the end of the wait; with $27 at 1 each axis rests at -1. The state
    // becomes idle, so homing also lifts an alarm.
    const double pull_off = settings_[27];
    machine_rest_ = {-pull_off, -pull_off, -pull_off};
    gc_position_ = machine_rest_;
    state_ = MachineState::kIdle;
    Emit("ok");
    return;
  }
  // Modal state changes here and not while the line is parsed, so a refused line leaves no trace
  // and a blocked one does not show early. A field without a value leaves its mode alone.
  if (c.new_feed) feed_ = *c.new_feed;
  if (c.new_speed) spindle_speed_ = *c.new_speed;
  if (c.new_spindle) spindle_ = *c.new_spindle;
  if (c.new_absolute) absolute_ = *c.new_absolute;
  if (c.new_inches) inches_ = *c.new_inches;
  if (c.new_motion) motion_ = *c.new_motion;
  if (c.set_offset && !(c.offset == g92_offset_)) {
    g92_offset_ = c.offset;
    wco_counter_ = 0;  // the next report carries the new offset
  }
  if (c.has_target) PlanMove(c.target, c.rapid, c.feed);
  Emit("ok");
}

void GrblEmulator::GcodeLine(const std::string& line) {
  struct Word {
    char letter;
    double value;
  };
  std::vector<Word> words;
  for (std::size_t pos = 0; pos < line.size();) {
    const char letter = line[pos];
    if (letter < 'A' || letter > 'Z') return EmitError(kExpectedCommandLetter);
    ++pos;
    double value = 0.0;
    if (!ReadNumber(line, pos, value)) return EmitError(kBadNumberFormat);
    words.push_back({letter, value});
  }

  Command c;
  // Modal groups seen in this line: motion, non-modal, distance, units, plane, coordinate
  // system, feed mode, spindle.
  bool group_seen[8] = {};
  auto claim = [&](int group) {
    if (group_seen[group]) return false;
    group_seen[group] = true;
    return true;
  };
  int non_modal = -1;  // 4 dwell, 53 machine coordinates, 92 offset, 921 offset cleared
  int motion = motion_;
  bool explicit_motion = false;
  bool absolute = absolute_;
  bool inches = inches_;
  int spindle = spindle_;
  std::optional<double> axis[3];
  std::optional<double> f, s, p;

  for (const Word& w : words) {
    const int code = static_cast<int>(std::trunc(w.value));
    // Two decimals of the code as a whole number, rounded because 92.1 - 92 is not exactly 0.1:
    // G92.1 gives 10, G1.5 gives 50 and is refused. An unknown code is refused before that, so
    // G38.2 answers with code 20.
    const int mantissa = static_cast<int>(std::lround((w.value - code) * 100.0));
    switch (w.letter) {
      case 'G': {
        int group = -1;
        switch (code) {
          case 0:
          case 1:
            group = 0;
            break;
          case 4:
          case 53:
          case 92:
            group = 1;
            break;
          case 90:
          case 91:
            group = 2;
            break;
          case 20:
          case 21:
            group = 3;
            break;
          case 17:
            group = 4;
            break;
          case 54:
            group = 5;
            break;
          case 94:
            group = 6;
            break;
          default:
            return EmitError(kUnsupportedCommand);
        }
        if (mantissa != 0 && !(code == 92 && mantissa == 10)) return EmitError(kValueNotInteger);
        if (!claim(group)) return EmitError(kModalGroupViolation);
        if (group == 0) {
          motion = code;
          explicit_motion = true;
        } else if (group == 1) {
          non_modal = code == 92 && mantissa == 10 ? 921 : code;
        } else if (group == 2) {
          absolute = code == 90;
        } else if (group == 3) {
          inches = code == 20;
        }
        break;
      }
      case 'M':
        if (code != 3 && code != 4 && code != 5) return EmitError(kUnsupportedCommand);
        if (mantissa != 0) return EmitError(kValueNotInteger);
        if (!claim(7)) return EmitError(kModalGroupViolation);
        spindle = code == 5 ? 0 : code;
        break;
      case 'X':
      case 'Y':
      case 'Z': {
        auto& slot = axis[w.letter - 'X'];
        if (slot) return EmitError(kWordRepeated);
        slot = w.value;
        break;
      }
      case 'F':
      case 'S':
      case 'P': {
        auto& slot = w.letter == 'F' ? f : (w.letter == 'S' ? s : p);
        if (slot) return EmitError(kWordRepeated);
        if (w.value < 0.0) return EmitError(kNegativeValue);
        slot = w.value;
        break;
      }
      case 'N':
        break;  // line numbers are accepted and not reported
      default:
        return EmitError(kUnsupportedCommand);
    }
  }

  // Taken from the line's own G20 or G21, wherever it stands in the line. Lengths and feed are
  // kept in mm: "G20 F10" stores 254. P and S are not scaled.
  const double unit = inches ? 25.4 : 1.0;
  const bool any_axis = axis[0] || axis[1] || axis[2];
  const double feed = f ? *f * unit : feed_;
  const bool axes_for_offset = non_modal == 92;
  if (axes_for_offset && explicit_motion) return EmitError(kAxisCommandConflict);
  if (axes_for_offset && !any_axis) return EmitError(kNoAxisWords);
  if (non_modal == 4 && !p) return EmitError(kValueWordMissing);
  const bool moves = any_axis && !axes_for_offset;
  if (moves && motion == 1 && feed <= 0.0) return EmitError(kUndefinedFeedRate);

  if (f) c.new_feed = feed;
  if (s) c.new_speed = *s;
  // Left empty when unchanged, so that a repeated M3 does not wait for the planner to run dry.
  if (spindle != spindle_) c.new_spindle = spindle;
  c.new_absolute = absolute;
  c.new_inches = inches;
  c.new_motion = motion;

  if (non_modal == 92 || non_modal == 921) {
    c.set_offset = true;
    // The offset makes the planned end position read as the given value: at machine X50, "G92 X10"
    // gives 50 - 10 = 40. Axes not named keep theirs. Because gc_position_ is used, moves still
    // queued are already counted.
    c.offset = g92_offset_;
    double* offset[3] = {&c.offset.x, &c.offset.y, &c.offset.z};
    const double position[3] = {gc_position_.x, gc_position_.y, gc_position_.z};
    for (int a = 0; a < 3; ++a) {
      if (non_modal == 921) {
        *offset[a] = 0.0;
      } else if (axis[a]) {
        *offset[a] = position[a] - *axis[a] * unit;
      }
    }
  }
  if (moves) {
    const double position[3] = {gc_position_.x, gc_position_.y, gc_position_.z};
    const double offset[3] = {g92_offset_.x, g92_offset_.y, g92_offset_.z};
    double target[3];
    // With an offset of 40, X5 goes to 45 in absolute mode, to 5 with G53, and 5 past the planned
    // position in relative mode. G53 is tested first, so it also overrides G91.
    for (int a = 0; a < 3; ++a) {
      if (!axis[a]) {
        target[a] = position[a];
      } else if (non_modal == 53) {
        target[a] = *axis[a] * unit;
      } else if (absolute) {
        target[a] = *axis[a] * unit + offset[a];
      } else {
        target[a] = position[a] + *axis[a] * unit;
      }
    }
    c.has_target = true;
    c.target = {target[0], target[1], target[2]};
    c.rapid = motion == 0;
    c.feed = feed;
  }

  // Spindle changes wait for the motion before them to end, and so does a change of the
  // offset in 1.1; a speed change that rides on a move does not in 1.1's laser mode.
  const bool laser_mode = Is11() && settings_[32] != 0.0;
  const bool speed_change = s && *s != spindle_speed_ && spindle_ != 0 && !(laser_mode && moves);
  const bool sync = c.new_spindle || speed_change || non_modal == 4 ||
                    (Is11() && (non_modal == 92 || non_modal == 921));
  if (non_modal == 4) c.dwell_seconds = *p;
  c.wait = sync ? Wait::kPlannerEmpty : Wait::kPlannerRoom;
  // Pure mode changes such as "G90" or "F300" answer at once, even with a full planner. A move
  // without room is kept in blocked_, and its late "ok" is what holds back a sender that waits for
  // answers.
  if (!sync && !moves) {
    Apply(c);
    return;
  }
  if (!TryComplete(c)) blocked_ = std::move(c);
}

// ---------------------------------------------------------------------------------------------
// '$' commands

void GrblEmulator::SystemCommand(const std::string& line) {
  const bool busy = state_ == MachineState::kRun || state_ == MachineState::kHold;
  const char what = line.size() > 1 ? line[1] : '\0';
  const bool bare = line.size() == 2;
  // The commands of this first group look after the state themselves: a lone "$", "$G" and "$X"
  // also answer during motion, while "$$" does not.
  switch (what) {
    case '\0':
      if (Is11()) {
        Emit("[HLP:$$ $# $G $I $N $x=val $Nx=line $J=line $SLP $C $X $H ~ ! ? ctrl-x]");
      } else {
        for (const char* help :
             {"$$ (view Grbl settings)", "$# (view # parameters)", "$G (view parser state)",
              "$I (view build info)", "$N (view startup blocks)", "$x=value (save Grbl setting)",
              "$Nx=line (save startup block)", "$C (check gcode mode)", "$X (kill alarm lock)",
              "$H (run homing cycle)", "~ (cycle start)", "! (feed hold)", "? (current status)",
              "ctrl-x (reset Grbl)"}) {
          Emit(help);
        }
      }
      return Emit("ok");
    case '$':
      if (!bare) return EmitError(kInvalidStatement);
      if (busy) return EmitError(kNotIdle);
      ListSettings();
      return Emit("ok");
    case 'X':
      if (!bare) return EmitError(kInvalidStatement);
      if (state_ == MachineState::kAlarm) {
        Emit(Is11() ? "[MSG:Caution: Unlocked]" : "[Caution: Unlocked]");
        state_ = MachineState::kIdle;
      }
      return Emit("ok");
    case 'G': {
      if (!bare) return EmitError(kInvalidStatement);
      const bool dot = !Is11();
      std::string modes = std::string(Is11() ? "[GC:" : "[") + (motion_ ? "G1" : "G0") +
                          " G54 G17 " + (inches_ ? "G20" : "G21") + (absolute_ ? " G90" : " G91") +
                          " G94" + (Is11() ? "" : " M0") +
                          (spindle_ == 3   ? " M3"
                           : spindle_ == 4 ? " M4"
                                           : " M5") +
                          " M9 T0 F" + Fixed(feed_ / (inches_ ? 25.4 : 1.0), 0, dot) + " S" +
                          Fixed(spindle_speed_, 0, dot) + "]";
      Emit(modes);
      return Emit("ok");
    }
    case 'C':
    case 'J':
      return EmitError(kInvalidStatement);  // check mode and jogging are not modelled
    default:
      break;
  }
  // The rest changes the machine or its memory: only while it rests.
  if (busy || state_ == MachineState::kHome) return EmitError(kNotIdle);
  switch (what) {
    case '#':
      if (!bare) return EmitError(kInvalidStatement);
      for (const char* system : {"G54", "G55", "G56", "G57", "G58", "G59", "G28", "G30"}) {
        Emit(std::string("[") + system + ":0.000,0.000,0.000]");
      }
      Emit("[G92:" + Axes(g92_offset_) + "]");
      Emit("[TLO:0.000]");
      Emit("[PRB:0.000,0.000,0.000:0]");
      return Emit("ok");
    case 'H':
      if (!bare) return EmitError(kInvalidStatement);
      if (settings_[22] == 0.0) return EmitError(kSettingDisabled);
      {
        Command c;
        // Goes straight into blocked_, so its own "ok" and the lines behind it wait until 2 s of
        // machine time are over. A reset meanwhile drops it and raises the alarm instead.
        c.homing = true;
        c.wait = Wait::kHoming;
        c.timed = true;
        c.ready_at = now_ + RealDuration(2.0 / options_.speed_factor);
        state_ = MachineState::kHome;
        blocked_ = std::move(c);
      }
      return;
    case 'I':
      if (!bare) return EmitError(kInvalidStatement);
      if (Is11()) {
        Emit("[VER:1.1h.20190825:]");
        Emit("[OPT:V," + std::to_string(options_.planner_blocks) + "," +
             std::to_string(kRxBufferSize) + "]");
      } else {
        Emit("[0.9j.20160726:]");
      }
      return Emit("ok");
    case 'N':
      if (bare) {
        for (std::size_t i = 0; i < startup_blocks_.size(); ++i) {
          Emit("$N" + std::to_string(i) + "=" + startup_blocks_[i]);
        }
        return Emit("ok");
      }
      // A length of 4 is enough, so "$N0=" stores an empty block. The text comes from the cleaned
      // line: "$N0=g21 g90" keeps "G21G90".
      if (line.size() >= 4 && (line[2] == '0' || line[2] == '1') && line[3] == '=') {
        startup_blocks_[line[2] - '0'] = line.substr(4);
        return Emit("ok");
      }
      return EmitError(kInvalidStatement);
    default:
      return WriteSetting(line);
  }
}

void GrblEmulator::WriteSetting(const std::string& line) {
  std::size_t pos = 1;
  double number = 0.0;
  double value = 0.0;
  if (!ReadNumber(line, pos, number)) return EmitError(kBadNumberFormat);
  if (pos >= line.size() || line[pos] != '=') return EmitError(kInvalidStatement);
  ++pos;
  if (!ReadNumber(line, pos, value)) return EmitError(kBadNumberFormat);
  if (pos != line.size() || number < 0.0 || number > 255.0) return EmitError(kInvalidStatement);
  const SettingInfo* info = FindSetting(static_cast<int>(number), Is11());
  if (!info) return EmitError(kInvalidStatement);
  // The tests see the value before it is cut, so $0=2.9 is refused as below 3 and not stored as 2.
  // A refusal keeps the old value.
  if (value < 0.0) return EmitError(kNegativeValue);
  if (info->number == 0 && value < 3.0) return EmitError(kStepPulseMin);
  switch (info->kind) {
    case Kind::kInt:
    case Kind::kMask:
      value = std::trunc(value);
      break;
    case Kind::kBool:
      value = std::trunc(value) != 0.0 ? 1.0 : 0.0;
      break;
    case Kind::kFloat:
    case Kind::kRpm:
      break;
  }
  settings_[info->number] = value;
  Emit("ok");
}

void GrblEmulator::ListSettings() {
  for (const SettingInfo& info : kSettingTable) {
    if (!Is11() && !info.text_09) continue;
    const double value = settings_[info.number];
    std::string text = "$" + std::to_string(info.number) + "=";
    switch (info.kind) {
      case Kind::kInt:
      case Kind::kMask:
      case Kind::kBool:
        text += std::to_string(static_cast<long long>(value));
        break;
      case Kind::kFloat:
        text += Fixed(value, 3);
        break;
      case Kind::kRpm:
        text += Fixed(value, 0);
        break;
    }
    if (!Is11()) {
      // With the defaults 0.9 lists "$10=3 (status report mask:00000011)", where 1.1 has the bare
      // "$10=1".
      text += std::string(" (") + info.text_09;
      if (info.kind == Kind::kMask) text += ":" + Binary8(static_cast<int>(value));
      text += ")";
    }
    Emit(text);
  }
}

}  // namespace lumacut::sim
