#pragma once
// What an exchange needs of the status poll: pause it so that its "?" and reports stay out of
// the exchange, and restart it afterwards. The poller above the link implements it.

namespace lumacut {

class PollControl {
 public:
  virtual ~PollControl() = default;
  virtual void StopPolling() = 0;
  virtual void StartPolling() = 0;
};

}  // namespace lumacut
