/*
 * Turns a Win32 style number into a modal QMessageBox and turns its reply back into one of the
 * ANSWER_ codes.
 */
#include "gui/services/MessageBox.h"

#include <QMessageBox>

namespace korvane {

int DialogMessageBox::show(QWidget* parent, const QString& text, int style, const QString& title) {
    QMessageBox box(parent);
    box.setWindowTitle(title.isNull() ? QStringLiteral("Korvane") : title);
    box.setText(text);
    // The second hex digit picks the icon and the lowest one the buttons: 36 is 0x24, so 0x20 (32)
    // shows Question and 4 gives Yes/No.
    const int icon = style & 0xF0;
    box.setIcon(icon == 16   ? QMessageBox::Critical
                : icon == 32 ? QMessageBox::Question
                : icon == 48 ? QMessageBox::Warning
                : icon == 64 ? QMessageBox::Information
                             : QMessageBox::NoIcon);
    const bool yes_no = (style & 0x0F) == 4;
    box.setStandardButtons(yes_no ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes)
        return ANSWER_YES;
    // Leaving a Yes/No box in any way but Yes counts as No.
    return yes_no ? ANSWER_NO : ANSWER_OK;
}

} // namespace korvane
