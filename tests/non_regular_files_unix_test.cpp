// Files that are not plain files, given where the operator chooses a file: a FIFO, a directory, a
// device and a pipe are refused at once with a clear message, a save never puts a file in the
// place of a FIFO or a device (the converter writes into them, as a shell redirection does), and
// a disk that fills up during "Save to File" keeps the old file.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/unit1.h"
#include "prefs/program_settings.h"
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

// While it lives, writes past 16 bytes of a file fail as on a full disk: a file size limit, its
// signal ignored so that the write reports the error instead.
class FullDisk {
 public:
  bool Set() {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return false;
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = 16;
    set_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    return set_;
  }
  ~FullDisk() {
    if (set_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    if (old_handler_ != SIG_ERR) ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_ = SIG_ERR;
  bool set_ = false;
};

// The kind of what stands at `path` itself, without following a link.
mode_t KindAt(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// A character device node like the system's own (1, 3 is the null device, 1, 7 the full one),
// made in the test's folder; false when that cannot be done here (not root, or a folder on a
// file system without devices).
bool MakeDevice(const std::string& path, unsigned minor) {
  if (::geteuid() != 0 || ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, minor)) != 0)
    return false;
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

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

TEST_F(SpecialFilesTest, SavesInTheWindowRefuseAFifoOrADeviceAndLeaveIt) {
  std::vector<SpecialFile> targets = {{"a FIFO", fifo, "a pipe (FIFO), not a regular file"}};
  if (MakeDevice(dir.File("null"), 3))
    targets.push_back({"a device", dir.File("null"), "a device, not a regular file"});
  form.Memo2Lines().Append("G0 X1");
  form.SettingsGrid().SetCell(0, 1, "$0=10");
  for (const SpecialFile& target : targets) {
    const mode_t kind = KindAt(target.path);
    for (const char* button : {"BtnSaveGcode", "BtnSaveGrblSetup"}) {
      boxes.clear();
      next_file = QString::fromStdString(target.path);
      {
        FifoRescue rescue(fifo, 5s);
        form.Control<QAbstractButton>(button)->click();
        EXPECT_FALSE(rescue.Fired()) << button << " blocked on " << target.what;
      }
      ASSERT_EQ(boxes.size(), 1) << button << ", " << target.what;
      EXPECT_TRUE(boxes[0].contains(QString::fromStdString(target.reason)))
          << button << ": " << boxes[0].toStdString();
      EXPECT_TRUE(boxes[0].contains(next_file)) << boxes[0].toStdString();
      EXPECT_EQ(KindAt(target.path), kind) << button << " replaced " << target.what;
    }
  }
  EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files).size(), 0);
  if (targets.size() == 1) GTEST_SKIP() << "the device node needs root; the FIFO passed";
}

TEST_F(SpecialFilesTest, TheConverterWritesIntoAFifoAsARedirectionDoes) {
  const QString plot = QString::fromStdString(dir.Write("job.plt", "IN;PU40,40;PD80,40;"));
  const test::ToolRun printed = test::RunConvert({plot});
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  // A reader is there first, so the converter's open of the writing end returns at once.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const test::ToolRun run =
      test::RunTool(LUMACUT_CONVERT_EXE, {plot, "--output", QString::fromStdString(fifo)}, 5000);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::string received(4096, '\0');
  const ssize_t got = ::read(reader, received.data(), received.size());
  ::close(reader);
  received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(received, printed.out);
  EXPECT_EQ(KindAt(fifo), static_cast<mode_t>(S_IFIFO));

  // Standard output is a pipe from this test, named through /dev/stdout.
  const test::ToolRun to_stdout = test::RunConvert({plot, "--output", "/dev/stdout"});
  EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, printed.out);
}

TEST_F(SpecialFilesTest, TheConverterWritesIntoADeviceAndReportsItsFailure) {
  const std::string null_device = dir.File("null"), full_device = dir.File("full");
  if (!MakeDevice(null_device, 3) || !MakeDevice(full_device, 7))
    GTEST_SKIP() << "device nodes need root and a folder that allows them";
  const QString plot = QString::fromStdString(dir.Write("job.plt", "IN;PU40,40;PD80,40;"));
  const test::ToolRun into_null =
      test::RunConvert({plot, "--output", QString::fromStdString(null_device)});
  EXPECT_EQ(into_null.exit_code, 0) << into_null.err;
  EXPECT_EQ(into_null.out, "");
  const test::ToolRun into_full =
      test::RunConvert({plot, "--output", QString::fromStdString(full_device)});
  EXPECT_EQ(into_full.exit_code, 1);
  EXPECT_EQ(into_full.err, "lumacut-convert: Cannot write the file " + full_device +
                               ": No space left on device.\n");
  for (const std::string& device : {null_device, full_device})
    EXPECT_EQ(KindAt(device), static_cast<mode_t>(S_IFCHR)) << device;
}

TEST_F(SpecialFilesTest, SaveOnAFullDiskKeepsTheOldFileAndShowsTheError) {
  const std::string path =
      dir.Write("machine.grb", "\"Parameter\",\"Value\"\r\n\"$0=10\",\"10\"\r\n");
  const std::string before = test::ReadFileBytes(path);
  SettingsTable& table = form.SettingsGrid();
  table.SetRowCount(40);
  for (int row = 1; row < 40; ++row) table.SetCell(0, row, "$" + QString::number(row) + "=1");
  next_file = QString::fromStdString(path);
  {
    FullDisk full;
    ASSERT_TRUE(full.Set());
    form.Control<QAbstractButton>("BtnSaveGrblSetup")->click();
  }

  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].toStdString(),
            ("Cannot write file \"" + next_file + "\". File too large").toStdString());
  EXPECT_EQ(test::ReadFileBytes(path), before);
  EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files),
            QStringList({"machine.grb"}));  // no unfinished copy left behind
}

// The settings file of the user (in the tests' own settings folder) is a FIFO: the window still
// appears, with the defaults and one warning, and never writes over the FIFO.
TEST(ProgramSettingsStore, AFifoInPlaceOfTheSettingsFileNeitherHoldsNorLosesTheWindow) {
  const QString path = ProgramStorePath();
  QFile::remove(path);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  const std::string fifo = QFile::encodeName(path).toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    FifoRescue rescue(fifo, 5s);
    {
      TForm1 form;
      EXPECT_EQ(form.CurrentProgramSettings(), ProgramSettings{});
      form.Control<QComboBox>("StreamingBox")->setCurrentIndex(1);
      form.Control<QComboBox>("StreamingBox")->setCurrentIndex(0);
      const std::string log = form.Memo1Lines().JoinedText();
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
      EXPECT_NE(log.find("WARNING: The settings file " + fifo +
                         " is a pipe (FIFO), not a regular file: the default settings apply"),
                std::string::npos)
          << log;
    }
    EXPECT_FALSE(rescue.Fired()) << "the window waited for the FIFO";
  }
  EXPECT_EQ(KindAt(fifo), static_cast<mode_t>(S_IFIFO));
  ::unlink(fifo.c_str());
}

TEST(ProgramSettingsStore, AFullFolderIsSaidOnceOnTheLog) {
  test::TempDir dir;
  const QString path = QString::fromStdString(dir.File("Lumacut.ini"));
  LineList log;
  ProgramStore store(log, path);
  {
    FullDisk full;
    ASSERT_TRUE(full.Set());
    for (int threshold : {99, 98, 97}) {
      ProgramSettings chosen;
      chosen.job.threshold = threshold;
      store.Save(chosen);
    }
  }
  ASSERT_EQ(log.Count(), 1u) << log.JoinedText();
  EXPECT_EQ(log.At(0), "WARNING: Cannot save the settings to " + path.toStdString() +
                           ": the choices made now hold until the program ends.");
}

}  // namespace
}  // namespace lumacut
