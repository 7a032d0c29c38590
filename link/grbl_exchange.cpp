/*
 * Runs blocking request-and-reply exchanges with a GRBL controller and turns the answers into log
 * lines and a verdict. A resync passes from soft reset through start-up text and state query to a
 * true or false result, writing to the log its caller hands in and leaving the state in
 * com_.ControllerState. A manual command passes from SendManual through SendAndCheck to
 * CheckReply, which writes to the machine log. Only SendManual pauses the status poll.
 */
#include "link/grbl_exchange.h"

#include <algorithm>

#include "link/controller_codes.h"
#include "link/controller_state.h"
#include "link/realtime_commands.h"

namespace lumacut {

namespace {

// The longest the start-up message may take once its banner is in.
constexpr std::int64_t kStartupMessageCutMs = 1000;

constexpr std::string_view kRule = "=========================================";  // 41 of them

}  // namespace

GrblExchange::GrblExchange(GrblCom& com, LineList& machine_log, PollControl& poll,
                           std::function<void()> error_sound)
    : com_(com), machine_log_(machine_log), poll_(poll), error_sound_(std::move(error_sound)) {}

void GrblExchange::PlayErrorSound() {
  // Calling an empty std::function throws std::bad_function_call, so a missing sound is skipped
  // here.
  if (error_sound_) error_sound_();
}

void GrblExchange::RequestStatus(std::string& reply) { com_.AskForReport(100, {}, &reply); }

bool GrblExchange::ResyncMachine(LineList& log) {
  if (!com_.LinkOpen) return false;
  std::string line;
  com_.LinkClearInput();
  // Counted before the reset goes out: a quick banner counted in already would never show as a
  // change below.
  const std::uint64_t banners = com_.BannerCount();
  com_.LinkSend(kSoftReset);

  log.Append("");
  log.Append("Grbl Startup Message (Version):");
  log.Append(kRule);
  // Until its banner comes the controller restarts, and a question would be lost: the reads wait
  // for it. The start-up message after it is a few lines; a controller that keeps talking is cut
  // off.
  const TStopWatch clock(true);
  // Measured on `clock` and moved once, when the banner is noticed: at 600 ms it becomes 1600, at
  // 1900 it becomes 2900, past the restart limit.
  std::int64_t cut_ms = kRestartLimitMs;
  bool restarted = false;
  do {
    if (!restarted && com_.BannerCount() != banners) {
      restarted = true;
      cut_ms = clock.CurrentMilliseconds() + kStartupMessageCutMs;
    }
    // Before the banner one read may use up all the time left, 1400 ms at 600 ms. The floor of 1
    // keeps a negative rest from becoming a huge unsigned limit.
    const std::int64_t restart_left = kRestartLimitMs - clock.CurrentMilliseconds();
    com_.LinkReceive(
        restarted ? 20 : static_cast<std::uint32_t>(std::max<std::int64_t>(restart_left, 1)), line);
    if (line.size() > 1) AppendWithMeaning(log, line);  // the final "#Timeout" too
    // A closed link answers every read with the empty text at once.
  } while (line != kTimeoutReply && com_.LinkOpen && clock.CurrentMilliseconds() < cut_ms);

  // The first reply that yields a state ends the requests; `line` then still holds it for the log.
  // After four without one the state stays kNone and the switch takes its default branch.
  for (int request = 0; request < 4; ++request) {
    RequestStatus(line);
    com_.ControllerState = GrblState::kNone;
    com_.ControllerState = ReportedState(line);
    if (com_.ControllerState != GrblState::kNone) break;
  }
  AppendWithMeaning(log, line);
  log.Append(kRule);

  switch (com_.ControllerState) {
    case GrblState::kIdle: {
      com_.DrainResponses(50);
      std::string reply;
      // GRBL acknowledges an empty line with "ok" and moves nothing, which proves that it takes
      // lines again.
      com_.LinkSend("\r");
      com_.LinkReceive(20, reply);
      log.Append("");
      if (ReplyInCapitals(reply).find("OK") != std::string::npos) {
        log.Append("Machine ready.");
        return true;
      }
      PlayErrorSound();
      log.Append("ERROR: GRBL resync failed.");
      log.Append("Try connecting again.");
      return false;
    }
    case GrblState::kHold:
      PlayErrorSound();
      log.Append("");
      log.Append("ERROR: Machine on HOLD.");
      log.Append("Press CONTINUE or RESET on machine panel.");
      log.Append("Try connecting again.");
      return false;
    // An alarm sounds the error but still returns true, unlike a hold.
    case GrblState::kAlarm:
      PlayErrorSound();
      log.Append("");
      log.Append("WARNING: Alarm state, machine not homed!");
      log.Append("Press HOME CYCLE on machine panel");
      log.Append("or Machine Control page.");
      return true;
    default:
      PlayErrorSound();
      log.Append("");
      log.Append("ERROR: Communication fault - no response.");
      log.Append("Press RESET on machine panel.");
      log.Append("Try connecting again.");
      return false;
  }
}

void GrblExchange::CheckReply(const std::string& reply) {
  const std::string upper = ReplyInCapitals(reply);
  // Empty replies must leave here, because front() below needs at least one character.
  if (upper == "OK" || reply.empty()) return;
  if (upper == "#TIMEOUT") {
    machine_log_.Append("WARNING: Timeout, command may be ignored");
  } else if (reply.front() == '[') {
    machine_log_.Append("GRBL response: " + reply);
  } else {
    // "ERROR:9", for example, is logged in quotes as an unexpected response.
    AppendWithMeaning(machine_log_, "WARNING: unexpected response \"" + reply + "\"", reply);
  }
}

void GrblExchange::SendAndCheck(std::string_view command, std::uint32_t limit, std::string& reply) {
  machine_log_.Append(command);
  // Stays empty when no machine is linked or the ticket is 0; CheckReply then logs nothing.
  reply.clear();
  if (!com_.MachineLinked) return;
  std::string line(command);
  line.push_back('\r');
  com_.LinkClearInput();
  const GrblCom::LineTicket ticket = com_.SendLine(line);
  if (ticket != 0) com_.AwaitAnswer(ticket, limit, reply);
  // A message the controller sent on the way to its answer ("$X" says "Caution: Unlocked").
  std::string message;
  // Takes every unclaimed line but logs only those that start with '[', ahead of the verdict on
  // the answer itself.
  while (com_.TakeUnclaimedLine(message))
    if (!message.empty() && message.front() == '[') CheckReply(ReplyInCapitals(message));
  reply = ReplyInCapitals(reply);
  CheckReply(reply);
}

void GrblExchange::SendManual(std::string_view command) {
  // Returns before the poll is touched, so StartPolling runs only after a StopPolling.
  if (!com_.MachineLinked) {
    machine_log_.Append(command);
    return;
  }
  poll_.StopPolling();
  std::string reply;
  SendAndCheck(command, 100, reply);
  poll_.StartPolling();
}

// Leaves com_.ControllerState as it was; the reply is only logged.
void GrblExchange::LogStatusReply() {
  std::string reply;
  RequestStatus(reply);
  AppendWithMeaning(machine_log_, reply);
}

}  // namespace lumacut
