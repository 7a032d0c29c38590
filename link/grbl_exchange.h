#pragma once
// The request and reply rules of the GRBL line protocol on top of the link: one status request,
// the resynchronisation after a soft reset, and a manual command with its reply judged.

#include <functional>
#include <string>
#include <string_view>

#include "base/line_list.h"
#include "link/grbl_com.h"
#include "link/poll_control.h"

namespace lumacut {

class GrblExchange {
 public:
  // `machine_log` is the "Machine Log" page; `poll` is paused around a manual command;
  // `error_sound` plays the platform's error sound and returns at once (may be empty).
  GrblExchange(GrblCom& com, LineList& machine_log, PollControl& poll,
               std::function<void()> error_sound);

  // Sends "?" and reads one reply with a 100 ms limit. The input is not cleared first.
  void RequestStatus(std::string& reply);
  // Soft reset, start-up message (its banner awaited up to 2 s), state check. True when the
  // controller answered as ready or reported its alarm state.
  bool ResyncMachine(LineList& log);
  // Logs what a reply to a manual command means.
  void CheckReply(const std::string& reply);
  // Logs, sends and judges one command; the reply comes back in upper case.
  void SendAndCheck(std::string_view command, std::uint32_t limit, std::string& reply);
  // SendAndCheck with the status poll paused.
  void SendManual(std::string_view command);
  // One status request, and its reply as it came into the machine log (with the meaning of a
  // numbered error or alarm).
  void LogStatusReply();

 private:
  void PlayErrorSound();

  GrblCom& com_;
  LineList& machine_log_;
  PollControl& poll_;
  std::function<void()> error_sound_;
};

}  // namespace lumacut
