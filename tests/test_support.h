#pragma once
// Small helpers shared by the test programs.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/line_list.h"
#include "base/machine_surface.h"

namespace lumacut::test {

// Records what a conversion draws, in view pixels: "clear", "move C,R", "line C,R".
struct RecordingSurface : MachineSurface {
  std::vector<std::string> strokes;
  void ClearMachineView() override { strokes.push_back("clear"); }
  void MoveTo(std::int64_t c, std::int64_t r) override {
    strokes.push_back("move " + std::to_string(c) + "," + std::to_string(r));
  }
  void LineTo(std::int64_t c, std::int64_t r) override {
    strokes.push_back("line " + std::to_string(c) + "," + std::to_string(r));
  }
};

// A job's lines, written out in the test.
inline LineList Lines(std::initializer_list<const char*> lines) {
  LineList list;
  for (const char* line : lines) list.Append(line);
  return list;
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
