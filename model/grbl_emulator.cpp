#include "model/grbl_emulator.h"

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
constexpr std::size_t kRxRingCapacity = kRxBufferSize - 1;  // a ring keeps one slot free
constexpr std::size_t kRawLineLimit = 4096;  // characters of a line kept before the blanks go
constexpr double kLeastAcceleration = 1e-6;  // mm/s^2: a zero setting stalls, it does not divide
constexpr double kShortestBlock = 1e-6;      // mm: shorter moves make no step

// Error codes as 1.1 numbers them; 0.9 prints a text for most of them.
enum ErrorCode {
  kExpectedCommandLetter = 1,
  kBadNumberFormat = 2,
  kInvalidStatement = 3,
  kNegativeValue = 4,
  kSettingDisabled = 5,
  kStepPulseMin = 6,
  kTravelExceeded = 15,
  kInvalidJogCommand = 16,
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
  kInvalidLineNumber = 27,
  kValueWordMissing = 28,
  kUnsupportedCoordinateSystem = 29,
  kG53InvalidMotion = 30,
  kAxisWordsExist = 31,
  kNoAxisWordsInPlane = 32,
  kInvalidTarget = 33,
  kArcRadiusError = 34,
  kNoOffsetsInPlane = 35,
  kUnusedWords = 36,
  kToolLengthAxis = 37,
  kMaxValueExceeded = 38,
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
    {11, Kind::kFloat, 0.010, 0.010, "junction deviation, mm"},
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
  if (std::fabs(value) * scale < 0.5) value = 0.0;
  char buffer[512];  // a line of 79 characters holds no number beyond 1e80
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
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
  std::size_t i = pos;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const std::size_t start = i;
  bool dot = false;
  bool digit = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (!digit) return false;
  // Digits and one point only, so the whole run is the number; from_chars reads it without
  // copying (a job estimate reads millions of them).
  std::from_chars(text.data() + start, text.data() + i, value);
  if (negative) value = -value;
  pos = i;
  return true;
}

struct Word {
  char letter;
  double value;
};

// The line's words, each a letter and its number; the error code when the line is not made of
// them, 0 when it is.
int ReadWords(const std::string& line, std::vector<Word>& words) {
  for (std::size_t pos = 0; pos < line.size();) {
    const char letter = line[pos];
    if (letter < 'A' || letter > 'Z') return kExpectedCommandLetter;
    ++pos;
    double value = 0.0;
    if (!ReadNumber(line, pos, value)) return kBadNumberFormat;
    words.push_back({letter, value});
  }
  return 0;
}

double Distance(const AxisValues& a, const AxisValues& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) +
                   (b.z - a.z) * (b.z - a.z));
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A G or M number as the firmware reads it: a byte and two decimals. Anything else names no
// command; the range check comes first, so that no huge value is ever cast.
bool CommandNumber(double value, int& code, int& mantissa) {
  if (!(value >= 0.0 && value < 256.0)) return false;
  code = static_cast<int>(value);
  mantissa = static_cast<int>(std::lround((value - code) * 100.0));
  return true;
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
  if (!(options_.speed_factor > 0.0)) options_.speed_factor = 1.0;
  if (options_.planner_blocks < 1) options_.planner_blocks = Is11() ? 15 : 17;
  for (const SettingInfo& info : kSettingTable) {
    if (Is11() || info.text_09) settings_[info.number] = Is11() ? info.default_11 : info.default_09;
  }
  if (Is11() && options_.report_wpos) settings_[10] = 0;
  if (options_.start_banner) EmitBanner();
}

// ---------------------------------------------------------------------------------------------
// Wire

void GrblEmulator::Receive(std::string_view bytes, Clock::time_point now) {
  Advance(now);
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    const bool extended_realtime = Is11() && u >= 0x80;  // overrides: taken off the line
    const bool realtime = c == '?' || c == '!' || c == '~' || c == kSoftReset || extended_realtime;
    if (realtime) {
      received_realtime_ += c;
    } else if (c == '\r' || c == '\n') {
      ++line_count_;
      if (options_.record_lines) received_lines_.push_back(wire_line_);
      wire_line_.clear();
    } else if (options_.record_lines) {
      wire_line_ += c;
    }
    // While a reset's alarm holds the restart, nothing is read, and the ring is cleared after.
    if (silent_ || restart_at_) continue;
    if (!realtime) {
      TakeByte(c);
    } else if (extended_realtime) {
      Override(u);
    } else {
      RealTime(c);
    }
  }
}

// The parser reads the line as it comes while it is free; while a line waits for the planner,
// bytes queue in the ring, and a full ring drops them.
void GrblEmulator::TakeByte(char c) {
  if (!blocked_ && rx_ring_.empty() && !ParserSuspended()) return ParseByte(c);
  if (rx_ring_.size() >= kRxRingCapacity) {
    ++lost_bytes_;
    return;
  }
  rx_ring_ += c;
}

void GrblEmulator::ParseByte(char c) {
  if (c == '\r' || c == '\n') {
    // The line's buffer is kept for the next one: no allocation per line.
    executing_line_.swap(partial_line_);
    partial_line_.clear();
    if (std::exchange(line_overflow_, false)) return EmitError(kLineOverflow);
    return ExecuteLine(executing_line_);
  }
  if (partial_line_.size() >= kRawLineLimit) {
    line_overflow_ = true;
  } else {
    partial_line_ += c;
  }
}

std::size_t GrblEmulator::UnansweredLines() const {
  const auto waiting = std::count_if(rx_ring_.begin(), rx_ring_.end(),
                                     [](char c) { return c == '\r' || c == '\n'; });
  return static_cast<std::size_t>(waiting) + (blocked_ ? 1 : 0);
}

void GrblEmulator::Advance(Clock::time_point now) {
  if (!started_) {
    started_ = true;
    now_ = now;
    return;
  }
  if (now > now_) Simulate(now);
}

std::string GrblEmulator::TakeOutput() { return std::exchange(output_, std::string()); }

void GrblEmulator::TakeOutputInto(std::string& out) {
  out.append(output_);
  output_.clear();
}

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
      HoldCompleted();
    }
    return;
  }
  // A hold during a jog cancels it.
  if (state_ == MachineState::kJog) return JogCancel();
  if (state_ != MachineState::kRun || planner_.empty()) return;
  const Motion from = MotionAt(now_);
  state_ = MachineState::kHold;
  hold_complete_ = false;
  StartStopping(from);
}

void GrblEmulator::CycleStart() {
  if (state_ != MachineState::kHold || !hold_complete_) return;
  // What the spindle stop switched off comes back on first.
  if (spindle_stop_ == SpindleStop::kStopped) RestoreSpindle();
  spindle_stop_ = SpindleStop::kNone;
  hold_complete_ = false;
  // The firmware counts a dwell in steps and stands still in the hold between two of them: the
  // dwell ends as much later as the hold lasted.
  if (blocked_ && blocked_->timed && blocked_->wait == Wait::kDwell)
    blocked_->ready_at += now_ - held_since_;
  state_ = planner_.empty() ? MachineState::kIdle : MachineState::kRun;
  Replan();  // from rest
  Pump();
}

void GrblEmulator::SoftReset() {
  // Both firmwares abort only a cycle still moving: 0.9 marks a finished hold as ready to resume
  // (its suspend flags then no longer read "holding"), 1.1 reports it as "Hold:0".
  const bool moving = state_ == MachineState::kRun || state_ == MachineState::kJog ||
                      (state_ == MachineState::kHold && !hold_complete_);
  const bool homing = state_ == MachineState::kHome;
  machine_rest_ = MachinePosition();
  planner_.clear();
  profile_ = Profile{};
  previous_nominal_ = 0.0;
  blocked_.reset();
  rx_ring_.clear();
  partial_line_.clear();
  line_overflow_ = false;
  hold_complete_ = false;
  jog_cancel_ = false;
  ResetParser();
  wco_counter_ = 0;
  ovr_counter_ = 0;
  feed_override_ = rapid_override_ = spindle_override_ = 100;
  spindle_stop_ = SpindleStop::kNone;
  ++reset_count_;
  if (moving || homing) {
    if (Is11()) {
      Emit(homing ? "ALARM:6" : "ALARM:3");
    } else {
      Emit(homing ? "ALARM: Homing fail" : "ALARM: Abort during cycle");
    }
    state_ = MachineState::kAlarm;
    if (options_.alarm_restart_delay > Clock::duration::zero()) {
      restart_at_ = now_ + options_.alarm_restart_delay;  // the banner comes after the delay
      return;
    }
  }
  if (state_ != MachineState::kAlarm) state_ = MachineState::kIdle;
  EmitBanner();
}

void GrblEmulator::Restart() {
  restart_at_.reset();
  rx_ring_.clear();
  partial_line_.clear();
  line_overflow_ = false;
  EmitBanner();
}

void GrblEmulator::ResetParser() {
  gc_position_ = machine_rest_;
  g92_offset_ = {};
  absolute_ = true;
  inches_ = false;
  motion_ = 0;
  plane_ = 0;
  inverse_time_ = false;
  coolant_ = false;
  tool_ = 0;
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
    case MachineState::kJog:
      return "Jog";
  }
  return "Idle";
}

void GrblEmulator::StatusReport() {
  const AxisValues mpos = MachinePosition();
  const AxisValues wpos = WorkPosition();
  const int mask = static_cast<int>(settings_[10]);
  const std::size_t rx_used = rx_ring_.size();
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
  report += "|FS:" + Fixed(CurrentRate(), 0) + "," + Fixed(SpindleOutput(), 0);

  // The work offset comes on the first report after a reset, after a change and then every 10
  // reports (30 while busy); the overrides one report after it and every 10 (20 while busy).
  const bool busy = state_ == MachineState::kRun || state_ == MachineState::kHold ||
                    state_ == MachineState::kHome || state_ == MachineState::kJog;
  if (wco_counter_ > 0) {
    --wco_counter_;
  } else {
    wco_counter_ = busy ? 29 : 9;
    if (ovr_counter_ == 0) ovr_counter_ = 1;
    report += "|WCO:" + Axes(g92_offset_);
  }
  if (ovr_counter_ > 0) {
    --ovr_counter_;
  } else {
    ovr_counter_ = busy ? 19 : 9;
    report += "|Ov:" + std::to_string(feed_override_) + "," + std::to_string(rapid_override_) +
              "," + std::to_string(spindle_override_);
    const bool spindle_running = spindle_ != 0 && spindle_stop_ != SpindleStop::kStopped;
    if (spindle_running || coolant_) report += "|A:";
    if (spindle_running) report += spindle_ == 3 ? "S" : "C";
    if (coolant_) report += "F";
  }
  Emit(report + ">");
}

// ---------------------------------------------------------------------------------------------
// Overrides

void GrblEmulator::Override(unsigned char byte) {
  const int feed = feed_override_;
  const int rapid = rapid_override_;
  const int spindle = spindle_override_;
  switch (byte) {
    case 0x90:
      feed_override_ = 100;
      break;
    case 0x91:
      feed_override_ += 10;
      break;
    case 0x92:
      feed_override_ -= 10;
      break;
    case 0x93:
      feed_override_ += 1;
      break;
    case 0x94:
      feed_override_ -= 1;
      break;
    case 0x95:
      rapid_override_ = 100;
      break;
    case 0x96:
      rapid_override_ = 50;
      break;
    case 0x97:
      rapid_override_ = 25;
      break;
    case 0x99:
      spindle_override_ = 100;
      break;
    case 0x9A:
      spindle_override_ += 10;
      break;
    case 0x9B:
      spindle_override_ -= 10;
      break;
    case 0x9C:
      spindle_override_ += 1;
      break;
    case 0x9D:
      spindle_override_ -= 1;
      break;
    case 0x85:
      if (state_ == MachineState::kJog) JogCancel();
      break;
    case 0x9E:
      // A toggle, and only in a hold: in motion it is ignored.
      if (state_ != MachineState::kHold) break;
      if (spindle_stop_ == SpindleStop::kNone) {
        spindle_stop_ = SpindleStop::kAsked;
        if (hold_complete_) HoldCompleted();
      } else if (spindle_stop_ == SpindleStop::kStopped) {
        RestoreSpindle();
      }
      break;
    default:
      break;
  }
  feed_override_ = std::clamp(feed_override_, 10, 200);
  spindle_override_ = std::clamp(spindle_override_, 10, 200);
  if (spindle != spindle_override_) ovr_counter_ = 0;
  if (feed != feed_override_ || rapid != rapid_override_) {
    ovr_counter_ = 0;
    ApplyOverridesToPlanner();
  }
}

double GrblEmulator::NominalSpeed(const Block& block) const {
  if (block.jog) return std::min(block.programmed, block.top);
  if (block.rapid) return block.top * rapid_override_ / 100.0;
  return std::min(block.programmed * feed_override_ / 100.0, block.top);
}

void GrblEmulator::ApplyOverridesToPlanner() {
  for (std::size_t i = 0; i < planner_.size(); ++i) {
    Block& b = planner_[i];
    b.nominal = NominalSpeed(b);
    if (i == 0) continue;
    const double slower = std::min(b.nominal, planner_[i - 1].nominal);
    b.max_entry_sqr = std::min(b.junction_sqr, slower * slower);
  }
  if (!planner_.empty()) previous_nominal_ = planner_.back().nominal;
  // A hold on its way down keeps slowing; the new speeds count from the resume.
  if (state_ == MachineState::kRun || state_ == MachineState::kJog) Replan();
}

void GrblEmulator::HoldCompleted() {
  held_since_ = now_;
  const bool laser_mode = Is11() && settings_[32] != 0.0;
  if (laser_mode && spindle_stop_ == SpindleStop::kNone) spindle_stop_ = SpindleStop::kAsked;
  if (spindle_stop_ != SpindleStop::kAsked) return;
  // Stopping a spindle that is off leaves nothing to restore.
  spindle_stop_ = spindle_ != 0 ? SpindleStop::kStopped : SpindleStop::kNone;
  ovr_counter_ = 0;
}

void GrblEmulator::RestoreSpindle() {
  spindle_stop_ = SpindleStop::kNone;
  ovr_counter_ = 0;
  Emit("[MSG:Restoring spindle]");
}

double GrblEmulator::SpindleOutput() const {
  if (spindle_ == 0 || spindle_stop_ == SpindleStop::kStopped) return 0.0;
  const double rpm = spindle_speed_ * spindle_override_ / 100.0;
  const double rpm_max = Is11() ? settings_.at(30) : 1000.0;
  const double rpm_min = Is11() ? settings_.at(31) : 0.0;
  if (rpm >= rpm_max) return rpm_max;
  if (rpm <= rpm_min) return rpm == 0.0 ? 0.0 : rpm_min;
  return rpm;
}

// ---------------------------------------------------------------------------------------------
// Motion

Clock::duration GrblEmulator::RealDuration(double seconds) const {
  // A year is as good as never, and keeps every time point inside the clock's range.
  constexpr double kLongest = 3.2e7;
  if (!(seconds > 0.0)) return Clock::duration::zero();
  return std::chrono::ceil<Clock::duration>(
      std::chrono::duration<double>(std::min(seconds, kLongest)));
}

Clock::duration GrblEmulator::RealTime(double machine_seconds) const {
  return RealDuration(machine_seconds / options_.speed_factor);
}

double GrblEmulator::MachineSeconds(Clock::duration real) const {
  return Seconds(real) * options_.speed_factor;
}

AxisValues GrblEmulator::MachinePosition() const {
  if (planner_.empty()) return machine_rest_;
  const Block& b = planner_.front();
  const double f = std::clamp(MotionAt(now_).progress / b.length, 0.0, 1.0);
  if (f <= 0.0) return b.start;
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

// The largest value along a direction that keeps every axis within its own limit, from the
// settings that start at `first_setting` (110: max rates, 120: accelerations).
double GrblEmulator::LimitAlong(const double (&unit)[3], int first_setting) const {
  double limit = 1e300;
  for (int axis = 0; axis < 3; ++axis) {
    const double share = std::fabs(unit[axis]);
    if (share <= 1e-12) continue;
    auto it = settings_.find(first_setting + axis);
    const double axis_limit = it == settings_.end() ? 500.0 : it->second;
    limit = std::min(limit, axis_limit / share);
  }
  return limit;
}

bool GrblEmulator::Moving() const {
  return !planner_.empty() && (state_ == MachineState::kRun || state_ == MachineState::kJog ||
                               (state_ == MachineState::kHold && !hold_complete_));
}

double GrblEmulator::CurrentRate() const { return Moving() ? MotionAt(now_).speed * 60.0 : 0.0; }

GrblEmulator::Motion GrblEmulator::MotionAt(Clock::time_point t) const {
  const Profile& p = profile_;
  double left = t > p.origin ? MachineSeconds(t - p.origin) : 0.0;
  const double sign = p.peak >= p.v0 ? 1.0 : -1.0;
  double u = std::min(left, p.t_change);
  Motion m{p.start_mm + p.v0 * u + sign * p.accel * u * u / 2.0, p.v0 + sign * p.accel * u};
  left -= u;
  if (left > 0.0 && p.t_cruise > 0.0) {
    u = std::min(left, p.t_cruise);
    m = {m.progress + p.peak * u, p.peak};
    left -= u;
  }
  if (left > 0.0 && p.t_slow > 0.0) {
    u = std::min(left, p.t_slow);
    m = {m.progress + p.peak * u - p.accel * u * u / 2.0, p.peak - p.accel * u};
  }
  if (!planner_.empty()) m.progress = std::min(m.progress, planner_.front().length);
  m.speed = std::max(0.0, m.speed);
  return m;
}

Clock::time_point GrblEmulator::ProfileEnd() const {
  return profile_.origin + RealTime(profile_.t_change + profile_.t_cruise + profile_.t_slow);
}

// The fastest way through the rest of the front block from `from`: up towards its nominal speed,
// then down to the entry speed the planner gave the next block (rest after the last).
void GrblEmulator::StartProfile(const Motion& from) {
  const Block& b = planner_.front();
  const double a = b.accel;
  const double d = std::max(0.0, b.length - from.progress);
  const double v = from.speed;
  double exit_sqr = planner_.size() > 1 ? planner_[1].entry_sqr : 0.0;
  exit_sqr = std::clamp(exit_sqr, std::max(0.0, v * v - 2.0 * a * d), v * v + 2.0 * a * d);
  double peak_sqr = std::min(b.nominal * b.nominal, (2.0 * a * d + v * v + exit_sqr) / 2.0);
  peak_sqr = std::max(peak_sqr, exit_sqr);
  const double peak = std::sqrt(peak_sqr);
  const double exit = std::sqrt(exit_sqr);
  const double change = std::fabs(peak_sqr - v * v) / (2.0 * a);
  const double slow = (peak_sqr - exit_sqr) / (2.0 * a);
  const double cruise = std::max(0.0, d - change - slow);
  profile_ = {now_,
              from.progress,
              v,
              peak,
              exit,
              a,
              std::fabs(peak - v) / a,
              peak > 0.0 ? cruise / peak : 0.0,
              (peak - exit) / a,
              true};
}

// A feed hold: down at the block's acceleration, to rest inside it or on into the next one.
void GrblEmulator::StartStopping(const Motion& from) {
  const Block& b = planner_.front();
  const double a = b.accel;
  const double d = std::max(0.0, b.length - from.progress);
  const double v = from.speed;
  const bool stops_inside = v * v <= 2.0 * a * d;
  const double exit = stops_inside ? 0.0 : std::sqrt(v * v - 2.0 * a * d);
  profile_ = {now_, from.progress, v, v, exit, a, 0.0, 0.0, (v - exit) / a, !stops_inside};
}

// The planner's two passes over its blocks: backwards from the last one, which must be able to
// stop at its end, each entry limited by what the block behind it allows; then forwards from the
// head's speed now, each entry limited by what the block before it can reach.
void GrblEmulator::Replan() {
  if (planner_.empty()) return;
  const Motion now = MotionAt(now_);
  double exit_sqr = 0.0;
  for (std::size_t i = planner_.size(); i-- > 1;) {
    Block& b = planner_[i];
    b.entry_sqr = std::min(b.max_entry_sqr, exit_sqr + 2.0 * b.accel * b.length);
    exit_sqr = b.entry_sqr;
  }
  const Block& front = planner_.front();
  double reach_sqr =
      now.speed * now.speed + 2.0 * front.accel * std::max(0.0, front.length - now.progress);
  for (std::size_t i = 1; i < planner_.size(); ++i) {
    Block& b = planner_[i];
    b.entry_sqr = std::min(b.entry_sqr, reach_sqr);
    reach_sqr = b.entry_sqr + 2.0 * b.accel * b.length;
  }
  const bool stopping = state_ == MachineState::kJog && jog_cancel_;
  if (state_ == MachineState::kRun || (state_ == MachineState::kJog && !stopping))
    StartProfile(now);
}

void GrblEmulator::PlanMove(const AxisValues& target, bool rapid, double feed, bool inverse_time,
                            bool jog) {
  const AxisValues start = gc_position_;
  gc_position_ = target;
  const double length = Distance(start, target);
  if (!(length >= kShortestBlock)) return;  // no step to make: the firmware drops such a block
  if (options_.instant_motion) {
    machine_rest_ = target;
    return;
  }
  const double unit[3] = {(target.x - start.x) / length, (target.y - start.y) / length,
                          (target.z - start.z) / length};
  Block b;
  b.start = start;
  b.end = target;
  b.length = length;
  b.rapid = rapid;
  b.jog = jog;
  b.top = std::max(LimitAlong(unit, 110), 1.0) / 60.0;
  // In inverse time the move takes 1/F minutes, whatever its length.
  const double rate = inverse_time ? feed * length : feed;
  b.programmed = rapid ? b.top : std::max(rate, 1.0) / 60.0;
  b.nominal = NominalSpeed(b);
  b.accel = std::max(LimitAlong(unit, 120), kLeastAcceleration);

  // The junction speed: the largest at which the turn between the two directions, rounded with
  // the junction deviation ($11) as its distance from the corner, keeps within the acceleration.
  // 1.1 takes the acceleration along the turn, 0.9 the new block's own.
  double junction_sqr = 0.0;  // a start from rest
  if (!planner_.empty()) {
    double cos_theta = 0.0;
    double turn[3];
    for (int a = 0; a < 3; ++a) {
      cos_theta -= previous_unit_[a] * unit[a];
      turn[a] = unit[a] - previous_unit_[a];
    }
    if (cos_theta > 0.999999) {
      junction_sqr = 0.0;  // straight back
    } else if (Is11() && cos_theta < -0.999999) {
      junction_sqr = 1e300;  // straight on
    } else {
      cos_theta = std::max(cos_theta, -0.999999);
      double accel = b.accel;
      if (Is11()) {
        const double norm = std::sqrt(turn[0] * turn[0] + turn[1] * turn[1] + turn[2] * turn[2]);
        const double along[3] = {turn[0] / norm, turn[1] / norm, turn[2] / norm};
        accel = std::max(LimitAlong(along, 120), kLeastAcceleration);
      }
      const double sin_half = std::sqrt(0.5 * (1.0 - cos_theta));
      junction_sqr = accel * settings_[11] * sin_half / (1.0 - sin_half);
    }
  }
  b.junction_sqr = junction_sqr;
  const double slower = std::min(b.nominal, previous_nominal_);
  b.max_entry_sqr = std::min(junction_sqr, slower * slower);
  std::copy(std::begin(unit), std::end(unit), std::begin(previous_unit_));
  previous_nominal_ = b.nominal;

  planner_.push_back(b);
  if (planner_.size() == 1) profile_ = Profile{now_};  // the head starts from rest
  if (state_ == MachineState::kIdle) state_ = jog ? MachineState::kJog : MachineState::kRun;
  Replan();
}

void GrblEmulator::ProfileDone() {
  if (profile_.to_end) return FinishFrontBlock(profile_.exit);
  if (jog_cancel_) return JogCancelled();
  // A hold has brought the head to rest inside the block: it waits there for the resume.
  const double progress = MotionAt(now_).progress;
  profile_ = Profile{now_, progress};
  hold_complete_ = true;
  HoldCompleted();
  Pump();
}

void GrblEmulator::FinishFrontBlock(double exit_speed) {
  machine_rest_ = planner_.front().end;
  planner_.pop_front();
  if (planner_.empty() && jog_cancel_) return JogCancelled();
  if (planner_.empty()) {
    profile_ = Profile{now_};
    if (state_ == MachineState::kRun || state_ == MachineState::kJog) state_ = MachineState::kIdle;
    if (state_ == MachineState::kHold) {
      hold_complete_ = true;
      HoldCompleted();
    }
  } else if ((state_ == MachineState::kHold && !hold_complete_) || jog_cancel_) {
    StartStopping({0.0, exit_speed});
  } else {
    StartProfile({0.0, exit_speed});
  }
  Pump();
}

void GrblEmulator::Simulate(Clock::time_point target) {
  while (now_ < target) {
    const std::optional<Clock::time_point> next = NextEvent();
    if (!next || *next > target) {
      now_ = target;
      return;
    }
    now_ = std::max(now_, *next);
    if (restart_at_ && *restart_at_ <= now_) {
      Restart();
    } else if (Moving() && ProfileEnd() <= now_) {
      ProfileDone();
    } else if (blocked_ && blocked_->timed && blocked_->ready_at <= now_) {
      Pump();
    }
  }
}

std::optional<Clock::time_point> GrblEmulator::NextEvent() const {
  std::optional<Clock::time_point> next;
  auto earliest = [&](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  if (restart_at_) earliest(*restart_at_);
  if (Moving()) earliest(ProfileEnd());
  // A held parser completes nothing, a dwell included, until the resume.
  if (blocked_ && blocked_->timed && !ParserSuspended()) earliest(blocked_->ready_at);
  return next;
}

// ---------------------------------------------------------------------------------------------
// Lines

bool GrblEmulator::ParserSuspended() const {
  // 1.1 reads on while a hold slows down and stops reading once it is complete; 0.9 stops at once.
  return state_ == MachineState::kHold && (hold_complete_ || !Is11());
}

void GrblEmulator::Pump() {
  while (!restart_at_ && !ParserSuspended()) {
    if (blocked_) {
      if (!TryComplete(*blocked_)) return;
      blocked_.reset();
      continue;
    }
    if (rx_ring_.empty()) return;
    // The parser takes bytes up to the end of the next line, which may wait for the planner.
    std::size_t taken = 0;
    while (taken < rx_ring_.size() && !blocked_) ParseByte(rx_ring_[taken++]);
    rx_ring_.erase(0, taken);
  }
}

void GrblEmulator::ExecuteLine(const std::string& raw) {
  const std::string line = CleanLine(raw);
  if (line.size() > kLineLimit) return EmitError(kLineOverflow);
  if (line.empty()) return Emit("ok");
  if (line[0] == '$') return SystemCommand(line);
  // A jog locks out G-code as an alarm does, with the same error.
  if (state_ == MachineState::kAlarm || state_ == MachineState::kJog) return EmitError(kAlarmLock);
  GcodeLine(line);
}

bool GrblEmulator::TryComplete(Command& command) {
  if (!command.started) {
    switch (command.wait) {
      case Wait::kPlannerRoom:
        if (planner_.size() >= std::size_t(options_.planner_blocks)) return false;
        break;
      case Wait::kPlannerEmpty:
        if (!planner_.empty()) return false;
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
    if (command.homing) {
      const double pull_off = settings_[27];
      machine_rest_ = {-pull_off, -pull_off, -pull_off};
      gc_position_ = machine_rest_;
      state_ = MachineState::kIdle;
      Emit("ok");
      return true;
    }
    Apply(command);
    command.started = true;
    command.timed = false;  // from here on it waits for the planner only
  }
  if (!PlanCommandMotion(command)) return false;
  if (command.program_end) {
    // Program end waits for the motion to finish before it resets the modes.
    if (!planner_.empty()) return false;
    EndProgram();
  }
  Emit("ok");
  return true;
}

void GrblEmulator::Apply(Command& c) {
  if (c.new_inverse_time) inverse_time_ = *c.new_inverse_time;
  if (c.new_feed) feed_ = *c.new_feed;
  if (c.new_speed) spindle_speed_ = *c.new_speed;
  if (c.new_tool) tool_ = *c.new_tool;
  if (c.new_spindle) spindle_ = *c.new_spindle;
  if (c.new_coolant) coolant_ = *c.new_coolant;
  if (c.new_plane) plane_ = *c.new_plane;
  if (c.new_absolute) absolute_ = *c.new_absolute;
  if (c.new_inches) inches_ = *c.new_inches;
  if (c.new_motion) motion_ = *c.new_motion;
  if (c.new_home) home_ = *c.new_home;
  if (c.new_home2) home2_ = *c.new_home2;
  if (c.set_offset && !(c.offset == g92_offset_)) {
    g92_offset_ = c.offset;
    wco_counter_ = 0;  // the next report carries the new offset
  }
}

bool GrblEmulator::PlanCommandMotion(Command& c) {
  const auto full = [&] { return planner_.size() >= std::size_t(options_.planner_blocks); };
  for (; c.next_target < c.target_count; ++c.next_target) {
    if (full()) return false;
    PlanMove(c.targets[c.next_target], c.rapid, c.feed, c.inverse_time, c.jog);
  }
  if (!c.arc) return true;
  Arc& arc = *c.arc;
  // Each chord ends on the circle; the last one on the programmed end, whatever rounding left.
  for (; arc.next <= arc.segments; ++arc.next) {
    if (full()) return false;
    AxisValues point = arc.end;
    if (arc.next < arc.segments) {
      const double angle = arc.next * arc.theta_per_segment;
      double p[3] = {arc.start.x, arc.start.y, arc.start.z};
      p[arc.axis0] = arc.center0 + arc.radius0 * std::cos(angle) - arc.radius1 * std::sin(angle);
      p[arc.axis1] = arc.center1 + arc.radius0 * std::sin(angle) + arc.radius1 * std::cos(angle);
      p[arc.linear] += arc.linear_per_segment * arc.next;
      point = {p[0], p[1], p[2]};
    }
    PlanMove(point, false, c.feed, c.inverse_time);
  }
  c.arc.reset();
  return true;
}

void GrblEmulator::EndProgram() {
  motion_ = 1;
  plane_ = 0;
  absolute_ = true;
  inverse_time_ = false;
  spindle_ = 0;
  coolant_ = false;
  wco_counter_ = 0;
  if (Is11()) {
    // The stock 1.1 build restores the overrides at program end.
    const bool changed =
        feed_override_ != 100 || rapid_override_ != 100 || spindle_override_ != 100;
    feed_override_ = rapid_override_ = spindle_override_ = 100;
    if (changed) ovr_counter_ = 0;
  }
  Emit(Is11() ? "[MSG:Pgm End]" : "[Pgm End]");
}

namespace {

double Axis(const AxisValues& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

}  // namespace

void GrblEmulator::GcodeLine(const std::string& line) {
  std::vector<Word> words;
  if (const int error = ReadWords(line, words)) return EmitError(error);

  // The modal groups: one command of each a line.
  enum Group {
    kMotionGroup,
    kNonModalGroup,
    kPlaneGroup,
    kDistanceGroup,
    kArcDistanceGroup,
    kFeedModeGroup,
    kUnitsGroup,
    kCutterGroup,
    kToolLengthGroup,
    kCoordinateGroup,
    kPathGroup,
    kFlowGroup,
    kSpindleGroup,
    kCoolantGroup,
    kGroups
  };
  bool group_seen[kGroups] = {};
  enum class AxisCommand { kNone, kNonModal, kMotion, kToolLength };
  AxisCommand axis_command = AxisCommand::kNone;
  // G4 40, G10 100, G28 280, G28.1 281, G30 300, G30.1 301, G53 530, G92 920, G92.1 921.
  int non_modal = 0;
  int motion = motion_;
  int plane = plane_;
  bool absolute = absolute_;
  bool inches = inches_;
  bool inverse_time = inverse_time_;
  int spindle = spindle_;
  bool coolant = coolant_;
  int coordinate_system = 0;
  bool pause = false;
  bool program_end = false;
  bool dynamic_tool_length = false;
  std::optional<double> axis[3], offset_word[3], f, s, p, r, l, n, t;

  for (const Word& w : words) {
    int code = 0;
    int mantissa = 0;
    const bool command = w.letter == 'G' || w.letter == 'M';
    if (command && !CommandNumber(w.value, code, mantissa)) return EmitError(kUnsupportedCommand);
    int group = kGroups;
    if (w.letter == 'G') {
      switch (code) {
        case 10:
        case 28:
        case 30:
        case 92:
          if (mantissa == 0) {
            if (axis_command != AxisCommand::kNone) return EmitError(kAxisCommandConflict);
            axis_command = AxisCommand::kNonModal;
          }
          [[fallthrough]];
        case 4:
        case 53:
          group = kNonModalGroup;
          non_modal = code * 10;
          if (code == 28 || code == 30 || code == 92) {
            if (mantissa != 0 && mantissa != 10) return EmitError(kUnsupportedCommand);
            non_modal += mantissa / 10;
            mantissa = 0;
          }
          break;
        case 0:
        case 1:
        case 2:
        case 3:
        case 38:
          if (axis_command != AxisCommand::kNone) return EmitError(kAxisCommandConflict);
          axis_command = AxisCommand::kMotion;
          [[fallthrough]];
        case 80:
          group = kMotionGroup;
          motion = code;
          if (code == 38) {
            if (mantissa != 20 && mantissa != 30 && mantissa != 40 && mantissa != 50)
              return EmitError(kUnsupportedCommand);
            motion = 380 + mantissa / 10;  // G38.2 .. G38.5
            mantissa = 0;
          }
          break;
        case 17:
        case 18:
        case 19:
          group = kPlaneGroup;
          plane = code - 17;
          break;
        case 90:
        case 91:
          if (mantissa == 0) {
            group = kDistanceGroup;
            absolute = code == 90;
          } else {
            // G91.1 only: arc centres are always relative to the start.
            group = kArcDistanceGroup;
            if (mantissa != 10 || code == 90) return EmitError(kUnsupportedCommand);
            mantissa = 0;
          }
          break;
        case 93:
        case 94:
          group = kFeedModeGroup;
          inverse_time = code == 93;
          break;
        case 20:
        case 21:
          group = kUnitsGroup;
          inches = code == 20;
          break;
        case 40:
          group = kCutterGroup;
          break;
        case 43:
        case 49:
          group = kToolLengthGroup;
          if (axis_command != AxisCommand::kNone) return EmitError(kAxisCommandConflict);
          axis_command = AxisCommand::kToolLength;
          if (code == 43) {
            if (mantissa != 10) return EmitError(kUnsupportedCommand);
            dynamic_tool_length = true;
          }
          mantissa = 0;
          break;
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
        case 59:
          group = kCoordinateGroup;
          coordinate_system = code - 54;
          break;
        case 61:
          group = kPathGroup;
          if (mantissa != 0) return EmitError(kUnsupportedCommand);
          break;
        default:
          return EmitError(kUnsupportedCommand);
      }
      if (mantissa > 0) return EmitError(kValueNotInteger);
    } else if (w.letter == 'M') {
      if (mantissa > 0) return EmitError(kValueNotInteger);
      switch (code) {
        case 0:
        case 1:  // the optional stop is ignored
        case 2:
        case 30:
          group = kFlowGroup;
          pause = code == 0;
          program_end = code == 2 || code == 30;
          break;
        case 3:
        case 4:
        case 5:
          group = kSpindleGroup;
          spindle = code == 5 ? 0 : code;
          break;
        case 8:
        case 9:
          group = kCoolantGroup;
          coolant = code == 8;
          break;
        default:
          return EmitError(kUnsupportedCommand);
      }
    } else {
      std::optional<double>* slot = nullptr;
      switch (w.letter) {
        case 'F':
          slot = &f;
          break;
        case 'I':
        case 'J':
        case 'K':
          slot = &offset_word[w.letter - 'I'];
          break;
        case 'L':
          slot = &l;
          break;
        case 'N':
          slot = &n;
          break;
        case 'P':
          slot = &p;
          break;
        case 'R':
          slot = &r;
          break;
        case 'S':
          slot = &s;
          break;
        case 'T':
          if (Is11() && w.value > 255.0) return EmitError(kMaxValueExceeded);
          slot = &t;
          break;
        case 'X':
        case 'Y':
        case 'Z':
          slot = &axis[w.letter - 'X'];
          break;
        default:
          return EmitError(kUnsupportedCommand);
      }
      if (*slot) return EmitError(kWordRepeated);
      const bool never_negative = w.letter == 'F' || w.letter == 'N' || w.letter == 'P' ||
                                  w.letter == 'T' || w.letter == 'S';
      if (never_negative && w.value < 0.0) return EmitError(kNegativeValue);
      *slot = w.value;
    }
    if (group != kGroups) {
      if (group_seen[group]) return EmitError(kModalGroupViolation);
      group_seen[group] = true;
    }
  }

  const bool any_axis = axis[0] || axis[1] || axis[2];
  if (any_axis && axis_command == AxisCommand::kNone) axis_command = AxisCommand::kMotion;
  if (n && *n > (Is11() ? 10000000.0 : 9999999.0)) return EmitError(kInvalidLineNumber);
  const double unit = inches ? 25.4 : 1.0;

  // In inverse time every feed move names its own F, which is in moves a minute, not a length;
  // leaving inverse time leaves the feed undefined unless the line gives one.
  double feed = 0.0;
  if (inverse_time) {
    // 0.9 asks for the F even on a rapid move.
    const bool feed_move = !Is11() || (motion != 80 && motion != 0);
    if (axis_command == AxisCommand::kMotion && feed_move && !f)
      return EmitError(kUndefinedFeedRate);
    feed = f.value_or(0.0);
  } else if (inverse_time_) {
    feed = f.value_or(0.0);
  } else {
    feed = f ? *f * unit : feed_;
  }
  bool p_used = false;
  bool l_used = false;
  bool r_used = false;
  bool offsets_used = false;
  if (non_modal == 40) {
    if (!p) return EmitError(kValueWordMissing);
    p_used = true;
  }
  const int axis0 = plane == 0 ? 0 : (plane == 1 ? 2 : 1);
  const int axis1 = plane == 0 ? 1 : (plane == 1 ? 0 : 2);
  const int linear = plane == 0 ? 2 : (plane == 1 ? 1 : 0);
  if (axis_command == AxisCommand::kToolLength && dynamic_tool_length &&
      (axis[0] || axis[1] || !axis[2]))
    return EmitError(kToolLengthAxis);

  // What the model leaves out: the work coordinate systems past the first (their offsets live in
  // the controller), G10, dynamic tool length, probing and the pause of M0.
  bool unmodelled = coordinate_system != 0 || dynamic_tool_length || motion >= 380 || pause;
  const double position[3] = {gc_position_.x, gc_position_.y, gc_position_.z};
  const double work_offset[3] = {g92_offset_.x, g92_offset_.y, g92_offset_.z};
  double target[3] = {position[0], position[1], position[2]};
  Command c;
  if (non_modal == 100) {
    if (!any_axis) return EmitError(kNoAxisWords);
    if (!p && !l) return EmitError(kValueWordMissing);
    if (p && std::trunc(*p) > 6.0) return EmitError(kUnsupportedCoordinateSystem);
    const double l_value = l ? std::trunc(*l) : 0.0;
    if (l_value != 20.0 && (l_value != 2.0 || r)) return EmitError(kUnsupportedCommand);
    p_used = l_used = true;
    unmodelled = true;
  } else if (non_modal == 920) {
    if (!any_axis) return EmitError(kNoAxisWords);
    c.set_offset = true;
    c.offset = g92_offset_;
    double* offset[3] = {&c.offset.x, &c.offset.y, &c.offset.z};
    for (int a = 0; a < 3; ++a) {
      if (axis[a]) *offset[a] = position[a] - *axis[a] * unit;
    }
  } else {
    if (axis_command != AxisCommand::kToolLength) {
      for (int a = 0; a < 3; ++a) {
        if (!axis[a]) continue;
        if (non_modal == 530) {
          target[a] = *axis[a] * unit;
        } else if (absolute) {
          target[a] = *axis[a] * unit + work_offset[a];
        } else {
          target[a] = position[a] + *axis[a] * unit;
        }
      }
    }
    if (non_modal == 921) {
      c.set_offset = true;
      c.offset = {};
    } else if (non_modal == 530 && motion != 0 && motion != 1) {
      return EmitError(kG53InvalidMotion);
    }
  }

  const AxisValues target_point{target[0], target[1], target[2]};
  if (motion == 80) {
    const bool axis_words_left = any_axis && (Is11() || axis_command != AxisCommand::kNonModal);
    if (axis_words_left) return EmitError(kAxisWordsExist);
  } else if (axis_command == AxisCommand::kMotion) {
    // A feed move, even one without axis words, needs a feed; an arc and a probe need an end.
    if (motion != 0 && feed == 0.0) return EmitError(kUndefinedFeedRate);
    if (motion != 0 && motion != 1 && !any_axis) return EmitError(kNoAxisWords);
    if (motion == 0 || motion == 1) {
      if (any_axis) c.targets[c.target_count++] = target_point;
      c.rapid = motion == 0;
      c.feed = feed;
      c.inverse_time = inverse_time;
    } else if (motion == 2 || motion == 3) {
      if (!axis[axis0] && !axis[axis1]) return EmitError(kNoAxisWordsInPlane);
      const double x = target[axis0] - position[axis0];
      const double y = target[axis1] - position[axis1];
      double offset0 = 0.0;
      double offset1 = 0.0;
      double radius = 0.0;
      if (r) {
        r_used = true;
        if (target_point == gc_position_) return EmitError(kInvalidTarget);
        radius = *r * unit;
        // The centre lies on the perpendicular bisector of the chord, on the side that the
        // direction and the radius's sign choose (a negative radius: more than half a turn).
        double h = 4.0 * radius * radius - x * x - y * y;
        if (h < 0.0) return EmitError(kArcRadiusError);
        h = -std::sqrt(h) / std::hypot(x, y);
        if (motion == 3) h = -h;
        if (radius < 0.0) {
          h = -h;
          radius = -radius;
        }
        offset0 = 0.5 * (x - y * h);
        offset1 = 0.5 * (y + x * h);
      } else {
        if (!offset_word[axis0] && !offset_word[axis1]) return EmitError(kNoOffsetsInPlane);
        offsets_used = true;
        offset0 = offset_word[axis0].value_or(0.0) * unit;
        offset1 = offset_word[axis1].value_or(0.0) * unit;
        radius = std::hypot(offset0, offset1);
        // The end must lie on the circle, within 0.005 mm or within 0.5 mm and 0.1 %.
        const double miss = std::fabs(std::hypot(x - offset0, y - offset1) - radius);
        if (miss > 0.005 && (miss > 0.5 || miss > 0.001 * radius)) return EmitError(kInvalidTarget);
      }
      c.arc = CutArc(gc_position_, target_point, offset0, offset1, radius, axis0, axis1, linear,
                     motion == 2);
      c.feed = feed;
      c.inverse_time = inverse_time;
      // The firmware spreads an inverse-time feed over the chords: 0.9 keeps each chord in
      // inverse time, 1.1 takes the product as a plain feed for every chord.
      if (inverse_time && c.arc->cut) {
        c.feed = feed * c.arc->segments;
        c.inverse_time = !Is11();
      }
    } else if (target_point == gc_position_) {
      return EmitError(kInvalidTarget);  // a probe that goes nowhere
    }
  }
  if (non_modal == 280 || non_modal == 300) {
    // Through the point the axis words name, then to the stored position of the named axes (of
    // all of them without axis words).
    const AxisValues& stored = non_modal == 280 ? home_ : home2_;
    double end[3] = {Axis(stored, 0), Axis(stored, 1), Axis(stored, 2)};
    for (int a = 0; a < 3; ++a) {
      if (any_axis && !axis[a]) end[a] = position[a];
    }
    if (any_axis) c.targets[c.target_count++] = target_point;
    c.targets[c.target_count++] = {end[0], end[1], end[2]};
    c.rapid = true;
  }
  if (non_modal == 281) c.new_home = gc_position_;
  if (non_modal == 301) c.new_home2 = gc_position_;

  const bool offsets_given = offset_word[0] || offset_word[1] || offset_word[2];
  if ((p && !p_used) || (l && !l_used) || (r && !r_used) || (offsets_given && !offsets_used))
    return EmitError(kUnusedWords);

  c.new_inverse_time = inverse_time;
  c.new_feed = feed;
  if (s) c.new_speed = *s;
  // 1.1 takes the tool number of every line, none being 0; 0.9 reads T and keeps nothing.
  c.new_tool = Is11() && t ? static_cast<int>(*t) : 0;
  if (spindle != spindle_) c.new_spindle = spindle;
  if (coolant != coolant_) c.new_coolant = coolant;
  c.new_plane = plane;
  c.new_absolute = absolute;
  c.new_inches = inches;
  c.new_motion = motion;
  c.program_end = program_end;
  if (unmodelled) ++unmodelled_lines_;

  // Spindle and coolant changes wait for the motion before them to end, and so does a change of
  // the offset or a write of a stored position in 1.1; a speed change that rides on a move does
  // not in 1.1's laser mode.
  const bool moves = c.target_count > 0 || c.arc;
  const bool laser_mode = Is11() && settings_[32] != 0.0;
  const bool speed_change = s && *s != spindle_speed_ && spindle_ != 0 && !(laser_mode && moves);
  const bool stored_write = non_modal == 100 || non_modal == 281 || non_modal == 301;
  const bool sync = c.new_spindle || c.new_coolant || speed_change || non_modal == 40 ||
                    (Is11() && (non_modal == 920 || non_modal == 921 || stored_write));
  if (non_modal == 40) c.dwell_seconds = *p;
  c.wait = sync ? Wait::kPlannerEmpty : Wait::kPlannerRoom;
  if (!sync && !moves && !program_end) {
    Apply(c);
    Emit("ok");
    return;
  }
  if (!TryComplete(c)) blocked_ = std::move(c);
}

std::optional<GrblEmulator::Arc> GrblEmulator::CutArc(const AxisValues& start,
                                                      const AxisValues& end, double offset0,
                                                      double offset1, double radius, int axis0,
                                                      int axis1, int linear, bool clockwise) const {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kTurnEpsilon = 5e-7;  // radians: less than this is a full turn
  Arc arc;
  arc.axis0 = axis0;
  arc.axis1 = axis1;
  arc.linear = linear;
  arc.start = start;
  arc.end = end;
  arc.center0 = Axis(start, axis0) + offset0;
  arc.center1 = Axis(start, axis1) + offset1;
  arc.radius0 = -offset0;
  arc.radius1 = -offset1;
  const double to_end0 = Axis(end, axis0) - arc.center0;
  const double to_end1 = Axis(end, axis1) - arc.center1;
  double travel = std::atan2(arc.radius0 * to_end1 - arc.radius1 * to_end0,
                             arc.radius0 * to_end0 + arc.radius1 * to_end1);
  if (clockwise && travel >= -kTurnEpsilon) travel -= 2.0 * kPi;
  if (!clockwise && travel <= kTurnEpsilon) travel += 2.0 * kPi;
  // Chords whose middle stays within the arc tolerance of the circle; the firmware counts them in
  // 16 bits. No chord (a tiny arc, or a value that means nothing) is one move to the end.
  const double tolerance = settings_.at(12);
  const double chords = std::floor(std::fabs(0.5 * travel * radius) /
                                   std::sqrt(tolerance * (2.0 * radius - tolerance)));
  arc.cut = chords >= 1.0;
  arc.segments = arc.cut ? static_cast<int>(std::min(chords, 65535.0)) : 1;
  arc.theta_per_segment = travel / arc.segments;
  arc.linear_per_segment = (Axis(end, linear) - Axis(start, linear)) / arc.segments;
  return arc;
}

// ---------------------------------------------------------------------------------------------
// Jogging

void GrblEmulator::JogLine(const std::string& line) {
  std::optional<double> axis[3];
  std::optional<double> f;
  bool inches = inches_;
  bool absolute = absolute_;
  bool machine = false;
  bool group_seen[3] = {};  // units, distance, G53
  // Found while reading, reported only once the rest has passed, as the firmware checks them.
  bool unused_word = false;
  bool not_for_jogs = false;
  std::vector<Word> words;
  if (const int error = ReadWords(line, words)) return EmitError(error);
  for (const auto& [letter, value] : words) {
    int code = 0;
    int mantissa = 0;
    if ((letter == 'G' || letter == 'M') && !CommandNumber(value, code, mantissa))
      return EmitError(kUnsupportedCommand);
    switch (letter) {
      case 'G': {
        int group = -1;
        if (code == 20 || code == 21) group = 0;
        if (code == 90 || code == 91) group = 1;
        if (code == 53) group = 2;
        if (group < 0) {
          // The G codes the firmware knows parse, and a jog refuses them afterwards.
          constexpr int kKnown[] = {0,  1,  2,  3,  4,  10, 17, 18, 19, 28, 30, 38, 40,
                                    43, 49, 54, 55, 56, 57, 58, 59, 61, 80, 92, 93, 94};
          if (std::find(std::begin(kKnown), std::end(kKnown), code) == std::end(kKnown))
            return EmitError(kUnsupportedCommand);
          not_for_jogs = true;
          break;
        }
        if (mantissa != 0) return EmitError(kValueNotInteger);
        if (std::exchange(group_seen[group], true)) return EmitError(kModalGroupViolation);
        if (group == 0) inches = code == 20;
        if (group == 1) absolute = code == 90;
        if (group == 2) machine = true;
        break;
      }
      case 'M': {
        constexpr int kKnown[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 30, 56};
        if (std::find(std::begin(kKnown), std::end(kKnown), code) == std::end(kKnown))
          return EmitError(kUnsupportedCommand);
        not_for_jogs = true;
        break;
      }
      case 'X':
      case 'Y':
      case 'Z': {
        auto& slot = axis[letter - 'X'];
        if (slot) return EmitError(kWordRepeated);
        slot = value;
        break;
      }
      case 'F':
        if (f) return EmitError(kWordRepeated);
        if (value < 0.0) return EmitError(kNegativeValue);
        f = value;
        break;
      case 'N':
        if (value > 10000000.0) return EmitError(kInvalidLineNumber);
        break;
      case 'S':
      case 'P':
      case 'T':
        if (value < 0.0) return EmitError(kNegativeValue);
        unused_word = true;
        break;
      case 'I':
      case 'J':
      case 'K':
      case 'L':
      case 'R':
        unused_word = true;
        break;
      default:
        return EmitError(kUnsupportedCommand);
    }
  }
  const bool any_axis = axis[0] || axis[1] || axis[2];
  if (!f || (any_axis && *f == 0.0)) return EmitError(kUndefinedFeedRate);
  if (unused_word) return EmitError(kUnusedWords);
  if (not_for_jogs) return EmitError(kInvalidJogCommand);

  const double unit = inches ? 25.4 : 1.0;
  const double position[3] = {gc_position_.x, gc_position_.y, gc_position_.z};
  const double offset[3] = {g92_offset_.x, g92_offset_.y, g92_offset_.z};
  // Without axis words the firmware's target stays as its block starts: the machine zero.
  double target[3] = {0.0, 0.0, 0.0};
  for (int a = 0; a < 3 && any_axis; ++a) {
    if (!axis[a]) {
      target[a] = position[a];
    } else if (machine) {
      target[a] = *axis[a] * unit;
    } else if (absolute) {
      target[a] = *axis[a] * unit + offset[a];
    } else {
      target[a] = position[a] + *axis[a] * unit;
    }
  }
  // Soft limits: the machine lies between minus its travel and 0 from the homed corner.
  if (settings_[20] != 0.0) {
    for (int a = 0; a < 3; ++a)
      if (target[a] > 0.0 || target[a] < -settings_[130 + a]) return EmitError(kTravelExceeded);
  }
  Command c;
  c.wait = Wait::kPlannerRoom;
  c.targets[c.target_count++] = {target[0], target[1], target[2]};
  c.jog = true;
  c.feed = *f * unit;
  if (!TryComplete(c)) blocked_ = std::move(c);
}

void GrblEmulator::JogCancel() {
  if (jog_cancel_ || planner_.empty()) return;
  jog_cancel_ = true;
  StartStopping(MotionAt(now_));
}

void GrblEmulator::JogCancelled() {
  machine_rest_ = MachinePosition();
  planner_.clear();
  profile_ = Profile{now_};
  previous_nominal_ = 0.0;
  gc_position_ = machine_rest_;
  jog_cancel_ = false;
  state_ = MachineState::kIdle;
  Pump();
}

// ---------------------------------------------------------------------------------------------
// '$' commands

void GrblEmulator::SystemCommand(const std::string& line) {
  const bool busy = state_ == MachineState::kRun || state_ == MachineState::kHold;
  const char what = line.size() > 1 ? line[1] : '\0';
  const bool bare = line.size() == 2;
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
      const std::string motion =
          motion_ >= 380 ? "G38." + std::to_string(motion_ - 380) : "G" + std::to_string(motion_);
      std::string modes = std::string(Is11() ? "[GC:" : "[") + motion + " G54 G" +
                          std::to_string(17 + plane_) + " " + (inches_ ? "G20" : "G21") +
                          (absolute_ ? " G90" : " G91") + (inverse_time_ ? " G93" : " G94") +
                          (Is11() ? "" : " M0") +
                          (spindle_ == 3   ? " M3"
                           : spindle_ == 4 ? " M4"
                                           : " M5") +
                          (coolant_ ? " M8" : " M9") + " T" + std::to_string(tool_) + " F" +
                          Fixed(feed_ / (inches_ ? 25.4 : 1.0), 0, dot) + " S" +
                          Fixed(spindle_speed_, 0, dot) + "]";
      Emit(modes);
      return Emit("ok");
    }
    case 'C':
      return EmitError(kInvalidStatement);  // check mode is not modelled
    case 'J':
      // 0.9 reads "$J=" as a setting write with no number.
      if (!Is11()) break;
      if (state_ != MachineState::kIdle && state_ != MachineState::kJog) return EmitError(kNotIdle);
      if (line.size() < 3 || line[2] != '=') return EmitError(kInvalidStatement);
      return JogLine(line.substr(3));
    default:
      break;
  }
  // The rest changes the machine or its memory: only while it rests.
  if (busy || state_ == MachineState::kHome || state_ == MachineState::kJog)
    return EmitError(kNotIdle);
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
  if (value < 0.0) return EmitError(kNegativeValue);
  if (info->number == 0 && std::fmod(std::trunc(value), 256.0) < 3.0)
    return EmitError(kStepPulseMin);
  // The firmware keeps these in one byte: the whole part, modulo 256 (safe for any value).
  const double byte = std::fmod(std::trunc(value), 256.0);
  switch (info->kind) {
    case Kind::kInt:
    case Kind::kMask:
      value = byte;
      break;
    case Kind::kBool:
      value = byte != 0.0 ? 1.0 : 0.0;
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
      text += std::string(" (") + info.text_09;
      if (info.kind == Kind::kMask) text += ":" + Binary8(static_cast<int>(value));
      text += ")";
    }
    Emit(text);
  }
}

}  // namespace lumacut::sim
