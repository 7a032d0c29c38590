#pragma once
// The window's file dialogs. A file dialog's folder model watches its folder for as long as the
// dialog lives, shown or not, and reads the type of every file there again at each change: six
// hidden dialogs did that all the time, a running job included. So the window's dialogs only
// describe a question (title, filters, suffix, mode, the folder last used) and watch nothing;
// each question is asked in a dialog of its own that lives while it is asked, and so also lists
// the folder as it is now.

#include <QFileDialog>
#include <QString>

namespace lumacut {

// Stops every folder model of `dialog` from watching its folder.
void StopWatchingFolder(QFileDialog& dialog);

// Asks the question `described` describes in a fresh dialog; the path chosen, or an empty one.
// The folder the operator ended in is kept in `described` for the next question.
QString AskForFile(QFileDialog& described);

}  // namespace lumacut
