/*
 * Holds the main window as constant tables, handed out as spans, so that a control is moved or
 * recaptioned by editing data. Names join the tables: a spin or combo row belongs to the control
 * row of the same name, and a parent cell names the container's row. Each container's row stands
 * above the rows of the controls inside it, so one pass from top to bottom can find the parent
 * already made; keep that order when adding rows. Positions count from the container: Button10 at
 * 1, 1 in Panel4, itself at 2, 20 in GroupBox4, lies 3, 21 into GroupBox4.
 */
#include "app/form1_layout.h"

#include "base/machine_surface.h"

namespace lumacut {

namespace {

using K = ControlKind;

// Rows are in keyboard focus order within each container.
constexpr ControlRow kControls[] = {
    {"ProgressBar1", "Form1", K::kProgressBar, nullptr, 352, 706, 486, 17},
    {"Button18", "Form1", K::kButton, "Open HPGL", 850, 28, 124, 40},
    {"Button19", "Form1", K::kButton, "Run Gcode", 849, 232, 125, 40},
    {"GroupBox2", "Form1", K::kGroupBox, "Laser Machine View   ", 352, 8, 492, 698},
    {"PageControl1", "Form1", K::kPageControl, nullptr, 0, 0, 346, 727},
    {"Button8", "Form1", K::kButton, "Open Bitmap", 850, 74, 124, 40},
    {"Button12", "Form1", K::kButton, "Exit", 850, 685, 125, 40},
    {"Button13", "Form1", K::kButton, "Info", 850, 639, 125, 40},
    {"GroupBox6", "Form1", K::kGroupBox, "Bitmap Settings ", 850, 120, 124, 106},
    // G-code files, in the free space below "Run Gcode".
    {"BtnOpenGcode", "Form1", K::kButton, "Open GCode", 850, 278, 124, 40},
    {"BtnSaveGcode", "Form1", K::kButton, "Save GCode", 850, 324, 124, 40},
    {"BtnFrame", "Form1", K::kButton, "Frame", 850, 370, 124, 40},
    {"EstimateLabel", "Form1", K::kLabel, "", 850, 416, 124, 44},
    // A running job's feed and laser power (GRBL 1.1), below the estimate.
    {"GroupBox9", "Form1", K::kGroupBox, "Overrides ", 850, 466, 124, 128},
    // SVG and DXF drawings, in the space left above "Info".
    {"BtnOpenDrawing", "Form1", K::kButton, "Open Drawing", 850, 597, 124, 40},

    {"pb", "GroupBox2", K::kPaintBox, nullptr, 35, 29, 450, 630},
    {"dsRuler1", "GroupBox2", K::kRuler, nullptr, 36, 659, 450, 33},
    {"dsRuler2", "GroupBox2", K::kRuler, nullptr, 2, 28, 33, 630},

    {"invertBox", "GroupBox6", K::kCheckBox, "Invert", 3, 30, 97, 17},
    {"FlipHorBox", "GroupBox6", K::kCheckBox, "Flip horizontally", 3, 53, 118, 17},
    {"FlipVertBox", "GroupBox6", K::kCheckBox, "Flip vertically", 3, 76, 118, 17},

    {"TabSheet1", "PageControl1", K::kTabSheet, "Overview", 0, 0, 313, 719},
    {"TabSheet2", "PageControl1", K::kTabSheet, "Machine Settings", 0, 0, 313, 719},
    {"TabSheet3", "PageControl1", K::kTabSheet, "Program Setings", 0, 0, 313, 719},
    {"TabSheet4", "PageControl1", K::kTabSheet, "GCode", 0, 0, 313, 719},
    {"TabSheet5", "PageControl1", K::kTabSheet, "Machine Log", 0, 0, 313, 719},
    // A drawing job's layers and where it lies on the bed, on a page of their own: a job of one
    // layer needs none of it.
    {"TabSheet6", "PageControl1", K::kTabSheet, "Layers", 0, 0, 313, 719},

    {"Panel3", "TabSheet1", K::kPanel, nullptr, 0, 0, 313, 56},
    {"GroupBox3", "TabSheet1", K::kGroupBox, "Speed Settings ", 0, 56, 313, 98},
    {"GroupBox4", "TabSheet1", K::kGroupBox, "Laser Power Settings ", 0, 154, 313, 112},
    {"GroupBox5", "TabSheet1", K::kGroupBox, "Position ", 0, 266, 313, 263},
    {"GroupBox1", "TabSheet1", K::kGroupBox, "Program ", 0, 529, 313, 173},

    {"Label2", "Panel3", K::kLabel, "Choose Comport", 1, 1, 311, 18},
    {"ComCombo", "Panel3", K::kPortList, nullptr, 3, 24, 145, 26},
    {"Button1", "Panel3", K::kButton, "Open Comport", 154, 24, 156, 26},

    {"Label3", "GroupBox3", K::kLabel, "Program Speed", 10, 25, -1, 18},
    {"Label4", "GroupBox3", K::kLabel, "Travel Speed", 10, 65, -1, 18},
    {"FeedRate", "GroupBox3", K::kSpinEdit, nullptr, 154, 22, 147, 26},
    {"TravelRate", "GroupBox3", K::kSpinEdit, nullptr, 154, 62, 147, 26},

    {"Panel4", "GroupBox4", K::kPanel, nullptr, 2, 20, 309, 42},
    {"Button10", "Panel4", K::kButton, "LaserON", 1, 1, 153, 40},
    {"Button11", "Panel4", K::kButton, "LaserOFF", 155, 1, 153, 40},
    {"Label5", "GroupBox4", K::kLabel, "Laser Power (%)", 10, 80, -1, 18},
    {"lp", "GroupBox4", K::kSpinEdit, nullptr, 154, 76, 147, 26},

    {"Label6", "GroupBox5", K::kLabel, "X", 147, 20, -1, 18},
    {"Label7", "GroupBox5", K::kLabel, "Y", 240, 20, -1, 18},
    {"Label1", "GroupBox5", K::kLabel, "Machine Postion", 10, 44, -1, 18},
    {"MPosX", "GroupBox5", K::kLabel, "xxx.xx", 135, 44, -1, 18},
    {"MPosY", "GroupBox5", K::kLabel, "yyy.yy", 227, 44, -1, 18},
    {"Label8", "GroupBox5", K::kLabel, "Position", 10, 77, -1, 18},
    {"posX", "GroupBox5", K::kLabel, "xx.xx", 136, 77, -1, 18},
    {"PosY", "GroupBox5", K::kLabel, "yyy.yy", 227, 77, -1, 18},
    {"Label9", "GroupBox5", K::kLabel, "Step", 111, 210, -1, 18},
    {"Button4", "GroupBox5", K::kButton, "Zero X", 10, 110, 95, 45},
    {"Button9", "GroupBox5", K::kButton, "Zero Y", 111, 110, 95, 45},
    {"Button5", "GroupBox5", K::kButton, "Zero XY", 212, 110, 95, 45},
    {"Button3", "GroupBox5", K::kButton, "Goto XY", 10, 161, 95, 45},
    {"px", "GroupBox5", K::kSpinEdit, nullptr, 111, 171, 95, 26},
    {"py", "GroupBox5", K::kSpinEdit, nullptr, 212, 171, 95, 26},
    {"Button2", "GroupBox5", K::kButton, "R", 290, 20, 20, 20},
    {"Button6", "GroupBox5", K::kButton, "Home", 10, 212, 95, 45},
    {"StepValue", "GroupBox5", K::kSpinEdit, nullptr, 111, 231, 95, 26},
    {"VrJoypad1", "GroupBox5", K::kArrowPad, nullptr, 212, 212, 45, 45},

    {"BitBtn1", "GroupBox1", K::kBitButton, "Emergency Stop", 10, 80, 289, 45},
    {"Button7", "GroupBox1", K::kButton, "Modify GCode", 10, 24, 289, 45},
    {"Label10", "GroupBox1", K::kLabel, "Repeat", 12, 138, -1, 18},
    {"rp", "GroupBox1", K::kSpinEdit, nullptr, 111, 135, 95, 26},
    // Beside the repeat count, under "Emergency Stop": "Pause" / "Resume" of the running job.
    {"BtnPause", "GroupBox1", K::kButton, "Pause", 212, 131, 87, 34},

    {"FeedOverrideLabel", "GroupBox9", K::kLabel, "Feed 100 %", 6, 22, 112, 18},
    {"BtnFeedMinus", "GroupBox9", K::kButton, "-10", 4, 42, 38, 26},
    {"BtnFeedReset", "GroupBox9", K::kButton, "100", 43, 42, 38, 26},
    {"BtnFeedPlus", "GroupBox9", K::kButton, "+10", 82, 42, 38, 26},
    {"PowerOverrideLabel", "GroupBox9", K::kLabel, "Power 100 %", 6, 74, 112, 18},
    {"BtnPowerMinus", "GroupBox9", K::kButton, "-10", 4, 94, 38, 26},
    {"BtnPowerReset", "GroupBox9", K::kButton, "100", 43, 94, 38, 26},
    {"BtnPowerPlus", "GroupBox9", K::kButton, "+10", 82, 94, 38, 26},

    {"Label11", "TabSheet2", K::kLabel, "GRBL Settings (use decimal dot for values)", 0, 0, 313,
     18},
    {"SgGrblSettings", "TabSheet2", K::kStringGrid, nullptr, 0, 18, 313, 607,
     "GRBL params read from Stepmule"},
    {"Panel1", "TabSheet2", K::kPanel, nullptr, 0, 625, 313, 47},
    {"BtnRefreshGrblSettings", "Panel1", K::kBitButton, "Get from GRBL", 1, 1, 155, 45,
     "Read values from GRBL device"},
    {"BtnSendGrblSettings", "Panel1", K::kBitButton, "Send to GRBL", 157, 1, 155, 45,
     "Send edited values to GRBL device"},
    {"Panel2", "TabSheet2", K::kPanel, nullptr, 0, 672, 313, 47},
    {"BtnLoadGrblSetup", "Panel2", K::kSpeedButton, "Load from File", 1, 1, 155, 45,
     "Load GRBL Setup from File"},
    {"BtnSaveGrblSetup", "Panel2", K::kSpeedButton, "Save to File", 157, 1, 155, 45,
     "Save GRBL Setup to File"},

    {"GroupBox7", "TabSheet3", K::kGroupBox, "Job ", 0, 0, 313, 186},
    {"GroupBox8", "TabSheet3", K::kGroupBox, "Bitmap ", 0, 192, 313, 300},
    {"WorkAreaGroup", "TabSheet3", K::kGroupBox, "Work area ", 0, 498, 313, 198},
    {"lastFile", "TabSheet3", K::kMemo, nullptr, 16, 656, 273, 40},

    {"Label12", "GroupBox7", K::kLabel, "G-code form", 10, 25, -1, 18},
    {"GcodeFormBox", "GroupBox7", K::kComboBox, nullptr, 10, 46, 293, 26},
    {"Label13", "GroupBox7", K::kLabel, "Streaming", 10, 86, -1, 18},
    {"StreamingBox", "GroupBox7", K::kComboBox, nullptr, 154, 82, 149, 26},
    {"ShowHeadBox", "GroupBox7", K::kCheckBox, "Show the head during a job", 10, 120, 293, 20},
    {"JogModeBox", "GroupBox7", K::kComboBox, nullptr, 10, 150, 293, 26},

    {"Label14", "GroupBox8", K::kLabel, "Raster mode", 10, 25, -1, 18},
    {"RasterModeBox", "GroupBox8", K::kComboBox, nullptr, 154, 22, 149, 26},
    {"Label15", "GroupBox8", K::kLabel, "Threshold level", 10, 59, -1, 18},
    {"ThresholdValue", "GroupBox8", K::kSpinEdit, nullptr, 154, 56, 149, 26},
    {"Label16", "GroupBox8", K::kLabel, "Grey levels", 10, 93, -1, 18},
    {"GreyLevelsValue", "GroupBox8", K::kSpinEdit, nullptr, 154, 90, 149, 26},
    {"Label17", "GroupBox8", K::kLabel, "Minimum power (%)", 10, 127, -1, 18},
    {"MinPowerValue", "GroupBox8", K::kSpinEdit, nullptr, 154, 124, 149, 26},
    {"Label18", "GroupBox8", K::kLabel, "Pixel size (mm)", 10, 161, -1, 18},
    {"PixelSizeValue", "GroupBox8", K::kSpinEdit, nullptr, 154, 158, 149, 26},
    {"Label19", "GroupBox8", K::kLabel, "Speckle size (px)", 10, 195, -1, 18},
    {"SpeckleValue", "GroupBox8", K::kSpinEdit, nullptr, 154, 192, 149, 26},
    {"Label20", "GroupBox8", K::kLabel, "Smoothing", 10, 229, -1, 18},
    {"SmoothingValue", "GroupBox8", K::kSpinEdit, nullptr, 154, 226, 149, 26},
    {"BidirectionalBox", "GroupBox8", K::kCheckBox, "Bidirectional rows", 10, 268, 293, 20},

    {"WorkAreaSourceLabel", "WorkAreaGroup", K::kLabel, "Size", 10, 25, -1, 18},
    {"WorkAreaSourceBox", "WorkAreaGroup", K::kComboBox, nullptr, 10, 46, 293, 26},
    {"WorkAreaWidthLabel", "WorkAreaGroup", K::kLabel, "Width (mm)", 10, 86, -1, 18},
    {"WorkAreaWidthValue", "WorkAreaGroup", K::kSpinEdit, nullptr, 154, 82, 149, 26},
    {"WorkAreaHeightLabel", "WorkAreaGroup", K::kLabel, "Height (mm)", 10, 120, -1, 18},
    {"WorkAreaHeightValue", "WorkAreaGroup", K::kSpinEdit, nullptr, 154, 116, 149, 26},
    {"WorkAreaNote", "WorkAreaGroup", K::kLabel, "", 10, 148, 293, 44},
    {"LayersGrid", "TabSheet6", K::kLayerTable, nullptr, 0, 0, 313, 270},
    {"BtnLayerUp", "TabSheet6", K::kButton, "Up", 0, 274, 75, 30},
    {"BtnLayerDown", "TabSheet6", K::kButton, "Down", 80, 274, 75, 30},
    {"BtnMaterialTest", "TabSheet6", K::kButton, "Material Test...", 158, 274, 155, 30},
    {"CutOrderBox", "TabSheet6", K::kCheckBox, "Order the cuts (inner first, least travel)", 4, 312,
     305, 22},
    {"GroupBox10", "TabSheet6", K::kGroupBox, "Placement ", 0, 342, 313, 310},
    {"BtnOpenProject", "TabSheet6", K::kButton, "Open Project", 0, 664, 155, 40},
    {"BtnSaveProject", "TabSheet6", K::kButton, "Save Project", 158, 664, 155, 40},

    {"OffsetXLabel", "GroupBox10", K::kLabel, "X offset (mm)", 10, 28, -1, 18},
    {"OffsetXValue", "GroupBox10", K::kSpinEdit, nullptr, 154, 24, 149, 26},
    {"OffsetYLabel", "GroupBox10", K::kLabel, "Y offset (mm)", 10, 60, -1, 18},
    {"OffsetYValue", "GroupBox10", K::kSpinEdit, nullptr, 154, 56, 149, 26},
    {"ScaleXLabel", "GroupBox10", K::kLabel, "Scale X (%)", 10, 92, -1, 18},
    {"ScaleXValue", "GroupBox10", K::kSpinEdit, nullptr, 154, 88, 149, 26},
    {"ScaleYLabel", "GroupBox10", K::kLabel, "Scale Y (%)", 10, 124, -1, 18},
    {"ScaleYValue", "GroupBox10", K::kSpinEdit, nullptr, 154, 120, 149, 26},
    {"KeepAspectBox", "GroupBox10", K::kCheckBox, "Keep aspect", 10, 152, 293, 20},
    {"RotationLabel", "GroupBox10", K::kLabel, "Rotation (degrees)", 10, 182, -1, 18},
    {"RotationValue", "GroupBox10", K::kSpinEdit, nullptr, 154, 178, 149, 26},
    {"BtnRotateLeft", "GroupBox10", K::kButton, "Turn 90 left", 10, 210, 140, 26},
    {"BtnRotateRight", "GroupBox10", K::kButton, "Turn 90 right", 154, 210, 149, 26},
    {"MirrorXBox", "GroupBox10", K::kCheckBox, "Mirror X", 10, 244, 140, 20},
    {"MirrorYBox", "GroupBox10", K::kCheckBox, "Mirror Y", 154, 244, 149, 20},
    {"OriginLabel", "GroupBox10", K::kLabel, "Origin", 10, 278, -1, 18},
    {"OriginBox", "GroupBox10", K::kComboBox, nullptr, 154, 274, 149, 26},

    {"Memo2", "TabSheet4", K::kMemo, nullptr, 0, 0, 313, 719},
    {"Memo1", "TabSheet5", K::kMemo, nullptr, 0, 0, 313, 719},
};

// The columns are minimum, maximum, step, decimals and start value, the order in which
// JvSpinEdit::Setup takes them. Each kSpinEdit row of kControls has a row here under the same
// name; the compiler does not check this, so a control must be renamed in both tables. Zero for
// both limits means none, as for px and py; passed on as a plain range, 0 to 0 would hold the box
// at 0. The decimals must suffice for the limits and the value, because QDoubleSpinBox rounds to
// them: with 1 decimal, the maximum of SmoothingValue would become 1.3 instead of 1.34.
constexpr SpinRow kSpinBoxes[] = {
    {"FeedRate", 0, 1500, 1, 0, 500},
    {"TravelRate", 0, 1500, 1, 0, 800},
    {"lp", 0, 100, 0.1, 1, 5},
    {"px", 0, 0, 0.1, 2, 0},
    {"py", 0, 0, 0.1, 2, 0},
    {"StepValue", 0.1, 10, 0.1, 2, 1},
    {"rp", 1, 50, 1, 0, 1},
    {"ThresholdValue", 1, 254, 1, 0, 128},
    {"GreyLevelsValue", 2, 256, 1, 0, 256},
    {"MinPowerValue", 0, 100, 0.1, 1, 0},
    {"PixelSizeValue", 0.05, 1, 0.05, 2, 0.1},
    {"WorkAreaWidthValue", WorkArea::kMinSideMm, WorkArea::kMaxSideMm, 1, 1, WorkArea().WidthMm()},
    {"WorkAreaHeightValue", WorkArea::kMinSideMm, WorkArea::kMaxSideMm, 1, 1,
     WorkArea().HeightMm()},
    {"SpeckleValue", 0, 10000, 1, 0, 2},
    {"SmoothingValue", 0, 1.34, 0.05, 2, 1},
    {"OffsetXValue", -1000, 1000, 1, 2, 0},
    {"OffsetYValue", -1000, 1000, 1, 2, 0},
    {"ScaleXValue", 0.1, 10000, 1, 2, 100},
    {"ScaleYValue", 0.1, 10000, 1, 2, 100},
    {"RotationValue", -360, 360, 1, 1, 0},
};

// In the order of the program's settings enumerations: the index is the value.
constexpr const char* kGcodeForms[] = {"Power on its own line (GRBL 0.9)",
                                       "Laser mode (GRBL 1.1, $32=1)"};
// Index 0 is the default, since the first item of a list is what its box starts with, so "Line by
// line" is shown first. A new choice belongs at the end, together with its enumeration value: put
// in front, it would take index 0 and push "Line by line" to 1, and code that goes by the number
// would then pick the wrong mode.
constexpr const char* kStreamingModes[] = {"Line by line", "Buffered"};
// Five texts for the values 0 to 4: "Exact" is 0, "Dither" is 2 and "Trace" is 4. The position
// carries the meaning and the text is what the operator reads, so rewording an entry leaves its
// value alone, while swapping "Threshold" and "Dither" here would make a choice of the one select
// the other.
constexpr const char* kRasterModes[] = {"Exact", "Threshold", "Dither", "Grey levels", "Trace"};
// The texts say where a jog step is counted from. The second, index 1, names GRBL's $J= command,
// which came with GRBL 1.1 and is unknown to a 0.9 controller. The first is the default by being
// index 0, so the window starts with the choice that does not name that command.
constexpr const char* kJogModes[] = {"Jog: from the last target (as described)",
                                     "Jog: from the head (GRBL 1.1 $J=)"};
// Index 0, the default, points to WorkAreaWidthValue and WorkAreaHeightValue, which stand below
// this box in WorkAreaGroup; the word "below" in the text depends on that placing. Index 1 names
// the GRBL settings $130 and $131, the greatest travel in millimetres along X and Y: a controller
// with $130=400 and $131=300 describes an area of 400 x 300 mm.
constexpr const char* kWorkAreaSources[] = {"Width and height below",
                                            "As the controller says ($130, $131)"};

// In the order of the job's origins: the index is the value.
constexpr const char* kOrigins[] = {"As drawn", "Lower-left corner", "Centre",
                                    "Where the head stands"};

// Ties each list of choices to the box that shows it, by the control's name in kControls. A span
// takes its length from the array it is built from, so a text added to kRasterModes becomes part
// of the row with no count to change. It only points at that array and owns nothing; the arrays
// are constants with static storage, so the pointers hold for the whole run. A list moved into a
// function as a plain local array could not be used here.
constexpr ComboRow kComboBoxes[] = {
    {"GcodeFormBox", kGcodeForms},           {"StreamingBox", kStreamingModes},
    {"RasterModeBox", kRasterModes},         {"JogModeBox", kJogModes},
    {"WorkAreaSourceBox", kWorkAreaSources}, {"OriginBox", kOrigins},
};

}  // namespace

// The span views kControls in place, with its length taken from the array. The table is a
// compile-time constant, so the call works at any moment, even while other static objects are
// being set up, and the result may be kept for the whole run. The order of the rows is also the
// order of keyboard focus within a container, so a caller that groups or filters them has to
// preserve it.
std::span<const ControlRow> Form1Controls() { return kControls; }
// The two work area rows take their limits and start values from WorkArea, so a change of its
// default size or side limits arrives here without an edit; this needs WorkArea to stay usable in
// constant expressions. A row's position says nothing about the control's position in kControls:
// the work area rows stand before SpeckleValue here and after it there, so a row has to be matched
// by name.
std::span<const SpinRow> Form1SpinBoxes() { return kSpinBoxes; }
// Each row's items are themselves a view of one of the text arrays, so copying a row copies no
// text. Rows have to be matched by name here too, because RasterModeBox comes before JogModeBox in
// this table and after it in kControls. Within a row, however, the order counts, because the index
// of an item is the value it stands for.
std::span<const ComboRow> Form1ComboBoxes() { return kComboBoxes; }

}  // namespace lumacut
