#include "import/dxf_drawing.h"

#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "import/chords.h"
#include "import/input_limits.h"

namespace lumacut {

namespace {

// ---- The check of the whole file, before dxflib reads it ----
//
// dxflib trusts its input: it allocates what a count group says before it sees the items, reads
// numbers that do not parse as whatever its buffer held, and reads a line longer than its buffer
// for ever. So every group is checked here first.

// dxflib reads lines into a buffer of 1024 bytes; a longer one stops it for good.
constexpr std::size_t kMaxLineChars = 1000;

std::string_view StripEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

std::string_view Strip(std::string_view text) {
  text = StripEnd(text);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

bool ParseInt(std::string_view text, long long& value) {
  text = Strip(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  return problem == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A real as dxflib reads one, a comma taken for the point; false unless it is a finite number.
bool ParseReal(std::string_view text, double& value) {
  text = Strip(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 64) return false;
  char buffer[64];
  std::replace_copy(text.begin(), text.end(), buffer, ',', '.');
  const auto [end, problem] = std::from_chars(buffer, buffer + text.size(), value);
  return problem == std::errc() && end == buffer + text.size() && std::isfinite(value);
}

bool IsRealCode(long long code) {
  return (code >= 10 && code <= 59) || (code >= 110 && code <= 149) ||
         (code >= 210 && code <= 239) || (code >= 460 && code <= 469) ||
         (code >= 1010 && code <= 1059);
}

bool IsIntCode(long long code) {
  return (code >= 60 && code <= 99) || (code >= 170 && code <= 179) ||
         (code >= 270 && code <= 289) || (code >= 370 && code <= 389) ||
         (code >= 400 && code <= 409) || (code >= 420 && code <= 429) ||
         (code >= 1060 && code <= 1071);
}

// The entities this reader draws or leaves out on purpose, and the structure around them.
bool IsKnownEntity(std::string_view name) {
  for (std::string_view known :
       {"LINE", "LWPOLYLINE", "POLYLINE", "VERTEX", "SEQEND", "ARC", "CIRCLE", "ELLIPSE", "SPLINE",
        "POINT", "INSERT", "BLOCK", "ENDBLK", "ENDSEC"}) {
    if (name == known) return true;
  }
  return false;
}

// The count groups that make dxflib allocate, and the group of the items each counts.
struct CountRule {
  std::string_view entity;
  long long count_code, item_code;
};
constexpr CountRule kCountRules[] = {{"LWPOLYLINE", 90, 10},
                                     {"SPLINE", 72, 40},
                                     {"SPLINE", 73, 10},
                                     {"SPLINE", 74, 11},
                                     {"LEADER", 76, 10}};

struct FileCheck {
  std::string problem;
  std::map<std::string, std::size_t> skipped;  // unknown entity kinds and how many
};

class EntityCounts {
 public:
  void Begin(std::string_view entity, std::size_t line) {
    entity_ = entity;
    line_ = line;
    for (std::size_t i = 0; i < std::size(kCountRules); ++i) declared_[i] = -1, items_[i] = 0;
  }
  // A problem with the group `code` of value `value`, or nothing.
  std::string Group(long long code, long long value) {
    for (std::size_t i = 0; i < std::size(kCountRules); ++i) {
      const CountRule& rule = kCountRules[i];
      if (rule.entity != entity_) continue;
      if (code == rule.count_code) {
        if (items_[i] > 0) return Where() + " gives a count after the items it counts";
        declared_[i] = std::max(declared_[i], value);
      } else if (code == rule.item_code) {
        if (declared_[i] < 0) return Where() + " gives items before their count";
        ++items_[i];
      }
    }
    return {};
  }
  std::string End() const {
    for (std::size_t i = 0; i < std::size(kCountRules); ++i) {
      if (declared_[i] > items_[i])
        return Where() + " declares " + std::to_string(declared_[i]) + " items and holds " +
               std::to_string(items_[i]);
    }
    return {};
  }

 private:
  std::string Where() const {
    return "the " + std::string(entity_) + " at line " + std::to_string(line_);
  }
  std::string_view entity_;
  std::size_t line_ = 0;
  long long declared_[std::size(kCountRules)] = {};
  long long items_[std::size(kCountRules)] = {};
};

FileCheck CheckFile(std::string_view all) {
  FileCheck check;
  std::size_t at = 0, line = 0;
  auto next = [&](std::string_view& text) {
    if (at >= all.size()) return false;
    std::size_t end = all.find('\n', at);
    if (end == std::string_view::npos) end = all.size();
    text = all.substr(at, end - at);
    at = end + 1;
    ++line;
    return true;
  };
  auto fail = [&](const std::string& why) {
    check.problem = why;
    return check;
  };
  bool sections = false, in_entities = false, after_section = false;
  EntityCounts counts;
  std::string_view code_text, value;
  while (next(code_text)) {
    if (code_text.size() > kMaxLineChars)
      return fail("line " + std::to_string(line) + " is longer than " +
                  std::to_string(kMaxLineChars) + " characters");
    long long code = 0;
    if (!ParseInt(code_text, code) || code < 0 || code > 1071) {
      // Blank lines after the end are no group.
      if (Strip(code_text).empty() &&
          (at >= all.size() || all.find_first_not_of(" \t\r\n", at) == std::string_view::npos))
        break;
      if (all.substr(0, 18) == "AutoCAD Binary DXF")
        return fail("it is a binary DXF file, which this program does not read (save it as text)");
      return fail(line == 1 ? "not a DXF file (its first line holds no group code)"
                            : "line " + std::to_string(line) + " holds no group code");
    }
    if (!next(value)) return fail("the file ends inside a group, at line " + std::to_string(line));
    if (value.size() > kMaxLineChars)
      return fail("line " + std::to_string(line) + " is longer than " +
                  std::to_string(kMaxLineChars) + " characters");
    long long whole = 0;
    if (IsRealCode(code)) {
      double real = 0;
      if (!ParseReal(value, real))
        return fail("line " + std::to_string(line) + " holds \"" +
                    std::string(StripEnd(value).substr(0, 40)) + "\" where a number belongs");
    } else if (IsIntCode(code)) {
      if (!ParseInt(value, whole) || whole < INT32_MIN || whole > INT32_MAX)
        return fail("line " + std::to_string(line) + " holds \"" +
                    std::string(StripEnd(value).substr(0, 40)) + "\" where a whole number belongs");
    }
    if (code == 0) {
      if (std::string problem = counts.End(); !problem.empty()) return fail(problem);
      const std::string_view name = StripEnd(value);
      counts.Begin(name, line - 1);
      after_section = name == "SECTION";
      sections = sections || after_section;
      if (name == "ENDSEC") in_entities = false;
      if (in_entities && !IsKnownEntity(name)) ++check.skipped[std::string(name.substr(0, 40))];
    } else if (code == 2 && after_section) {
      const std::string_view name = StripEnd(value);
      in_entities = name == "ENTITIES" || name == "BLOCKS";
      after_section = false;
    } else if (std::string problem = counts.Group(code, whole); !problem.empty()) {
      return fail(problem);
    }
  }
  if (std::string problem = counts.End(); !problem.empty()) return fail(problem);
  if (!sections) return fail("not a DXF file (it has no SECTION)");
  return check;
}

// ---- The entities as dxflib gives them ----

struct Vertex {
  double x = 0, y = 0, bulge = 0;
};

// How an entity is drawn: its colour index (256 by layer, 0 by block), its own RGB colour when
// it has one (-1 otherwise), its layer.
struct Style {
  int index = 256;
  int rgb = -1;
  std::string layer = "0";
};

struct Shape {
  enum Kind { kPolyline, kEllipse, kSpline, kInsert } kind = kPolyline;
  Style style;
  bool closed = false;
  bool mirrored = false;         // seen from below (extrusion 0, 0, -1): X runs the other way
  std::vector<Vertex> vertices;  // polyline: x, y, bulge; spline: control points x, y, weight
  std::vector<double> knots;     // spline
  int degree = 0;                // spline
  double cx = 0, cy = 0, mx = 0, my = 0, ratio = 1, start = 0, end = 0;  // ellipse
  std::string block;                                                     // insert
  double ix = 0, iy = 0, sx = 1, sy = 1, angle = 0, column_step = 0, row_step = 0;
  int columns = 1, rows = 1;
};

struct Block {
  double base_x = 0, base_y = 0;
  std::vector<Shape> shapes;
};

struct LayerColour {
  int index = 7;
  int rgb = -1;
};

// Millimetres per drawing unit, by $INSUNITS; 0 when the code is unknown.
double MillimetresPerUnit(int units) {
  switch (units) {
    case 0:
      return 1.0;  // unitless: laser drawings are drawn in millimetres
    case 1:
      return 25.4;
    case 2:
      return 304.8;
    case 3:
      return 1609344.0;
    case 4:
      return 1.0;
    case 5:
      return 10.0;
    case 6:
      return 1000.0;
    case 7:
      return 1e6;
    case 8:
      return 25.4e-6;
    case 9:
      return 0.0254;
    case 10:
      return 914.4;
    case 11:
      return 1e-7;
    case 12:
      return 1e-6;
    case 13:
      return 1e-3;
    case 14:
      return 100.0;
    case 15:
      return 1e4;
    case 16:
      return 1e5;
    case 21:
      return 1200.0 / 3937.0 * 1000.0;  // US survey foot
    case 22:
      return 1000.0 / 39.37;  // US survey inch
    case 23:
      return 3600.0 / 3937.0 * 1000.0;  // US survey yard
    case 24:
      return 6336000.0 / 3937.0 * 1000.0;  // US survey mile
    default:
      return 0.0;
  }
}

class Collector : public DL_CreationAdapter {
 public:
  std::vector<Shape> model;
  std::unordered_map<std::string, Block> blocks;
  std::unordered_map<std::string, LayerColour> layers;
  int units = 0;
  std::size_t fit_point_splines = 0, bad_splines = 0, meshes = 0;

  void setVariableInt(const std::string& key, int value, int) override {
    if (key == "$INSUNITS") units = value;
  }
  void addLayer(const DL_LayerData& data) override {
    const DL_Attributes a = getAttributes();
    // A layer that is off has its colour negated.
    layers[data.name] = {std::abs(a.getColor()), a.getColor24()};
  }
  void addBlock(const DL_BlockData& data) override {
    Close();
    Block& block = blocks[data.name];
    block = Block{data.bpx, data.bpy, {}};
    // The paper's own block is never inserted into the design.
    target_ = data.name.rfind("*Paper_Space", 0) == 0 ? nullptr : &block.shapes;
  }
  void endBlock() override {
    Close();
    target_ = &model;
  }

  void addLine(const DL_LineData& d) override {
    Shape* s = Add(Shape::kPolyline);
    if (s) s->vertices = {{d.x1, d.y1, 0}, {d.x2, d.y2, 0}};
  }
  void addArc(const DL_ArcData& d) override {
    Shape* s = Add(Shape::kEllipse);
    if (!s) return;
    s->cx = d.cx, s->cy = d.cy, s->mx = d.radius, s->my = 0;
    s->start = d.angle1 * M_PI / 180, s->end = d.angle2 * M_PI / 180;
  }
  void addCircle(const DL_CircleData& d) override {
    Shape* s = Add(Shape::kEllipse);
    if (!s) return;
    s->cx = d.cx, s->cy = d.cy, s->mx = d.radius, s->my = 0;
    s->start = 0, s->end = 2 * M_PI;
    s->closed = true;
  }
  void addEllipse(const DL_EllipseData& d) override {
    Shape* s = Add(Shape::kEllipse);
    if (!s) return;
    s->cx = d.cx, s->cy = d.cy, s->mx = d.mx, s->my = d.my, s->ratio = d.ratio;
    s->start = d.angle1, s->end = d.angle2;
  }
  void addPolyline(const DL_PolylineData& d) override {
    // Meshes and polyface meshes are 3D surfaces, not outlines.
    if (d.flags & (16 | 64)) {
      ++meshes;
      open_ = nullptr;
      return;
    }
    open_ = Add(Shape::kPolyline);
    if (open_) open_->closed = (d.flags & 1) != 0;
  }
  void addVertex(const DL_VertexData& d) override {
    if (open_) open_->vertices.push_back({d.x, d.y, d.bulge});
  }
  void addSpline(const DL_SplineData& d) override {
    open_ = Add(Shape::kSpline);
    if (!open_) return;
    open_->degree = static_cast<int>(d.degree);
    open_->closed = (d.flags & 1) != 0;
  }
  void addControlPoint(const DL_ControlPointData& d) override {
    if (open_ && open_->kind == Shape::kSpline) open_->vertices.push_back({d.x, d.y, d.w});
  }
  void addFitPoint(const DL_FitPointData& d) override {
    if (open_ && open_->kind == Shape::kSpline) fit_.push_back({d.x, d.y, 0});
  }
  void addKnot(const DL_KnotData& d) override {
    if (open_ && open_->kind == Shape::kSpline) open_->knots.push_back(d.k);
  }
  void endEntity() override { Close(); }
  void endSequence() override { Close(); }

  void addInsert(const DL_InsertData& d) override {
    Shape* s = Add(Shape::kInsert);
    if (!s) return;
    s->block = d.name;
    s->ix = d.ipx, s->iy = d.ipy, s->sx = d.sx, s->sy = d.sy, s->angle = d.angle * M_PI / 180;
    s->columns = std::max(1, d.cols), s->rows = std::max(1, d.rows);
    s->column_step = d.colSp, s->row_step = d.rowSp;
  }

 private:
  Shape* Add(Shape::Kind kind) {
    Close();
    const DL_Attributes a = getAttributes();
    if (!target_ || a.isInPaperSpace()) return nullptr;
    Shape& shape = target_->emplace_back();
    shape.kind = kind;
    shape.style = {a.getColor(), a.getColor24(), a.getLayer()};
    shape.mirrored = getExtrusion()->getDirection()[2] < 0;
    return &shape;
  }
  // Ends a polyline or a spline whose items came one call at a time.
  void Close() {
    if (!open_) return;
    Shape& s = *open_;
    open_ = nullptr;
    if (s.kind == Shape::kSpline && s.vertices.empty()) {
      // Only fit points: drawn through them with straight lines.
      if (fit_.empty()) {
        target_->pop_back();
        return;
      }
      ++fit_point_splines;
      s.kind = Shape::kPolyline;
      s.vertices = std::move(fit_);
    } else if (s.kind == Shape::kSpline && !ValidSpline(s)) {
      ++bad_splines;
      target_->pop_back();
    }
    fit_.clear();
  }
  static bool ValidSpline(Shape& s) {
    const std::size_t n = s.vertices.size();
    const std::size_t p = static_cast<std::size_t>(s.degree);
    if (p < 1 || p > 11 || n < p + 1) return false;
    if (s.knots.empty()) {  // clamped and uniform when the file gives none
      for (std::size_t i = 0; i < n + p + 1; ++i)
        s.knots.push_back(i <= p ? 0.0 : (i >= n ? double(n - p) : double(i - p)));
    }
    if (s.knots.size() != n + p + 1) return false;
    for (std::size_t i = 1; i < s.knots.size(); ++i)
      if (s.knots[i] < s.knots[i - 1]) return false;
    if (!(s.knots[n] > s.knots[p])) return false;
    for (const Vertex& v : s.vertices)
      if (!(v.bulge > 0)) return false;  // the weight
    return true;
  }

  std::vector<Shape>* target_ = &model;
  Shape* open_ = nullptr;  // points into target_, which grows only through Add, after Close
  std::vector<Vertex> fit_;
};

// ---- From entities to paths in millimetres ----

struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // x' = a x + b y + tx, y' = c x + d y + ty
  DrawingPoint operator()(DrawingPoint p) const {
    return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty};
  }
  Affine Then(const Affine& inner) const {  // this after inner
    return {a * inner.a + b * inner.c,        a * inner.b + b * inner.d,
            c * inner.a + d * inner.c,        c * inner.b + d * inner.d,
            a * inner.tx + b * inner.ty + tx, c * inner.tx + d * inner.ty + ty};
  }
  // The most the transform stretches a length.
  double Stretch() const {
    const double s = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    return std::sqrt((s + std::sqrt(std::max(0.0, s * s - 4 * det * det))) / 2);
  }
};

Affine Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
Affine Scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }
Affine Rotation(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c, -s, s, c, 0, 0};
}

class Expander {
 public:
  Expander(const Collector& file, Drawing& out) : file_(file), out_(out) {}

  // False with `problem` set when a limit is passed.
  bool Shapes(const std::vector<Shape>& shapes, const Affine& place, const Style& parent,
              int depth) {
    for (const Shape& shape : shapes) {
      const Affine local = shape.mirrored ? place.Then(Scaling(-1, 1)) : place;
      const Style style = Resolve(shape.style, parent);
      if (shape.kind == Shape::kInsert) {
        if (!Insert(shape, local, style, depth)) return false;
        continue;
      }
      const double tolerance = kChordToleranceMm / std::max(local.Stretch(), 1e-300);
      points_.clear();
      bool closed = shape.closed;
      switch (shape.kind) {
        case Shape::kPolyline:
          PolylinePoints(shape, tolerance);
          break;
        case Shape::kEllipse:
          closed = EllipsePoints(shape, tolerance) || closed;
          break;
        case Shape::kSpline:
          SplinePoints(shape, tolerance);
          break;
        case Shape::kInsert:
          break;
      }
      if (!Emit(local, closed, style)) return false;
    }
    return true;
  }

  std::string problem;
  std::set<std::string> missing_blocks;

 private:
  Style Resolve(const Style& own, const Style& parent) const {
    Style style = own;
    // Entities of a block on layer "0" or by block take the insert's layer and colour.
    if (style.layer == "0" && !parent.layer.empty()) style.layer = parent.layer;
    if (style.index == 0) {
      style.index = parent.index;
      style.rgb = parent.rgb;
    } else if (style.index == 256 && style.rgb < 0) {
      const auto layer = file_.layers.find(style.layer);
      const LayerColour colour = layer == file_.layers.end() ? LayerColour{} : layer->second;
      style.index = colour.index;
      style.rgb = colour.rgb;
    }
    return style;
  }

  bool Insert(const Shape& shape, const Affine& place, const Style& style, int depth) {
    const auto found = file_.blocks.find(shape.block);
    if (found == file_.blocks.end()) {
      if (missing_blocks.size() < 10) missing_blocks.insert(shape.block);
      return true;
    }
    if (depth >= kMaxDxfInsertDepth) {
      problem = "its blocks are inserted more than " + std::to_string(kMaxDxfInsertDepth) +
                " deep (a block that inserts itself?)";
      return false;
    }
    if (!Draws(shape.block, 0)) return true;
    const Block& block = found->second;
    const Affine turn = place.Then(Translation(shape.ix, shape.iy)).Then(Rotation(shape.angle));
    const Affine body = Scaling(shape.sx, shape.sy).Then(Translation(-block.base_x, -block.base_y));
    for (int row = 0; row < shape.rows; ++row) {
      for (int column = 0; column < shape.columns; ++column) {
        // Every placement costs time even when its paths come to nothing (all too short): a few
        // for each path the drawing may hold.
        constexpr std::size_t kMaxPlacements = 4 * static_cast<std::size_t>(kMaxDrawingPaths);
        if (++placements_ > kMaxPlacements) {
          problem = "it places its blocks more than " + std::to_string(kMaxPlacements) +
                    " times, the most this program takes";
          return false;
        }
        const Affine at =
            turn.Then(Translation(column * shape.column_step, row * shape.row_step)).Then(body);
        if (!Shapes(block.shapes, at, style, depth + 1)) return false;
      }
    }
    return true;
  }

  // Whether a shape other than an insert gives a path: a polyline needs two points apart.
  static bool GivesPath(const Shape& s) {
    if (s.kind != Shape::kPolyline) return true;
    const std::vector<Vertex>& v = s.vertices;
    if (v.size() > 2) return true;
    return v.size() == 2 && (v[0].x != v[1].x || v[0].y != v[1].y || v[0].bulge != 0 || !s.closed);
  }

  // Whether a block gives any path, so that rows and columns of empty blocks cost nothing.
  bool Draws(const std::string& name, int depth) {
    // A block too deep counts as drawing: its insert then meets the depth limit and says so.
    if (depth >= kMaxDxfInsertDepth) return true;
    if (const auto known = draws_.find(name); known != draws_.end()) return known->second;
    const auto found = file_.blocks.find(name);
    bool draws = false;
    if (found != file_.blocks.end()) {
      for (const Shape& shape : found->second.shapes) {
        draws = shape.kind == Shape::kInsert ? Draws(shape.block, depth + 1) : GivesPath(shape);
        if (draws) break;
      }
    }
    draws_[name] = draws;
    return draws;
  }

  void PolylinePoints(const Shape& s, double tolerance) {
    std::vector<Vertex> v = s.vertices;
    // A closed polyline that repeats its first vertex at its end closes once.
    if (s.closed && v.size() > 1 && v.back().x == v.front().x && v.back().y == v.front().y)
      v.pop_back();
    if (v.empty()) return;
    points_.push_back({v[0].x, v[0].y});
    const std::size_t pieces = s.closed ? v.size() : v.size() - 1;
    for (std::size_t i = 0; i < pieces; ++i) {
      const Vertex& to = v[(i + 1) % v.size()];
      AppendBulgeChords(points_.back(), {to.x, to.y}, v[i].bulge, tolerance, points_);
    }
    if (s.closed && points_.size() > 1) points_.pop_back();  // back at the start
  }

  // True for a whole ellipse or circle, which is closed.
  bool EllipsePoints(const Shape& s, double tolerance) {
    double sweep = std::fmod(s.end - s.start, 2 * M_PI);
    if (sweep <= 1e-12) sweep += 2 * M_PI;
    // Files write the full turn to six decimals or so.
    const bool whole = std::fabs(sweep - 2 * M_PI) < 1e-6;
    const double major = std::hypot(s.mx, s.my);
    // A step of the parameter strays at most major x step^2 / 8 from the curve.
    const double steps = std::ceil(sweep / std::sqrt(8 * tolerance / std::max(major, 1e-300)));
    const int pieces =
        !(steps >= 4) ? 4 : (steps > kMaxChordsPerCurve ? kMaxChordsPerCurve : int(steps));
    const int last = whole ? pieces - 1 : pieces;
    for (int i = 0; i <= last; ++i) {
      const double t = s.start + sweep * i / pieces;
      const double c = std::cos(t), n = std::sin(t) * s.ratio;
      points_.push_back({s.cx + s.mx * c - s.my * n, s.cy + s.my * c + s.mx * n});
    }
    return whole;
  }

  // The point of a rational B-spline at u (de Boor's algorithm on weighted points).
  DrawingPoint SplineAt(const Shape& s, double u) const {
    const std::vector<double>& k = s.knots;
    const int p = s.degree;
    const int n = static_cast<int>(s.vertices.size());
    int span = p;
    while (span < n - 1 && u >= k[span + 1]) ++span;
    double x[12], y[12], w[12];
    for (int j = 0; j <= p; ++j) {
      const Vertex& v = s.vertices[span - p + j];
      x[j] = v.x * v.bulge, y[j] = v.y * v.bulge, w[j] = v.bulge;
    }
    for (int r = 1; r <= p; ++r) {
      for (int j = p; j >= r; --j) {
        const int i = span - p + j;
        const double denominator = k[i + p - r + 1] - k[i];
        const double alpha = denominator > 0 ? (u - k[i]) / denominator : 0.0;
        x[j] = (1 - alpha) * x[j - 1] + alpha * x[j];
        y[j] = (1 - alpha) * y[j - 1] + alpha * y[j];
        w[j] = (1 - alpha) * w[j - 1] + alpha * w[j];
      }
    }
    return {x[p] / w[p], y[p] / w[p]};
  }

  // Halves a stretch of the parameter until its chord lies within the tolerance of the curve at
  // its middle and its quarters.
  void SplineStretch(const Shape& s, double u0, DrawingPoint p0, double u1, DrawingPoint p1,
                     double tolerance, int depth) {
    const double um = (u0 + u1) / 2;
    const DrawingPoint pm = SplineAt(s, um);
    auto off = [&](DrawingPoint q) {
      const double dx = p1.x - p0.x, dy = p1.y - p0.y, length = std::hypot(dx, dy);
      if (length == 0) return std::hypot(q.x - p0.x, q.y - p0.y);
      return std::fabs((q.x - p0.x) * dy - (q.y - p0.y) * dx) / length;
    };
    const bool straight = off(pm) <= tolerance && off(SplineAt(s, (u0 + um) / 2)) <= tolerance &&
                          off(SplineAt(s, (um + u1) / 2)) <= tolerance;
    if (depth >= 16 || straight || points_.size() >= static_cast<std::size_t>(kMaxDrawingPoints)) {
      points_.push_back(p1);
      return;
    }
    SplineStretch(s, u0, p0, um, pm, tolerance, depth + 1);
    SplineStretch(s, um, pm, u1, p1, tolerance, depth + 1);
  }

  void SplinePoints(const Shape& s, double tolerance) {
    const std::vector<double>& k = s.knots;
    const int p = s.degree;
    const int n = static_cast<int>(s.vertices.size());
    points_.push_back(SplineAt(s, k[p]));
    // Each span between distinct knots in four stretches to start with, so that no bend hides
    // between the points tested.
    for (int span = p; span < n; ++span) {
      if (!(k[span + 1] > k[span])) continue;
      for (int q = 0; q < 4; ++q) {
        const double u0 = k[span] + (k[span + 1] - k[span]) * q / 4;
        const double u1 = q == 3 ? k[span + 1] : k[span] + (k[span + 1] - k[span]) * (q + 1) / 4;
        SplineStretch(s, u0, points_.back(), u1, SplineAt(s, u1), tolerance, 0);
      }
    }
    if (s.closed && points_.size() > 1 &&
        std::hypot(points_.back().x - points_.front().x, points_.back().y - points_.front().y) <
            1e-9)
      points_.pop_back();
  }

  bool Emit(const Affine& place, bool closed, const Style& style) {
    if (points_.size() < 2) return true;  // burns nothing
    if (out_.paths.size() >= static_cast<std::size_t>(kMaxDrawingPaths) ||
        total_points_ + points_.size() > static_cast<std::size_t>(kMaxDrawingPoints)) {
      problem = "it has more than " + std::to_string(kMaxDrawingPaths) + " paths or " +
                std::to_string(kMaxDrawingPoints) + " points, the most this program takes";
      return false;
    }
    DrawingPath& path = out_.paths.emplace_back();
    path.points.reserve(points_.size());
    for (const DrawingPoint& local : points_) {
      const DrawingPoint p = place(local);
      if (!(std::fabs(p.x) <= kMaxDrawingCoordinateMm &&
            std::fabs(p.y) <= kMaxDrawingCoordinateMm)) {
        problem = std::isnan(p.x) || std::isnan(p.y)
                      ? "a coordinate is not a number"
                      : "a coordinate lies beyond " + std::to_string(int(kMaxDrawingCoordinateMm)) +
                            " mm of the work zero";
        return false;
      }
      path.points.push_back(p);
    }
    total_points_ += points_.size();
    path.closed = closed && path.points.size() > 1;
    path.colour =
        style.rgb >= 0 ? static_cast<std::uint32_t>(style.rgb) & 0xFFFFFF : AciColour(style.index);
    path.layer = style.layer;
    return true;
  }

  const Collector& file_;
  Drawing& out_;
  std::vector<DrawingPoint> points_;
  std::size_t total_points_ = 0;
  std::size_t placements_ = 0;
  std::unordered_map<std::string, bool> draws_;
};

std::string Counted(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::uint32_t AciColour(int index) {
  static constexpr std::uint32_t kFirst[10] = {0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF,
                                               0x0000FF, 0xFF00FF, 0x000000, 0x808080, 0xC0C0C0};
  static constexpr std::uint32_t kGreys[6] = {0x333333, 0x505050, 0x696969,
                                              0x828282, 0xBEBEBE, 0xFFFFFF};
  if (index < 1 || index > 255) return 0x000000;
  if (index < 10) return kFirst[index];
  if (index >= 250) return kGreys[index - 250];
  // 24 hues 15 degrees apart, each at five values, in full colour (even) or half pale (odd).
  static constexpr double kValues[5] = {255, 204, 153, 127, 76};
  const int hue_step = (index - 10) / 10, shade = (index - 10) % 10;
  const double value = kValues[shade / 2];
  const double low = shade % 2 ? value / 2 : 0;
  const double hue = hue_step * 15.0 / 60.0;  // in sixths of the circle
  const int sector = static_cast<int>(hue);
  const double f = hue - sector;
  const double rising = low + (value - low) * f, falling = value - (value - low) * f;
  // Which level red, green and blue take in each sixth of the hue circle.
  static constexpr int kPick[6][3] = {{0, 1, 3}, {2, 0, 3}, {3, 0, 1},
                                      {3, 2, 0}, {1, 3, 0}, {0, 3, 2}};
  const double levels[4] = {value, rising, falling, low};
  const int* pick = kPick[sector];
  const double r = levels[pick[0]], g = levels[pick[1]], b = levels[pick[2]];
  auto byte = [](double v) { return static_cast<std::uint32_t>(std::floor(v)); };
  return byte(r) << 16 | byte(g) << 8 | byte(b);
}

bool ReadDxfDrawing(std::string_view all, Drawing& drawing, std::string& reason) {
  drawing = {};
  auto fail = [&](const std::string& why) {
    drawing = {};
    reason = why;
    return false;
  };
  const FileCheck check = CheckFile(all);
  if (!check.problem.empty()) return fail(check.problem);

  Collector file;
  {
    std::istringstream stream{std::string(all)};
    DL_Dxf dxf;
    if (!dxf.in(stream, &file)) return fail("it cannot be read");
  }
  double unit = MillimetresPerUnit(file.units);
  if (unit == 0) {
    drawing.warnings.push_back("The DXF drawing's units (" + std::to_string(file.units) +
                               ") are unknown: read as millimetres.");
    unit = 1;
  }
  Expander expander(file, drawing);
  Style top;
  top.index = 7;
  top.layer.clear();
  if (!expander.Shapes(file.model, Scaling(unit, unit), top, 0)) return fail(expander.problem);

  std::vector<std::string> warnings = std::move(drawing.warnings);
  if (!check.skipped.empty()) {
    std::size_t count = 0;
    std::string kinds;
    for (const auto& [kind, n] : check.skipped) {
      count += n;
      kinds += (kinds.empty() ? "" : ", ") + kind;
    }
    warnings.push_back(Counted(count, "DXF entity", "DXF entities") + " of kinds this program " +
                       "does not draw skipped (" + kinds + ").");
  }
  if (file.meshes)
    warnings.push_back(Counted(file.meshes, "DXF polygon mesh", "DXF polygon meshes") +
                       " skipped.");
  if (file.bad_splines)
    warnings.push_back(Counted(file.bad_splines, "DXF spline", "DXF splines") +
                       " with inconsistent knots or weights skipped.");
  if (file.fit_point_splines)
    warnings.push_back(Counted(file.fit_point_splines, "DXF spline", "DXF splines") +
                       " given only by fit points drawn through them with straight lines.");
  if (!expander.missing_blocks.empty()) {
    std::string names;
    for (const std::string& block : expander.missing_blocks)
      names += (names.empty() ? "" : ", ") + block;
    warnings.push_back("Inserts of blocks the DXF file does not define skipped (" + names + ").");
  }
  drawing.warnings = std::move(warnings);
  return true;
}

}  // namespace lumacut
