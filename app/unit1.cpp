/*
 * Builds the program's main window from tables of controls and joins its clicks, edits and dropped
 * files to the objects that import, stream and estimate a job. The job's text lives in
 * memo2_lines_: the estimator, the streamer, the framing and the G-code save work from that one
 * list, while memo1_lines_ takes the log. A typical handler asks for a path or reads the controls,
 * hands the work to a member object, shows the outcome and brings the estimate or the work area up
 * to date. Widgets must exist before the objects that use them, so the constructor lays out the
 * window first.
 */
#include "app/unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include "app/artwork.h"
#include "app/com_combo_box.h"
#include "app/file_dialogs.h"
#include "app/form1_layout.h"
#include "app/jv_spin_edit.h"
#include "app/material_test_dialog.h"
#include "app/program_font.h"
#include "app/vr_joypad.h"
#include "base/rounding.h"
#include "control/closing.h"
#include "control/frame.h"
#include "import/gcode_import.h"
#include "import/job_files.h"
#include "model/job_estimate.h"
#include "plan/material_test.h"
#include "project/project_io.h"
#include "settings/grb_file.h"
#include "view/ds_ruler.h"
#include "view/frame_pacer.h"
#include "view/lines_view.h"
#include "view/machine_view.h"

namespace lumacut {

// The progress bar as the core sees it.
class TForm1::Progress final : public ProgressSink {
 public:
  explicit Progress(QProgressBar* bar) : bar_(bar) {}
  void SetMaximum(int maximum) override { bar_.SetMaximum(maximum); }
  void SetPosition(int position) override { bar_.SetPosition(position); }
  // A string_view need not end in a zero byte, so its size goes along with the pointer.
  void ShowText(std::string_view text) override {
    bar_.SetText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }

 private:
  PacedProgressBar bar_;
};

// The four position labels as the status poll sees them: each pair shows the latest report at
// the readout's rate.
class TForm1::PositionLabels final : public StatusDisplay {
 public:
  // Takes the label pointers of the window and looks up the two override labels by name, so
  // BuildLayout must have run before one of these is made.
  explicit PositionLabels(TForm1& form)
      : machine_(form.MPosX, form.MPosY),
        work_(form.posX, form.PosY),
        feed_(form.Control<QLabel>("FeedOverrideLabel")),
        power_(form.Control<QLabel>("PowerOverrideLabel")) {}
  void ShowMachineCaptions(const QString& x, const QString& y) override { machine_.Show(x, y); }
  void ShowWorkCaptions(const QString& x, const QString& y) override { work_.Show(x, y); }
  // Unlike the positions, these texts go straight to their labels at each call. A feed of 110
  // reads "Feed 110 %": the last percent sign has no digit after it, so arg() leaves it alone.
  void ShowOverrides(const Overrides& overrides) override {
    feed_->setText(QStringLiteral("Feed %1 %").arg(overrides.feed));
    power_->setText(QStringLiteral("Power %1 %").arg(overrides.power));
  }

 private:
  PacedLabelPair machine_;
  PacedLabelPair work_;
  QLabel* feed_;
  QLabel* power_;
};

// The head's cross on the machine view while a job streams (in work millimetres, as the preview
// is drawn); the job's progress goes to the progress bar like any other.
class TForm1::JobView final : public HeadDisplay {
 public:
  // Refers to the window's pointer itself and not to a copy of it, so whatever view pb points to
  // at the time of a call is the one drawn on.
  explicit JobView(MachineView*& view) : view_(view) {}
  // No position is passed on as no point, which stays distinct from a head that stands at 0, 0.
  void ShowHead(std::optional<AxisPosition> work) override {
    view_->ShowHead(work ? std::optional<QPointF>(QPointF(work->x, work->y)) : std::nullopt);
  }

 private:
  MachineView*& view_;
};

// What the connect toggle, the manual controls and the running job read and change in the window.
class TForm1::WindowSide final : public ConnectionView,
                                 public ManualControlReader,
                                 public JobControlsView {
 public:
  explicit WindowSide(TForm1& form) : form_(form) {}
  // One button serves both actions: it reads Resume while controls.resume is set and Pause
  // otherwise. Whether it can be clicked and whether GroupBox9 is open to the user are two
  // separate flags.
  void ShowJobControls(const JobControls& controls) override {
    auto* pause = form_.Control<QPushButton>("BtnPause");
    pause->setEnabled(controls.pause_enabled);
    pause->setText(controls.resume ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    form_.Control<QGroupBox>("GroupBox9")->setEnabled(controls.overrides_enabled);
  }
  void ShowToggleCaption(const QString& caption) override { form_.Button1->setText(caption); }
  void ClearMachineView() override { form_.pb->Canvas().ClearMachineView(); }
  // Asked of the importer at each call, so importer_ has to exist by then; the constructor makes
  // it well before this object.
  JobKindValue JobKind() const override { return form_.importer_->JobKind(); }
  double StepValue() const override { return form_.Control<JvSpinEdit>("StepValue")->Value(); }
  double TravelRate() const override { return form_.TravelRate->value(); }
  double Px() const override { return form_.Control<JvSpinEdit>("px")->Value(); }
  double Py() const override { return form_.Control<JvSpinEdit>("py")->Value(); }
  // The figure as it stands in the box, not the converted LaserPowerS that CurrentSpeeds hands to
  // jobs.
  double LaserPower() const override { return form_.lp->value(); }
  JogMode JogFrom() const override { return form_.CurrentProgramSettings().jog; }

 private:
  TForm1& form_;
};

// The order of construction matters. The layout comes first, because the progress bar and the
// canvas are passed on from it; com_ precedes the poller, the poller precedes the exchange and the
// streamer, and the connection and manual controls come after the objects they are built from.
// Handlers given as lambdas read their members when they are called, so they may name objects that
// are made further down.
TForm1::TForm1(QStringList extra_ports, QWidget* parent)
    : QWidget(parent), extra_ports_(std::move(extra_ports)) {
  // The handlers below open file dialogs, message boxes and the context menu through these four
  // functions, so a change here reaches all of those places.
  prompts_.run_file_dialog = [](QFileDialog& dialog) { return AskForFile(dialog); };
  prompts_.show_box = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    box.exec();
  };
  prompts_.ask_yes_no = [this](const QString& text) {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text,
                    QMessageBox::Yes | QMessageBox::No, this);
    // Enter answers No unless the user moves to the other button, and the comparison below turns
    // anything but Yes into false.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  };
  prompts_.run_menu = [](QMenu& menu, const QPoint& global) { return menu.exec(global); };
  BuildLayout();
  progress_ = std::make_unique<Progress>(ProgressBar1);
  // The speeds are given as a function and not as values, so the importer gets what the window
  // holds at the moment it asks.
  importer_ =
      std::make_unique<JobImporter>(memo2_lines_, last_file_lines_, memo1_lines_, pb->Canvas(),
                                    *progress_, [this] { return CurrentSpeeds(); });
  importer_->SetJobOptionsReader([this] { return CurrentProgramSettings().job; });
  importer_->SetPlotLayers(true);
  // An opened project's speeds and options are the window's before its job is written.
  importer_->SetProjectHandler([this](const Project& project) {
    FeedRate->setValue(project.speeds.feed_rate);
    TravelRate->setValue(project.speeds.travel_rate);
    // A project keeps the power as an S value, ten to one unit of the box: 500 stored shows as 50.
    // When this changes the box, lpChange runs and brings LaserPowerS into line, which
    // CurrentSpeeds reads.
    lp->setValue(project.speeds.laser_power_s / 10.0);
    // Starts from what the controls hold now and replaces the job options alone, so the streaming,
    // jogging and work area choices survive the opening of a project.
    ProgramSettings settings = CurrentProgramSettings();
    settings.job = project.options;
    ShowProgramSettings(settings);
  });
  // Layers are made while a conversion runs, when the canvas's bed stays as it is.
  importer_->SetPreviewLayers({[this] {
                                 auto layer = std::make_unique<MachineCanvas::Layer>();
                                 // A layer takes over the canvas's bed, so that both use the same
                                 // scale when the layer is laid on the canvas.
                                 layer->SetBed(pb->Canvas().Bed());
                                 return layer;
                               },
                               [this](MachineSurface& layer) {
                                 // The cast holds for layers made by the function above, which are
                                 // MachineCanvas::Layer; a surface of another type must not be
                                 // passed here.
                                 pb->Canvas().Lay(static_cast<const MachineCanvas::Layer&>(layer));
                               }});
  importer_->SetBitmapOptionsReader([this] {
    // Filled by position: the order has to match the fields of BitmapOptions.
    return BitmapOptions{invertBox->isChecked(), FlipHorBox->isChecked(), FlipVertBox->isChecked()};
  });
  // A bitmap conversion lets the window process its messages between rows, once a frame is due.
  importer_->SetRowCallback([gate = IntervalGate(kMessagesInterval)]() mutable {
    // The gate lives inside the lambda and changes as it is asked, hence mutable. Processing
    // events here means that other handlers of the window can run in the middle of a conversion.
    if (gate.Due()) QCoreApplication::processEvents();
  });
  estimator_ = std::make_unique<JobEstimator>(
      [this](std::optional<JobEstimate> estimate) { ShowEstimate(estimate); });
  page_extent_ = std::make_unique<PageExtent>(memo2_lines_);
  // Runs when the importer reports a changed job. The controls are brought into line with the job
  // first, then the page extent and the estimate start again, as both work from memo2_lines_,
  // whose text may have changed.
  importer_->SetJobChangedHandler([this] {
    ShowDrawingJob();
    page_extent_->Restart();
    UpdateEstimate();
  });
  importer_->SetErrorReporter([this](const std::string& error) { ShowImportError(error); });
  com_ = std::make_unique<GrblCom>(memo1_lines_);
  com_->SetLinkLostHandler([this] { ConnectionLost(); });
  labels_ = std::make_unique<PositionLabels>(*this);
  poller_ = std::make_unique<StatusPoller>(*com_, memo1_lines_, *labels_);
  exchange_ =
      std::make_unique<GrblExchange>(*com_, memo1_lines_, *poller_, [] { QApplication::beep(); });
  window_side_ = std::make_unique<WindowSide>(*this);
  job_view_ = std::make_unique<JobView>(pb);
  streamer_ = std::make_unique<JobStreamer>(*com_, *poller_, memo1_lines_, *progress_);
  streamer_->SetHeadDisplay(job_view_.get());
  // Read at the time of the call, so the importer gets the poller's position of that moment and
  // not the one from start-up.
  importer_->SetHeadReader([this] {
    const AxisPosition& head = poller_->WorkPos;
    return DrawingPoint{head.x, head.y};
  });
  streamer_->SetPageExtent(page_extent_.get());
  streamer_->SetWorkAreaQuestion([this](const std::string& text) {
    return prompts_.ask_yes_no(QString::fromStdString(text));
  });
  streamer_->Running().SetView(window_side_.get());
  settings_exchange_ = std::make_unique<SettingsExchange>(
      *com_, *exchange_, *poller_, settings_table_, memo1_lines_, *progress_);
  connection_ = std::make_unique<ConnectionToggle>(*com_, *settings_exchange_, *window_side_);
  // A disconnect goes through the same steps as the closing of the window, while the port can
  // still carry commands.
  connection_->SetBeforeDisconnect([this] { LeaveMachineSafe(); });
  manual_ = std::make_unique<ManualControl>(*com_, *exchange_, *streamer_, *poller_, memo1_lines_,
                                            *window_side_);
  program_store_ = std::make_unique<ProgramStore>(memo1_lines_);
  // Shown before BindEvents connects anything, so that filling the controls does not write the
  // settings straight back to the store.
  ShowProgramSettings(program_store_->Load());
  BindEvents();
  FormCreate();
  // The stored settings were shown while no signal was connected, so the work area they choose has
  // to be applied once by hand.
  ShowWorkArea();
}

// QWidget deletes its remaining children in its own destructor, which runs after the members of
// this class are gone, the line lists among them. Deleting the memos here also takes them off the
// window's list of children, so they are not deleted twice.
TForm1::~TForm1() {
  // The memos observe the line lists; take the views down first.
  delete Memo1;
  delete Memo2;
  delete lastFile;
}

// Walks the table of controls once and makes a widget for each row, then sets the limits of the
// spin boxes, the items of the combo boxes, the member pointers and finally the file dialogs. A
// parent is looked up among the widgets made so far, so its row must stand above those of its
// children.
void TForm1::BuildLayout() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(kForm1Caption));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kForm1ClientWidth, kForm1ClientHeight);
  setWindowIcon(WindowIcon());
  // Set before there are children, which inherit it unless they get a font of their own; the
  // widths taken from adjustSize below depend on it.
  setFont(ProgramFont(15));

  QHash<QString, QWidget*> containers;
  containers.insert(QStringLiteral("Form1"), this);
  for (const ControlRow& row : Form1Controls()) {
    // A parent that has not been made yet comes back as null, which the assertion stops in builds
    // that have assertions on.
    QWidget* parent = containers.value(QString::fromLatin1(row.parent));
    Q_ASSERT(parent);
    const QString caption = row.caption ? QString::fromLatin1(row.caption) : QString();
    QWidget* widget = nullptr;
    switch (row.kind) {
      case ControlKind::kButton:
        widget = new QPushButton(caption, parent);
        break;
      case ControlKind::kBitButton: {
        auto* button = new QPushButton(caption, parent);
        if (row.name == std::string_view("BitBtn1")) {
          button->setIcon(EmergencyStopPicture());
          button->setIconSize(QSize(24, 24));
        }
        widget = button;
        break;
      }
      case ControlKind::kSpeedButton: {
        auto* button = new QToolButton(parent);
        button->setText(caption);
        // A click on a speed button leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        widget = button;
        break;
      }
      case ControlKind::kLabel:
        widget = new QLabel(caption, parent);
        break;
      case ControlKind::kGroupBox:
        widget = new QGroupBox(caption, parent);
        break;
      case ControlKind::kPanel:
        widget = new QWidget(parent);
        break;
      case ControlKind::kCheckBox:
        widget = new QCheckBox(caption, parent);
        break;
      case ControlKind::kSpinEdit:
        widget = new JvSpinEdit(parent);
        break;
      case ControlKind::kPortList: {
        auto* ports = new ComComboBox(parent);
        for (const QString& path : extra_ports_) ports->AddExtraPort(path);
        widget = ports;
        break;
      }
      case ControlKind::kArrowPad:
        widget = new VrJoypad(parent);
        break;
      case ControlKind::kProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        widget = bar;
        break;
      }
      case ControlKind::kPageControl: {
        auto* pages = new QTabWidget(parent);
        pages->setTabPosition(QTabWidget::East);
        widget = pages;
        break;
      }
      case ControlKind::kTabSheet: {
        // The row of a sheet must name a page control as its parent, or the cast yields null. The
        // page itself is made without a parent because addTab gives it one.
        auto* pages = qobject_cast<QTabWidget*>(parent);
        widget = new QWidget();
        pages->addTab(widget, caption);
        break;
      }
      case ControlKind::kMemo: {
        // Any name other than Memo1 and Memo2 falls through to last_file_lines_, so a further memo
        // in the table needs its own case here to show another list.
        LineList& lines = row.name == std::string_view("Memo1")   ? memo1_lines_
                          : row.name == std::string_view("Memo2") ? memo2_lines_
                                                                  : last_file_lines_;
        auto* memo = new LinesView(lines, parent);
        memo->setFont(ProgramFont(16));
        widget = memo;
        break;
      }
      case ControlKind::kStringGrid: {
        // A string grid: the header is the first row of the table itself, drawn bold by the
        // model; no header sections, grid lines, vertical scroll bar only, rows 18 high.
        auto* grid = new QTableView(parent);
        grid->setModel(&settings_table_);
        grid->horizontalHeader()->setVisible(false);
        grid->verticalHeader()->setVisible(false);
        // The smallest row a header allows otherwise depends on style and font, so it is set to 18
        // together with the default height.
        grid->verticalHeader()->setMinimumSectionSize(18);
        grid->verticalHeader()->setDefaultSectionSize(18);
        grid->horizontalHeader()->setDefaultSectionSize(160);
        grid->setColumnWidth(0, 216);
        grid->setColumnWidth(1, 90);
        grid->setShowGrid(true);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        grid->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
        grid->setFont(ProgramFont(12));
        widget = grid;
        break;
      }
      case ControlKind::kLayerTable: {
        auto* grid = new QTableView(parent);
        grid->setModel(&layers_table_);
        // A view does not take ownership of its delegate, so the grid is passed as the parent that
        // deletes it.
        grid->setItemDelegateForColumn(LayersTable::kMode, new LayerModeDelegate(grid));
        // One whole row at a time: LayerMoveClick and ShowDrawingJob both treat the selection as a
        // single row number.
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->verticalHeader()->setVisible(false);
        grid->verticalHeader()->setDefaultSectionSize(22);
        // Narrow columns: most of the list shows without scrolling.
        grid->horizontalHeader()->setDefaultSectionSize(62);
        grid->setColumnWidth(LayersTable::kName, 90);
        grid->setColumnWidth(LayersTable::kMode, 56);
        grid->setColumnWidth(LayersTable::kAir, 36);
        grid->setFont(ProgramFont(12));
        widget = grid;
        break;
      }
      case ControlKind::kPaintBox:
        widget = new MachineView(parent);
        break;
      case ControlKind::kComboBox:
        widget = new QComboBox(parent);
        break;
      case ControlKind::kRuler: {
        // Their scales follow the bed, once the view is in place.
        auto* ruler = new TdsRuler(parent);
        ruler->setFont(ProgramFont(8));
        if (row.name == std::string_view("dsRuler2")) ruler->SetRulerType(rtVert);
        widget = ruler;
        break;
      }
    }
    // These names are the ones the rest of the window passes to Control, so renaming a row in the
    // table means changing the lookups that use its name.
    widget->setObjectName(QString::fromLatin1(row.name));
    if (row.hint) widget->setProperty("hint", QString::fromLatin1(row.hint));
    // The place and size of a page belong to its tab widget, so sheets are left out.
    if (row.kind != ControlKind::kTabSheet) {
      // A negative width asks for the width of the content. adjustSize sets both dimensions, so
      // the height is put back to the row's own afterwards: a row of width -1 and height 17 ends
      // as wide as its caption needs and 17 high.
      if (row.width < 0) {
        widget->move(row.left, row.top);
        widget->adjustSize();
        widget->resize(widget->width(), row.height);
      } else {
        widget->setGeometry(row.left, row.top, row.width, row.height);
      }
    }
    containers.insert(widget->objectName(), widget);
  }
  for (const SpinRow& row : Form1SpinBoxes()) {
    auto* spin = Control<JvSpinEdit>(row.name);
    // Limits of 0 and 0 stand for no limits at all. The decimals are set ahead of the value,
    // because a spin box rounds a value to the decimals it has at that moment: with two of them,
    // 0.125 would not be kept.
    if (row.minimum == 0 && row.maximum == 0) {
      spin->SetNoLimits();
      spin->SetDecimals(row.decimals);
      spin->SetIncrement(row.step);
      spin->SetValue(row.value);
    } else {
      spin->Setup(row.minimum, row.maximum, row.step, row.decimals, row.value);
    }
  }

  // The order of the items carries meaning: CurrentProgramSettings and CurrentPlacement cast an
  // index straight to an enum. An item added or moved in the table needs the same change in the
  // enum behind it.
  for (const ComboRow& row : Form1ComboBoxes()) {
    auto* box = Control<QComboBox>(row.name);
    for (const char* item : row.items) box->addItem(QString::fromLatin1(item));
  }

  for (const char* name : {"EstimateLabel", "WorkAreaNote"})
    Control<QLabel>(name)->setWordWrap(true);

  pb = Control<MachineView>("pb");
  // ShowWorkArea returns early while the bed is unchanged, so the rulers get their first scale
  // here.
  FitRulersToBed(pb->Bed(), *Control<TdsRuler>("dsRuler1"), *Control<TdsRuler>("dsRuler2"));
  ProgressBar1 = Control<QProgressBar>("ProgressBar1");
  Button1 = Control<QPushButton>("Button1");
  ComCombo = Control<ComComboBox>("ComCombo");
  Button18 = Control<QPushButton>("Button18");
  PageControl1 = Control<QTabWidget>("PageControl1");
  PageControl1->setCurrentIndex(0);
  FeedRate = Control<QDoubleSpinBox>("FeedRate");
  TravelRate = Control<QDoubleSpinBox>("TravelRate");
  lp = Control<QDoubleSpinBox>("lp");
  invertBox = Control<QCheckBox>("invertBox");
  FlipHorBox = Control<QCheckBox>("FlipHorBox");
  FlipVertBox = Control<QCheckBox>("FlipVertBox");
  MPosX = Control<QLabel>("MPosX");
  MPosY = Control<QLabel>("MPosY");
  posX = Control<QLabel>("posX");
  PosY = Control<QLabel>("PosY");
  // The position labels change at every report while the head moves. See-through, each change
  // has every widget behind them repainted as well, up to the window: the group box's rounded
  // frame alone cost more than the labels.
  for (QLabel* readout : {MPosX, MPosY, posX, PosY}) readout->setAutoFillBackground(true);
  Memo1 = Control<LinesView>("Memo1");
  Memo2 = Control<LinesView>("Memo2");
  lastFile = Control<LinesView>("lastFile");
  lastFile->setVisible(false);
  // A file dropped anywhere on the window reaches the window's own handler, never a text field.
  for (QWidget* child : findChildren<QWidget*>()) child->setAcceptDrops(false);
  setAcceptDrops(true);

  openhpgl =
      MakeDialog("openhpgl", QStringLiteral("Open HPGL File"), QStringLiteral("HPGL File (*.plt)"),
                 QStringLiteral("plt"), QFileDialog::AcceptOpen);
  od = MakeDialog("od", QStringLiteral("Open Bitmap"), QString::fromStdString(BitmapFileFilter()),
                  QStringLiteral("bmp"), QFileDialog::AcceptOpen);
  OpenFileDialog = MakeDialog("OpenFileDialog", QString(), QStringLiteral("GRBL Settings (*.grb)"),
                              QStringLiteral("grb"), QFileDialog::AcceptOpen);
  SaveJobDialog = MakeDialog("SaveJobDialog", QString(), QStringLiteral("GRBL Settings (*.grb)"),
                             QStringLiteral("grb"), QFileDialog::AcceptSave);

  const QString gcode_filter = QStringLiteral("GCode File (*.nc *.gcode *.gc *.ngc *.txt)");
  OpenGcodeDialog = MakeDialog("OpenGcodeDialog", QStringLiteral("Open GCode"), gcode_filter,
                               QStringLiteral("nc"), QFileDialog::AcceptOpen);
  SaveGcodeDialog = MakeDialog("SaveGcodeDialog", QStringLiteral("Save GCode"), gcode_filter,
                               QStringLiteral("nc"), QFileDialog::AcceptSave);
  OpenDrawingDialog = MakeDialog("OpenDrawingDialog", QStringLiteral("Open Drawing"),
                                 QStringLiteral("Drawings (*.svg *.svgz *.dxf)"),
                                 QStringLiteral("svg"), QFileDialog::AcceptOpen);
  const QString project_filter = QStringLiteral("Lumacut projects (*.lumacut)");
  OpenProjectDialog =
      MakeDialog("OpenProjectDialog", QStringLiteral("Open Project"), project_filter,
                 QStringLiteral("lumacut"), QFileDialog::AcceptOpen);
  SaveProjectDialog =
      MakeDialog("SaveProjectDialog", QStringLiteral("Save Project"), project_filter,
                 QStringLiteral("lumacut"), QFileDialog::AcceptSave);
}

// Makes a dialog that belongs to the window and is used again at later clicks. Opening asks for a
// file that exists, saving also takes a new name, and the suffix is added to a name typed without
// one.
QFileDialog* TForm1::MakeDialog(const char* name, const QString& title, const QString& filter,
                                const QString& suffix, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(this, title, QString(), filter);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setAcceptMode(mode);
  dialog->setDefaultSuffix(suffix);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                      : QFileDialog::AnyFile);
  StopWatchingFolder(*dialog);
  return dialog;
}

// Which signal is used matters. clicked is not sent when code calls setChecked or setValue, while
// toggled, valueChanged and currentIndexChanged are; controls on these latter signals need a
// blocker wherever code fills them and no handler should run. Slots of one signal run in the order
// they are connected here.
void TForm1::BindEvents() {
  connect(Control<QPushButton>("Button12"), &QPushButton::clicked, this,
          [this] { Button12Click(); });
  connect(Control<QPushButton>("Button13"), &QPushButton::clicked, this,
          [this] { Button13Click(); });
  connect(Button18, &QPushButton::clicked, this, [this] { Button18Click(); });
  connect(Control<QPushButton>("Button8"), &QPushButton::clicked, this, [this] { Button8Click(); });
  connect(Control<QPushButton>("Button7"), &QPushButton::clicked, this, [this] { Button7Click(); });
  for (QCheckBox* box : {invertBox, FlipHorBox, FlipVertBox}) {
    connect(box, &QCheckBox::clicked, this, [this] { invertBoxClick(); });
  }
  // Handlers that take no argument and whose buttons need no other treatment; a new one of this
  // sort needs just a row here.
  const std::pair<const char*, void (TForm1::*)()> buttons[] = {
      {"Button2", &TForm1::Button2Click},
      {"Button1", &TForm1::Button1Click},
      {"Button19", &TForm1::Button19Click},
      {"BitBtn1", &TForm1::BitBtn1Click},
      {"BtnPause", &TForm1::BtnPauseClick},
      {"BtnRefreshGrblSettings", &TForm1::BtnRefreshGrblSettingsClick},
      {"BtnSendGrblSettings", &TForm1::BtnSendGrblSettingsClick},
      {"BtnLoadGrblSetup", &TForm1::BtnLoadGrblSetupClick},
      {"BtnSaveGrblSetup", &TForm1::BtnSaveGrblSetupClick},
      {"Button3", &TForm1::Button3Click},
      {"Button4", &TForm1::Button4Click},
      {"Button9", &TForm1::Button9Click},
      {"Button5", &TForm1::Button5Click},
      {"Button6", &TForm1::Button6Click},
      {"Button10", &TForm1::Button10Click},
      {"Button11", &TForm1::Button11Click},
  };
  // The lambda copies the handler under its own name, since C++17 does not let a structured
  // binding be captured directly and the lambda outlives the loop.
  for (const auto& [name, handler] : buttons) {
    // QAbstractButton is the common base of push buttons and tool buttons, so the table may name
    // either kind.
    connect(Control<QAbstractButton>(name), &QAbstractButton::clicked, this,
            [this, handler = handler] { (this->*handler)(); });
  }
  const std::pair<const char*, OverrideStep> steps[] = {
      {"Minus", OverrideStep::kMinus10},
      {"Reset", OverrideStep::kReset},
      {"Plus", OverrideStep::kPlus10},
  };
  for (const auto& [name, step] : steps) {
    // The control's name is put together from two parts: "BtnFeed" and "Minus" give
    // "BtnFeedMinus". The joined string is a temporary that lives until the end of the statement,
    // long enough for the lookup.
    connect(Control<QPushButton>(("BtnFeed" + std::string(name)).c_str()), &QPushButton::clicked,
            this, [this, step = step] { FeedOverrideClick(step); });
    connect(Control<QPushButton>(("BtnPower" + std::string(name)).c_str()), &QPushButton::clicked,
            this, [this, step = step] { PowerOverrideClick(step); });
  }
  connect(Control<VrJoypad>("VrJoypad1"), &VrJoypad::ArrowClick, this,
          [this](int arrow) { VrJoypad1ArrowClick(arrow); });
  connect(lp, &QDoubleSpinBox::valueChanged, this, [this] { lpChange(); });
  // Every change on the "Program Setings" page is kept at once: a crash loses nothing.
  for (const char* name :
       {"GcodeFormBox", "StreamingBox", "RasterModeBox", "JogModeBox", "WorkAreaSourceBox"}) {
    connect(Control<QComboBox>(name), &QComboBox::currentIndexChanged, this,
            [this] { ProgramSettingsChange(); });
  }
  for (const char* name : {"ShowHeadBox", "BidirectionalBox"}) {
    connect(Control<QCheckBox>(name), &QCheckBox::toggled, this,
            [this] { ProgramSettingsChange(); });
  }
  for (const char* name :
       {"ThresholdValue", "GreyLevelsValue", "MinPowerValue", "PixelSizeValue",
        "WorkAreaWidthValue", "WorkAreaHeightValue", "SpeckleValue", "SmoothingValue"}) {
    connect(Control<QDoubleSpinBox>(name), &QDoubleSpinBox::valueChanged, this,
            [this] { ProgramSettingsChange(); });
  }
  connect(pb, &MachineView::MouseMoved, this, [this](int x, int y) { pbMouseMove(x, y); });
  connect(pb, &MachineView::Dragged, this, [this](int dx, int dy) { pbDragged(dx, dy); });
  // With this policy the memo sends the signal below and shows no menu of its own.
  Memo2->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Memo2, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { Memo2ContextPopup(pos); });
  connect(Control<QPushButton>("BtnOpenGcode"), &QPushButton::clicked, this,
          [this] { BtnOpenGcodeClick(); });
  connect(Control<QPushButton>("BtnSaveGcode"), &QPushButton::clicked, this,
          [this] { BtnSaveGcodeClick(); });
  connect(Control<QPushButton>("BtnFrame"), &QPushButton::clicked, this,
          [this] { BtnFrameClick(); });
  connect(Control<QPushButton>("BtnOpenDrawing"), &QPushButton::clicked, this,
          [this] { BtnOpenDrawingClick(); });
  // The "Layers" page. An edit is applied once the list has finished with it: writing the job
  // again shows the list afresh.
  connect(
      &layers_table_, &LayersTable::Edited, this, [this] { LayersGridEdited(); },
      Qt::QueuedConnection);
  connect(Control<QCheckBox>("CutOrderBox"), &QCheckBox::clicked, this,
          [this] { CutOrderClick(); });
  connect(Control<QPushButton>("BtnLayerUp"), &QPushButton::clicked, this,
          [this] { LayerMoveClick(-1); });
  connect(Control<QPushButton>("BtnLayerDown"), &QPushButton::clicked, this,
          [this] { LayerMoveClick(+1); });
  connect(Control<QPushButton>("BtnRotateLeft"), &QPushButton::clicked, this,
          [this] { RotateClick(90); });
  connect(Control<QPushButton>("BtnRotateRight"), &QPushButton::clicked, this,
          [this] { RotateClick(-90); });
  connect(Control<QPushButton>("BtnSaveProject"), &QPushButton::clicked, this,
          [this] { BtnSaveProjectClick(); });
  connect(Control<QPushButton>("BtnOpenProject"), &QPushButton::clicked, this,
          [this] { BtnOpenProjectClick(); });
  connect(Control<QPushButton>("BtnMaterialTest"), &QPushButton::clicked, this,
          [this] { BtnMaterialTestClick(); });
  auto* scale_x = Control<QDoubleSpinBox>("ScaleXValue");
  auto* scale_y = Control<QDoubleSpinBox>("ScaleYValue");
  auto* keep_aspect = Control<QCheckBox>("KeepAspectBox");
  // Ticked before its signals are connected, so that this starts no change of placement.
  keep_aspect->setChecked(true);
  // Keeping the aspect, either scale sets the other.
  auto follow = [keep_aspect](QDoubleSpinBox* from, QDoubleSpinBox* to) {
    if (!keep_aspect->isChecked()) return;
    // Without the blocker the copied value would count as an edit of the other scale: follow would
    // run the opposite way and the placement would be applied twice for one edit.
    const QSignalBlocker quiet(to);
    to->setValue(from->value());
  };
  connect(scale_x, &QDoubleSpinBox::valueChanged, this, [=] { follow(scale_x, scale_y); });
  // These connections must stay ahead of the loop that connects PlacementChange. If the user sets
  // Y from 100 to 50 with the aspect kept, follow first copies 50 to X; CurrentPlacement then
  // takes both factors from X. In the reverse order it would still read 100 and the edit would be
  // lost.
  connect(scale_y, &QDoubleSpinBox::valueChanged, this, [=] { follow(scale_y, scale_x); });
  // Ticking the box gives Y the scale of X at once; when it is unticked, follow returns without a
  // change.
  connect(keep_aspect, &QCheckBox::clicked, this, [=] { follow(scale_x, scale_y); });
  for (const char* name :
       {"OffsetXValue", "OffsetYValue", "ScaleXValue", "ScaleYValue", "RotationValue"}) {
    connect(Control<QDoubleSpinBox>(name), &QDoubleSpinBox::valueChanged, this,
            [this] { PlacementChange(); });
  }
  for (const char* name : {"KeepAspectBox", "MirrorXBox", "MirrorYBox"}) {
    connect(Control<QCheckBox>(name), &QCheckBox::clicked, this, [this] { PlacementChange(); });
  }
  connect(Control<QComboBox>("OriginBox"), &QComboBox::currentIndexChanged, this,
          [this] { PlacementChange(); });
  // The streaming mode changes what the job costs in time.
  connect(Control<QComboBox>("StreamingBox"), &QComboBox::currentIndexChanged, this,
          [this] { UpdateEstimate(); });
}

// The rates are rounded to whole numbers. The power comes from LaserPowerS and not from the box,
// so it relies on lpChange having run after the last change.
JobSpeeds TForm1::CurrentSpeeds() const {
  JobSpeeds speeds;
  speeds.travel_rate = RoundToInt32(TravelRate->value());
  speeds.feed_rate = RoundToInt32(FeedRate->value());
  speeds.laser_power_s = LaserPowerS;
  return speeds;
}

void TForm1::ShowPlainBox(const QString& text) {
  prompts_.show_box(QMessageBox::NoIcon, QApplication::applicationName(), text);
}

void TForm1::ShowErrorBox(const QString& text) {
  prompts_.show_box(QMessageBox::Critical, QApplication::applicationName(), text);
}

// Sets the start state with PumpMessages turned off, and turns it on again at the end. The lp box
// got its value before BindEvents, so no signal has run lpChange yet and LaserPowerS gets its
// first value from here.
void TForm1::FormCreate() {
  com_->PumpMessages = false;
  lpChange();
  poller_->TimerStatus.stop();
  LaserPowerS = LaserPowerValue(lp->value());
  pb->Canvas().ClearMachineView();
  com_->PumpMessages = true;
}

// The shutdown runs to its end before the event is accepted, and its result is not asked for: a
// close is not refused.
void TForm1::closeEvent(QCloseEvent* event) {
  FormCloseQuery();
  event->accept();
  // The window is the program: its close ends the program's event loop, and with it every wait
  // nested under a handler, whatever other windows Qt may count as still open.
  QCoreApplication::quit();
}

// The qualified name is needed: inside the class, plain LeaveMachineSafe finds this member, which
// takes no arguments, and hides the free function.
void TForm1::LeaveMachineSafe() {
  lumacut::LeaveMachineSafe(*com_, *streamer_, *manual_, *settings_exchange_, memo1_lines_);
}

// closing_ is set ahead of the steps that may wait. A handler that was already waiting can return
// in the meantime, and Show looks at the flag to keep it from opening a box.
void TForm1::FormCloseQuery() {
  // A machine that moves is stopped, or a laser left on switched off, before the port closes;
  // no poll after that. The controls take no clicks meanwhile. The shared objects are released
  // with the window, after every wait has returned.
  closing_ = true;
  setEnabled(false);
  LeaveMachineSafe();
  poller_->TimerStatus.stop();
  if (com_->LinkOpen) com_->PortClose();
}

void TForm1::Button12Click() { close(); }

void TForm1::Button13Click() {
  prompts_.show_box(QMessageBox::Information, QStringLiteral("Lumacut Beta 2"),
                    QStringLiteral("This Program is Beta.\nUse it at your own risk\n"
                                   "Made by Quorne"));
}

// The controls are the working copy of the settings, so a fresh set is read from them wherever one
// is needed. ShowProgramSettings is the reverse; a field added to one must be added to the other,
// or it drops to its default on the way through.
ProgramSettings TForm1::CurrentProgramSettings() const {
  ProgramSettings s;
  JobOptions& job = s.job;
  job.form = static_cast<GcodeForm>(Control<QComboBox>("GcodeFormBox")->currentIndex());
  s.streaming = static_cast<StreamingMode>(Control<QComboBox>("StreamingBox")->currentIndex());
  s.show_head = Control<QCheckBox>("ShowHeadBox")->isChecked();
  s.jog = static_cast<JogMode>(Control<QComboBox>("JogModeBox")->currentIndex());
  job.raster = static_cast<RasterMode>(Control<QComboBox>("RasterModeBox")->currentIndex());
  // The boxes hold floating values. The whole-number fields are rounded and not cut, so 127.9999
  // becomes 128.
  job.threshold = RoundToInt32(Control<JvSpinEdit>("ThresholdValue")->Value());
  job.grey_levels = RoundToInt32(Control<JvSpinEdit>("GreyLevelsValue")->Value());
  job.min_power_percent = Control<JvSpinEdit>("MinPowerValue")->Value();
  job.pixel_size_mm = Control<JvSpinEdit>("PixelSizeValue")->Value();
  job.bidirectional = Control<QCheckBox>("BidirectionalBox")->isChecked();
  s.work_area_source =
      static_cast<WorkAreaSource>(Control<QComboBox>("WorkAreaSourceBox")->currentIndex());
  s.work_area_width_mm = Control<JvSpinEdit>("WorkAreaWidthValue")->Value();
  s.work_area_height_mm = Control<JvSpinEdit>("WorkAreaHeightValue")->Value();
  job.trace_speckle = RoundToInt32(Control<JvSpinEdit>("SpeckleValue")->Value());
  job.trace_smoothing = Control<JvSpinEdit>("SmoothingValue")->Value();
  return s;
}

// Once BindEvents has run, a control that changes here calls ProgramSettingsChange on the spot,
// when the controls after it still hold their old values. The call made by the last control to
// change sees the complete set.
void TForm1::ShowProgramSettings(const ProgramSettings& s) {
  const JobOptions& job = s.job;
  Control<QComboBox>("GcodeFormBox")->setCurrentIndex(static_cast<int>(job.form));
  Control<QComboBox>("StreamingBox")->setCurrentIndex(static_cast<int>(s.streaming));
  Control<QCheckBox>("ShowHeadBox")->setChecked(s.show_head);
  Control<QComboBox>("JogModeBox")->setCurrentIndex(static_cast<int>(s.jog));
  // Must come after GcodeFormBox. Suppose the window is in the other form and the new settings ask
  // for laser mode with grey levels: if this box were set first, its signal would run
  // OfferGreyLevelsInLaserModeOnly, which would turn the choice back to kExact.
  Control<QComboBox>("RasterModeBox")->setCurrentIndex(static_cast<int>(job.raster));
  Control<JvSpinEdit>("ThresholdValue")->SetValue(job.threshold);
  Control<JvSpinEdit>("GreyLevelsValue")->SetValue(job.grey_levels);
  Control<JvSpinEdit>("MinPowerValue")->SetValue(job.min_power_percent);
  Control<JvSpinEdit>("PixelSizeValue")->SetValue(job.pixel_size_mm);
  Control<QCheckBox>("BidirectionalBox")->setChecked(job.bidirectional);
  Control<QComboBox>("WorkAreaSourceBox")->setCurrentIndex(static_cast<int>(s.work_area_source));
  Control<JvSpinEdit>("WorkAreaWidthValue")->SetValue(s.work_area_width_mm);
  Control<JvSpinEdit>("WorkAreaHeightValue")->SetValue(s.work_area_height_mm);
  Control<JvSpinEdit>("SpeckleValue")->SetValue(job.trace_speckle);
  Control<JvSpinEdit>("SmoothingValue")->SetValue(job.trace_smoothing);
  // Called directly because at start-up no signal is connected that would do it.
  OfferGreyLevelsInLaserModeOnly();
}

// Applies the bed that ChooseWorkArea picks from the program settings and the controller's table.
// The size boxes are open for editing just while the size is set here. A refusal is logged when
// the caller says the table was just read; otherwise each edit of a setting would log it again.
void TForm1::ShowWorkArea(bool after_settings_read) {
  const ProgramSettings settings = CurrentProgramSettings();
  const ChosenWorkArea chosen = ChooseWorkArea(settings, settings_table_);
  const bool set_here = settings.work_area_source == WorkAreaSource::kSetHere;
  for (const char* name : {"WorkAreaWidthValue", "WorkAreaHeightValue"})
    Control<JvSpinEdit>(name)->setEnabled(set_here);
  Control<QLabel>("WorkAreaNote")->setText(QString::fromStdString(chosen.note));
  if (after_settings_read && !chosen.refusal.empty())
    memo1_lines_.Append(std::string(kWorkAreaNotTakenWarning) + chosen.refusal);
  // An unchanged bed leaves the canvas, the rulers and the job alone. The view holds the bed that
  // is compared against, so its SetBed has to stay below this test.
  if (chosen.bed == pb->Bed()) return;
  streamer_->SetBed(chosen.bed);
  pb->SetBed(chosen.bed);
  FitRulersToBed(chosen.bed, *Control<TdsRuler>("dsRuler1"), *Control<TdsRuler>("dsRuler2"));
  importer_->SetBed(chosen.bed);
}

// Disabling the item prevents a new choice, but one already made has to be moved to kExact as
// well. With signals connected that move calls ProgramSettingsChange, which comes back here; the
// second pass finds nothing left to move, so the nesting ends.
void TForm1::OfferGreyLevelsInLaserModeOnly() {
  // Grey levels need the power on each move's own line; the other form cannot carry it.
  auto* raster = Control<QComboBox>("RasterModeBox");
  const bool laser_mode =
      Control<QComboBox>("GcodeFormBox")->currentIndex() == static_cast<int>(GcodeForm::kLaserMode);
  const int grey = static_cast<int>(RasterMode::kGreyLevels);
  // A QComboBox has a QStandardItemModel by default, whose items can be disabled singly. With
  // another kind of model this step is skipped and the fallback below still applies.
  if (auto* model = qobject_cast<QStandardItemModel*>(raster->model()))
    model->item(grey)->setEnabled(laser_mode);
  if (!laser_mode && raster->currentIndex() == grey)
    raster->setCurrentIndex(static_cast<int>(RasterMode::kExact));
}

// Starts the estimate over from the current job, controller settings, streaming mode and laser
// state. The result arrives later through ShowEstimate, so the label shows a waiting text until
// then. An empty job has no estimate: a run under way is cancelled and the label is cleared.
void TForm1::UpdateEstimate() {
  auto* label = Control<QLabel>("EstimateLabel");
  if (memo2_lines_.Empty()) {
    estimator_->Cancel();
    label->clear();
    return;
  }
  label->setText(QStringLiteral("Estimating..."));
  std::vector<std::string> listing;
  // Row 0 holds the headings. Cell takes the column first, so this gathers the first column from
  // row 1 down.
  for (int row = 1; row < settings_table_.RowCount(); ++row)
    listing.push_back(settings_table_.Cell(0, row).toStdString());
  EstimateSetup setup = EstimateSetupFromListing(listing);
  setup.streaming = CurrentProgramSettings().streaming;
  // The laser state that goes into the estimate is also kept, for EstimateAgainIfLaserChanged to
  // compare with later.
  setup.laser_on = estimated_laser_on_ = streamer_->LaserOn();
  estimator_->Start(memo2_lines_, std::move(setup));
}

// Called after actions that may switch the laser. It compares with the state the last estimate
// started from, so switching on and off again before the next check costs no new run.
void TForm1::EstimateAgainIfLaserChanged() {
  if (streamer_->LaserOn() != estimated_laser_on_) UpdateEstimate();
}

// The estimator's callback. No value means that the controller would stop the job; it does not
// stand for an empty job, which UpdateEstimate deals with before starting.
void TForm1::ShowEstimate(std::optional<JobEstimate> estimate) {
  Control<QLabel>("EstimateLabel")
      ->setText(estimate ? QString::fromStdString(EstimateCaption(*estimate))
                         : QStringLiteral("No estimate: the controller would stop the job"));
}

// The grey level rule is applied before saving, so the store does not get grey levels together
// with a form that cannot carry them.
void TForm1::ProgramSettingsChange() {
  OfferGreyLevelsInLaserModeOnly();
  program_store_->Save(CurrentProgramSettings());
  ShowWorkArea();
}

// Jobs take their power from LaserPowerS, so it has to follow each change of the box.
void TForm1::lpChange() { LaserPowerS = LaserPowerValue(lp->value()); }

void TForm1::pbMouseMove(int x, int y) {
  // Truncated toward zero, also for a pointer dragged outside the view.
  const WorkArea& bed = pb->Bed();
  const int x_mm = static_cast<int>(bed.XMm(x));
  // Pixel rows count from the top and the bed from the bottom, hence the subtraction: in a view
  // 600 high at 2 pixels per millimetre, row 500 reads (600 - 500) / 2 = 50 mm.
  const int y_mm = static_cast<int>((pb->height() - y) / bed.PixelsPerMm());
  setWindowTitle(QStringLiteral("Lumacut Beta 2 (by Quorne)            X : %1 mm   /   Y : %2 mm")
                     .arg(x_mm)
                     .arg(y_mm));
}

void TForm1::ShowImportError(const std::string& error) {
  ShowErrorBox(QString::fromStdString(error));
}

// BeginOpenHpgl comes before the dialog, so it has run even when no file is chosen.
// OpenDroppedFile keeps the same order of the two importer calls.
void TForm1::Button18Click() {
  importer_->BeginOpenHpgl();
  const QString path = prompts_.run_file_dialog(*openhpgl);
  // An empty path means that no file was chosen; here and in the other file handlers that ends the
  // click without a message.
  if (path.isEmpty()) return;
  std::string error;
  if (!importer_->LoadHpglFile(path.toStdString(), error)) ShowImportError(error);
}

void TForm1::Button8Click() {
  const QString path = prompts_.run_file_dialog(*od);
  if (path.isEmpty()) return;
  std::string error;
  if (!importer_->OpenBitmap(path.toStdString(), error)) ShowImportError(error);
}

// Has the importer write the job again. The three bitmap flags come here too through
// invertBoxClick, so a failure shows the same box whichever control was clicked.
void TForm1::Button7Click() {
  std::string error;
  if (!importer_->Regenerate(error)) ShowImportError(error);
}

void TForm1::invertBoxClick() { Button7Click(); }

void TForm1::Button2Click() { exchange_->LogStatusReply(); }

// Reached from the link and not from a click, so the caption of the button is set back here; the
// estimate is checked in case the laser state changed with the link.
void TForm1::ConnectionLost() {
  Button1->setText(ConnectionToggle::OpenCaption());
  EstimateAgainIfLaserChanged();
}

// The common end of the machine handlers: an outcome with an empty message needs no box.
void TForm1::Show(Outcome outcome) {
  // A handler that returns from its wait after the window closed shows nothing.
  if (closing_) return;
  const QString message = OutcomeMessage(outcome);
  if (!message.isEmpty()) ShowPlainBox(message);
}

void TForm1::Button1Click() {
  Show(connection_->ToggleClick(ComCombo->Text()));
  EstimateAgainIfLaserChanged();
  // LinkOpen tells the two directions of the toggle apart: after a disconnect nothing was read, so
  // a refused work area is not logged.
  ShowWorkArea(com_->LinkOpen);  // a connection reads the settings
}

// The laser mode of the controller has three states here. Without a value for setting 32 it stays
// empty, meaning unknown; "0" gives false and other text, such as "1", gives true.
JobStart TForm1::CurrentJobStart() const {
  const ProgramSettings settings = CurrentProgramSettings();
  JobStart start{settings.streaming, settings.show_head, settings.job.form, std::nullopt};
  if (const QString laser_mode = SettingValue(settings_table_, 32); !laser_mode.isEmpty())
    start.controller_laser_mode = laser_mode != QStringLiteral("0");
  return start;
}

// Runs after either way of starting a job; a run with no stop to report adds no line to the log.
void TForm1::LogJobStop() {
  if (const std::optional<JobStreamer::JobStop> stop = streamer_->TakeJobStop())
    memo1_lines_.Append(JobStreamer::JobStopText(*stop));
}

// Streams the listed job from its start. A message about the outcome comes first, and the line
// about a stop is logged once the user has closed that box.
void TForm1::Button19Click() {
  Show(streamer_->RunGcodeClick(memo2_lines_, Control<JvSpinEdit>("rp")->Value(),
                                CurrentJobStart()));
  LogJobStop();
  EstimateAgainIfLaserChanged();  // the closing lines leave the laser off
}

// The line is taken from the click before the menu opens, so the choice applies to it even if the
// list scrolls meanwhile. A negative line means there was none under the pointer, and the entry is
// then disabled.
void TForm1::Memo2ContextPopup(const QPoint& pos) {
  const int line = Memo2->LineAt(pos);
  QMenu menu(this);
  QAction* run = menu.addAction(QStringLiteral("Run from this line"));
  run->setEnabled(line >= 0);
  // The position arrives in the coordinates of the viewport, so the viewport maps it to the
  // screen. The second test of the line guards the cast below: -1 made unsigned would be a huge
  // index.
  if (prompts_.run_menu(menu, Memo2->viewport()->mapToGlobal(pos)) == run && line >= 0)
    RunFromLineClick(static_cast<std::size_t>(line));
}

void TForm1::RunFromLineClick(std::size_t line) {
  Show(streamer_->RunFromLineClick(memo2_lines_, line, CurrentJobStart()));
  LogJobStop();
  EstimateAgainIfLaserChanged();
}

void TForm1::BitBtn1Click() {
  Show(streamer_->EmergencyStopClick());
  EstimateAgainIfLaserChanged();
}

void TForm1::BtnPauseClick() { Show(streamer_->Running().PauseClick()); }

void TForm1::FeedOverrideClick(OverrideStep step) {
  Show(streamer_->Running().FeedOverrideClick(step));
}

void TForm1::PowerOverrideClick(OverrideStep step) {
  Show(streamer_->Running().PowerOverrideClick(step));
}

// Reading the settings may bring a new bed size, so the work area is chosen again, and true has a
// refusal logged.
void TForm1::BtnRefreshGrblSettingsClick() {
  Show(settings_exchange_->GetFromGrblClick());
  ShowWorkArea(true);
}

void TForm1::BtnSendGrblSettingsClick() {
  Show(settings_exchange_->SendToGrblClick());
  ShowWorkArea(true);
}

// A settings file can change the bed as a reading from the controller does. The work area is
// chosen again after a failed load as well, so it fits whatever the table then holds.
void TForm1::BtnLoadGrblSetupClick() {
  const QString path = prompts_.run_file_dialog(*OpenFileDialog);
  if (path.isEmpty()) return;
  QString error;
  if (!LoadSettingsFile(settings_table_, path, error)) ShowErrorBox(error);
  ShowWorkArea(true);
}

void TForm1::BtnSaveGrblSetupClick() {
  const QString path = prompts_.run_file_dialog(*SaveJobDialog);
  if (path.isEmpty()) return;
  QString error;
  if (!SaveSettingsFile(settings_table_, path, error)) ShowErrorBox(error);
}

void TForm1::VrJoypad1ArrowClick(int arrow) { Show(manual_->JogClick(arrow)); }
void TForm1::Button3Click() { Show(manual_->GotoClick()); }
void TForm1::Button4Click() { Show(manual_->ZeroXClick()); }
void TForm1::Button9Click() { Show(manual_->ZeroYClick()); }
void TForm1::Button5Click() { Show(manual_->ZeroXYClick()); }
void TForm1::Button6Click() { Show(manual_->HomeClick()); }
// The two laser buttons check the estimate afterwards, as the state of the laser is one of its
// inputs.
void TForm1::Button10Click() {
  Show(manual_->LaserOnClick());
  EstimateAgainIfLaserChanged();
}
void TForm1::Button11Click() {
  Show(manual_->LaserOffClick());
  EstimateAgainIfLaserChanged();
}

// G-code files and dropped files.

void TForm1::BtnOpenGcodeClick() {
  const QString path = prompts_.run_file_dialog(*OpenGcodeDialog);
  if (path.isEmpty()) return;
  std::string error;
  if (!importer_->OpenGcode(path.toStdString(), error)) ShowImportError(error);
}

void TForm1::BtnOpenDrawingClick() {
  const QString path = prompts_.run_file_dialog(*OpenDrawingDialog);
  if (path.isEmpty()) return;
  std::string error;
  if (!importer_->OpenDrawing(path.toStdString(), error)) ShowImportError(error);
}

// Saves the list that Button19Click streams, so the file holds the job as it would run, wherever
// it came from.
void TForm1::BtnSaveGcodeClick() {
  const QString path = prompts_.run_file_dialog(*SaveGcodeDialog);
  if (path.isEmpty()) return;
  std::string error;
  if (!SaveLinesFile(memo2_lines_, path.toStdString(), error)) ShowImportError(error);
}

// Brings the layer list, the placement boxes and the cut order box into line with the importer's
// job. Without a drawing job the list is shown empty, dragging is turned off and the order box is
// unticked and disabled, while the placement boxes keep their last values.
void TForm1::ShowDrawingJob() {
  const DrawingJob* job = importer_->CurrentDrawingJob();
  auto* grid = Control<QTableView>("LayersGrid");
  // Taken before the list is filled again, and put back below if a row of that number still
  // exists. It is -1 when there was no current row, which the test leaves alone.
  const int selected = grid->currentIndex().row();
  // Both sides name a list, so the job's (with its paths) is not copied.
  static const std::vector<Layer> kNoLayers;
  layers_table_.Show(job ? job->layers : kNoLayers);
  if (selected >= 0 && selected < layers_table_.rowCount()) grid->selectRow(selected);
  if (job) ShowPlacement(job->placement);
  pb->SetDraggable(job != nullptr);
  auto* order = Control<QCheckBox>("CutOrderBox");
  const QSignalBlocker quiet(order);
  order->setEnabled(job != nullptr);
  // One layer that orders its cuts is enough for the tick, although a click on the box sets all
  // layers alike.
  order->setChecked(job && std::any_of(job->layers.begin(), job->layers.end(),
                                       [](const Layer& l) { return l.settings.order_cuts; }));
}

// The state of the box is read once and written to all layers, replacing any differences between
// them. The change is handed to the importer as a function, so a failure comes back as text to
// show.
void TForm1::CutOrderClick() {
  const bool ordered = Control<QCheckBox>("CutOrderBox")->isChecked();
  std::string error;
  if (!importer_->ChangeDrawingJob(
          [ordered](DrawingJob& job) {
            for (Layer& layer : job.layers) layer.settings.order_cuts = ordered;
          },
          error)) {
    ShowImportError(error);
  }
}

// Copies the edited rows into the job's layers. It is reached through a queued connection, so the
// edit in the list is over by the time the job changes.
void TForm1::LayersGridEdited() {
  std::string error;
  if (!importer_->ChangeDrawingJob([this](DrawingJob& job) { layers_table_.ApplyTo(job.layers); },
                                   error)) {
    ShowImportError(error);
  }
}

// by is -1 for up and +1 for down. The selection follows the layer when MoveRow reports a move:
// row 2 moved up leaves row 1 selected, and a second click moves the same layer on.
void TForm1::LayerMoveClick(int by) {
  auto* grid = Control<QTableView>("LayersGrid");
  const int row = grid->currentIndex().row();
  if (layers_table_.MoveRow(row, by)) grid->selectRow(row + by);
}

// The boxes show percent and a placement holds factors: 150 becomes 1.5. With the aspect kept, Y
// takes the factor of X and not its own box, so the two are exactly equal, which ShowPlacement
// tests for.
Placement TForm1::CurrentPlacement() const {
  Placement placement;
  placement.offset_x_mm = Control<QDoubleSpinBox>("OffsetXValue")->value();
  placement.offset_y_mm = Control<QDoubleSpinBox>("OffsetYValue")->value();
  placement.scale_x = Control<QDoubleSpinBox>("ScaleXValue")->value() / 100.0;
  placement.scale_y = Control<QCheckBox>("KeepAspectBox")->isChecked()
                          ? placement.scale_x
                          : Control<QDoubleSpinBox>("ScaleYValue")->value() / 100.0;
  placement.rotation_deg = Control<QDoubleSpinBox>("RotationValue")->value();
  placement.mirror_x = Control<QCheckBox>("MirrorXBox")->isChecked();
  placement.mirror_y = Control<QCheckBox>("MirrorYBox")->isChecked();
  placement.origin = static_cast<JobOrigin>(Control<QComboBox>("OriginBox")->currentIndex());
  return placement;
}

// The reverse of CurrentPlacement, with the signals of the boxes blocked. Otherwise the first box
// set would call PlacementChange while the others still hold old values, and the job would be
// changed to that mixture.
void TForm1::ShowPlacement(const Placement& placement) {
  const std::pair<const char*, double> numbers[] = {
      {"OffsetXValue", placement.offset_x_mm},   {"OffsetYValue", placement.offset_y_mm},
      {"ScaleXValue", placement.scale_x * 100},  {"ScaleYValue", placement.scale_y * 100},
      {"RotationValue", placement.rotation_deg},
  };
  for (const auto& [name, value] : numbers) {
    auto* box = Control<QDoubleSpinBox>(name);
    const QSignalBlocker quiet(box);
    box->setValue(value);
  }
  const std::pair<const char*, bool> ticks[] = {{"MirrorXBox", placement.mirror_x},
                                                {"MirrorYBox", placement.mirror_y}};
  for (const auto& [name, ticked] : ticks) {
    auto* box = Control<QCheckBox>(name);
    const QSignalBlocker quiet(box);
    box->setChecked(ticked);
  }
  // Factors such as 1.5 and 1.0 need the tick removed, or CurrentPlacement would read Y as 1.5 at
  // the next change. Equal factors leave the tick as it is, since they are possible with and
  // without it.
  if (placement.scale_x != placement.scale_y) {
    auto* box = Control<QCheckBox>("KeepAspectBox");
    const QSignalBlocker quiet(box);
    box->setChecked(false);
  }
  auto* origin = Control<QComboBox>("OriginBox");
  const QSignalBlocker quiet(origin);
  origin->setCurrentIndex(static_cast<int>(placement.origin));
}

// Replaces the whole placement with what the boxes say and adds nothing to the old one, so running
// it twice gives the same result as once.
void TForm1::PlacementChange() {
  const Placement placement = CurrentPlacement();
  std::string error;
  if (!importer_->ChangeDrawingJob([&](DrawingJob& job) { job.placement = placement; }, error)) {
    ShowImportError(error);
  }
}

// fmod keeps the sign of its first argument and a size below 360: 300 + 90 gives 30, -300 - 90
// gives -30, and a full turn ends at 0. When the result equals the value already in the box, no
// change is signalled.
void TForm1::RotateClick(double by_deg) {
  auto* rotation = Control<QDoubleSpinBox>("RotationValue");
  // Within the box's limits; the box's change writes the job again.
  rotation->setValue(std::fmod(rotation->value() + by_deg, 360.0));
}

void TForm1::pbDragged(int dx, int dy) {
  if (!importer_->CurrentDrawingJob()) return;
  auto* x = Control<QDoubleSpinBox>("OffsetXValue");
  auto* y = Control<QDoubleSpinBox>("OffsetYValue");
  {
    // Both offsets change in silence and PlacementChange is called once afterwards, so a diagonal
    // drag writes the job once and not with X moved and Y still behind.
    const QSignalBlocker quiet_x(x), quiet_y(y);
    // Pixel rows grow downwards, millimetres upwards.
    const double pixels_per_mm = pb->Bed().PixelsPerMm();
    // At 4 pixels per millimetre, a drag of 8 right and 4 down adds 2 mm to X and takes 1 mm from
    // Y. The sum is then rounded to the decimals of the box.
    x->setValue(x->value() + dx / pixels_per_mm);
    y->setValue(y->value() - dy / pixels_per_mm);
  }
  PlacementChange();
}

void TForm1::BtnSaveProjectClick() {
  const DrawingJob* job = importer_->CurrentDrawingJob();
  const DrawingSource* source = importer_->CurrentDrawingSource();
  // Tested before the dialog, so nobody is asked for a name in vain. Both are needed:
  // BtnMaterialTestClick, for one, shows a job with an empty source.
  if (!job || !source) {
    ShowPlainBox(QStringLiteral(
        "Open a drawing, a plot or a bitmap first: a project keeps the file its job is made of."));
    return;
  }
  const QString path = prompts_.run_file_dialog(*SaveProjectDialog);
  if (path.isEmpty()) return;
  // The project takes the bytes of the source besides its path, along with the options and speeds
  // as the window shows them now, not as they were when the file was opened.
  Project project =
      ProjectOf(*job, source->path, source->bytes, CurrentProgramSettings().job, CurrentSpeeds());
  // Set for a plot with the box ticked; for other kinds of job it is false whatever the box shows,
  // as their order is kept in the layers.
  project.order_plot_cuts =
      importer_->JobKind() == kJobHpgl && Control<QCheckBox>("CutOrderBox")->isChecked();
  std::string error;
  if (!SaveProjectFile(project, path.toStdString(), error)) ShowImportError(error);
}

// The speeds and options of the project do not come back here: they reach the controls through the
// project handler set in the constructor.
void TForm1::BtnOpenProjectClick() {
  const QString path = prompts_.run_file_dialog(*OpenProjectDialog);
  if (path.isEmpty()) return;
  std::string error;
  if (!importer_->OpenProject(path.toStdString(), error)) ShowImportError(error);
}

void TForm1::BtnMaterialTestClick() {
  MaterialTestDialog dialog(this);
  // Up to here nothing has been touched, so a cancelled dialog leaves the current job as it was.
  if (dialog.exec() != QDialog::Accepted) return;
  MaterialTestOptions options = dialog.Options();
  options.speeds = CurrentSpeeds();  // as any new layer: the labels' speed and power
  DrawingJob job;
  job.layers = MaterialTestLayers(options);
  // No file lies behind it: nothing a project could keep.
  importer_->ShowDrawingJob(std::move(job), {});
}

// Gives the framing the listed job, the head's position in work coordinates and the travel rate,
// rounded to a whole number just as CurrentSpeeds does for jobs.
void TForm1::BtnFrameClick() {
  const AxisPosition& head = poller_->WorkPos;
  const ProgramSettings settings = CurrentProgramSettings();
  Show(FrameClick(*com_, *streamer_, memo1_lines_, memo2_lines_, head.x, head.y,
                  RoundToInt32(TravelRate->value()), settings.job.form, settings.show_head));
}

// Anything that carries URLs is let in. Whether it can be opened is settled after the drop, where
// FormDropFiles can tell the user why not.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  // The URLs are copied into the queued call below, because the event and its data are gone by the
  // time that call runs.
  event->acceptProposedAction();
  // Opened once the drop has ended: a bitmap conversion processes messages, and the program that
  // the file was dragged from should not wait for it.
  QMetaObject::invokeMethod(
      this, [this, urls = event->mimeData()->urls()] { FormDropFiles(urls); },
      Qt::QueuedConnection);
}

// Takes exactly one local file. Several URLs, and an empty list too, get the message about a
// single file; a URL that is not a local file is reported as an unknown kind.
void TForm1::FormDropFiles(const QList<QUrl>& urls) {
  if (urls.size() != 1) {
    ShowPlainBox(QString::fromLatin1(kOneDroppedFileOnly));
  } else if (!urls.first().isLocalFile()) {
    ShowPlainBox(
        QString::fromStdString(UnknownFileKindMessage(urls.first().toString().toStdString())));
  } else {
    OpenDroppedFile(urls.first().toLocalFile());
  }
}

// Chooses the same importer calls as the buttons do, by the kind that JobFileKindOf gives.
// Settings files and unknown ones show their own messages and return, so the error box at the end
// serves the four kinds of job file.
void TForm1::OpenDroppedFile(const QString& path) {
  const std::string name = path.toStdString();
  std::string error;
  bool opened = true;
  switch (JobFileKindOf(name)) {
    case JobFileKind::kPlot:
      importer_->BeginOpenHpgl();
      opened = importer_->LoadHpglFile(name, error);
      break;
    case JobFileKind::kBitmap:
      opened = importer_->OpenBitmap(name, error);
      break;
    case JobFileKind::kGcode:
      opened = importer_->OpenGcode(name, error);
      break;
    case JobFileKind::kDrawing:
      opened = importer_->OpenDrawing(name, error);
      break;
    case JobFileKind::kSettings: {
      QString problem;
      if (!LoadSettingsFile(settings_table_, path, problem)) ShowErrorBox(problem);
      // As after BtnLoadGrblSetupClick: the table may hold another bed size now.
      ShowWorkArea(true);
      return;
    }
    case JobFileKind::kUnknown:
      ShowPlainBox(QString::fromStdString(UnknownFileKindMessage(name)));
      return;
  }
  if (!opened) ShowImportError(error);
}

}  // namespace lumacut
