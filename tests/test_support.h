#pragma once
// Small helpers shared by the test programs.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/line_list.h"
#include "base/machine_surface.h"
#include "base/number_text.h"

namespace lumacut::test {

// A job's lines, written out in the test.
inline LineList Lines(std::initializer_list<const char*> lines) {
  LineList list;
  for (const char* line : lines) list.Append(line);
  return list;
}

// A job of `count` lines that reaches from X -5 to `far_x` and from Y 0 to 50: beyond the work
// area, and as long as a check needs.
inline void AppendFarJob(LineList& page, double far_x, std::size_t count) {
  page.Append("G0 X-5 Y0");
  page.Append("S50");
  page.Append("G1 X" + FormatDot(far_x, 1) + " Y50 F3000");
  for (std::size_t i = 3; i < count; ++i) page.Append(i % 2 ? "G1 X10 Y20" : "G1 X20.5 Y30.25");
}
inline LineList FarJob(double far_x, std::size_t count) {
  LineList page;
  AppendFarJob(page, far_x, count);
  return page;
}

// Path of a fixture in tests/data.
std::string DataPath(const std::string& name);

// A fresh temporary directory for one test, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to a file in this directory and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);

// Runs one of the project's command-line tools to its end.
struct ToolRun {
  int exit_code = -1;
  std::string out, err;
};
ToolRun RunTool(const QString& program, const QStringList& args, int timeout_ms = 30000);
inline ToolRun RunConvert(const QStringList& args) { return RunTool(LUMACUT_CONVERT_EXE, args); }

}  // namespace lumacut::test
