// The job time estimate: the job streamed to the emulator in simulated time with the controller's
// settings, against the path over the feed, against the two streaming modes, and against the
// same job streamed for real to the emulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>

#include "emulator_rig_unix.h"
#include "sim/job_estimate.h"

namespace lumacut {
namespace {

LineList Lines(const std::vector<std::string>& lines) {
  LineList list;
  for (const std::string& line : lines) list.Append(line);
  return list;
}

TEST(EstimateCaption, ReadsAsAPersonWouldSayIt) {
  struct Case {
    double seconds;
    const char* caption;
  } cases[] = {
      {0, "Estimated 0 s"},           {44.6, "Estimated 45 s"},
      {760, "Estimated 12 min 40 s"}, {7510, "Estimated 2 h 05 min 10 s"},
      {-3, "Estimated 0 s"},
  };
  for (const Case& c : cases) EXPECT_EQ(EstimateCaption(c.seconds), c.caption) << c.seconds;
}

TEST(EstimateSetupFromListing, TakesTheSettingsAndTellsTheDialect) {
  const EstimateSetup grbl11 =
      EstimateSetupFromListing({"$0=10", "$110=3000.000", "$120=250.000", "ok", "[MSG:x]", "$x=1"});
  EXPECT_EQ(grbl11.dialect, sim::Dialect::kGrbl11);
  EXPECT_EQ(grbl11.settings, (std::map<int, double>{{0, 10}, {110, 3000}, {120, 250}}));
  const EstimateSetup grbl09 = EstimateSetupFromListing({"$110=500.000 (x max rate, mm/min)"});
  EXPECT_EQ(grbl09.dialect, sim::Dialect::kGrbl09);
  EXPECT_EQ(grbl09.settings.at(110), 500);
  EXPECT_TRUE(EstimateSetupFromListing({"$999=1", "$1=nan", "$2=inf"}).settings.empty());
}

TEST(EstimateJobSeconds, ALongMoveTakesItsLengthOverTheFeedAndTheSpeedUpAndSlowDown) {
  const std::optional<double> seconds = EstimateJobSeconds(Lines({"G1 X60 F300"}), {});
  ASSERT_TRUE(seconds);
  // 12 s at 5 mm/s; speeding up and slowing down at 10 mm/s^2 adds at most v/a = 0.5 s.
  EXPECT_GE(*seconds, 12.0);
  EXPECT_LE(*seconds, 12.6);
}

TEST(EstimateJobSeconds, TheControllersSettingsCount) {
  EstimateSetup slow;
  slow.settings = {{110, 100}, {111, 100}};  // rapid moves limited to 100 mm/min
  const std::optional<double> stock = EstimateJobSeconds(Lines({"G0 X50"}), {});
  const std::optional<double> slowed = EstimateJobSeconds(Lines({"G0 X50"}), slow);
  ASSERT_TRUE(stock && slowed);
  EXPECT_NEAR(*stock, 6.0, 0.9);  // the firmware's default of 500 mm/min
  EXPECT_NEAR(*slowed, 30.0, 0.9);
}

TEST(EstimateJobSeconds, ABufferedStreamIsNeverSlowerAndAnEmptyJobTakesNoTime) {
  std::vector<std::string> segments;
  for (int i = 1; i <= 200; ++i) segments.push_back("G1 X" + std::to_string(i * 0.05) + " F3000");
  // A fast machine, so that the link and not the motion sets the pace.
  EstimateSetup by_line_setup;
  by_line_setup.settings = {{110, 6000}, {111, 6000}, {120, 2000}, {121, 2000}};
  EstimateSetup buffered = by_line_setup;
  buffered.streaming = StreamingMode::kBuffered;
  const std::optional<double> by_line = EstimateJobSeconds(Lines(segments), by_line_setup);
  const std::optional<double> in_buffer = EstimateJobSeconds(Lines(segments), buffered);
  ASSERT_TRUE(by_line && in_buffer);
  EXPECT_LT(*in_buffer, *by_line);
  EXPECT_EQ(EstimateJobSeconds(Lines({}), {}), 0.0);
  EXPECT_EQ(EstimateJobSeconds(Lines({"", "(comment)", "/G1 X100 F10"}), {}), 0.0);
}

TEST(EstimateJobSeconds, StopsWhenCancelled) {
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(EstimateJobSeconds(Lines({"G1 X60 F600"}), {}, &cancel));
}

TEST(EstimateJobSeconds, MatchesTheJobStreamedToTheEmulatorInRealTime) {
  // About a second and a half of motion at the emulator's real speed (the stock 500 mm/min
  // limits every move), in short segments and one longer move.
  std::vector<std::string> job = {"G0 X2 Y2"};
  for (int i = 1; i <= 30; ++i) job.push_back("G1 X" + std::to_string(2 + i * 0.2) + " F1500");
  job.push_back("G1 X5 Y5 F400");
  sim::PtyServerOptions options;
  options.emulator.speed_factor = 1;
  test::EmulatorRig rig(options);
  rig.Link();
  for (const std::string& line : job) rig.streamer.QueueLine(line);
  const auto start = std::chrono::steady_clock::now();
  rig.streamer.StreamQueue();
  ASSERT_TRUE(test::TurnUntil(
      [&] {
        return rig.server.WithEmulator(
            [](sim::GrblEmulator& e) { return e.State() == sim::MachineState::kIdle; });
      },
      std::chrono::seconds(10)));
  const double measured =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::optional<double> estimate = EstimateJobSeconds(Lines(job), {});
  ASSERT_TRUE(estimate);
  // The benchmark holds the estimate to 5 %; a loaded test machine only to a looser bound.
  EXPECT_NEAR(*estimate, measured, 0.15 * measured) << "measured " << measured;
}

}  // namespace
}  // namespace lumacut
