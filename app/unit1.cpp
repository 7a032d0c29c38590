#include "app/unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "app/artwork.h"
#include "app/com_combo_box.h"
#include "app/form1_layout.h"
#include "app/jv_spin_edit.h"
#include "app/program_font.h"
#include "app/vr_joypad.h"
#include "base/rounding.h"
#include "view/ds_ruler.h"
#include "view/lines_view.h"
#include "view/machine_view.h"

namespace lumacut {

// The progress bar as the core sees it.
class TForm1::Progress final : public ProgressSink {
 public:
  explicit Progress(QProgressBar*& bar) : bar_(bar) {}
  void SetMaximum(int maximum) override { bar_->setMaximum(maximum); }
  void SetPosition(int position) override { bar_->setValue(position); }

 private:
  QProgressBar*& bar_;
};

TForm1::TForm1(QStringList extra_ports, QWidget* parent)
    : QWidget(parent), extra_ports_(std::move(extra_ports)) {
  prompts_.run_file_dialog = [](QFileDialog& dialog) {
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
  };
  prompts_.show_box = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    box.exec();
  };
  BuildLayout();
  progress_ = std::make_unique<Progress>(ProgressBar1);
  importer_ =
      std::make_unique<JobImporter>(memo2_lines_, last_file_lines_, memo1_lines_, pb->Canvas(),
                                    *progress_, [this] { return CurrentSpeeds(); });
  BindEvents();
  FormCreate();
}

TForm1::~TForm1() {
  // The memos observe the line lists; take the views down first.
  delete Memo1;
  delete Memo2;
  delete lastFile;
}

void TForm1::BuildLayout() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(kForm1Caption));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kForm1ClientWidth, kForm1ClientHeight);
  setWindowIcon(WindowIcon());
  setFont(ProgramFont(15));

  QHash<QString, QWidget*> containers;
  containers.insert(QStringLiteral("Form1"), this);
  for (const ControlRow& row : Form1Controls()) {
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
        auto* pages = qobject_cast<QTabWidget*>(parent);
        widget = new QWidget();
        pages->addTab(widget, caption);
        break;
      }
      case ControlKind::kMemo: {
        LineList& lines = row.name == std::string_view("Memo1")   ? memo1_lines_
                          : row.name == std::string_view("Memo2") ? memo2_lines_
                                                                  : last_file_lines_;
        auto* memo = new LinesView(lines, parent);
        memo->setFont(ProgramFont(16));
        widget = memo;
        break;
      }
      case ControlKind::kStringGrid: {
        auto* grid = new QTableWidget(2, 2, parent);
        grid->setColumnWidth(0, 216);
        grid->setColumnWidth(1, 90);
        widget = grid;
        break;
      }
      case ControlKind::kPaintBox:
        widget = new MachineView(parent);
        break;
      case ControlKind::kRuler: {
        auto* ruler = new TdsRuler(parent);
        ruler->setFont(ProgramFont(8));
        if (row.name == std::string_view("dsRuler2")) {
          ruler->SetRulerType(rtVert);
          ruler->SetRulerEnd(210);
        } else {
          ruler->SetRulerEnd(150);
        }
        widget = ruler;
        break;
      }
    }
    widget->setObjectName(QString::fromLatin1(row.name));
    if (row.kind != ControlKind::kTabSheet) {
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
    if (row.minimum == 0 && row.maximum == 0) {
      spin->SetNoLimits();
      spin->SetDecimals(row.decimals);
      spin->SetIncrement(row.step);
      spin->SetValue(row.value);
    } else {
      spin->Setup(row.minimum, row.maximum, row.step, row.decimals, row.value);
    }
  }

  pb = Control<MachineView>("pb");
  ProgressBar1 = Control<QProgressBar>("ProgressBar1");
  Button1 = Control<QPushButton>("Button1");
  Button18 = Control<QPushButton>("Button18");
  PageControl1 = Control<QTabWidget>("PageControl1");
  PageControl1->setCurrentIndex(0);
  FeedRate = Control<QDoubleSpinBox>("FeedRate");
  TravelRate = Control<QDoubleSpinBox>("TravelRate");
  lp = Control<QDoubleSpinBox>("lp");
  invertBox = Control<QCheckBox>("invertBox");
  FlipHorBox = Control<QCheckBox>("FlipHorBox");
  FlipVertBox = Control<QCheckBox>("FlipVertBox");
  Memo1 = Control<LinesView>("Memo1");
  Memo2 = Control<LinesView>("Memo2");
  lastFile = Control<LinesView>("lastFile");
  lastFile->setVisible(false);

  openhpgl =
      MakeDialog("openhpgl", QStringLiteral("Open HPGL File"), QStringLiteral("HPGL File (*.plt)"),
                 QStringLiteral("plt"), QFileDialog::AcceptOpen);
  od = MakeDialog("od", QStringLiteral("Open Bitmap"), QStringLiteral("Bitmaps (*.bmp)"),
                  QStringLiteral("bmp"), QFileDialog::AcceptOpen);
  OpenFileDialog = MakeDialog("OpenFileDialog", QString(), QStringLiteral("GRBL Settings (*.grb)"),
                              QStringLiteral("grb"), QFileDialog::AcceptOpen);
  SaveJobDialog = MakeDialog("SaveJobDialog", QString(), QStringLiteral("GRBL Settings (*.grb)"),
                             QStringLiteral("grb"), QFileDialog::AcceptSave);
}

QFileDialog* TForm1::MakeDialog(const char* name, const QString& title, const QString& filter,
                                const QString& suffix, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(this, title, QString(), filter);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setAcceptMode(mode);
  dialog->setDefaultSuffix(suffix);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                      : QFileDialog::AnyFile);
  return dialog;
}

void TForm1::BindEvents() {
  connect(Control<QPushButton>("Button12"), &QPushButton::clicked, this,
          [this] { Button12Click(); });
  connect(Control<QPushButton>("Button13"), &QPushButton::clicked, this,
          [this] { Button13Click(); });
  connect(Button18, &QPushButton::clicked, this, [this] { Button18Click(); });
  connect(lp, &QDoubleSpinBox::valueChanged, this, [this] { lpChange(); });
  connect(pb, &MachineView::MouseMoved, this, [this](int x, int y) { pbMouseMove(x, y); });
}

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

void TForm1::FormCreate() {
  lpChange();
  pb->Canvas().ClearMachineView();
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormCloseQuery();
  event->accept();
}

void TForm1::FormCloseQuery() {}

void TForm1::Button12Click() { close(); }

void TForm1::Button13Click() {
  prompts_.show_box(QMessageBox::Information, QStringLiteral("Lumacut Beta 2"),
                    QStringLiteral("This Program is Beta.\nUse it at your own risk\n"
                                   "Made by Quorne"));
}

void TForm1::lpChange() { LaserPowerS = RoundToInt32(RoundHalfEven(lp->value() * 10.0)); }

void TForm1::pbMouseMove(int x, int y) {
  // Integer divisions truncate toward zero, also for a pointer dragged outside the view.
  const int x_mm = x / 3;
  const int y_mm = (pb->height() - y) / 3;
  setWindowTitle(QStringLiteral("Lumacut Beta 2 (by Quorne)            X : %1 mm   /   Y : %2 mm")
                     .arg(x_mm)
                     .arg(y_mm));
}

void TForm1::Button18Click() {
  importer_->BeginOpenHpgl();
  const QString path = prompts_.run_file_dialog(*openhpgl);
  if (path.isEmpty()) return;
  std::string error;
  if (!importer_->LoadHpglFile(path.toStdString(), error))
    ShowErrorBox(QString::fromStdString(error));
}

}  // namespace lumacut
