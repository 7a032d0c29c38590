// lumacut-make-icons SVG DIR NAME SIZE...
//   Writes DIR/SIZExSIZE/apps/NAME.png for each SIZE. The 16 px file is the window's own icon;
//   larger ones are drawn from the hand-made SVG so that they stay sharp.
// lumacut-make-icons --check SVG
//   Fails when the SVG drawn at 16 px no longer looks like the window's icon.
//
// Only the part of SVG that the icon uses is read: a viewBox, <path> with absolute M, L and Z,
// <circle>, and the fill, stroke, stroke-width and stroke-linejoin attributes. Anything else is
// refused, so the file cannot grow a shape that this reader would silently leave out.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QString>
#include <QXmlStreamReader>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/artwork.h"

namespace {

// One painted element, in view box units. Without a stroke it gets no outline; the width and join
// set here hold when the attributes are absent.
struct Shape {
  QPainterPath path;
  QColor fill;
  std::optional<QColor> stroke;
  double stroke_width = 1.0;
  Qt::PenJoinStyle join = Qt::MiterJoin;
};

// The shapes stay in document order, because Render paints later ones over earlier ones.
struct Drawing {
  QRectF view_box;
  std::vector<Shape> shapes;
};

// Returns false so that a reader can store the reason and give up in one return statement.
bool Fail(QString& error, const QString& why) {
  error = why;
  return false;
}

// A missing attribute reads as empty text, which is no number, so it fails just like a malformed
// one. On failure `value` is overwritten with 0, not left as it was.
bool ReadNumber(const QXmlStreamAttributes& attributes, const char* name, double& value) {
  bool ok = false;
  value = attributes.value(QLatin1String(name)).toDouble(&ok);
  return ok;
}

// "M x y L x y ... Z", absolute coordinates only.
bool ReadPathData(const QString& data, QPainterPath& path, QString& error) {
  // Letters and numbers must be separated: "M 1,2" gives the tokens M, 1 and 2, while "M1,2" gives
  // "M1", which is refused below as an unknown command.
  const QStringList tokens =
      data.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < tokens.size(); ++i) {
    const QString& command = tokens[i];
    if (command == QLatin1String("Z")) {
      path.closeSubpath();
      continue;
    }
    // A number standing here is refused too, so each point needs its own letter: "L 1 2 3 4" fails
    // at the 3.
    if (command != QLatin1String("M") && command != QLatin1String("L")) {
      return Fail(error, QStringLiteral("path command %1 is not supported").arg(command));
    }
    bool ok_x = false, ok_y = false;
    // When the data ends early the flag stays false, so a cut-off command is refused and no token
    // past the end is read.
    const double x = i + 1 < tokens.size() ? tokens[i + 1].toDouble(&ok_x) : 0;
    const double y = i + 2 < tokens.size() ? tokens[i + 2].toDouble(&ok_y) : 0;
    if (!ok_x || !ok_y) return Fail(error, QStringLiteral("%1 needs two numbers").arg(command));
    if (command == QLatin1String("M")) {
      path.moveTo(x, y);
    } else {
      path.lineTo(x, y);
    }
    // Steps over the two numbers; the loop's own increment then lands on the next command.
    i += 2;
  }
  return true;
}

// Fills in the colours and outline of a shape whose path is already read. A missing fill gives an
// invalid colour and is refused, and so is "none", which is no colour name; a shape without an
// outline has to leave the stroke attribute out.
bool ReadPaint(const QXmlStreamAttributes& attributes, Shape& shape, QString& error) {
  const QColor fill(attributes.value(QLatin1String("fill")).toString());
  if (!fill.isValid()) return Fail(error, QStringLiteral("every shape needs a fill colour"));
  shape.fill = fill;
  if (attributes.hasAttribute(QLatin1String("stroke"))) {
    const QColor stroke(attributes.value(QLatin1String("stroke")).toString());
    if (!stroke.isValid()) return Fail(error, QStringLiteral("bad stroke colour"));
    shape.stroke = stroke;
  }
  // The presence test comes first because ReadNumber would replace the default width of 1 with 0
  // when the attribute is absent.
  if (attributes.hasAttribute(QLatin1String("stroke-width")) &&
      !ReadNumber(attributes, "stroke-width", shape.stroke_width)) {
    return Fail(error, QStringLiteral("bad stroke-width"));
  }
  // An absent attribute gives an empty view, which passes the tests below and keeps the miter
  // join.
  const QStringView join = attributes.value(QLatin1String("stroke-linejoin"));
  if (join == QLatin1String("bevel")) {
    shape.join = Qt::BevelJoin;
  } else if (join == QLatin1String("round")) {
    shape.join = Qt::RoundJoin;
  } else if (!join.isEmpty() && join != QLatin1String("miter")) {
    return Fail(error, QStringLiteral("bad stroke-linejoin"));
  }
  return true;
}

// Walks the start tags in document order and turns each path or circle into a shape, stopping at
// the first thing it cannot read. On failure `drawing` may hold part of the shapes, so it is
// usable only after true.
bool ReadDrawing(const QString& file_name, Drawing& drawing, QString& error) {
  QFile file(file_name);
  if (!file.open(QIODevice::ReadOnly)) return Fail(error, file.errorString());
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const QXmlStreamAttributes attributes = xml.attributes();
    if (xml.name() == QLatin1String("svg")) {
      const QStringList box = attributes.value(QLatin1String("viewBox")).toString().split(' ');
      // The split is at single spaces: "0 0 16 16" gives four parts, while commas or doubled
      // spaces give another count and are refused.
      if (box.size() != 4) return Fail(error, QStringLiteral("the svg needs a viewBox"));
      drawing.view_box =
          QRectF(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
      continue;
    }
    Shape shape;
    if (xml.name() == QLatin1String("path")) {
      if (!ReadPathData(attributes.value(QLatin1String("d")).toString(), shape.path, error)) {
        return false;
      }
    } else if (xml.name() == QLatin1String("circle")) {
      double cx = 0, cy = 0, r = 0;
      if (!ReadNumber(attributes, "cx", cx) || !ReadNumber(attributes, "cy", cy) ||
          !ReadNumber(attributes, "r", r)) {
        return Fail(error, QStringLiteral("a circle needs cx, cy and r"));
      }
      shape.path.addEllipse(QPointF(cx, cy), r, r);
    } else {
      // This also refuses harmless elements such as a title or a group, so the icon file has to do
      // without them.
      return Fail(error, QStringLiteral("element <%1> is not supported").arg(xml.name()));
    }
    if (!ReadPaint(attributes, shape, error)) return false;
    drawing.shapes.push_back(shape);
  }
  // Malformed XML ends the loop just as the end of the file does; only this test tells them apart.
  if (xml.hasError()) return Fail(error, xml.errorString());
  // Text that is not a number was read as 0, so a bad width or height shows up here as an empty
  // box. Render divides by both and relies on this.
  if (drawing.view_box.isEmpty() || drawing.shapes.empty()) {
    return Fail(error, QStringLiteral("no viewBox or no shapes"));
  }
  return true;
}

// Draws the shapes on a transparent square. Width and height are scaled separately, so a view box
// that is not square is stretched to fill it.
QImage Render(const Drawing& drawing, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The painter applies the latest transformation to a point first: the view box corner moves to
  // the origin, then the scale acts. A box 16 wide drawn at 48 px is scaled by 3.
  painter.scale(size / drawing.view_box.width(), size / drawing.view_box.height());
  painter.translate(-drawing.view_box.topLeft());
  for (const Shape& shape : drawing.shapes) {
    if (shape.stroke) {
      QPen pen(*shape.stroke, shape.stroke_width);
      pen.setJoinStyle(shape.join);
      painter.setPen(pen);
    } else {
      // The painter keeps its pen from shape to shape, so an outline set for an earlier one must
      // be switched off.
      painter.setPen(Qt::NoPen);
    }
    painter.setBrush(shape.fill);
    painter.drawPath(shape.path);
  }
  return image;
}

// The mean difference per channel, 0 to 255, of two images of the same size.
double MeanDifference(const QImage& a, const QImage& b) {
  const QImage left = a.convertToFormat(QImage::Format_ARGB32);
  const QImage right = b.convertToFormat(QImage::Format_ARGB32);
  double sum = 0;
  for (int y = 0; y < left.height(); ++y) {
    for (int x = 0; x < left.width(); ++x) {
      const QRgb p = left.pixel(x, y), q = right.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
    }
  }
  // Four channels count for each pixel. In a 16 x 16 image, one pixel that is off by 255 in all
  // four adds 1020 / 1024, about 1.
  return sum / (4.0 * left.width() * left.height());
}

// The drawing in the SVG file, or nothing after telling why not.
std::optional<Drawing> LoadDrawing(const QString& svg) {
  Drawing drawing;
  QString error;
  if (ReadDrawing(svg, drawing, error)) return drawing;
  std::fprintf(stderr, "lumacut-make-icons: %s: %s\n", qPrintable(svg), qPrintable(error));
  return std::nullopt;
}

// Draws at the window icon's own width, since MeanDifference needs equal sizes. The result is the
// exit status: 0 for a match, 1 for a difference.
int Check(const Drawing& drawing) {
  const QImage window_icon = lumacut::WindowIconImage();
  const double difference = MeanDifference(Render(drawing, window_icon.width()), window_icon);
  std::printf("mean difference to the window icon: %.2f of 255\n", difference);
  // Antialiasing may differ by a shade here and there; a changed shape or colour does not.
  return difference <= 2.0 ? 0 : 1;
}

}  // namespace

// Exit status 2 means wrong arguments; 1 means that the SVG could not be read, a file could not be
// written or the check failed.
int main(int argc, char** argv) {
  if (argc == 3 && QLatin1String(argv[1]) == QLatin1String("--check")) {
    const std::optional<Drawing> drawing = LoadDrawing(QString::fromLocal8Bit(argv[2]));
    return drawing ? Check(*drawing) : 1;
  }
  if (argc < 5) {
    std::fputs(
        "usage: lumacut-make-icons SVG DIR NAME SIZE...\n"
        "       lumacut-make-icons --check SVG\n",
        stderr);
    return 2;
  }
  const std::optional<Drawing> drawing = LoadDrawing(QString::fromLocal8Bit(argv[1]));
  if (!drawing) return 1;
  const QString root = QString::fromLocal8Bit(argv[2]);
  const QString name = QString::fromLocal8Bit(argv[3]);
  const QImage window_icon = lumacut::WindowIconImage();
  for (int i = 4; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
    if (!ok || size < 1) {
      std::fprintf(stderr, "lumacut-make-icons: bad size %s\n", argv[i]);
      // Sizes are handled in order, so files for the sizes before a bad one are already written.
      return 2;
    }
    // Both %2 markers take the size: "out" and 48 give "out/48x48/apps".
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    const QString file = QStringLiteral("%1/%2.png").arg(dir, name);
    const QImage image = size == window_icon.width() ? window_icon : Render(*drawing, size);
    if (!QDir().mkpath(dir) || !image.save(file, "PNG")) {
      std::fprintf(stderr, "lumacut-make-icons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
