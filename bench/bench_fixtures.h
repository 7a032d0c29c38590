#pragma once
// Inputs shared by the benchmark programs: a big plot file, a big G-code program and a dithered
// picture, made the same way each time.

#include <QImage>
#include <string>

namespace lumacut::bench {

// A plot inside the bed, drawn the way plotter files are: pen-up moves to anywhere, then pen-down
// runs of one to four short strokes (up to 2 mm each), as text and curves come out of a drawing
// program. About 20 bytes a command.
std::string PlotBytes(int commands);

// A G-code program inside the bed, as CAM programs write one for a laser: a travel to anywhere,
// then one to four burnt moves, each a short line (up to 2 mm) or an arc about a centre up to
// 5 mm away, to anywhere on its circle. About 25 bytes a line.
std::string GcodeBytes(int lines);

// An SVG drawing on the bed of `paths` closed paths in millimetres, each a run of cubic curves,
// lines and small arcs of up to 3 mm, as text and outlines come out of a drawing program.
std::string SvgBytes(int paths, int segments_per_path);

// A photograph-like tone field (broad light and shade, finer texture) in grey.
QImage GreyPicture(int width, int height);

// The same tone field (broad light and shade, finer texture), Floyd-Steinberg dithered
// to black and white.
QImage DitheredPicture(int width, int height);

}  // namespace lumacut::bench
