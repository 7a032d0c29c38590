#pragma once
// The manual controls: jog by a step with the arrow pad, go to a typed position, return to the
// machine zero, make the current position the work zero, switch the laser on and off. A move is
// one rapid-move line in machine coordinates that goes through the job streamer (a jog from the
// head: one "$J=" line, GRBL 1.1 only, by the step from where the head stands); the laser and
// feed-rate lines go straight through the link and wait for their reply (a closed link or a
// controller that stopped answering ends the wait); the zero commands go through SendManual.

#include <cstdint>

#include "base/line_list.h"
#include "base/under_way.h"
#include "control/job_stream.h"
#include "control/status_poll.h"
#include "link/grbl_com.h"
#include "link/grbl_exchange.h"
#include "link/outcome.h"
#include "prefs/program_settings.h"

namespace lumacut {

// The controls the manual operations read, each at the moment its value is used (a handler
// nested in a wait may have changed it meanwhile).
class ManualControlReader {
 public:
  virtual ~ManualControlReader() = default;
  virtual double StepValue() const = 0;   // jog step, mm
  virtual double TravelRate() const = 0;  // "Travel Speed", mm/min
  virtual double Px() const = 0;          // "Goto XY" target, mm
  virtual double Py() const = 0;
  virtual double LaserPower() const = 0;  // lp, "Laser Power (%)"
  // The jog's choice on the "Program Setings" page.
  virtual JogMode JogFrom() const { return JogMode::kFromTarget; }
};

enum class JogArrow { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

class ManualControl {
 public:
  ManualControl(GrblCom& com, GrblExchange& exchange, JobStreamer& streamer,
                const StatusPoller& status, LineList& machine_log,
                const ManualControlReader& controls);

  struct Target {
    double X = 0;
    double Y = 0;
  };
  // Machine coordinates of the last jog or "Goto XY" target: where the next jog steps from
  // (unless it steps from the head).
  Target JogTarget;

  // The handlers' operations. Each refuses with kConnectFirst while the port is closed.
  // The arrow pad: 0 up, 1 down, 2 left, 3 right. The log says where the jog goes.
  Outcome JogClick(int arrow);
  Outcome GotoClick();      // "Goto XY"
  Outcome HomeClick();      // "Home": a rapid move to the machine zero, not the homing cycle
  Outcome ZeroXClick();     // "Zero X"
  Outcome ZeroYClick();     // "Zero Y"
  Outcome ZeroXYClick();    // "Zero XY"
  Outcome LaserOnClick();   // "LaserON" at the power of lp
  Outcome LaserOffClick();  // "LaserOFF"

  // True from a jog's, "Goto XY"'s or "Home"'s first line until its last wait has returned.
  bool MoveUnderway() const { return static_cast<bool>(moves_); }

  // "S<n> M3": the laser on at spindle value n.
  void LaserOnAt(std::int32_t n);
  // "M5".
  void LaserOff();
  // "F<Travel Speed>".
  void SendFeedRate();
  void ZeroWorkX();
  void ZeroWorkY();

 private:
  // Sends one line and waits for its reply, which is not judged.
  void SendUnjudged(const std::string& line);
  // The move and the laser switched off after it.
  void StreamMoveTo(double x, double y);
  // "$J=G91 G21 X.. F..": GRBL 1.1 steps from where the head stands (from the last jog's target
  // while a jog still runs), with the laser off.
  void JogFromHead(int arrow);

  GrblCom& com_;
  GrblExchange& exchange_;
  JobStreamer& streamer_;
  const StatusPoller& status_;
  LineList& machine_log_;
  const ManualControlReader& controls_;
  UnderWay moves_;
};

inline constexpr std::string_view kJogNeedsGrbl11Warning =
    "WARNING: jog from the head needs GRBL 1.1 ($J=): not sent to GRBL 0.9";
inline constexpr std::string_view kJogNoReportWarning =
    "WARNING: no status report from the controller, jog not sent";

}  // namespace lumacut
