#pragma once
// What the job on the "GCode" page was made from: the window, the importer and the connect
// toggle tell by it whether the preview shows a job.

namespace lumacut {

enum JobKindValue : int {
  kJobNone = 0,
  kJobHpgl = 1,
  kJobBitmap = 2,
  kJobGcode = 3,
  kJobDrawing = 4,
};

}  // namespace lumacut
