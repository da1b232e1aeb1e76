#include "gui/services/MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace korvane {

namespace {

// Room the window manager's title bar takes besides the title: the window's icon and its
// buttons (close, maximise, minimise), each about as wide as the bar is high, and margins.
constexpr int TITLE_BAR_ALLOWANCE = 200;

// A short message makes a narrow box, and its title bar then shows "…" in place of a title
// such as "警告：". The box is made wide enough for its title, in a font a little larger and
// bolder than the box's own, as title bars draw it.
void widen_for_title(QMessageBox& box, const QString& title) {
    QFont title_font = box.font();
    title_font.setBold(true);
    title_font.setPointSizeF(title_font.pointSizeF() * 1.25);
    const int width = QFontMetrics(title_font).horizontalAdvance(title) + TITLE_BAR_ALLOWANCE;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

int DialogMessageBox::show(QWidget* parent, const QString& text, int style, const QString& title) {
    QMessageBox box(parent);
    const QString shown_title = title.isNull() ? QStringLiteral("Korvane") : title;
    box.setWindowTitle(shown_title);
    box.setText(text);
    const int icon = style & 0xF0;
    box.setIcon(icon == 16   ? QMessageBox::Critical
                : icon == 32 ? QMessageBox::Question
                : icon == 48 ? QMessageBox::Warning
                : icon == 64 ? QMessageBox::Information
                             : QMessageBox::NoIcon);
    const bool yes_no = (style & 0x0F) == 4;
    box.setStandardButtons(yes_no ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    widen_for_title(box, shown_title);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes)
        return ANSWER_YES;
    return yes_no ? ANSWER_NO : ANSWER_OK;
}

} // namespace korvane
