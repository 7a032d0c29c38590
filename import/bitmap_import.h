#pragma once
// Bitmap files: reading them, reducing them to black and white or to grey levels, the three image
// options, and the raster scan that turns every horizontal run of burnt pixels into a rapid move
// to its start and a burning move to its end. Row 0 of an image is its top row; the scan starts at
// the bottom row, which lies at Y = 0 on the work.

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

#include "base/job_environment.h"
#include "base/job_options.h"
#include "base/line_list.h"
#include "base/machine_surface.h"

namespace lumacut {

// Millimetres on the work per image pixel, across and up, unless the job options say otherwise.
inline constexpr double kBitmapPitchMm = JobOptions{}.pixel_size_mm;

// The image check boxes, read when a conversion prepares its image.
struct BitmapOptions {
  bool invert = false;             // "Invert": black and white change places
  bool flip_horizontally = false;  // "Flip horizontally": the top row becomes the bottom row
  bool flip_vertically = false;    // "Flip vertically": the left column becomes the right one
};

using BitmapOptionsReader = std::function<BitmapOptions()>;

// Reads a BMP file of any depth QImage understands (1, 4, 8, 16, 24, 32 bits, RLE4, RLE8, bit
// fields). Channels narrower than 8 bits are widened so that their full value is 255: a white
// 16-bit pixel stays pure white. A null image with `error` for the operator when the file is
// missing, is not a BMP, ends before its pixels do, or cannot be decoded, and when the file or the
// image its header declares is larger than the limits of import/input_limits.h.
//
// A file not named .bmp that does not start with "BM" is read as a photo (DecodePhoto).
QImage LoadBitmap(const std::string& path, std::string& error);
// The same for the bytes of the file at `path` (or once there), read or kept elsewhere.
QImage DecodeBitmapFile(const QByteArray& bytes, const std::string& path, std::string& error);
// The same for the bytes of a BMP file; `name` goes into the message.
QImage DecodeBitmap(const QByteArray& bytes, const std::string& name, std::string& error);
// A PNG, JPEG, GIF, TIFF or WebP image, told by its content, through Qt's image readers. The
// orientation a camera writes into a JPEG is applied; transparent pixels become white (half
// transparent ones are laid on white); 16-bit, grey and CMYK images come out as 8-bit colours.
// The image's size is read from its header and held to the limits of import/input_limits.h
// before its pixels are decoded. A null image with `error` for the operator otherwise.
QImage DecodePhoto(const QByteArray& bytes, const std::string& name, std::string& error);

// One bit per pixel: pure white (red, green and blue 255) stays white, every other colour becomes
// black. An image that already has one bit per pixel keeps its own two palette colours.
QImage MakeMonochrome(const QImage& image);
// Every colour becomes 255 minus itself in red, green and blue; for an image with a palette the
// palette colours are inverted.
QImage InvertColors(const QImage& image);
// A mirror image: top_to_bottom swaps the top and bottom rows, left_to_right the left and right
// columns.
QImage FlipBitmap(bool top_to_bottom, bool left_to_right, const QImage& image);
// The image the scan reads, made by the raster mode of `job` after the three options:
// - "Exact": MakeMonochrome, then invert, flip top to bottom, flip left to right.
// - the other modes: the luminance of each pixel (Rec. 601 weights, 299 red + 587 green +
//   114 blue thousandths, rounded half to even, so a grey keeps its value) taken from the
//   inverted colours when "Invert" is ticked, flipped, then
//   - "Threshold", and "Trace" before its tracing: a one-bit image, black where the luminance
//     is below the threshold;
//   - "Dither": a one-bit image by Floyd-Steinberg error diffusion against 128, from the top row
//     down, even rows left to right and odd rows right to left; error off the image is dropped;
//   - "Grey levels": a Format_Grayscale8 image whose bytes are the level of each pixel,
//     Round(luminance x (levels - 1) / 255): 0 is black, levels - 1 white.
QImage PrepareBitmap(const QImage& loaded, const BitmapOptions& options,
                     const JobOptions& job = {});

// Scans a prepared image bottom row first, with job.pixel_size_mm millimetres per pixel. A
// one-bit image burns its runs of black pixels (colour exactly 0); a grey level image its runs of
// one level other than white, each at that level's power: Round(minimum + (power - minimum) x
// (levels - 1 - level) / (levels - 1)), minimum being the S value of job.min_power_percent (at
// most the power). A run from column a up to column b - 1 (b = width at the right edge) gives,
// with X = column x pitch and Y = row counter x pitch,
// - in the power-own-line form: "S0", "G0 X<a> Y<r> F<travel>", "S<power>",
//   "G1 X<b> Y<r> F<feed>";
// - in laser mode: "G0 X<a> Y<r> F<travel>", "G1 X<b> Y<r> F<feed> S<power>", the job
//   beginning with "M4 S0" and ending with "M5".
// With bidirectional rows the odd rows give their runs right to left, each from b to a. Each run
// is drawn on the surface from a to b at 3 view pixels per millimetre.
//
// Before each row the progress position is set (0 for the bottom row) and `before_row` is asked
// whether to go on; the speeds are read once per row, after it. The lines are appended to `out`.
// False when `before_row` said stop: `out` then holds the rows done so far.
bool ScanBitmap(const QImage& prepared, const JobOptions& job, const SpeedReader& speeds,
                LineList& out, MachineSurface& surface, ProgressSink& progress,
                const std::function<bool()>& before_row);

// The runs, lines and bytes ScanBitmap would write with these speeds, so the line store can be
// sized once.
struct BitmapScanSize {
  std::size_t runs = 0;
  std::size_t lines = 0;
  std::size_t text_bytes = 0;
};
BitmapScanSize MeasureBitmapScan(const QImage& prepared, const JobOptions& job,
                                 const JobSpeeds& speeds);

}  // namespace lumacut
