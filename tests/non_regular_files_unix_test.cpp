// Files that are not plain files, given where the operator chooses a file: a FIFO, a directory, a
// device and a pipe are refused at once with a clear message, and a disk that fills up during
// "Save to File" keeps the old file.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/unit1.h"
#include "test_support.h"

namespace lumacut {
namespace {

using namespace std::chrono_literals;

// Once `deadline` has passed, opens the writing end of the FIFO (again and again), so that a
// reader blocked in open() gets its end of file and the test fails instead of hanging.
class FifoRescue {
 public:
  FifoRescue(std::string path, std::chrono::milliseconds deadline)
      : thread_([this, path = std::move(path), deadline] {
          std::unique_lock lock(mutex_);
          if (wake_.wait_for(lock, deadline, [this] { return done_; })) return;
          fired_ = true;
          while (!done_) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // fails until a reader
            if (fd >= 0) ::close(fd);
            wake_.wait_for(lock, 10ms, [this] { return done_; });
          }
        }) {}
  ~FifoRescue() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  bool Fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false, fired_ = false;
  std::thread thread_;
};

class SpecialFilesTest : public ::testing::Test {
 protected:
  SpecialFilesTest() {
    form.prompts().run_file_dialog = [this](QFileDialog&) { return next_file; };
    form.prompts().show_box = [this](QMessageBox::Icon, const QString&, const QString& text) {
      boxes.append(text);
    };
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  }

  test::TempDir dir;
  const std::string fifo = dir.File("fifo");
  TForm1 form;
  QString next_file;
  QStringList boxes;
};

struct SpecialFile {
  std::string what, path, reason;
};

TEST_F(SpecialFilesTest, TheWindowRefusesAnythingButARegularFileWithoutBlocking) {
  const SpecialFile files[] = {
      {"a FIFO", fifo, "a pipe (FIFO), not a regular file"},
      {"a directory", dir.path(), "a directory, not a regular file"},
      {"a device", "/dev/null", "a device, not a regular file"},
  };
  SettingsTable& table = form.SettingsGrid();
  table.SetRowCount(3);
  table.SetCell(0, 1, "$0=10");
  table.SetCell(1, 1, "10");
  for (const SpecialFile& file : files) {
    for (const char* button : {"Button18", "Button8", "BtnLoadGrblSetup"}) {
      boxes.clear();
      next_file = QString::fromStdString(file.path);
      {
        FifoRescue rescue(fifo, 5s);
        form.Control<QAbstractButton>(button)->click();
        EXPECT_FALSE(rescue.Fired()) << button << " blocked on " << file.what;
      }
      ASSERT_EQ(boxes.size(), 1) << button << ", " << file.what;
      EXPECT_TRUE(boxes[0].contains(QString::fromStdString(file.reason)))
          << button << ": " << boxes[0].toStdString();
      EXPECT_TRUE(boxes[0].contains(next_file)) << boxes[0].toStdString();
    }
    EXPECT_EQ(form.Importer().JobKind(), kJobNone) << file.what;
    EXPECT_TRUE(form.Memo2Lines().Empty()) << file.what;
    EXPECT_EQ(table.RowCount(), 3) << file.what;
    EXPECT_EQ(table.Cell(0, 1), "$0=10") << file.what;
  }
}

TEST_F(SpecialFilesTest, TheConverterRefusesAnythingButARegularFileWithoutBlocking) {
  const SpecialFile files[] = {
      {"a FIFO", fifo, "a pipe (FIFO), not a regular file"},
      {"a directory", dir.path(), "a directory, not a regular file"},
      {"a device", "/dev/null", "a device, not a regular file"},
      // The converter's standard input is a pipe from this test.
      {"a pipe", "/dev/stdin", "a pipe (FIFO), not a regular file"},
  };
  for (const SpecialFile& file : files) {
    const test::ToolRun run =
        test::RunTool(LUMACUT_CONVERT_EXE, {QString::fromStdString(file.path)}, 5000);
    EXPECT_EQ(run.exit_code, 1) << file.what << ": " << run.err;
    EXPECT_EQ(run.err, "lumacut-convert: cannot read " + file.path + ": " + file.reason + "\n")
        << file.what;
    EXPECT_TRUE(run.out.empty()) << file.what;
  }
}

TEST_F(SpecialFilesTest, SaveOnAFullDiskKeepsTheOldFileAndShowsTheError) {
  const std::string path =
      dir.Write("machine.grb", "\"Parameter\",\"Value\"\r\n\"$0=10\",\"10\"\r\n");
  const std::string before = test::ReadFileBytes(path);
  SettingsTable& table = form.SettingsGrid();
  table.SetRowCount(40);
  for (int row = 1; row < 40; ++row) table.SetCell(0, row, "$" + QString::number(row) + "=1");
  next_file = QString::fromStdString(path);
  // A file size limit fails the writes as a full disk does; its signal is ignored so that the
  // write reports the error instead.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  form.Control<QAbstractButton>("BtnSaveGrblSetup")->click();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].toStdString(),
            ("Cannot write file \"" + next_file + "\". File too large").toStdString());
  EXPECT_EQ(test::ReadFileBytes(path), before);
  EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files),
            QStringList({"machine.grb"}));  // no unfinished copy left behind
}

}  // namespace
}  // namespace lumacut
