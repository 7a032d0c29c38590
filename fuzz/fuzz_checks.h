#pragma once
// What each fuzz target does with one input, and what it checks about the result. The fuzzers in
// this folder call these; tests/fuzz_regress_test.cpp feeds every kept fixture through the same
// functions in the normal build. Each returns the empty text when all is well, otherwise what
// went wrong.

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/line_list.h"
#include "base/machine_surface.h"
#include "base/number_text.h"
#include "control/start_from_line.h"
#include "control/status_poll.h"
#include "control/status_report.h"
#include "import/bitmap_import.h"
#include "import/drawing_gcode.h"
#include "import/dxf_drawing.h"
#include "import/gcode_import.h"
#include "import/hpgl_import.h"
#include "import/input_limits.h"
#include "import/svg_drawing.h"
#include "link/controller_state.h"
#include "link/grbl_com.h"
#include "model/grbl_emulator.h"
#include "settings/grb_file.h"
#include "settings/settings_table.h"
#include "tests/doubles/memory_serial_device.h"

namespace lumacut::fuzz {

inline bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// "000.000" with an optional "-": three or more digits, a point, exactly three digits.
inline bool IsCoordinateText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || point < 3 || text.size() != point + 4) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != point && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// "S<n>" or "G0 X<c> Y<c> F<n>" / "G1 ...": the only lines a converted job holds.
inline bool IsJobLine(std::string_view line) {
  auto is_integer = [](std::string_view t) {
    if (!t.empty() && t.front() == '-') t.remove_prefix(1);
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (StartsWith(line, "S")) return is_integer(line.substr(1));
  if (!StartsWith(line, "G0 X") && !StartsWith(line, "G1 X")) return false;
  line.remove_prefix(4);
  const std::size_t y = line.find(" Y");
  const std::size_t f = line.find(" F");
  if (y == std::string_view::npos || f == std::string_view::npos || f < y) return false;
  return IsCoordinateText(line.substr(0, y)) && IsCoordinateText(line.substr(y + 2, f - y - 2)) &&
         is_integer(line.substr(f + 2));
}

// Every stroke must stay a number the view can clip without overflow: the whole 64-bit range of
// plotter units maps to less than 7e17 view pixels.
struct BoundedSurface final : MachineSurface {
  bool out_of_bounds = false;
  void Check(std::int64_t c, std::int64_t r) {
    constexpr std::int64_t kFar = 1'000'000'000'000'000'000LL;
    out_of_bounds |= c < -kFar || c > kFar || r < -kFar || r > kFar;
  }
  void ClearMachineView() override {}
  void MoveTo(std::int64_t c, std::int64_t r) override { Check(c, r); }
  void LineTo(std::int64_t c, std::int64_t r) override { Check(c, r); }
};

// The plot file reader and the converter: the bytes of a plot file.
inline std::string CheckHpgl(std::string_view bytes) {
  LineList commands;
  const std::size_t longest = SplitHpglCommands(bytes, commands);
  std::size_t seen_longest = 0;
  for (std::size_t i = 0; i < commands.Count(); ++i) {
    const std::string_view command = commands.At(i);
    if (command.empty() || command.back() != ';') return "a command does not end with ;";
    if (command.find(';') != command.size() - 1) return "a command holds two ;";
    for (char c : command) {
      if (static_cast<unsigned char>(c) < 32) return "a command keeps a control character";
    }
    seen_longest = std::max(seen_longest, command.size());
  }
  if (seen_longest != longest) return "the longest command is reported wrong";
  if (longest > static_cast<std::size_t>(kMaxPlotCommandBytes)) return {};

  HpglConverter converter;
  LineList gcode;
  BoundedSurface surface;
  std::string error;
  const bool converted = converter.ConvertAll(commands, JobSpeeds{}, gcode, surface, error);
  if (!converted && error.empty()) return "a failed conversion gives no message";
  if (converted && !error.empty()) return "a conversion that went through left a message";
  if (surface.out_of_bounds) return "a stroke lies beyond the clipping range";
  for (std::size_t i = 0; i < gcode.Count(); ++i) {
    if (!IsJobLine(gcode.At(i))) return "malformed line: " + std::string(gcode.At(i));
  }
  // A second pass from where the first left the pen must work just as well.
  LineList again;
  std::string error_again;
  if (converter.ConvertAll(commands, JobSpeeds{}, again, surface, error_again) != converted)
    return "a rebuild ends differently";
  return {};
}

// A drawing a reader gave: within the limits, and its lines well formed.
inline std::string CheckDrawingWrites(const Drawing& drawing) {
  if (drawing.paths.size() > static_cast<std::size_t>(kMaxDrawingPaths)) return "too many paths";
  std::int64_t points = 0;
  for (const DrawingPath& path : drawing.paths) {
    if (path.points.size() < 2) return "a path of fewer than two points";
    if (path.colour > 0xFFFFFF) return "a colour beyond 0xFFFFFF";
    for (const DrawingPoint& p : path.points) {
      if (!(std::fabs(p.x) <= kMaxDrawingCoordinateMm && std::fabs(p.y) <= kMaxDrawingCoordinateMm))
        return "a point beyond the limit or not a number";
    }
    points += static_cast<std::int64_t>(path.points.size());
  }
  if (points > kMaxDrawingPoints) return "too many points";
  LineList gcode;
  BoundedSurface surface;
  WriteDrawingGcode(drawing, JobSpeeds{}, GcodeForm::kPowerOwnLine, gcode, surface);
  if (surface.out_of_bounds) return "a stroke lies beyond the clipping range";
  for (std::size_t i = 0; i < gcode.Count(); ++i) {
    if (!IsJobLine(gcode.At(i))) return "malformed line: " + std::string(gcode.At(i));
  }
  return {};
}

// The SVG reader and a drawing's lines: the bytes of an SVG file, or of an SVGZ when they start
// as gzip does.
inline std::string CheckSvg(std::string_view bytes) {
  Drawing drawing;
  std::string reason;
  if (!ReadSvgDrawing(bytes, StartsWith(bytes, "\x1F\x8B"), drawing, reason)) {
    if (reason.empty()) return "a refused drawing gives no reason";
    if (!drawing.paths.empty() || !drawing.warnings.empty()) return "a refused drawing keeps paths";
    return {};
  }
  if (drawing.paths.empty()) return "a drawing read has no paths";
  return CheckDrawingWrites(drawing);
}

// "Run from this line" at a few lines of a job: the laser off first and on again only at the
// end of the preamble, then the job's own lines, one of them at most with its motion word before
// it.
inline std::string CheckStartFromLine(const LineList& job) {
  const std::size_t n = job.Count();
  for (const std::size_t first : {std::size_t{1}, n / 2, n > 0 ? n - 1 : 0}) {
    if (first == 0 || first >= n) continue;
    const JobFromLine run = StartFromLine(job, first, '3');
    if (!run.refusal.empty()) {
      if (!run.lines.Empty()) return "a refused start has lines to run";
      continue;
    }
    if (run.lines.Count() != run.preamble + (n - first)) return "lines lost after the preamble";
    if (run.preamble == 0 || run.lines.At(0) != "M5") return "the preamble does not begin with M5";
    for (std::size_t i = 0; i + 1 < run.preamble; ++i) {
      const std::string_view line = run.lines.At(i);
      if (line.starts_with("M3") || line.starts_with("M4")) return "the laser is on before the end";
    }
    int changed = 0;
    for (std::size_t i = first; i < n; ++i) {
      const std::string_view sent = run.lines.At(run.preamble + i - first);
      if (sent == job.At(i)) continue;
      if (++changed > 1 || sent.size() != job.At(i).size() + 3 || !sent.ends_with(job.At(i)) ||
          !(sent.starts_with("G1 ") || sent.starts_with("G2 ") || sent.starts_with("G3 ")))
        return "a job line was changed: " + std::string(sent);
    }
  }
  return {};
}

// A G-code file's lines and their preview: the bytes of a G-code file.
inline std::string CheckGcode(std::string_view bytes) {
  LineList lines;
  std::size_t long_line = 0;
  const bool split = SplitGcodeLines(bytes, lines, long_line);
  if (!split && long_line != lines.Count() + 1) return "the long line is numbered wrong";
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    const std::string_view line = lines.At(i);
    if (line.size() > kMaxGcodeLineChars) return "a line over the limit is kept";
    if (line.find_first_of("\r\n") != std::string_view::npos) return "a line keeps a line end";
  }
  if (!split) return {};
  // What a save writes opens as the same lines.
  LineList reopened;
  if (!SplitGcodeLines(lines.JoinedText(), reopened, long_line) ||
      reopened.ToVector() != lines.ToVector())
    return "a saved job opens as other lines";
  BoundedSurface surface;
  if (PreviewGcode(lines, surface) > lines.Count()) return "more lines refused than there are";
  if (surface.out_of_bounds) return "a stroke lies beyond the clipping range";
  return CheckStartFromLine(lines);
}

// The coordinate text of a bitmap line.
inline std::string MmText(double mm) {
  char text[kMaxCoordinateText];
  return std::string(text, AppendMm(text, mm));
}

// The bitmap path: decoding, the options chosen by the first byte, the scan.
inline std::string CheckBitmap(std::string_view input) {
  if (input.empty()) return {};
  const auto option_bits = static_cast<unsigned char>(input.front());
  const QByteArray bytes(input.data() + 1, static_cast<qsizetype>(input.size() - 1));
  std::string error;
  const QImage image = DecodeBitmap(bytes, "input", error);
  if (image.isNull()) return error.empty() ? "a refused bitmap gives no message" : std::string();
  if (image.width() > kMaxBitmapSide || image.height() > kMaxBitmapSide ||
      static_cast<std::int64_t>(image.width()) * image.height() > kMaxBitmapPixels)
    return "an image beyond the limits was decoded";
  BitmapOptions options;
  options.invert = option_bits & 1;
  options.flip_horizontally = option_bits & 2;
  options.flip_vertically = option_bits & 4;
  const QImage mono = PrepareBitmap(image, options);
  if (mono.isNull()) return {};
  if (mono.depth() != 1 || mono.size() != image.size()) return "the prepared image changed size";

  const JobSpeeds speeds;
  const BitmapScanSize size = MeasureBitmapScan(mono, JobOptions{}, speeds);
  LineList lines;
  BoundedSurface surface;
  NullProgress progress;
  ScanBitmap(
      mono, JobOptions{}, [&] { return speeds; }, lines, surface, progress, nullptr);
  if (lines.Count() != size.runs * 4 || lines.Count() != size.lines ||
      lines.TextBytes() != size.text_bytes)
    return "the measured scan differs from the scan";

  // The runs again, pixel by pixel: black is colour 0, a run ends at the first white pixel after
  // it or at the right edge.
  if (static_cast<std::int64_t>(mono.width()) * mono.height() > 256 * 256) return {};
  std::size_t line = 0;
  for (int r = 0; r < mono.height(); ++r) {
    const int y = mono.height() - 1 - r;
    int start = -1;
    auto expect_run = [&](int begin, int end) -> std::string {
      const std::string row = " Y" + MmText(r * kBitmapPitchMm);
      const std::string expected[4] = {
          "S0", "G0 X" + MmText(begin * kBitmapPitchMm) + row + " F800", "S50",
          "G1 X" + MmText(end * kBitmapPitchMm) + row + " F500"};
      for (const std::string& text : expected) {
        if (line >= lines.Count() || lines.At(line) != text)
          return "row " + std::to_string(r) + ": expected " + text;
        ++line;
      }
      return {};
    };
    for (int x = 0; x < mono.width(); ++x) {
      const bool black = (mono.pixel(x, y) & 0xFFFFFF) == 0;
      if (black && start < 0) start = x;
      if (!black && start >= 0) {
        if (std::string wrong = expect_run(start, x); !wrong.empty()) return wrong;
        start = -1;
      }
    }
    if (start >= 0) {
      if (std::string wrong = expect_run(start, mono.width()); !wrong.empty()) return wrong;
    }
  }
  if (line != lines.Count()) return "the scan wrote lines for no run";
  return {};
}

// The status decoder: each line of the input is one reply line.
class StatusChecker {
 public:
  StatusChecker()
      : com_(log_, std::make_unique<MemorySerialDevice>()), poller_(com_, log_, display_) {}

  std::string Check(std::string_view input) {
    for (;;) {
      const std::size_t end = input.find('\n');
      if (std::string wrong = CheckLine(input.substr(0, end)); !wrong.empty()) return wrong;
      if (end == std::string_view::npos) return {};
      input.remove_prefix(end + 1);
    }
  }

 private:
  struct Labels final : StatusDisplay {
    void ShowMachineCaptions(const QString& x, const QString& y) override { Use(x, y); }
    void ShowWorkCaptions(const QString& x, const QString& y) override { Use(x, y); }
    void Use(const QString& x, const QString& y) { shown += x.size() + y.size(); }
    qsizetype shown = 0;
  };

  std::string CheckLine(std::string_view line) {
    const StatusReport report = ParseStatusReport(line);
    if (report.state != ReportedState(line)) return "the two readings of the state differ";
    if (report.state == GrblState::kNone && (report.mpos || report.wpos))
      return "positions taken from an ignored report";
    const GrblState before = com_.ControllerState;
    const std::size_t log_lines = log_.Count();
    poller_.DecodeStatusReport(std::string(line));
    // A report with an impossible position is ignored whole; the first one is logged.
    const bool ignored = report.form != ReportForm::kBroken && !PlausibleReport(report);
    const GrblState expected = report.state == GrblState::kNone || ignored ? before : report.state;
    if (com_.ControllerState != expected) return "the decoder set the wrong state";
    const std::size_t logged = log_.Count() - log_lines;
    const bool log_right = report.form == ReportForm::kBroken ? logged == 1
                           : ignored                          ? logged <= 1
                                                              : logged == 0;
    if (!log_right) return "wrong log lines";
    for (const AxisPosition& p : {poller_.MachinePos, poller_.WorkPos}) {
      for (double v : {p.x, p.y, p.z}) {
        for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German)}) {
          const QString caption = PositionCaption(v, locale);
          if (caption.isEmpty()) return "an empty position caption";
        }
      }
    }
    if (log_.Count() > 100000) log_.Clear();
    return {};
  }

  LineList log_;
  Labels display_;
  GrblCom com_;
  StatusPoller poller_;
};

// The DXF reader: a drawing within the limits that writes well-formed lines, or a refusal with a
// reason and no paths.
inline std::string CheckDxf(std::string_view bytes) {
  Drawing drawing;
  std::string reason;
  if (!ReadDxfDrawing(bytes, drawing, reason)) {
    if (reason.empty()) return "a refused drawing gives no reason";
    if (!drawing.paths.empty() || !drawing.warnings.empty()) return "a refused drawing keeps paths";
    return {};
  }
  if (!reason.empty()) return "a drawing that was read gives a reason";
  return CheckDrawingWrites(drawing);
}

inline std::string CheckStatus(std::string_view input) {
  static StatusChecker checker;
  return checker.Check(input);
}

// The settings file loader with its comma text: the bytes of a file; what loads and holds only
// printable cells (double quotes included) must come back from a save unchanged.
inline std::string CheckSettings(std::string_view input) {
  SettingsTable table;
  const QByteArray bytes(input.data(), static_cast<qsizetype>(input.size()));
  QString error;
  const bool loaded = LoadSettingsBytes(table, bytes, &error);
  if (!loaded && (error.isEmpty() || table.RowCount() != 2))
    return "a refused file is not reported";
  if (table.RowCount() > kMaxSettingsRows) return "more rows than the limit";
  bool plain = true;
  for (int row = 0; row < table.RowCount(); ++row) {
    for (int column = 0; column < SettingsTable::kColumns; ++column) {
      for (QChar c : table.Cell(column, row)) plain &= c.unicode() >= 32 && c.unicode() < 127;
      (void)SplitCommaText(table.Cell(column, row));
      (void)SettingValueOf(table.Cell(column, row));
    }
  }
  if (!loaded || !plain) return {};
  SettingsTable reloaded;
  if (!LoadSettingsBytes(reloaded, GrbFileBytes(table))) return "a saved table does not load";
  if (reloaded.RowCount() != table.RowCount()) return "a saved table comes back with other rows";
  for (int row = 0; row < table.RowCount(); ++row) {
    for (int column = 0; column < SettingsTable::kColumns; ++column) {
      if (reloaded.Cell(column, row) != table.Cell(column, row))
        return "cell " + std::to_string(row) + "," + std::to_string(column) +
               " changed: " + table.Cell(column, row).toStdString();
    }
  }
  return {};
}

// The reply line reader fed arbitrary bytes. The first byte chooses how the input ends: with a
// line feed of its own (every read completes at once), or cut off, so that the last read runs out
// of time; a drain over the same bytes then has to end.
inline std::string CheckReplyLines(std::string_view input) {
  if (input.empty()) return {};
  const bool cut_off = input.front() == 'T';
  input.remove_prefix(1);
  LineList log;
  auto owned = std::make_unique<MemorySerialDevice>();
  MemorySerialDevice& device = *owned;
  GrblCom com(log, std::move(owned));
  if (!com.PortOpen("fuzz")) return "the memory port does not open";
  com.LinkOpen = true;
  com.MachineLinked = true;
  const std::string sent = std::string(input) + (cut_off ? "" : "\n");
  device.Feed(sent);
  std::string_view rest = sent;
  std::string reply;
  for (;;) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;
    std::string expected;
    for (char c : rest.substr(0, end)) {
      if (static_cast<unsigned char>(c) >= 32 && expected.size() < kMaxReplyLine) expected += c;
    }
    com.LinkReceive(0, reply);
    if (reply != expected) return "line read as \"" + reply + "\", sent as \"" + expected + "\"";
    rest.remove_prefix(end + 1);
  }
  if (!cut_off) return device.BytesWaiting() == 0 ? "" : "bytes left after the last line";
  if (device.BytesWaiting() != static_cast<std::int64_t>(rest.size()))
    return "the reads took bytes past their line";
  com.LinkReceive(1, reply);
  if (reply != kTimeoutReply) return "a cut-off line did not time out";
  device.Feed(input);
  com.DrainResponses(1);
  return {};
}

// The emulator: a host's bytes in pieces, with time passing between them. The first byte picks
// the dialect and the speed; each byte 0x01..0x05 ends a piece and lets 8 ms .. 32 s pass. Every
// reply ends in CR LF, no report holds a number that is not finite, no command line gets more
// than one answer, time never runs back, and the machine comes to rest in a bounded number of
// events.
inline std::string CheckEmulator(std::string_view input) {
  using namespace std::chrono;
  sim::EmulatorOptions options;
  options.start_banner = false;
  options.record_lines = false;
  if (!input.empty()) {
    options.dialect = input.front() & 1 ? sim::Dialect::kGrbl09 : sim::Dialect::kGrbl11;
    options.speed_factor = input.front() & 2 ? 1000.0 : 1.0;
    input.remove_prefix(1);
  }
  sim::GrblEmulator board(options);
  sim::Clock::time_point now{hours(1)};
  board.Advance(now);
  std::string output;
  auto advance = [&](sim::Clock::time_point to) -> std::string {
    now = to;
    board.Advance(now);
    const auto next = board.NextEvent();
    return next && *next <= now ? "an event was left behind" : "";
  };
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = start;
    while (end < input.size() && !(input[end] >= 1 && input[end] <= 5)) ++end;
    board.Receive(input.substr(start, end - start), now);
    output += board.TakeOutput();
    if (end < input.size()) {
      const std::string wrong = advance(now + milliseconds(1) * (1 << (3 * input[end])));
      if (!wrong.empty()) return wrong;
    }
    start = end + 1;
  }
  for (std::size_t events = 0;; ++events) {
    const auto next = board.NextEvent();
    if (!next) break;
    // An arc may be cut into as many as 65,535 chords, each a block of its own.
    if (events == 100000 + 65536 * board.LineCount()) return "the machine never comes to rest";
    const std::string wrong = advance(std::max(*next, now + nanoseconds(1)));
    if (!wrong.empty()) return wrong;
  }
  output += board.TakeOutput();
  if (!output.empty() && !output.ends_with("\r\n")) return "the output ends inside a line";
  std::size_t answers = 0;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find("\r\n", at);
    const std::string_view line = std::string_view(output).substr(at, end - at);
    if (line == "ok" || StartsWith(line, "error")) ++answers;
    if (StartsWith(line, "<") && (line.find("nan") != std::string_view::npos ||
                                  line.find("inf") != std::string_view::npos)) {
      return "a report holds a number that is not finite: " + std::string(line);
    }
    at = end + 2;
  }
  if (answers > board.LineCount()) return "more answers than command lines";
  const sim::AxisValues at = board.MachinePosition();
  if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z))
    return "the position is not finite";
  return {};
}

}  // namespace lumacut::fuzz
