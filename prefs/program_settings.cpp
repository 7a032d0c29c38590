/*
 * Keeps the program's choices in an INI file and works out which work area applies. ProgramStore
 * opens the file if it may, and passes loading and saving on to LoadProgramSettings and
 * SaveProgramSettings, which use the same keys and name tables. Values are checked as they are
 * read, so a missing or damaged entry costs only that one setting. Without a store, loading gives
 * the defaults and saving does nothing. ChooseWorkArea takes the loaded settings and the
 * controller's table, and returns the bed with a text that says where it came from.
 */
#include "prefs/program_settings.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "import/input_file.h"
#include "settings/max_travel.h"

namespace lumacut {

namespace {

// The keys are the settings file's format: renaming one loses what users chose.
constexpr char kForm[] = "job/gcode_form";
// The part before the slash becomes the section of the INI file, so this key stands as "streaming"
// under [job].
constexpr char kStreaming[] = "job/streaming";
constexpr char kShowHead[] = "job/show_head";
constexpr char kJog[] = "manual/jog";
constexpr char kRaster[] = "bitmap/raster_mode";
constexpr char kThreshold[] = "bitmap/threshold";
constexpr char kGreyLevels[] = "bitmap/grey_levels";
constexpr char kMinPower[] = "bitmap/min_power_percent";
constexpr char kPixelSize[] = "bitmap/pixel_size_mm";
constexpr char kBidirectional[] = "bitmap/bidirectional";
constexpr char kWorkAreaSource[] = "work_area/source";
constexpr char kWorkAreaWidth[] = "work_area/width_mm";
constexpr char kWorkAreaHeight[] = "work_area/height_mm";
constexpr char kSpeckle[] = "bitmap/trace_speckle";
constexpr char kSmoothing[] = "bitmap/trace_smoothing";

// Enumerations are stored by name, so a file stays readable and a reordered enum changes nothing.
template <typename Enum, std::size_t N>
Enum ReadChoice(QSettings& store, const char* key, const std::pair<Enum, const char*> (&names)[N],
                Enum fallback) {
  // A missing key gives text that matches no name, so it ends at the fallback like an unknown one.
  // The comparison is case-sensitive: "Dither" is not "dither".
  const QString stored = store.value(QString::fromLatin1(key)).toString();
  for (const auto& [value, name] : names)
    if (stored == QLatin1String(name)) return value;
  return fallback;
}

// A value missing from the table gives an empty text, which ReadChoice later turns into the
// default. A new enumerator therefore needs its row in the table, or the choice is lost at the
// next load.
template <typename Enum, std::size_t N>
QString ChoiceName(Enum value, const std::pair<Enum, const char*> (&names)[N]) {
  for (const auto& [each, name] : names)
    if (each == value) return QString::fromLatin1(name);
  return {};
}

constexpr std::pair<GcodeForm, const char*> kFormNames[] = {
    {GcodeForm::kPowerOwnLine, "power_own_line"}, {GcodeForm::kLaserMode, "laser_mode"}};
constexpr std::pair<StreamingMode, const char*> kStreamingNames[] = {
    {StreamingMode::kLineByLine, "line_by_line"}, {StreamingMode::kBuffered, "buffered"}};
constexpr std::pair<JogMode, const char*> kJogNames[] = {{JogMode::kFromTarget, "from_target"},
                                                         {JogMode::kFromHead, "from_head"}};
// These names are written to the file and looked up again on loading, so changing one loses the
// stored choice just as renaming a key does.
constexpr std::pair<RasterMode, const char*> kRasterNames[] = {
    {RasterMode::kExact, "exact"},
    {RasterMode::kThreshold, "threshold"},
    {RasterMode::kDither, "dither"},
    {RasterMode::kGreyLevels, "grey_levels"},
    {RasterMode::kTrace, "trace"}};
constexpr std::pair<WorkAreaSource, const char*> kWorkAreaSourceNames[] = {
    {WorkAreaSource::kSetHere, "set_here"}, {WorkAreaSource::kController, "controller"}};

// A number outside the range is brought to the nearer limit; only a missing entry or one that is
// no whole number gives the fallback.
int ReadInt(QSettings& store, const char* key, int fallback, int low, int high) {
  bool ok = false;
  const int value = store.value(QString::fromLatin1(key)).toInt(&ok);
  return ok ? std::clamp(value, low, high) : fallback;
}

// The finite check comes before the clamp because NaN compares false with both limits and
// std::clamp would hand it back. An infinite value also gives the fallback, not the limit.
double ReadDouble(QSettings& store, const char* key, double fallback, double low, double high) {
  bool ok = false;
  const double value = store.value(QString::fromLatin1(key)).toDouble(&ok);
  return ok && std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// Compared as text because QVariant's own conversion takes nearly every non-empty string as true.
// Here "yes" or "1" gives the fallback.
bool ReadBool(QSettings& store, const char* key, bool fallback) {
  const QVariant value = store.value(QString::fromLatin1(key));
  const QString text = value.toString();
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  return fallback;
}

}  // namespace

// Each field is read by itself, with its fallback taken from a default-constructed
// ProgramSettings, so the defaults are set in one place. A new setting needs a line here and one
// in SaveProgramSettings with the same key.
ProgramSettings LoadProgramSettings(QSettings& store) {
  const ProgramSettings defaults;
  ProgramSettings s;
  // A reference into `s`: what is written through `job` is part of the result.
  JobOptions& job = s.job;
  job.form = ReadChoice(store, kForm, kFormNames, defaults.job.form);
  s.streaming = ReadChoice(store, kStreaming, kStreamingNames, defaults.streaming);
  s.show_head = ReadBool(store, kShowHead, defaults.show_head);
  s.jog = ReadChoice(store, kJog, kJogNames, defaults.jog);
  job.raster = ReadChoice(store, kRaster, kRasterNames, defaults.job.raster);
  job.threshold = ReadInt(store, kThreshold, defaults.job.threshold, kMinThreshold, kMaxThreshold);
  job.grey_levels =
      ReadInt(store, kGreyLevels, defaults.job.grey_levels, kMinGreyLevels, kMaxGreyLevels);
  job.min_power_percent =
      ReadDouble(store, kMinPower, defaults.job.min_power_percent, 0.0, kMaxMinPowerPercent);
  job.pixel_size_mm =
      ReadDouble(store, kPixelSize, defaults.job.pixel_size_mm, kMinPixelSizeMm, kMaxPixelSizeMm);
  job.bidirectional = ReadBool(store, kBidirectional, defaults.job.bidirectional);
  s.work_area_source =
      ReadChoice(store, kWorkAreaSource, kWorkAreaSourceNames, defaults.work_area_source);
  s.work_area_width_mm = ReadDouble(store, kWorkAreaWidth, defaults.work_area_width_mm,
                                    WorkArea::kMinSideMm, WorkArea::kMaxSideMm);
  s.work_area_height_mm = ReadDouble(store, kWorkAreaHeight, defaults.work_area_height_mm,
                                     WorkArea::kMinSideMm, WorkArea::kMaxSideMm);
  job.trace_speckle =
      ReadInt(store, kSpeckle, defaults.job.trace_speckle, kMinSpeckle, kMaxSpeckle);
  job.trace_smoothing =
      ReadDouble(store, kSmoothing, defaults.job.trace_smoothing, kMinSmoothing, kMaxSmoothing);
  return s;
}

void SaveProgramSettings(const ProgramSettings& s, QSettings& store) {
  const JobOptions& job = s.job;
  store.setValue(QString::fromLatin1(kForm), ChoiceName(job.form, kFormNames));
  store.setValue(QString::fromLatin1(kStreaming), ChoiceName(s.streaming, kStreamingNames));
  store.setValue(QString::fromLatin1(kShowHead), s.show_head);
  store.setValue(QString::fromLatin1(kJog), ChoiceName(s.jog, kJogNames));
  store.setValue(QString::fromLatin1(kRaster), ChoiceName(job.raster, kRasterNames));
  store.setValue(QString::fromLatin1(kThreshold), job.threshold);
  store.setValue(QString::fromLatin1(kGreyLevels), job.grey_levels);
  store.setValue(QString::fromLatin1(kMinPower), job.min_power_percent);
  store.setValue(QString::fromLatin1(kPixelSize), job.pixel_size_mm);
  store.setValue(QString::fromLatin1(kBidirectional), job.bidirectional);
  store.setValue(QString::fromLatin1(kWorkAreaSource),
                 ChoiceName(s.work_area_source, kWorkAreaSourceNames));
  store.setValue(QString::fromLatin1(kWorkAreaWidth), s.work_area_width_mm);
  store.setValue(QString::fromLatin1(kWorkAreaHeight), s.work_area_height_mm);
  store.setValue(QString::fromLatin1(kSpeckle), job.trace_speckle);
  store.setValue(QString::fromLatin1(kSmoothing), job.trace_smoothing);
  // QSettings otherwise puts off writing the file. Syncing now lets ProgramStore::Save learn from
  // status() whether this save failed.
  store.sync();
}

QString ProgramStorePath() {
  // A store reads its file as soon as it is made, so the folder is asked of one whose file
  // is nowhere (<folder>/<organisation>/<application>.ini), not of the program's own.
  const QSettings probe(QSettings::IniFormat, QSettings::UserScope,
                        QStringLiteral("Lumacut settings folder"), QStringLiteral("none"));
  // Two steps up from the probe's file: the first absolutePath takes off "none.ini", the second
  // the folder named after the organisation.
  const QString folder = QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath();
  return folder + QStringLiteral("/Lumacut/Lumacut.ini");
}

ProgramStore::ProgramStore(LineList& log, const QString& path) : log_(log), path_(path) {
  // The kind is asked before the QSettings is made, since making it already reads the file. No
  // kind at all also opens a store. With any other kind `store_` stays null, which Load and Save
  // test for.
  const std::optional<FileKind> kind = ExistingFileKind(path_);
  if (!kind || *kind == FileKind::kRegular) {
    store_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
    return;
  }
  log_.Append("WARNING: The settings file " + path_.toStdString() + " is " +
              NotRegularReason(*kind) + ": the default settings apply, and changes are not kept.");
}

ProgramSettings ProgramStore::Load() {
  return store_ ? LoadProgramSettings(*store_) : ProgramSettings{};
}

void ProgramStore::Save(const ProgramSettings& settings) {
  if (!store_) return;  // refused at the start, which the log said
  SaveProgramSettings(settings, *store_);
  const bool saved = store_->status() == QSettings::NoError;
  // `save_failed_` holds the result of the save before, so a row of failed saves writes the
  // warning once, not at every change.
  if (!saved && !save_failed_) {
    log_.Append("WARNING: Cannot save the settings to " + path_.toStdString() +
                ": the choices made now hold until the program ends.");
  }
  save_failed_ = !saved;
}

ChosenWorkArea ChooseWorkArea(const ProgramSettings& settings, const SettingsTable& table) {
  // The page's own values are within the limits already; a default bed stands in otherwise.
  const WorkArea set_here =
      WorkArea::Of(settings.work_area_width_mm, settings.work_area_height_mm).value_or(WorkArea());
  auto shown = [](const WorkArea& bed) {
    return bed.SizeText() + ", " + bed.ScaleText() + " pixels per mm on the machine view";
  };
  // The table is not looked at in this case, so a max travel that would be refused is not
  // mentioned either.
  if (settings.work_area_source == WorkAreaSource::kSetHere) return {set_here, shown(set_here), {}};
  const ListedMaxTravel travel = MaxTravelOf(table);
  // The controller's bed wins when there is one. Otherwise the size set here is used, and the text
  // names both the reason and that size.
  if (travel.bed) return {*travel.bed, "As the controller says: " + shown(*travel.bed), {}};
  const std::string fallback = ": " + shown(set_here) + " as set here";
  if (travel.refusal.empty())
    return {set_here, "The controller's max travel ($130, $131) is not read yet" + fallback, {}};
  // Only this case fills the last field: the controller gave values that were refused. Values not
  // read yet leave it empty, so a caller can tell the two apart.
  return {set_here, "The controller's " + travel.refusal + fallback, travel.refusal};
}

}  // namespace lumacut
