#include "gui/tools/AuthorWindow.h"

#include "gui/main_window/WindowGeometry.h"
#include "gui/resources/Resources.h"
#include "gui/services/AppContext.h"
#include "ui_AuthorWindow.h"

namespace korvane {

namespace {

const QString AUTHOR_TEXT = QStringLiteral(
    "Korvane 由 Korvane 开发组编写和维护。开发组多年来为机关单位的文秘和档案工作者制作办公软件，"
    "力求让公文的登记、查找和保管简单可靠。欢迎把使用中的问题和建议告诉我们。");

} // namespace

AuthorWindow::AuthorWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::AuthorWindow>()) {
    init_resources();
    m_ui->setupUi(this);
    place_at_designed_position(*this);
    if (ctx.state.ui_mode == AUTHOR_MODE) {
        m_ui->AuthorText->setText(AUTHOR_TEXT);
        // Only the picture and the start of the text show; the link lies below the bottom.
        resize(width(), 140);
    }
}

AuthorWindow::~AuthorWindow() = default;

} // namespace korvane
