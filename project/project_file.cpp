/*
 * Turns a Project into indented JSON and back, and puts saved layer settings onto the layers of a
 * freshly read source. Writing and reading share the name tables and use the same key strings, so
 * both sides have to change together. Reading starts from a default Project and overwrites a field
 * once its value passes; a number, flag or choice that fails leaves the default and adds a note.
 * The read is refused whole for a text that is too large, one without the project key, or a source
 * that neither the copy nor the reader can supply.
 */
#include "project/project_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "import/input_format.h"

namespace lumacut {

namespace {

// The root key that marks a project; its value is the project version. ParseProject refuses a
// document where it is missing or not a number.
constexpr const char* kMagic = kProjectKey;
// The ranges of the window's controls: "Program Speed" and "Travel Speed" 0 to 1500 mm/min, the
// power 0 to 100 % (S 0 to 1000).
constexpr double kMaxRate = 1500.0, kMaxPowerS = 1000.0;

// Pairs an enum value with the word that stands for it in the file. The words are saved, not the
// enum's numbers, so enumerators can be reordered without harm to saved files, while a changed
// word makes files that hold the old one lose that choice.
template <typename Enum>
struct Names {
  Enum value;
  const char* name;
};
constexpr Names<GcodeForm> kForms[] = {{GcodeForm::kPowerOwnLine, "power-own-line"},
                                       {GcodeForm::kLaserMode, "laser-mode"}};
constexpr Names<RasterMode> kRasters[] = {{RasterMode::kExact, "exact"},
                                          {RasterMode::kThreshold, "threshold"},
                                          {RasterMode::kDither, "dither"},
                                          {RasterMode::kGreyLevels, "grey-levels"},
                                          {RasterMode::kTrace, "trace"}};
constexpr Names<LayerMode> kModes[] = {
    {LayerMode::kLine, "line"}, {LayerMode::kFill, "fill"}, {LayerMode::kOff, "off"}};
constexpr Names<FillRule> kRules[] = {{FillRule::kEvenOdd, "even-odd"},
                                      {FillRule::kNonZero, "non-zero"}};
constexpr Names<JobOrigin> kOrigins[] = {{JobOrigin::kAsDrawn, "as-drawn"},
                                         {JobOrigin::kLowerLeft, "lower-left"},
                                         {JobOrigin::kCentre, "centre"},
                                         {JobOrigin::kHead, "head"}};

template <typename Enum, std::size_t N>
QString NameOf(const Names<Enum> (&names)[N], Enum value) {
  for (const auto& entry : names) {
    if (entry.value == value) return entry.name;
  }
  // A value without a row is written as the first entry's word, so a new enumerator needs its row
  // in the table before it can be saved.
  return names[0].name;
}

QString ColourText(std::uint32_t colour) { return QString::fromStdString(ColourName(colour)); }

// The keys match those ReadSettings asks for; one written here but not asked for there would come
// back as a note about an unknown field. ProjectText adds the name and colour to this object
// afterwards.
QJsonObject SettingsObject(const LayerSettings& s) {
  return {{"mode", NameOf(kModes, s.mode)},
          {"travel", s.speeds.travel_rate},
          {"speed", s.speeds.feed_rate},
          {"power-s", s.speeds.laser_power_s},
          {"passes", s.passes},
          {"air-assist", s.air_assist},
          {"fill-interval", s.fill.interval_mm},
          {"fill-angle", s.fill.angle_deg},
          {"fill-rule", NameOf(kRules, s.fill.rule)},
          {"order-cuts", s.order_cuts}};
}

// Reads the fields of one object of the file, keeping the names of those it was not asked for
// and of values it could not use, so the operator hears what was left out.
class Fields {
 public:
  // The object is kept by value, so a temporary from toObject() may be passed; the notes are held
  // by reference and have to outlive the reader.
  Fields(const QJsonObject& object, std::string where, std::vector<std::string>& notes)
      : object_(object), where_(std::move(where)), notes_(notes) {}
  // Runs when the reader's scope closes and reports the keys that no call asked for. A section
  // must therefore be asked for all its known keys before its block ends, or a good field is
  // reported as unknown.
  ~Fields() {
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      if (!asked_.count(it.key())) LeftOut(it.key(), "not known to this version");
    }
  }
  // A copy would report the same unknown keys a second time when it is destroyed.
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  // Marks the key whether or not it is present. Number, Flag and Choice pass through here first,
  // so a value they refuse gets their note and not a second one from the destructor.
  bool Has(const char* key) {
    asked_.insert(key);
    return object_.contains(key);
  }
  // Makes no type check: for an absent key or a wrong type, the caller's toObject(), toArray() or
  // toString() gives an empty result, without a note.
  QJsonValue Value(const char* key) {
    asked_.insert(key);
    return object_.value(key);
  }
  // Both limits are allowed values. Nothing is clamped: with limits 0 and 1500, a speed of 1600
  // leaves `out` as it was and adds a note.
  void Number(const char* key, double low, double high, double& out) {
    if (!Has(key)) return;
    const QJsonValue v = object_.value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < low ||
        v.toDouble() > high) {
      LeftOut(key, "not a number from " + Text(low) + " to " + Text(high));
      return;
    }
    out = v.toDouble();
  }
  // Checks the range as a double and rounds afterwards, so 2.5 within the limits becomes 3. When
  // the key is absent or refused, the old value makes the round trip and is stored again.
  template <typename Int>
  void Whole(const char* key, double low, double high, Int& out) {
    double value = static_cast<double>(out);
    Number(key, low, high, value);
    out = static_cast<Int>(std::llround(value));
  }
  void Flag(const char* key, bool& out) {
    if (!Has(key)) return;
    if (!object_.value(key).isBool()) return LeftOut(key, "not true or false");
    out = object_.value(key).toBool();
  }
  // The match is exact, case included. A value that is not a string reads as empty text, matches
  // no word in the tables and is noted as well.
  template <typename Enum, std::size_t N>
  void Choice(const char* key, const Names<Enum> (&names)[N], Enum& out) {
    if (!Has(key)) return;
    const QString text = object_.value(key).toString();
    for (const auto& entry : names) {
      if (text == entry.name) {
        out = entry.value;
        return;
      }
    }
    LeftOut(key, "\"" + text.toStdString() + "\" is not a choice this version knows");
  }
  // Gives the dotted place of a field, such as layers[2].speed, or the bare key for the root,
  // whose where_ is empty.
  std::string Where(const char* key) const { return where_.empty() ? key : where_ + "." + key; }

 private:
  static std::string Text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  void LeftOut(const QString& key, const std::string& why) {
    notes_.push_back("Left out " + Where(key.toUtf8().constData()) + ": " + why);
  }
  QJsonObject object_;
  std::string where_;
  std::vector<std::string>& notes_;
  std::set<QString> asked_;
};

// Each field is checked on its own, so one bad value costs only itself. What `s` holds on entry
// stays wherever a field is absent or refused.
void ReadSettings(Fields& f, LayerSettings& s) {
  f.Choice("mode", kModes, s.mode);
  f.Whole("travel", 0, kMaxRate, s.speeds.travel_rate);
  f.Whole("speed", 0, kMaxRate, s.speeds.feed_rate);
  f.Whole("power-s", 0, kMaxPowerS, s.speeds.laser_power_s);
  f.Whole("passes", kMinLayerPasses, kMaxLayerPasses, s.passes);
  f.Flag("air-assist", s.air_assist);
  f.Number("fill-interval", kMinHatchIntervalMm, kMaxHatchIntervalMm, s.fill.interval_mm);
  f.Number("fill-angle", -360, 360, s.fill.angle_deg);
  f.Choice("fill-rule", kRules, s.fill.rule);
  f.Flag("order-cuts", s.order_cuts);
}

// "#FF8000" gives 0xFF8000. The length is tested first, so text[0] is not read from an empty
// string; toUInt then clears `ok` and returns 0 when the rest is no hex number.
std::uint32_t ParseColour(const QString& text, bool& ok) {
  ok = text.size() == 7 && text[0] == '#';
  const std::uint32_t colour = ok ? text.mid(1).toUInt(&ok, 16) : 0;
  return colour;
}

}  // namespace

// Layers go into an array because it keeps the job's order, which WithSavedLayers restores. The
// source bytes become base64, since a JSON string cannot carry arbitrary bytes.
QByteArray ProjectText(const Project& p) {
  QJsonArray layers;
  for (const SavedLayer& layer : p.layers) {
    QJsonObject object = SettingsObject(layer.settings);
    object.insert("name", QString::fromStdString(layer.name));
    object.insert("colour", ColourText(layer.colour));
    layers.append(object);
  }
  const JobOptions& o = p.options;
  const Placement& pl = p.placement;
  const QJsonObject root{
      {kMagic, kProjectVersion},
      {"source", QJsonObject{{"path", QString::fromStdString(p.source_path)},
                             {"copy", QString::fromLatin1(p.source_copy.toBase64())}}},
      {"speeds", QJsonObject{{"travel", p.speeds.travel_rate},
                             {"program", p.speeds.feed_rate},
                             {"power-s", p.speeds.laser_power_s}}},
      {"options", QJsonObject{{"form", NameOf(kForms, o.form)},
                              {"raster", NameOf(kRasters, o.raster)},
                              {"threshold", o.threshold},
                              {"grey-levels", o.grey_levels},
                              {"min-power", o.min_power_percent},
                              {"pixel-size", o.pixel_size_mm},
                              {"bidirectional", o.bidirectional},
                              {"trace-speckle", o.trace_speckle},
                              {"trace-smoothing", o.trace_smoothing}}},
      {"order-plot-cuts", p.order_plot_cuts},
      {"placement", QJsonObject{{"x", pl.offset_x_mm},
                                {"y", pl.offset_y_mm},
                                {"scale-x", pl.scale_x},
                                {"scale-y", pl.scale_y},
                                {"rotation", pl.rotation_deg},
                                {"mirror-x", pl.mirror_x},
                                {"mirror-y", pl.mirror_y},
                                {"origin", NameOf(kOrigins, pl.origin)}}},
      {"layers", layers}};
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// `read_source` may be null; a project without a usable copy is then refused. A section that is
// missing or of the wrong type reads as an empty object, so its fields keep their defaults.
ProjectRead ParseProject(const QByteArray& text, SourceReader read_source) {
  ProjectRead read;
  // Tested before parsing, so an oversized text never gets a JSON tree built from it.
  if (text.size() > kMaxProjectFileBytes) {
    read.error = "The project file is larger than a project can be.";
    return read;
  }
  QJsonParseError parse_error;
  const QJsonDocument document = QJsonDocument::fromJson(text, &parse_error);
  // A syntax error leaves the document null and is told with its byte offset. Sound JSON that is
  // an array, or has no number under the key, gets the second message.
  if (document.isNull() || !document.isObject() || !document.object().value(kMagic).isDouble()) {
    read.error = parse_error.error != QJsonParseError::NoError
                     ? "The project file is damaged: " + parse_error.errorString().toStdString() +
                           " at byte " + std::to_string(parse_error.offset) + "."
                     : std::string("The file is not a Lumacut project.");
    return read;
  }
  Project& p = read.project;
  std::vector<std::string>& notes = read.notes;
  {
    // The enclosing block ends before the final return, so root's destructor has added its unknown
    // keys to the notes by then. The section readers close earlier and report first.
    Fields root(document.object(), "", notes);
    const double version = root.Value(kMagic).toDouble();
    if (version > kProjectVersion) {
      notes.push_back("The project was written by a newer version of Lumacut (project version " +
                      std::to_string(static_cast<long long>(version)) +
                      "); what this version knows of it is opened.");
    }
    const QJsonObject source = root.Value("source").toObject();
    {
      Fields s(source, "source", notes);
      p.source_path = s.Value("path").toString().toStdString();
      const QJsonValue copy = s.Value("copy");
      if (copy.isString()) {
        // Decoding is strict: one stray character makes the whole copy invalid instead of being
        // skipped. source_copy then stays empty, which starts the fallback below.
        const auto decoded = QByteArray::fromBase64Encoding(
            copy.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
          p.source_copy = *decoded;
        } else {
          notes.push_back("The project's copy of its source is damaged; the source file is read.");
        }
      }
    }
    // Empty covers a copy that is absent, damaged or zero bytes long. The tests run left to right,
    // so the reader is called only when it is set and there is a path to give it.
    if (p.source_copy.isEmpty()) {
      if (p.source_path.empty() || !read_source || !read_source(p.source_path, p.source_copy)) {
        read.error = p.source_path.empty()
                         ? std::string("The project names no source file and holds no copy of it.")
                         : "The project's source file " + p.source_path +
                               " cannot be read and the project holds no copy of it.";
        return read;
      }
    }
    {
      // The window's speed is saved as "program" but fills feed_rate, the field a layer saves as
      // "speed".
      Fields s(root.Value("speeds").toObject(), "speeds", notes);
      s.Whole("travel", 0, kMaxRate, p.speeds.travel_rate);
      s.Whole("program", 0, kMaxRate, p.speeds.feed_rate);
      s.Whole("power-s", 0, kMaxPowerS, p.speeds.laser_power_s);
    }
    {
      Fields s(root.Value("options").toObject(), "options", notes);
      JobOptions& o = p.options;
      s.Choice("form", kForms, o.form);
      s.Choice("raster", kRasters, o.raster);
      s.Whole("threshold", kMinThreshold, kMaxThreshold, o.threshold);
      s.Whole("grey-levels", kMinGreyLevels, kMaxGreyLevels, o.grey_levels);
      s.Number("min-power", 0, kMaxMinPowerPercent, o.min_power_percent);
      s.Number("pixel-size", kMinPixelSizeMm, kMaxPixelSizeMm, o.pixel_size_mm);
      s.Flag("bidirectional", o.bidirectional);
      s.Whole("trace-speckle", kMinSpeckle, kMaxSpeckle, o.trace_speckle);
      s.Number("trace-smoothing", kMinSmoothing, kMaxSmoothing, o.trace_smoothing);
    }
    root.Flag("order-plot-cuts", p.order_plot_cuts);
    {
      Fields s(root.Value("placement").toObject(), "placement", notes);
      Placement& pl = p.placement;
      s.Number("x", -kMaxPlacementOffsetMm, kMaxPlacementOffsetMm, pl.offset_x_mm);
      s.Number("y", -kMaxPlacementOffsetMm, kMaxPlacementOffsetMm, pl.offset_y_mm);
      s.Number("scale-x", -kMaxPlacementScale, kMaxPlacementScale, pl.scale_x);
      s.Number("scale-y", -kMaxPlacementScale, kMaxPlacementScale, pl.scale_y);
      s.Number("rotation", -360, 360, pl.rotation_deg);
      s.Flag("mirror-x", pl.mirror_x);
      s.Flag("mirror-y", pl.mirror_y);
      s.Choice("origin", kOrigins, pl.origin);
    }
    const QJsonArray layers = root.Value("layers").toArray();
    for (qsizetype i = 0; i < layers.size(); ++i) {
      // An element that is no object reads as empty, so its colour fails and the entry is dropped
      // with a note.
      Fields l(layers[i].toObject(), "layers[" + std::to_string(i) + "]", notes);
      SavedLayer layer;
      layer.name = l.Value("name").toString().toStdString();
      bool colour_ok = false;
      layer.colour = ParseColour(l.Value("colour").toString(), colour_ok);
      ReadSettings(l, layer.settings);
      // Judged after the settings are read, so a dropped layer's keys count as asked and are not
      // reported as unknown. A bad colour comes back as 0, the same number as #000000, and if kept
      // could match a black layer.
      if (colour_ok) {
        p.layers.push_back(std::move(layer));
      } else {
        notes.push_back("Left out " + l.Where("colour") + ": not a colour as #RRGGBB");
      }
    }
  }
  read.ok = true;
  return read;
}

// Returns each source layer exactly once. Only its settings are replaced; name, colour and content
// stay the source's.
std::vector<Layer> WithSavedLayers(std::vector<Layer> layers, const std::vector<SavedLayer>& saved,
                                   std::vector<std::string>& notes) {
  std::vector<Layer> ordered;
  std::vector<bool> taken(layers.size(), false);
  auto find = [&](const SavedLayer& s, bool by_name) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
      if (!taken[i] && layers[i].colour == s.colour && (!by_name || layers[i].name == s.name)) {
        return i;
      }
    }
    return layers.size();
  };
  for (const SavedLayer& s : saved) {
    // With red layers "a" and "b" in the source, a saved red "b" takes the second by name; a saved
    // red "x" then finds no name and takes the first by colour.
    std::size_t at = find(s, true);
    if (at == layers.size()) at = find(s, false);
    if (at == layers.size()) {
      notes.push_back("The source no longer has the layer " + s.name + " (" +
                      ColourText(s.colour).toStdString() + "): its settings are left out.");
      continue;
    }
    // find and the closing loop skip taken entries, so the moved-from layer is not used again and
    // two saved entries cannot claim the same one.
    taken[at] = true;
    layers[at].settings = s.settings;
    ordered.push_back(std::move(layers[at]));
  }
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (!taken[i]) ordered.push_back(std::move(layers[i]));
  }
  return ordered;
}

}  // namespace lumacut
