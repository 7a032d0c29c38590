// The controller's max travel as the work area: read from the listing as the controller sent it,
// refused with its reason when it is no length the machine view can show, and the bed the
// "Program Setings" page chooses with it.
#include "settings/max_travel.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "prefs/program_settings.h"

namespace lumacut {
namespace {

// A table as a settings read leaves it: the header, then one row per listed line.
void Fill(SettingsTable& table, const QStringList& listing) {
  // Row 0 is the header, so the table needs one row more than the listing has lines. An empty
  // listing leaves the header alone, which is what the "not read yet" cases stand for.
  table.SetRowCount(static_cast<int>(listing.size()) + 1);
  table.SetCell(0, 0, QStringLiteral("Parameter"));
  for (int i = 0; i < listing.size(); ++i) {
    // Cells are addressed column first, then row. Column 0 keeps the line as listed, such as
    // "$130=400.000", and column 1 the value SettingValueOf takes out of it, so listing[i] lands
    // in row i + 1.
    table.SetCell(0, i + 1, listing[i]);
    table.SetCell(1, i + 1, SettingValueOf(listing[i]));
  }
}

// The cases fall into three outcomes: a bed with no refusal, neither of the two when no max travel
// is listed, and a refusal with no bed. One axis listed without the other is a refusal, not a
// silent absence.
TEST(MaxTravelOf, TakesUsableValuesAndSaysWhyItRefusesOthers) {
  struct Case {
    const char* name;
    QStringList listing;
    std::optional<WorkArea> bed;
    // Empty when there is nothing to complain about. Otherwise the text quotes the offending line
    // with its decimals as listed, so "$130=0.000" must not come out as "$130=0".
    std::string refusal;
  } cases[] = {
      {"GRBL 1.1",
       {"$0=10", "$130=400.000", "$131=300.000", "$132=200.000"},
       WorkArea::Of(400, 300),
       ""},
      {"GRBL 0.9, with descriptions",
       {"$130=297.500 (x max travel, mm)", "$131=420.000 (y max travel, mm)"},
       WorkArea::Of(297.5, 420),
       ""},
      {"not read yet", {}, std::nullopt, ""},
      {"no max travel listed", {"$0=10", "$1=25"}, std::nullopt, ""},
      {"zero",
       {"$130=0.000", "$131=200.000"},
       std::nullopt,
       "$130=0.000 is not a length from 10 to 5000 mm"},
      {"negative",
       {"$130=200.000", "$131=-200.000"},
       std::nullopt,
       "$131=-200.000 is not a length from 10 to 5000 mm"},
      {"not a number",
       {"$130=nan", "$131=200.000"},
       std::nullopt,
       "$130=nan is not a length from 10 to 5000 mm"},
      {"infinite",
       {"$130=inf", "$131=200.000"},
       std::nullopt,
       "$130=inf is not a length from 10 to 5000 mm"},
      {"huge",
       {"$130=1000000000.000", "$131=200.000"},
       std::nullopt,
       "$130=1000000000.000 is not a length from 10 to 5000 mm"},
      {"too small",
       {"$130=200.000", "$131=5.000"},
       std::nullopt,
       "$131=5.000 is not a length from 10 to 5000 mm"},
      {"no value",
       {"$130=", "$131=200.000"},
       std::nullopt,
       "$130= is not a length from 10 to 5000 mm"},
      {"text after the number",
       {"$130=200mm", "$131=200.000"},
       std::nullopt,
       "$130=200mm is not a length from 10 to 5000 mm"},
      {"one of the two", {"$130=400.000"}, std::nullopt, "$131 is missing from the listing"},
  };
  for (const Case& c : cases) {
    // A new table for each case, so that rows of a longer listing cannot reach the next one.
    SettingsTable table;
    Fill(table, c.listing);
    const ListedMaxTravel got = MaxTravelOf(table);
    // Both sides are optionals: a refused case passes only if no bed came back at all.
    EXPECT_EQ(got.bed, c.bed) << c.name;
    EXPECT_EQ(got.refusal, c.refusal) << c.name;
  }
}

TEST(MaxTravelOf, GoesByWhatTheControllerSentNotByAnEditedValue) {
  SettingsTable table;
  Fill(table, {"$130=400.000", "$131=400.000"});
  // Column 1, row 1 is the value cell of $130, while column 0 of that row still reads
  // "$130=400.000". If the value column were read, the width would be 0, below the 10 mm minimum,
  // and no bed would come back.
  table.SetCell(1, 1, QStringLiteral("0"));  // edited, not sent
  EXPECT_EQ(MaxTravelOf(table).bed, WorkArea::Of(400, 400));
}

TEST(ChooseWorkArea, ThePageOrTheControllerWithANote) {
  ProgramSettings set_here;
  // The page's 400 x 400 differs from each controller listing below, so the bed in the result
  // shows which source was taken.
  set_here.work_area_width_mm = 400;
  set_here.work_area_height_mm = 400;
  ProgramSettings controller = set_here;
  controller.work_area_source = WorkAreaSource::kController;
  struct Case {
    const char* name;
    // A reference, yet the temporary ProgramSettings{} of the first case stays valid: brace
    // initialization of an aggregate extends its life to that of the array. Giving Case a
    // constructor would end that.
    const ProgramSettings& settings;
    QStringList listing;
    WorkArea bed;
    std::string note;
    // Filled only when a listed value was turned down. A listing that is not read yet also falls
    // back to the page's bed, but only the note says so.
    std::string refusal;
  } cases[] = {
      {"the defaults",
       ProgramSettings{},
       {},
       WorkArea(),
       "150 x 210 mm, 3 pixels per mm on the machine view",
       ""},
      {"set here, whatever the controller says",
       set_here,
       {"$130=200.000", "$131=200.000"},
       *WorkArea::Of(400, 400),
       "400 x 400 mm, 1.12 pixels per mm on the machine view",
       ""},
      {"the controller's",
       controller,
       {"$130=300.000", "$131=200.000"},
       *WorkArea::Of(300, 200),
       "As the controller says: 300 x 200 mm, 1.5 pixels per mm on the machine view",
       ""},
      {"the controller's, not read yet",
       controller,
       {},
       *WorkArea::Of(400, 400),
       "The controller's max travel ($130, $131) is not read yet: 400 x 400 mm, 1.12 pixels per "
       "mm on the machine view as set here",
       ""},
      {"the controller's, refused",
       controller,
       {"$130=0.000", "$131=200.000"},
       *WorkArea::Of(400, 400),
       "The controller's $130=0.000 is not a length from 10 to 5000 mm: 400 x 400 mm, 1.12 "
       "pixels per mm on the machine view as set here",
       "$130=0.000 is not a length from 10 to 5000 mm"},
  };
  for (const Case& c : cases) {
    SettingsTable table;
    Fill(table, c.listing);
    const ChosenWorkArea got = ChooseWorkArea(c.settings, table);
    EXPECT_EQ(got.bed, c.bed) << c.name;
    EXPECT_EQ(got.note, c.note) << c.name;
    EXPECT_EQ(got.refusal, c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace lumacut
