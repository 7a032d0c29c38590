#include "import/svg_drawing.h"

#include <zlib.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "import/input_limits.h"

namespace lumacut {

namespace {

// Qt's engine takes about a kilobyte of memory for each element it holds; a drawing for the bed
// has a few thousand, a dense one some tens of thousands.
constexpr std::int64_t kMaxSvgElements = 250'000;
// Deeper nesting than any drawing program writes; Qt's engine gives up a little beyond.
constexpr int kMaxSvgNesting = 1000;
// The chords stay this close to the curves Qt holds. Qt holds circles, ellipses and arcs as cubic
// curves up to 0.027 % of the radius off, so the chords of a circle of up to 90 mm radius, more
// than the bed holds, stay within kSvgChordToleranceMm of the true circle.
constexpr double kChordToleranceMm = kSvgChordToleranceMm / 2;
// Inkscape and the browsers count 96 pixels (user units) to the inch.
constexpr double kMmPerPx = 25.4 / 96.0;

std::string ToText(std::int64_t value) { return std::to_string(value); }

// The bytes of an SVGZ, inflated, but never more than kMaxDrawingFileBytes of them.
bool Inflate(std::string_view packed, QByteArray& out, std::string& reason) {
  out.clear();
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    reason = "its compressed data cannot be unpacked";
    return false;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(packed.size(), UINT32_MAX));
  constexpr std::size_t kChunk = 256 * 1024;
  int result = Z_OK;
  while (result == Z_OK) {
    if (out.size() >= kMaxDrawingFileBytes) {
      inflateEnd(&stream);
      out.clear();
      reason = "it unpacks to more than " + ToText(kMaxDrawingFileBytes) +
               " bytes, the most this program takes";
      return false;
    }
    const qsizetype before = out.size();
    out.resize(before + static_cast<qsizetype>(kChunk));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    stream.avail_out = static_cast<uInt>(kChunk);
    result = inflate(&stream, Z_NO_FLUSH);
    out.resize(before + static_cast<qsizetype>(kChunk - stream.avail_out));
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;  // the data ends early
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END) {
    out.clear();
    reason = "its compressed data is damaged or cut short";
    return false;
  }
  return true;
}

// How many elements the text may hold at most: the tags that open one.
std::int64_t ElementsAtMost(std::string_view text) {
  std::int64_t count = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    if (next != '/' && next != '!' && next != '?') ++count;
  }
  return count;
}

// Why Qt's engine refused a document, as far as an XML reading of it tells.
std::string WhyRefused(const QByteArray& bytes) {
  QXmlStreamReader xml(bytes);
  int depth = 0;
  bool root_seen = false;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (!root_seen && xml.name() != QLatin1String("svg"))
        return "its first element is <" + xml.name().toString().toStdString() + ">, not <svg>";
      root_seen = true;
      if (++depth > kMaxSvgNesting)
        return "its elements nest more than " + ToText(kMaxSvgNesting) + " deep";
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  if (xml.hasError()) {
    std::string why = xml.errorString().toStdString();
    while (!why.empty() && why.back() == '.') why.pop_back();
    return "it is not well-formed XML (line " + ToText(xml.lineNumber()) + ": " + why + ")";
  }
  if (!root_seen) return "it holds no <svg> element";
  return "the SVG engine cannot read it";
}

// A length of the root element in millimetres; nothing for none, a percentage or a unit that
// depends on a font.
std::optional<double> LengthMm(QStringView text) {
  const std::string s = text.trimmed().toString().toStdString();
  if (s.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || !std::isfinite(value) || value <= 0) return std::nullopt;
  const std::string_view unit(end, static_cast<std::size_t>(s.data() + s.size() - end));
  const struct {
    std::string_view unit;
    double mm;
  } units[] = {{"", kMmPerPx}, {"px", kMmPerPx},    {"mm", 1.0},        {"cm", 10.0},
               {"in", 25.4},   {"pt", 25.4 / 72.0}, {"pc", 25.4 / 6.0}, {"q", 0.25}};
  for (const auto& u : units) {
    if (unit == u.unit) return value * u.mm;
  }
  return std::nullopt;
}

// Where the user units of the document land on the page, in millimetres from its top-left
// corner, Y down; and the page's height, when the document gives one.
struct Page {
  QTransform to_mm;
  std::optional<double> height_mm;
};

Page PageOf(const QByteArray& bytes) {
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
  }
  const QXmlStreamAttributes attributes = xml.attributes();
  std::optional<double> width = LengthMm(attributes.value(QLatin1String("width")));
  std::optional<double> height = LengthMm(attributes.value(QLatin1String("height")));
  QList<double> box;
  for (const QString& part :
       attributes.value(QLatin1String("viewBox"))
           .toString()
           .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
    bool ok = false;
    box.append(part.toDouble(&ok));
    if (!ok || !std::isfinite(box.last())) box.clear();
    if (box.isEmpty()) break;
  }
  Page page;
  if (box.size() != 4 || !(box[2] > 0) || !(box[3] > 0)) {
    // Without a view box the user units are pixels.
    page.to_mm = QTransform::fromScale(kMmPerPx, kMmPerPx);
    page.height_mm = height;
    return page;
  }
  const double box_x = box[0], box_y = box[1], box_w = box[2], box_h = box[3];
  const double w = width.value_or(box_w * kMmPerPx), h = height.value_or(box_h * kMmPerPx);
  double sx = w / box_w, sy = h / box_h, tx = 0, ty = 0;
  // The view box fills the page keeping its shape unless told otherwise, centred by default.
  const QString aspect = attributes.value(QLatin1String("preserveAspectRatio")).toString();
  if (!aspect.startsWith(QLatin1String("none"))) {
    const bool slice = aspect.contains(QLatin1String("slice"));
    const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
    auto share = [&](const char* min, const char* max) {
      return aspect.contains(QLatin1String(min))   ? 0.0
             : aspect.contains(QLatin1String(max)) ? 1.0
                                                   : 0.5;
    };
    tx = (w - box_w * s) * share("xMin", "xMax");
    ty = (h - box_h * s) * share("YMin", "YMax");
    sx = sy = s;
  }
  page.to_mm = QTransform(sx, 0, 0, sy, tx - box_x * sx, ty - box_y * sy);
  page.height_mm = h;
  return page;
}

QRgb ColourOf(const QBrush& brush) {
  if (const QGradient* gradient = brush.gradient(); gradient && !gradient->stops().isEmpty())
    return gradient->stops().first().second.rgb();
  return brush.color().rgb();
}

// One shape as Qt's engine drew it: its outline in its own coordinates, the transform it was
// drawn with, and its colour.
struct Shape {
  QPainterPath path;
  QTransform transform;
  std::uint32_t colour = 0;
  bool stroked = false;  // false: only filled, so its outline is closed
};

// A paint engine that draws nothing and keeps every shape. Qt's engine paints a shape's fill and
// then its stroke; a stroke of the fill's very outline replaces it, so the shape is burnt once.
class RecordingEngine final : public QPaintEngine {
 public:
  RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  std::vector<Shape> shapes;
  std::int64_t images = 0;

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
    if (state.state() & QPaintEngine::DirtyPen) pen_ = state.pen();
    if (state.state() & QPaintEngine::DirtyBrush) brush_ = state.brush();
  }
  void drawPath(const QPainterPath& path) override { Keep(path); }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    if (count < 1) return;
    QPainterPath path(points[0]);
    for (int i = 1; i < count; ++i) path.lineTo(points[i]);
    if (mode != QPaintEngine::PolylineMode) path.closeSubpath();
    Keep(path);
  }
  void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
    std::vector<QPointF> real(points, points + std::max(count, 0));
    drawPolygon(real.data(), count, mode);
  }
  void drawLines(const QLineF* lines, int count) override {
    QPainterPath path;
    for (int i = 0; i < count; ++i) {
      path.moveTo(lines[i].p1());
      path.lineTo(lines[i].p2());
    }
    Keep(path);
  }
  void drawRects(const QRectF* rects, int count) override {
    QPainterPath path;
    for (int i = 0; i < count; ++i) path.addRect(rects[i]);
    Keep(path);
  }
  void drawEllipse(const QRectF& rect) override {
    QPainterPath path;
    path.addEllipse(rect);
    Keep(path);
  }
  void drawPoints(const QPointF*, int) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++images; }
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    ++images;
  }
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { ++images; }

 private:
  void Keep(const QPainterPath& path) {
    const bool stroked = pen_.style() != Qt::NoPen && pen_.brush().style() != Qt::NoBrush;
    const bool filled = brush_.style() != Qt::NoBrush;
    if (!stroked && !filled) return;
    Shape shape{path, transform_, ColourOf(stroked ? pen_.brush() : brush_) & 0xFFFFFFu, stroked};
    if (stroked && last_fill_ && last_fill_ == shapes.size() && !shapes.empty() &&
        shapes.back().transform == transform_ && SameOutline(shapes.back().path, path)) {
      shapes.back() = std::move(shape);
    } else {
      shapes.push_back(std::move(shape));
    }
    last_fill_ = stroked ? 0 : shapes.size();
  }
  // The same points, a closing line or not: a polyline's stroke after its fill.
  static bool SameOutline(const QPainterPath& fill, const QPainterPath& stroke) {
    const int n = stroke.elementCount();
    if (fill.elementCount() < n || fill.elementCount() > n + 1) return false;
    for (int i = 0; i < n; ++i) {
      const QPainterPath::Element a = fill.elementAt(i), b = stroke.elementAt(i);
      if (a.type != b.type || a.x != b.x || a.y != b.y) return false;
    }
    return true;
  }

  QTransform transform_;
  QPen pen_{Qt::NoPen};
  QBrush brush_;
  std::size_t last_fill_ = 0;  // 1 + the index of a fill just kept, else 0
};

class RecordingDevice final : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &engine_; }
  RecordingEngine& Engine() { return engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      default:
        return 100000;
    }
  }

 private:
  mutable RecordingEngine engine_;
};

std::string TooManyPoints() {
  return "its curves make more than " + ToText(kMaxDrawingPoints) +
         " points, the most this program takes";
}
std::string TooManyPaths() {
  return "it holds more than " + ToText(kMaxDrawingPaths) + " paths, the most this program takes";
}

// Turns shapes into paths in millimetres, Y down from the page's top, within the limits.
class Flattener {
 public:
  explicit Flattener(Drawing& drawing) : drawing_(drawing) {}
  std::string problem;

  bool Add(const Shape& shape, const QTransform& to_mm) {
    const QTransform m = shape.transform * to_mm;
    const QPainterPath& path = shape.path;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
      const QPainterPath::Element e = path.elementAt(i);
      const QPointF p = m.map(QPointF(e.x, e.y));
      if (!Within(p)) return false;
      switch (e.type) {
        case QPainterPath::MoveToElement:
          if (!Finish(shape)) return false;
          Point(p);
          break;
        case QPainterPath::LineToElement:
          Point(p);
          break;
        case QPainterPath::CurveToElement: {
          if (i + 2 >= n) return Fail("a curve ends early");
          const QPointF c2 = m.map(QPointF(path.elementAt(i + 1).x, path.elementAt(i + 1).y));
          const QPointF end = m.map(QPointF(path.elementAt(i + 2).x, path.elementAt(i + 2).y));
          if (!Within(c2) || !Within(end)) return false;
          Curve(current_.points.back(), p, c2, end);
          i += 2;
          break;
        }
        case QPainterPath::CurveToDataElement:
          break;
      }
      if (points_ > kMaxDrawingPoints) {
        return Fail(TooManyPoints());
      }
    }
    return Finish(shape);
  }

 private:
  bool Fail(std::string why) {
    problem = std::move(why);
    return false;
  }
  bool Within(QPointF p) {
    if (std::fabs(p.x()) <= kMaxDrawingCoordinateMm && std::fabs(p.y()) <= kMaxDrawingCoordinateMm)
      return true;
    return Fail("it has a coordinate that is not a number or lies beyond " +
                ToText(static_cast<std::int64_t>(kMaxDrawingCoordinateMm)) + " mm");
  }
  void Point(QPointF p) {
    current_.points.push_back({p.x(), p.y()});
    ++points_;
  }
  // Chords of a cubic curve: Wang's bound gives the number of equal steps of its parameter
  // that keeps every chord within the tolerance.
  void Curve(DrawingPoint start, QPointF c1, QPointF c2, QPointF end) {
    const QPointF p0(start.x, start.y);
    const QPointF d1 = p0 - 2 * c1 + c2, d2 = c1 - 2 * c2 + end;
    const double bend =
        std::sqrt(std::max(QPointF::dotProduct(d1, d1), QPointF::dotProduct(d2, d2)));
    const int steps =
        std::max(1, static_cast<int>(std::ceil(std::sqrt(0.75 * bend / kChordToleranceMm))));
    for (int k = 1; k < steps; ++k) {
      const double t = static_cast<double>(k) / steps, u = 1 - t;
      Point(u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * end);
    }
    Point(end);
  }
  bool Finish(const Shape& shape) {
    std::vector<DrawingPoint>& points = current_.points;
    // A subpath that stays on one point burns nothing.
    const bool moves = std::any_of(points.begin(), points.end(),
                                   [&](const DrawingPoint& p) { return !(p == points.front()); });
    if (moves) {
      const bool ends_at_start = points.back() == points.front();
      if (ends_at_start && points.size() > 2) points.pop_back();
      // A fill's outline is closed whether or not the file closed it.
      current_.closed = ends_at_start || !shape.stroked;
      current_.colour = shape.colour;
      current_.fill_rule =
          shape.path.fillRule() == Qt::WindingFill ? FillRule::kNonZero : FillRule::kEvenOdd;
      if (drawing_.paths.size() >= static_cast<std::size_t>(kMaxDrawingPaths)) {
        return Fail(TooManyPaths());
      }
      drawing_.paths.push_back(std::move(current_));
    }
    current_ = {};
    return true;
  }

  Drawing& drawing_;
  DrawingPath current_;
  std::int64_t points_ = 0;
};

// The shapes as paths of `drawing`, in order; a large drawing's parts are flattened at once.
bool Flatten(const std::vector<Shape>& shapes, const QTransform& to_mm, Drawing& drawing,
             std::string& reason) {
  constexpr std::size_t kLeastPartElements = 32 * 1024;
  std::size_t elements = 0;
  for (const Shape& shape : shapes) elements += static_cast<std::size_t>(shape.path.elementCount());
  const std::size_t parts = std::clamp<std::size_t>(
      std::min<std::size_t>(std::thread::hardware_concurrency(), elements / kLeastPartElements), 1,
      4);
  std::vector<std::size_t> starts(parts + 1, shapes.size());
  starts[0] = 0;
  for (std::size_t k = 1, at = 0, seen = 0; k < parts; ++k) {
    while (at < shapes.size() && seen < elements * k / parts)
      seen += static_cast<std::size_t>(shapes[at++].path.elementCount());
    starts[k] = at;
  }
  std::vector<Drawing> pieces(parts);
  std::vector<std::string> problems(parts);
  auto flatten = [&](std::size_t k) {
    Flattener flattener(pieces[k]);
    for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) {
      if (!flattener.Add(shapes[i], to_mm)) {
        problems[k] = flattener.problem;
        return;
      }
    }
  };
  std::vector<std::thread> others;
  for (std::size_t k = 1; k < parts; ++k) others.emplace_back(flatten, k);
  flatten(0);
  for (std::thread& other : others) other.join();
  std::size_t paths = 0, points = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    if (!problems[k].empty()) {
      reason = problems[k];
      return false;
    }
    paths += pieces[k].paths.size();
    for (const DrawingPath& path : pieces[k].paths) points += path.points.size();
  }
  if (paths > static_cast<std::size_t>(kMaxDrawingPaths)) {
    reason = TooManyPaths();
    return false;
  }
  if (points > static_cast<std::size_t>(kMaxDrawingPoints)) {
    reason = TooManyPoints();
    return false;
  }
  drawing.paths.reserve(paths);
  for (Drawing& piece : pieces)
    std::move(piece.paths.begin(), piece.paths.end(), std::back_inserter(drawing.paths));
  return true;
}

}  // namespace

bool ReadSvgDrawing(std::string_view bytes, bool gzipped, Drawing& drawing, std::string& reason) {
  drawing = {};
  QByteArray text;
  if (gzipped) {
    if (!Inflate(bytes, text, reason)) return false;
  } else {
    text = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
  // Qt's engine would unpack a second layer of compression without a limit.
  if (view.starts_with("\x1F\x8B")) {
    reason = "it is compressed twice";
    return false;
  }
  if (ElementsAtMost(view) > kMaxSvgElements) {
    reason =
        "it holds more than " + ToText(kMaxSvgElements) + " elements, the most this program takes";
    return false;
  }
  // Text is drawn with the system's fonts, which only a program with a window can reach.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
      (view.find("<text") != std::string_view::npos ||
       view.find(":text") != std::string_view::npos)) {
    reason = "it holds text, which only the window can draw";
    return false;
  }
  QSvgRenderer renderer;
  if (!renderer.load(text)) {
    reason = WhyRefused(text);
    return false;
  }
  RecordingDevice device;
  {
    QPainter painter(&device);
    // Drawn into Qt's own view box, the shapes keep the document's user units.
    renderer.render(&painter, renderer.viewBoxF());
  }
  const RecordingEngine& engine = device.Engine();
  const Page page = PageOf(text);
  if (!Flatten(engine.shapes, page.to_mm, drawing, reason)) return false;
  if (drawing.paths.empty()) {
    reason = "it draws no paths";
    return false;
  }
  // Y up on the bed: the page's top edge lies at its height, its bottom edge on Y = 0; a page of
  // no height ends at the drawing's lowest point.
  double height = 0;
  if (page.height_mm) {
    height = *page.height_mm;
  } else {
    for (const DrawingPath& path : drawing.paths)
      for (const DrawingPoint& p : path.points) height = std::max(height, p.y);
  }
  for (DrawingPath& path : drawing.paths) {
    for (DrawingPoint& p : path.points) {
      p.y = height - p.y;
      // A page taller than the limit puts its drawing beyond it.
      if (!(std::fabs(p.y) <= kMaxDrawingCoordinateMm)) {
        drawing = {};
        reason = "it has a coordinate that lies beyond " +
                 ToText(static_cast<std::int64_t>(kMaxDrawingCoordinateMm)) + " mm on the bed";
        return false;
      }
    }
  }
  if (engine.images > 0) {
    drawing.warnings.push_back(ToText(engine.images) + (engine.images == 1 ? " image" : " images") +
                               " of the drawing left out: only its paths are burnt");
  }
  return true;
}

}  // namespace lumacut
