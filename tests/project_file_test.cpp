// Project files: a job's source, layers, placement and options kept in one file and read back.
#include "project/project_file.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace lumacut {
namespace {

// Checks that a project turned into JSON by ProjectText is rebuilt by ParseProject, and how much
// of an odd or damaged file is still used. Most tests start from this sample, some change its JSON
// through Edited, and then parse the text with a source reader that either fails or supplies fixed
// bytes. The last test takes the sample's layers on to WithSavedLayers, which joins saved settings
// to the layers of a source.
Project Sample() {
  Project p;
  p.source_path = "/home/maker/sign.svg";
  // The length is given because the data is binary: 41 characters of markup, a newline, then the
  // bytes 0x01 and 0xFF make 44. 0xFF never occurs in valid UTF-8, so the copy would not survive
  // as plain JSON text. Change the number together with the literal.
  p.source_copy = QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>\n\x01\xff", 44);
  p.speeds = {900, 450, 300};
  p.options.form = GcodeForm::kLaserMode;
  p.options.raster = RasterMode::kDither;
  p.options.pixel_size_mm = 0.2;
  p.order_plot_cuts = true;
  p.placement = {.offset_x_mm = 12.5,
                 .offset_y_mm = -3,
                 .scale_x = 2,
                 .scale_y = 2,
                 .rotation_deg = 90,
                 .mirror_x = true,
                 .origin = JobOrigin::kCentre};
  SavedLayer engrave{"letters", 0x112233, {}};
  engrave.settings.mode = LayerMode::kFill;
  engrave.settings.fill = {.interval_mm = 0.2, .angle_deg = 45, .rule = FillRule::kNonZero};
  engrave.settings.speeds = {800, 1200, 200};
  // Leaves the mode at its default and sets passes, air assist and cut order instead, so the two
  // layers exercise different settings.
  SavedLayer cut{"outline", 0xFF0000, {}};
  cut.settings.passes = 3;
  cut.settings.air_assist = true;
  cut.settings.order_cuts = false;
  p.layers = {engrave, cut};
  return p;
}

// With this reader a parse can succeed only on the copy held inside the project text.
bool NoSource(const std::string&, QByteArray&) { return false; }
// Ignores the path and hands back fixed plotter commands, so no real file is needed.
bool SourceOnDisk(const std::string&, QByteArray& bytes) {
  bytes = "IN;PU0,0;PD400,0;";
  return true;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
QByteArray Edited(const Project& p, void (*edit)(QJsonObject&)) {
  QJsonObject root = QJsonDocument::fromJson(ProjectText(p)).object();
  edit(root);
  return QJsonDocument(root).toJson();
}

// The sample uses kDither; the trace options get a round trip of their own, in the mode they
// belong to.
TEST(ProjectFile, ATracedBitmapsOptionsComeBack) {
  Project saved = Sample();
  saved.options.raster = RasterMode::kTrace;
  saved.options.trace_speckle = 7;
  saved.options.trace_smoothing = 0.5;
  const ProjectRead read = ParseProject(ProjectText(saved), NoSource);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.project.options, saved.options);
}

TEST(ProjectFile, ComesBackAsItWasSaved) {
  const Project saved = Sample();
  const ProjectRead read = ParseProject(ProjectText(saved), NoSource);
  ASSERT_TRUE(read.ok) << read.error;
  // The streamed front() is evaluated only if the check fails, when there is a note to show, so an
  // empty list does no harm.
  EXPECT_TRUE(read.notes.empty()) << read.notes.front();
  const Project& p = read.project;
  EXPECT_EQ(p.source_path, saved.source_path);
  EXPECT_EQ(p.source_copy, saved.source_copy);
  EXPECT_EQ(p.speeds.travel_rate, 900);
  EXPECT_EQ(p.speeds.feed_rate, 450);
  EXPECT_EQ(p.speeds.laser_power_s, 300);
  EXPECT_EQ(p.options, saved.options);
  EXPECT_EQ(p.placement, saved.placement);
  EXPECT_TRUE(p.order_plot_cuts);
  // Must stop the test on a wrong count, as the loop indexes both layers.
  ASSERT_EQ(p.layers.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(p.layers[i].name, saved.layers[i].name);
    EXPECT_EQ(p.layers[i].colour, saved.layers[i].colour);
    EXPECT_EQ(p.layers[i].settings, saved.layers[i].settings) << i;
  }
}

TEST(ProjectFile, OpensWhatItCanOfANewerOrOddFileAndSaysWhatItLeftOut) {
  const QByteArray text = Edited(Sample(), [](QJsonObject& root) {
    root["lumacut-project"] = 7;
    root["glow"] = true;
    // toObject and toArray return copies. Each edited piece has to be assigned back to its parent,
    // or the change would never reach the text.
    QJsonObject placement = root["placement"].toObject();
    placement["rotation"] = "ninety";
    placement["origin"] = "top-right";
    root["placement"] = placement;
    QJsonArray layers = root["layers"].toArray();
    QJsonObject first = layers[0].toObject();
    // Unlike the program settings, a value out of range is not clamped here: passes is expected
    // back as its default 1, with a note.
    first["passes"] = 1000;
    first["wobble"] = 3;
    layers[0] = first;
    QJsonObject second = layers[1].toObject();
    // A layer without a usable colour is dropped whole, which is why one layer of two remains
    // below, while the bad passes value costs the first layer only that setting.
    second["colour"] = "red";
    layers[1] = second;
    root["layers"] = layers;
  });
  const ProjectRead read = ParseProject(text, NoSource);
  ASSERT_TRUE(read.ok) << read.error;
  std::string all;
  for (const std::string& note : read.notes) all += note + "\n";
  for (const char* said : {"newer version", "Left out glow", "Left out placement.rotation",
                           "Left out placement.origin", "Left out layers[0].passes",
                           "Left out layers[0].wobble", "Left out layers[1].colour"}) {
    // Searching the joined notes leaves their order and exact wording free.
    EXPECT_NE(all.find(said), std::string::npos) << said << " in:\n" << all;
  }
  // What could not be used keeps its default; the rest is as saved.
  EXPECT_EQ(read.project.placement.rotation_deg, 0.0);
  EXPECT_EQ(read.project.placement.origin, JobOrigin::kAsDrawn);
  EXPECT_TRUE(read.project.placement.mirror_x);
  ASSERT_EQ(read.project.layers.size(), 1u);
  EXPECT_EQ(read.project.layers[0].settings.passes, 1);
  EXPECT_EQ(read.project.layers[0].settings.mode, LayerMode::kFill);
}

TEST(ProjectFile, RefusesWhatIsNoProjectOrHasLostItsSource) {
  // With the copy cleared, only the reader can supply the source, so the same text is refused with
  // NoSource and accepted with SourceOnDisk.
  Project without_copy = Sample();
  without_copy.source_copy.clear();
  struct Case {
    const char* name;
    QByteArray text;
    SourceReader reader;
    const char* error;
  };
  const Case cases[] = {
      {"damaged", ProjectText(Sample()).left(100), NoSource, "damaged"},
      {"other JSON", "{\"name\": 1}", NoSource, "not a Lumacut project"},
      {"empty", "", NoSource, "damaged"},
      {"source gone, no copy", ProjectText(without_copy), NoSource, "cannot be read"},
      {"damaged copy, source gone",
       Edited(Sample(),
              [](QJsonObject& root) {
                // Replaces the whole source object. "@" is outside the base64 alphabet, so the
                // copy cannot be decoded, and NoSource leaves nothing to fall back on.
                root["source"] = QJsonObject{{"path", "/gone.svg"}, {"copy", "@@not base64@@"}};
              }),
       NoSource, "cannot be read"},
  };
  for (const Case& c : cases) {
    const ProjectRead read = ParseProject(c.text, c.reader);
    EXPECT_FALSE(read.ok) << c.name;
    EXPECT_NE(read.error.find(c.error), std::string::npos) << c.name << ": " << read.error;
  }
  // Without a copy, the source is read from where it was.
  const ProjectRead read = ParseProject(ProjectText(without_copy), SourceOnDisk);
  ASSERT_TRUE(read.ok) << read.error;
  // Bytes read from the path land in source_copy too, so a caller finds the source in one place
  // either way.
  EXPECT_EQ(read.project.source_copy, "IN;PU0,0;PD400,0;");
}

// The result follows the saved order, not the source's. "letters" finds no layer and gives the one
// note, "outline" matches and comes first, and "black" matches 0x000000 and comes second. "new"
// has no saved settings and goes last.
TEST(ProjectFile, SavedLayerSettingsFindTheirLayersAgain) {
  std::vector<Layer> source(3);
  source[0] = {"#000000", 0x000000, {}, {}};
  source[1] = {"outline", 0xFF0000, {}, {}};
  source[2] = {"new", 0x00FF00, {}, {}};
  const Project p = Sample();  // letters (#112233, gone from the source), then outline
  std::vector<SavedLayer> saved = p.layers;
  // No source layer is called "black", so only the colour can match it to "#000000"; the layer
  // keeps the source's name and takes the saved kOff.
  saved.push_back({"black", 0x000000, {}});
  saved.back().settings.mode = LayerMode::kOff;
  std::vector<std::string> notes;
  const std::vector<Layer> layers = WithSavedLayers(source, saved, notes);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].name, "outline");
  EXPECT_EQ(layers[0].settings.passes, 3);
  EXPECT_EQ(layers[1].name, "#000000");  // by colour, its name changed
  EXPECT_EQ(layers[1].settings.mode, LayerMode::kOff);
  EXPECT_EQ(layers[2].name, "new");  // not in the project: after the rest, as it was
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("letters"), std::string::npos);
}

}  // namespace
}  // namespace lumacut
