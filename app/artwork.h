#pragma once
// The pictures of the window, drawn by the program so that it ships no image files.

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace lumacut {

// 16 x 16, 32 bits per pixel: a yellow warning triangle with a dark round centre.
QImage WindowIconImage();
QIcon WindowIcon();

// 24 x 24: a white cross on a red disc, on a transparent background ("Emergency Stop").
QImage EmergencyStopImage();
QPixmap EmergencyStopPicture();

}  // namespace lumacut
