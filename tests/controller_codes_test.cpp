// What a numbered error or alarm line means, and which lines get no meaning.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/line_list.h"
#include "link/controller_codes.h"

namespace lumacut {
namespace {

// Runs reply lines through two functions: CodeMeaningLine, which turns one line into an optional
// explanation, and AppendWithMeaning, which writes a line to a log together with its explanation.
// The first test is a table in which std::nullopt marks a line that gets no explanation. The
// second compares the whole log, so the order of the lines and the absence of extra ones are
// checked too.
TEST(ControllerCodes, NumberedRepliesGetTheirMeaningAndOtherLinesNone) {
  struct Case {
    const char* line;
    std::optional<std::string> meaning;
  } cases[] = {
      {"error:1",
       "error:1 means: G-code words consist of a letter and a value. Letter was not found."},
      {"error:22", "error:22 means: Feed rate has not yet been set or is undefined."},
      // The streamer logs replies upper-cased; the meaning keeps one form.
      {"ERROR:22", "error:22 means: Feed rate has not yet been set or is undefined."},
      {"Error:9", "error:9 means: G-code locked out during alarm or jog state"},
      {"error:38", "error:38 means: Tool number greater than max supported value."},
      {"ALARM:1",
       "ALARM:1 means: Hard limit triggered. Machine position is likely lost due to sudden and "
       "immediate halt. Re-homing is highly recommended."},
      {"alarm:2",
       "ALARM:2 means: G-code motion target exceeds machine travel. Machine position safely "
       "retained. Alarm may be unlocked."},
      {"ALARM:9",
       "ALARM:9 means: Homing fail. Could not find limit switch within search distance. Defined "
       "as 1.5 * max_travel on search and 5 * pulloff on locate phases."},
      // Numbers GRBL does not use.
      {"error:0", std::nullopt},
      {"error:18", std::nullopt},
      {"error:39", std::nullopt},
      {"ALARM:0", std::nullopt},
      {"ALARM:10", std::nullopt},
      // GRBL 0.9 says it in words.
      {"error: Expected command letter", std::nullopt},
      {"ERROR: ALARM LOCK", std::nullopt},
      {"ALARM: Hard/soft limit", std::nullopt},
      // Not a code.
      {"error:", std::nullopt},
      {"ALARM:", std::nullopt},
      {"error:99999999999", std::nullopt},
      {"error:99999999999999999999999999", std::nullopt},
      {"error:-1", std::nullopt},
      {"error:+1", std::nullopt},
      {"error:22x", std::nullopt},
      {"error:2 2", std::nullopt},
      {"error 22", std::nullopt},
      {"xerror:22", std::nullopt},
      {"ok", std::nullopt},
      {"", std::nullopt},
      {"[MSG:Reset to continue]", std::nullopt},
  };
  // The prefix matches in either case, yet the result has a fixed spelling: "alarm:2" comes back
  // as "ALARM:2 means: ...". Digits alone must fill the rest of the line, so "error:22x" and
  // "error:+1" give nothing, and neither do numbers too big for a 32-bit or 64-bit integer.
  // Streaming the line names the failing row.
  for (const Case& c : cases) EXPECT_EQ(CodeMeaningLine(c.line), c.meaning) << c.line;
}

TEST(ControllerCodes, TheMeaningFollowsTheLoggedLine) {
  LineList log;
  AppendWithMeaning(log, "ALARM:3");
  AppendWithMeaning(log, "ok");
  // The warning is logged as given, while the meaning is looked up from the third argument.
  AppendWithMeaning(log, "WARNING: unexpected response \"ERROR:20\"", "ERROR:20");
  // Three calls leave five entries, 2 + 1 + 2, because "ok" adds no meaning.
  EXPECT_EQ(log.ToVector(),
            (std::vector<std::string>{
                "ALARM:3",
                "ALARM:3 means: Reset while in motion. Grbl cannot guarantee position. Lost steps "
                "are likely. Re-homing is highly recommended.",
                "ok", "WARNING: unexpected response \"ERROR:20\"",
                "error:20 means: Unsupported or invalid g-code command found in block."}));
}

}  // namespace
}  // namespace lumacut
