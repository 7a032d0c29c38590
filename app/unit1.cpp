#include "app/unit1.h"

namespace lumacut {

TForm1::TForm1(QWidget* parent) : QWidget(parent) { setWindowTitle("Lumacut"); }

}  // namespace lumacut
