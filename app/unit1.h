#pragma once
// The main window `Form1`. Its handlers read the controls, call the core and show the results;
// the logic lives in the core library.

#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/layers_table.h"
#include "base/job_environment.h"
#include "base/line_list.h"
#include "control/connection.h"
#include "control/job_stream.h"
#include "control/manual_control.h"
#include "control/running_job.h"
#include "control/status_poll.h"
#include "import/job_importer.h"
#include "link/grbl_com.h"
#include "link/grbl_exchange.h"
#include "prefs/program_settings.h"
#include "settings/settings_exchange.h"
#include "settings/settings_table.h"

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace lumacut {

class LinesView;
class MachineView;

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // extra_ports: device paths given with --port, added to the port list (the last one selected).
  explicit TForm1(QStringList extra_ports = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // What the window asks the operator. Tests replace these so that nothing waits for a person.
  struct Prompts {
    // Runs a file dialog; the chosen path, or empty when cancelled.
    std::function<QString(QFileDialog&)> run_file_dialog;
    // Shows a modal message box.
    std::function<void(QMessageBox::Icon, const QString& title, const QString& text)> show_box;
    // Asks a question with Yes and No (No by default); true for Yes.
    std::function<bool(const QString& text)> ask_yes_no;
    // Shows a context menu at `global` and returns the action chosen, or none.
    std::function<QAction*(QMenu& menu, const QPoint& global)> run_menu;
  };
  Prompts& prompts() { return prompts_; }

  // Handlers of the window and its controls.
  void FormCreate();
  void FormCloseQuery();
  void Button12Click();  // "Exit"
  void Button13Click();  // "Info"
  void lpChange();
  void pbMouseMove(int x, int y);
  void Button18Click();  // "Open HPGL"
  void Button8Click();   // "Open Bitmap"
  void Button7Click();   // "Modify GCode"
  void invertBoxClick();
  void Button2Click();   // "R"
  void Button1Click();   // "Open Comport" / "Close Comport"
  void Button19Click();  // "Run Gcode"
  // The "GCode" page's context menu at `pos` of its viewport: "Run from this line".
  void Memo2ContextPopup(const QPoint& pos);
  // "Run from this line": the job from its line `line` (0-based) on.
  void RunFromLineClick(std::size_t line);
  void BitBtn1Click();   // "Emergency Stop"
  void BtnPauseClick();  // "Pause" / "Resume"
  // The "Overrides " group: feed and laser power of the running job.
  void FeedOverrideClick(OverrideStep step);
  void PowerOverrideClick(OverrideStep step);
  void BtnRefreshGrblSettingsClick();
  void BtnSendGrblSettingsClick();
  void BtnLoadGrblSetupClick();
  void BtnSaveGrblSetupClick();
  void VrJoypad1ArrowClick(int arrow);
  void Button3Click();   // "Goto XY"
  void Button4Click();   // "Zero X"
  void Button9Click();   // "Zero Y"
  void Button5Click();   // "Zero XY"
  void Button6Click();   // "Home"
  void Button10Click();  // "LaserON"
  void Button11Click();  // "LaserOFF"
  // A control of the "Program Setings" page changed: kept for the next run.
  void ProgramSettingsChange();

  // The "Program Setings" page as values, read when a job is converted or streamed.
  ProgramSettings CurrentProgramSettings() const;
  void ShowProgramSettings(const ProgramSettings& settings);
  // The bed the page chooses, shown by the view, the rulers and the page's note, and checked by
  // "Run Gcode" and "Frame". Called after every change of the page and of the settings table;
  // after a settings read, controller values that cannot be taken are logged as a warning.
  void ShowWorkArea(bool after_settings_read = false);

  // G-code files and dropped files.
  void BtnOpenGcodeClick();    // "Open GCode"
  void BtnSaveGcodeClick();    // "Save GCode"
  void BtnFrameClick();        // "Frame"
  void BtnOpenDrawingClick();  // "Open Drawing": an SVG, SVGZ or DXF drawing
  // The "Layers" page of a job of layers: a drawing's colours, a plot's pens, a bitmap.
  void LayersGridEdited();      // a layer's settings or their order changed
  void CutOrderClick();         // "Order the cuts": every layer in cut order, or in file order
  void LayerMoveClick(int by);  // "Up" (-1) and "Down" (+1): the selected layer
  void PlacementChange();       // any number or box of "Placement "
  void RotateClick(double by_deg);
  // The job dragged on the machine view by (dx, dy) pixels: its offset moves with it.
  void pbDragged(int dx, int dy);  // "90° left" (+90) and "90° right" (-90)
  void BtnSaveProjectClick();      // "Save Project"
  void BtnOpenProjectClick();      // "Open Project"
  // "Material Test...": a power and speed grid, asked for in a dialog, becomes the job.
  void BtnMaterialTestClick();
  LayersTable& LayersList() { return layers_table_; }
  // The job's estimated time, worked out beside the window after every change of the job.
  void UpdateEstimate();
  // Opens a file dropped on the window as its kind's button would, or says why not.
  void FormDropFiles(const QList<QUrl>& urls);

  // A control of the layout by its name.
  template <typename T>
  T* Control(const char* name) const {
    return findChild<T*>(QString::fromLatin1(name));
  }

  // Module-wide state of the window.
  std::int32_t LaserPowerS = 0;
  JobImporter& Importer() { return *importer_; }
  GrblCom& Link() { return *com_; }
  StatusPoller& Poller() { return *poller_; }
  GrblExchange& Exchange() { return *exchange_; }
  JobStreamer& Streamer() { return *streamer_; }
  ManualControl& Manual() { return *manual_; }
  SettingsExchange& Settings() { return *settings_exchange_; }
  LineList& Memo1Lines() { return memo1_lines_; }
  LineList& Memo2Lines() { return memo2_lines_; }
  LineList& LastFileLines() { return last_file_lines_; }
  SettingsTable& SettingsGrid() { return settings_table_; }
  MachineView* pb = nullptr;

  // Controls the handlers use, by their layout names.
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* Button1 = nullptr;
  class ComComboBox* ComCombo = nullptr;
  QPushButton* Button18 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QDoubleSpinBox* FeedRate = nullptr;
  QDoubleSpinBox* TravelRate = nullptr;
  QDoubleSpinBox* lp = nullptr;
  QCheckBox* invertBox = nullptr;
  QCheckBox* FlipHorBox = nullptr;
  QCheckBox* FlipVertBox = nullptr;
  QLabel* MPosX = nullptr;
  QLabel* MPosY = nullptr;
  QLabel* posX = nullptr;
  QLabel* PosY = nullptr;
  LinesView* Memo1 = nullptr;
  LinesView* Memo2 = nullptr;
  LinesView* lastFile = nullptr;
  QFileDialog* openhpgl = nullptr;
  QFileDialog* od = nullptr;
  QFileDialog* OpenFileDialog = nullptr;
  QFileDialog* SaveJobDialog = nullptr;
  QFileDialog* OpenGcodeDialog = nullptr;
  QFileDialog* SaveGcodeDialog = nullptr;
  QFileDialog* OpenDrawingDialog = nullptr;
  QFileDialog* OpenProjectDialog = nullptr;
  QFileDialog* SaveProjectDialog = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildLayout();
  void BindEvents();
  QFileDialog* MakeDialog(const char* name, const QString& title, const QString& filter,
                          const QString& suffix, QFileDialog::AcceptMode mode);
  JobSpeeds CurrentSpeeds() const;
  // What a job reads from the "Program Setings" page and the settings table when it starts.
  JobStart CurrentJobStart() const;
  // Where a job that ended early stopped, after the lines its end logged.
  void LogJobStop();
  void ShowPlainBox(const QString& text);
  void ShowErrorBox(const QString& text);
  // Stops a machine that moves, or switches off a laser left on, before the port closes.
  void LeaveMachineSafe();

  class Progress;
  class PositionLabels;
  class WindowSide;
  class JobView;
  // Shows the message an operation asks for ("Connect to Laser Machine first...").
  void Show(Outcome outcome);
  void ConnectionLost();
  void ShowImportError(const std::string& error);
  void OfferGreyLevelsInLaserModeOnly();
  void ShowEstimate(std::optional<struct JobEstimate> estimate);
  // The estimate counts with the laser as "LaserON" / "LaserOFF" left it: again when that changed.
  void EstimateAgainIfLaserChanged();
  void OpenDroppedFile(const QString& path);
  // The placement as the "Placement " controls give it, and the controls showing one.
  Placement CurrentPlacement() const;
  void ShowPlacement(const Placement& placement);
  // The "Layers" page showing the drawing job as it is now.
  void ShowDrawingJob();

  // The shared objects live as long as the window, so a handler that resumes from a wait after
  // the window was closed still finds them.
  LineList memo1_lines_;
  LineList memo2_lines_;
  LineList last_file_lines_;
  SettingsTable settings_table_;
  LayersTable layers_table_;
  std::unique_ptr<Progress> progress_;
  std::unique_ptr<JobImporter> importer_;
  std::unique_ptr<GrblCom> com_;
  std::unique_ptr<PositionLabels> labels_;
  std::unique_ptr<StatusPoller> poller_;
  std::unique_ptr<GrblExchange> exchange_;
  std::unique_ptr<WindowSide> window_side_;
  std::unique_ptr<JobView> job_view_;
  // Worked out beside the window after every change of the job, like the estimate.
  std::unique_ptr<PageExtent> page_extent_;
  std::unique_ptr<JobStreamer> streamer_;
  std::unique_ptr<SettingsExchange> settings_exchange_;
  std::unique_ptr<ConnectionToggle> connection_;
  std::unique_ptr<ManualControl> manual_;
  std::unique_ptr<ProgramStore> program_store_;
  std::unique_ptr<class JobEstimator> estimator_;
  bool estimated_laser_on_ = false;
  Prompts prompts_;
  QStringList extra_ports_;
  // Set once the window closes: handlers still returning from their waits show nothing.
  bool closing_ = false;
};

}  // namespace lumacut
