// lumacut-make-samples DIR
// Writes the two sample jobs of samples/ into DIR: lumacut.plt, an HPGL plot (a frame, the warning
// triangle of the program's icon and its round centre), and lumacut.bmp, a 1-bit bitmap of the
// same triangle for the raster engraver. Both are made from plain arithmetic, so the files come
// out byte for byte the same on every machine; a test compares them with the committed ones.
#include <QImage>
#include <QString>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Point {
  double x, y;
};

// 40 plotter units make one millimetre.
long Units(double mm) { return std::lround(mm * 40.0); }

void PenUp(std::string& out, Point p) {
  out += "PU" + std::to_string(Units(p.x)) + "," + std::to_string(Units(p.y)) + ";\n";
}
// One point a command: the importer uses only the first pair of each.
void PenDown(std::string& out, Point p) {
  out += "PD" + std::to_string(Units(p.x)) + "," + std::to_string(Units(p.y)) + ";\n";
}

void Polyline(std::string& out, const std::vector<Point>& points) {
  PenUp(out, points.front());
  for (std::size_t i = 1; i < points.size(); ++i) PenDown(out, points[i]);
}

std::vector<Point> Circle(Point centre, double radius, int sides) {
  std::vector<Point> points;
  for (int i = 0; i <= sides; ++i) {
    const double angle = 2.0 * std::numbers::pi * (i % sides) / sides;
    points.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
  }
  return points;
}

// A 60 x 60 mm frame at (10, 10) mm with the triangle and its centre inside, in millimetres.
std::string Plot() {
  std::string out = "IN;\nSP1;\n";
  Polyline(out, {{10, 10}, {70, 10}, {70, 70}, {10, 70}, {10, 10}});
  Polyline(out, {{40, 64}, {66, 16}, {14, 16}, {40, 64}});
  Polyline(out, Circle({40, 32}, 7, 36));
  out += "PU0,0;\nSP0;\n";
  return out;
}

// True when (x, y) lies inside the triangle a, b, c (any winding).
bool InTriangle(Point p, Point a, Point b, Point c) {
  auto side = [&](Point u, Point v) {
    return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x);
  };
  const double s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

// 240 x 210 pixels, 24 x 21 mm at 0.1 mm a pixel: the triangle's border and its round centre in
// black (burnt), the rest white.
QImage Bitmap() {
  const int width = 240, height = 210;
  QImage image(width, height, QImage::Format_Mono);
  image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  const Point outer[3] = {{120, 6}, {234, 204}, {6, 204}};
  const Point inner[3] = {{120, 44}, {210, 190}, {30, 190}};
  const Point centre = {120, 140};
  const double radius = 28;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Point p = {x + 0.5, y + 0.5};
      const bool border = InTriangle(p, outer[0], outer[1], outer[2]) &&
                          !InTriangle(p, inner[0], inner[1], inner[2]);
      const bool dot = std::hypot(p.x - centre.x, p.y - centre.y) <= radius;
      image.setPixel(x, y, border || dot ? 0 : 1);
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: lumacut-make-samples DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  std::ofstream plot(dir + "/lumacut.plt", std::ios::binary);
  plot << Plot();
  plot.close();
  if (!plot) {
    std::fprintf(stderr, "lumacut-make-samples: cannot write %s/lumacut.plt\n", dir.c_str());
    return 1;
  }
  if (!Bitmap().save(QString::fromStdString(dir + "/lumacut.bmp"), "BMP")) {
    std::fprintf(stderr, "lumacut-make-samples: cannot write %s/lumacut.bmp\n", dir.c_str());
    return 1;
  }
  return 0;
}
