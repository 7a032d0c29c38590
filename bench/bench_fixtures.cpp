/*
 * Makes repeatable input for benchmarks: plotter command text from a fixed seed, and pictures
 * computed from a formula. Both pictures start from the same tone field, one keeping its grey
 * levels and the other reduced to black and white by error diffusion, so equal sizes show the same
 * motif.
 */
#include "bench_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumacut::bench {

std::string PlotBytes(int commands) {
  std::string bytes;
  bytes.reserve(24u * static_cast<std::size_t>(commands));
  std::uint64_t seed = 12345;
  auto next = [&seed](std::uint32_t range) {
    // The shift keeps the upper 31 bits, as the low bits of such a generator repeat with short
    // periods. Each call advances the seed, so adding or reordering calls changes all the text
    // that follows.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(seed >> 33) % range;
  };
  int x = 0, y = 0;
  for (int i = 0; i < commands; ++i) {
    const bool down = i % 2 == 1;
    bytes += down ? "PD" : "PU";
    const int points = down ? 1 + static_cast<int>(next(4)) : 1;
    for (int k = 0; k < points; ++k) {
      if (down) {
        // A stroke moves -80 to 80 units on each axis from the previous point, and the clamp keeps
        // a long walk on the sheet.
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

namespace {

// 0 black to 1 white.
std::vector<float> ToneField(int width, int height) {
  std::vector<float> tone(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // This part stays within 0.2 to 0.8 and the texture adds at most 0.12 either way, so tones
      // lie between 0.08 and 0.92.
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
  // A working copy: the diffusion adds its errors to tones not yet visited.
  std::vector<float> tone = ToneField(width, height);
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      float& t = tone[static_cast<std::size_t>(y) * width + x];
      const float out = t < 0.5f ? 0.0f : 1.0f;
      // A tone of 0.4 turns black and leaves 0.4 to hand on, of which the right neighbour gets
      // 0.175.
      const float err = t - out;
      row[x] = out == 0.0f ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
      auto spread = [&](int dx, int dy, float share) {
        const int nx = x + dx, ny = y + dy;
        // Error that would cross the left, right or bottom edge is dropped; ny needs no lower test
        // because dy is never negative.
        if (nx >= 0 && nx < width && ny < height)
          tone[static_cast<std::size_t>(ny) * width + nx] += err * share;
      };
      // The four shares add up to 1 and go only to the right or to the row below, which this scan
      // order has still to reach.
      spread(1, 0, 7 / 16.0f);
      spread(-1, 1, 3 / 16.0f);
      spread(0, 1, 5 / 16.0f);
      spread(1, 1, 1 / 16.0f);
    }
  }
  return image;
}

}  // namespace lumacut::bench
