#pragma once
// How many runs of an operation are under way. A count, not a flag: a handler nested in another
// one's wait may start the same operation again, and the outer run is still under way after it.

namespace lumacut {

class UnderWay {
 public:
  // Held for as long as one run lasts, however it returns.
  class Run {
   public:
    explicit Run(UnderWay& count) : count_(count) { ++count_.runs_; }
    ~Run() { --count_.runs_; }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    UnderWay& count_;
  };

  explicit operator bool() const { return runs_ > 0; }

 private:
  int runs_ = 0;
};

}  // namespace lumacut
