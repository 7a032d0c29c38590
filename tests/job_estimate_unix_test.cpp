// The job time estimate: the job streamed to the emulator in simulated time with the controller's
// settings, against the path over the feed, against the two streaming modes, and against the
// same job streamed for real to the emulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <map>
#include <optional>
#include <string>

#include "emulator_rig_unix.h"
#include "model/job_estimate.h"
#include "settings/settings_table.h"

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

TEST(EstimateCaption, SaysWhatTheFigureMissesAndTheTimeWithTheLaserOn) {
  struct Case {
    JobEstimate estimate;
    const char* caption;
  } cases[] = {
      {{45, 0, std::nullopt}, "Estimated 45 s"},
      {{17, 0, 77}, "Estimated 17 s, 1 min 17 s with the laser on"},
      // A least time is rounded down, to the minute from a minute on.
      {{725, 3, std::nullopt}, "Estimated at least 12 min: 3 lines not understood"},
      {{44.9, 1, std::nullopt}, "Estimated at least 44 s: 1 line not understood"},
      {{7510, 2, std::nullopt}, "Estimated at least 2 h 05 min: 2 lines not understood"},
      {{17.2, 1, 77.9}, "Estimated at least 17 s, 1 min with the laser on: 1 line not understood"},
  };
  for (const Case& c : cases) EXPECT_EQ(EstimateCaption(c.estimate), c.caption) << c.caption;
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

TEST(EstimateSetupFromListing, ReadsAndAppliesTheSettingsAlikeInADecimalCommaLocale) {
  // The window runs in the user's locale; a listing and the controller both use ".".
  const LineList job = Lines({"G1 X100 F6000"});
  const EstimateSetup setup = EstimateSetupFromListing({"$110=1234.5", "$120=12.75"});
  const std::optional<double> in_c = EstimateJobSeconds(job, setup);
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  const EstimateSetup german = EstimateSetupFromListing({"$110=1234.5", "$120=12.75"});
  const std::optional<double> in_german = EstimateJobSeconds(job, german);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(german.settings, (std::map<int, double>{{110, 1234.5}, {120, 12.75}}));
  ASSERT_TRUE(in_c && in_german);
  EXPECT_EQ(*in_german, *in_c);
  // The fractions matter: the same job at the whole-number settings takes another time.
  EXPECT_NE(*EstimateJobSeconds(job, EstimateSetupFromListing({"$110=1234", "$120=12"})), *in_c);
}

TEST(ReadListedSetting, TakesTheListingsFormsAndNothingElse) {
  struct Case {
    const char* line;
    std::optional<ListedSetting> setting;
  } cases[] = {
      {"$0=10", ListedSetting{0, 10, false}},
      {"$110=500.000 (x max rate, mm/min)", ListedSetting{110, 500, true}},
      {"$ 12= -0.5e1", ListedSetting{12, -5, false}},
      {"$12 =1", std::nullopt},
      {"$13=+2.5mm", ListedSetting{13, 2.5, false}},
      {"$14=0x10", ListedSetting{14, 16, false}},
      {"$255=1", ListedSetting{255, 1, false}},
      {"$256=1", std::nullopt},
      {"$-1=1", std::nullopt},
      {"$1=", std::nullopt},
      {"$1=-+1", std::nullopt},
      {"$1=nan", std::nullopt},
      {"$x=1", std::nullopt},
      {" $1=1", std::nullopt},
      {"$1 1=1", std::nullopt},
      {"ok", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ListedSetting> read = ReadListedSetting(c.line);
    ASSERT_EQ(read.has_value(), c.setting.has_value()) << c.line;
    if (!read) continue;
    EXPECT_EQ(read->number, c.setting->number) << c.line;
    EXPECT_EQ(read->value, c.setting->value) << c.line;
    EXPECT_EQ(read->described, c.setting->described) << c.line;
  }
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

// Stock settings: 500 mm/min and 10 mm/s^2 on each axis.
TEST(EstimateJob, ArcsTakeTheirTime) {
  constexpr double kPi = 3.14159265358979323846;
  // A full circle of radius 10 at 5 mm/s: 4 pi s, with 0.5 s of speeding up and slowing down.
  const std::optional<JobEstimate> circle = EstimateJob(Lines({"G2 X0 Y0 I10 F300"}), {});
  ASSERT_TRUE(circle);
  EXPECT_NEAR(circle->seconds, 4 * kPi + 0.5, 0.05);
  EXPECT_EQ(circle->lines_not_understood, 0u);
  // Twenty of them, by radius, in halves: twenty times as long.
  std::vector<std::string> halves = {"G1 F300"};
  for (int i = 0; i < 20; ++i) {
    halves.push_back("G2 X20 R10");
    halves.push_back("G2 X0 R10");
  }
  const std::optional<JobEstimate> twenty = EstimateJob(Lines(halves), {});
  ASSERT_TRUE(twenty);
  EXPECT_NEAR(twenty->seconds, 20 * 4 * kPi + 0.5, 0.5);
}

TEST(EstimateJob, SaysWhatItDoesNotUnderstandAndStopsWhereTheControllerWould) {
  // G55's offsets and M0's pause are the controller's and the operator's.
  const std::optional<JobEstimate> partly =
      EstimateJob(Lines({"G55", "G1 X10 F600", "M0", "M8", "G93 G1 X20 F60", "M9", "M2"}), {});
  ASSERT_TRUE(partly);
  EXPECT_EQ(partly->lines_not_understood, 2u);
  EXPECT_GT(partly->seconds, 2.0);
  // A line the firmware refuses stops the job there: no figure.
  EXPECT_FALSE(EstimateJob(Lines({"G1 X10 F600", "M6", "G1 X20"}), {}));
  EXPECT_FALSE(EstimateJob(Lines({"G1 X10 F600", "G2 X20 R4"}), {}));
}

// In the form with the power on its own line the job burns only once "LaserON" has switched the
// laser on, and then each power line waits for the motion before it to end.
TEST(EstimateJob, CountsWithTheLaserAsItWillBe) {
  std::vector<std::string> raster;
  for (int row = 0; row < 20; ++row) {
    const std::string y = " Y" + std::to_string(row * 0.1);
    for (int dot = 0; dot < 10; ++dot) {
      raster.push_back("S0");
      raster.push_back("G0 X" + std::to_string(dot) + y);
      raster.push_back("S50");
      raster.push_back("G1 X" + std::to_string(dot + 0.5) + y + " F500");
    }
  }
  const std::optional<JobEstimate> off = EstimateJob(Lines(raster), {});
  EstimateSetup on_setup;
  on_setup.laser_on = true;
  const std::optional<JobEstimate> on = EstimateJob(Lines(raster), on_setup);
  ASSERT_TRUE(off && on && off->laser_on_seconds);
  EXPECT_EQ(*off->laser_on_seconds, on->seconds);
  EXPECT_FALSE(on->laser_on_seconds);
  // 400 stops, each at least the ramp down and up of a short move.
  EXPECT_GT(on->seconds, off->seconds + 100);
  // A job that switches the laser on itself takes as long either way: one figure.
  raster.insert(raster.begin(), "M3");
  const std::optional<JobEstimate> own = EstimateJob(Lines(raster), {});
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->laser_on_seconds);
  EXPECT_NEAR(own->seconds, on->seconds, 0.01);  // the line "M3" itself takes its bytes
}

TEST(EstimateJobSeconds, StopsWhenCancelled) {
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(EstimateJobSeconds(Lines({"G1 X60 F600"}), {}, &cancel));
}

// Streams `job` to the emulator on a pseudo-terminal in real time and compares the time it took
// with the estimate.
void ExpectEstimateMatchesRealTime(const std::vector<std::string>& job) {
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
  // The job ran to its end: no line was refused.
  for (std::size_t i = 0; i < rig.log.Count(); ++i)
    EXPECT_EQ(rig.log.At(i).find("ERROR"), std::string::npos) << rig.log.At(i);
  const std::optional<double> estimate = EstimateJobSeconds(Lines(job), {});
  ASSERT_TRUE(estimate);
  // The benchmark holds the estimate to 5 %; a loaded test machine only to a looser bound.
  EXPECT_NEAR(*estimate, measured, 0.15 * measured) << "measured " << measured;
}

TEST(EstimateJobSeconds, MatchesTheJobStreamedToTheEmulatorInRealTime) {
  // About a second and a half of motion at the emulator's real speed (the stock 500 mm/min
  // limits every move), in short segments and one longer move.
  std::vector<std::string> job = {"G0 X2 Y2"};
  for (int i = 1; i <= 30; ++i) job.push_back("G1 X" + std::to_string(2 + i * 0.2) + " F1500");
  job.push_back("G1 X5 Y5 F400");
  ExpectEstimateMatchesRealTime(job);
}

TEST(EstimateJobSeconds, AJobWithArcsRunsToItsEndInTheEstimatedTime) {
  // A full circle of radius 1.5 (about a hundred chords), then half circles by radius and with
  // inverse time: some two seconds.
  ExpectEstimateMatchesRealTime(
      {"G0 X2 Y2", "G2 X2 Y2 I1.5 F600", "G3 X4 Y2 R1 M8", "G93 G2 X2 Y2 R1 F120", "G94 M9"});
}

}  // namespace
}  // namespace lumacut
