/*
 * Gives the tests fixture paths, scratch directories, whole-file reads and runs of child programs,
 * with files handled in binary so that bytes compare exactly.
 */
#include "test_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lumacut::test {

std::string DataPath(const std::string& name) {
  return std::string(LUMACUT_TEST_DATA) + "/" + name;
}

TempDir::TempDir() {
  QTemporaryDir dir(QDir::tempPath() + "/lumacut-test-XXXXXX");
  // The QTemporaryDir ends with this constructor and would take the directory along; from here on
  // the destructor of TempDir removes it.
  dir.setAutoRemove(false);
  if (!dir.isValid()) throw std::runtime_error("cannot create a temporary directory");
  path_ = dir.path().toStdString();
}

TempDir::~TempDir() { QDir(QString::fromStdString(path_)).removeRecursively(); }

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string path = File(name);
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return path;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ToolRun RunTool(const QString& program, const QStringList& args, int timeout_ms) {
  QProcess process;
  process.start(program, args);
  ToolRun run;
  // A tool that overruns is killed and then waited for, so no process is left behind; exit_code
  // keeps its initial -1.
  if (!process.waitForFinished(timeout_ms)) {
    process.kill();
    process.waitForFinished();
    run.err = "did not finish in time";
    return run;
  }
  // exitCode() means something only after a normal exit, so a crash is reported as -1.
  run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

}  // namespace lumacut::test
