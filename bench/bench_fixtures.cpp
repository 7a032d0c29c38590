/*
 * Builds the benchmark inputs in memory: plotter, G-code and SVG text, and two pictures. Each text
 * function starts its own generator from a fixed seed and the pictures compute tones from
 * coordinates alone, so no state passes between calls. The order of the draws is part of the
 * output: one draw added or removed shifts those after it. Both pictures begin with the same tone
 * field, which one rounds to grey and the other reduces to two levels.
 */
#include "bench_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace lumacut::bench {

namespace {

// The same numbers in every run: a linear congruential generator, 0 to range - 1.
class Numbers {
 public:
  // The range must not be 0, as it divides. The shift keeps the top 31 bits, because the low bits
  // of a generator modulo 2^64 repeat after short periods.
  std::uint32_t operator()(std::uint32_t range) {
    seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(seed_ >> 33) % range;
  }

 private:
  std::uint64_t seed_ = 12345;
};

}  // namespace

std::string PlotBytes(int commands) {
  std::string bytes;
  bytes.reserve(24u * static_cast<std::size_t>(commands));
  Numbers next;
  int x = 0, y = 0;
  for (int i = 0; i < commands; ++i) {
    const bool down = i % 2 == 1;
    bytes += down ? "PD" : "PU";
    const int points = down ? 1 + static_cast<int>(next(4)) : 1;
    for (int k = 0; k < points; ++k) {
      if (down) {
        // The cast comes before the subtraction because unsigned arithmetic would wrap: a draw of
        // 30 is a step of -50, which from x = 20 clamps to 0.
        x = std::clamp<int>(x + static_cast<int>(next(161)) - 80, 0, 6000);
        y = std::clamp<int>(y + static_cast<int>(next(161)) - 80, 0, 8400);
      } else {
        x = static_cast<int>(next(6000));
        y = static_cast<int>(next(8400));
      }
      if (k) bytes += ',';
      bytes += std::to_string(x);
      bytes += ',';
      bytes += std::to_string(y);
    }
    bytes += ";\n";
  }
  return bytes;
}

std::string GcodeBytes(int lines) {
  std::string bytes = "G21 G90\nM4 S500\nF1200\n";
  bytes.reserve(28u * static_cast<std::size_t>(lines));
  Numbers next;
  char line[64];
  // Millimetres with three decimals, as CAM programs write them.
  auto mm = [](double value) { return std::round(value * 1000.0) / 1000.0; };
  // Kept 10 mm inside the bed, so that every arc's whole circle lies on it.
  double x = 75, y = 105;
  // The three header lines count towards the total, so fewer than three never come out. The inner
  // loop checks the limit too and may cut a run short.
  for (int written = 3; written < lines;) {
    x = 10 + next(13001) / 100.0;
    y = 10 + next(19001) / 100.0;
    std::snprintf(line, sizeof line, "G0 X%.3f Y%.3f\n", x, y);
    bytes += line;
    ++written;
    const int burnt = 1 + static_cast<int>(next(4));
    for (int k = 0; k < burnt && written < lines; ++k, ++written) {
      if (next(2) == 0) {
        x = mm(std::clamp(x + (static_cast<int>(next(401)) - 200) / 100.0, 10.0, 140.0));
        y = mm(std::clamp(y + (static_cast<int>(next(401)) - 200) / 100.0, 10.0, 200.0));
        std::snprintf(line, sizeof line, "G1 X%.3f Y%.3f\n", x, y);
      } else {
        // An arc about a centre up to 5 mm away, to a point on its circle up to a turn on.
        const double radius = 0.5 + next(451) / 100.0, start = next(628) / 100.0;
        const double centre_x = std::clamp(x - radius * std::cos(start), 15.0, 135.0);
        const double centre_y = std::clamp(y - radius * std::sin(start), 15.0, 195.0);
        const double end = next(628) / 100.0;
        const double i = mm(centre_x - x), j = mm(centre_y - y);
        const double r = std::hypot(i, j);
        x = mm(centre_x + r * std::cos(end));
        y = mm(centre_y + r * std::sin(end));
        std::snprintf(line, sizeof line, "%s X%.3f Y%.3f I%.3f J%.3f\n", next(2) == 0 ? "G2" : "G3",
                      x, y, i, j);
      }
      bytes += line;
    }
  }
  return bytes;
}

namespace {

// 0 black to 1 white.
std::vector<float> ToneField(int width, int height) {
  std::vector<float> tone(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The waves add at most 0.3 and 0.12 either way to 0.5, so tones lie between 0.08 and 0.92.
      const double broad = 0.5 + 0.3 * std::sin(x / 170.0) * std::cos(y / 230.0);
      const double texture = 0.12 * std::sin((x + 2 * y) / 23.0) * std::sin((3 * x - y) / 41.0);
      tone[static_cast<std::size_t>(y) * width + x] = static_cast<float>(broad + texture);
    }
  }
  return tone;
}

}  // namespace

QImage GreyPicture(int width, int height) {
  const std::vector<float> tone = ToneField(width, height);
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const float t = tone[static_cast<std::size_t>(y) * width + x];
      const int grey = static_cast<int>(std::lround(std::clamp(t, 0.0f, 1.0f) * 255));
      row[x] = qRgb(grey, grey, grey);
    }
  }
  return image;
}

QImage DitheredPicture(int width, int height) {
  std::vector<float> tone = ToneField(width, height);
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Already includes the errors of earlier pixels, so the scan must run left to right and
      // downwards. A value of 0.7 turns white and leaves -0.3, of which the right neighbour gets
      // 7/16, about -0.13.
      float& t = tone[static_cast<std::size_t>(y) * width + x];
      const float out = t < 0.5f ? 0.0f : 1.0f;
      const float err = t - out;
      row[x] = out == 0.0f ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
      auto spread = [&](int dx, int dy, float share) {
        const int nx = x + dx, ny = y + dy;
        // Shares falling off the sides or the bottom are dropped; ny needs no lower check, since
        // dy is 0 or 1.
        if (nx >= 0 && nx < width && ny < height)
          tone[static_cast<std::size_t>(ny) * width + nx] += err * share;
      };
      spread(1, 0, 7 / 16.0f);
      spread(-1, 1, 3 / 16.0f);
      spread(0, 1, 5 / 16.0f);
      spread(1, 1, 1 / 16.0f);
    }
  }
  return image;
}

std::string SvgBytes(int paths, int segments_per_path) {
  std::mt19937 random(7);
  // The C++ standard fixes the engine's sequence but not the distributions' mapping, so the
  // drawing may differ between standard libraries.
  std::uniform_real_distribution<double> place(5.0, 140.0), step(-3.0, 3.0);
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"150mm\" height=\"210mm\" viewBox=\"0 0 150 210\">\n";
  char number[32];
  auto add = [&](double value) {
    std::snprintf(number, sizeof number, "%.3f ", value);
    svg += number;
  };
  for (int p = 0; p < paths; ++p) {
    svg += "<path stroke=\"#000\" fill=\"none\" d=\"M";
    add(place(random));
    add(place(random) * 1.4);
    for (int s = 0; s < segments_per_path; ++s) {
      switch (s % 3) {
        case 0:
          svg += "c";
          for (int k = 0; k < 6; ++k) add(step(random));
          break;
        case 1:
          svg += "l";
          add(step(random));
          add(step(random));
          break;
        case 2:
          // Radius 2 spans a chord of at most 4, while a step of 3 both ways is 4.24 long; SVG
          // then enlarges the radius until the arc fits.
          svg += "a 2 2 0 0 1 ";
          add(step(random));
          add(step(random));
          break;
      }
    }
    svg += "z\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace lumacut::bench
