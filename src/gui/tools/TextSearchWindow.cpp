#include "gui/tools/TextSearchWindow.h"

#include "gui/main_window/MainWindow.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/tools/Listing.h"
#include "ui_TextSearchWindow.h"

#include <QLabel>

namespace korvane {

namespace {

// The smallest character height the help text is shrunk to.
constexpr int MIN_HELP_PIXEL_SIZE = 10;

// The help text fills its label; a substitute for the designed font with taller lines would
// push its last words (what to do next) out of sight, so the text is made smaller until it
// fits.
void fit_help_text(QLabel& label) {
    label.ensurePolished();
    int size = label.font().pixelSize();
    while (size > MIN_HELP_PIXEL_SIZE && label.heightForWidth(label.width()) > label.height()) {
        // The window's style sheet sets the font; the label's own sheet is the one that
        // overrides it.
        label.setStyleSheet(QStringLiteral("font-size: %1px;").arg(--size));
        label.ensurePolished();
    }
}

} // namespace

TextSearchWindow::TextSearchWindow(AppContext& ctx, MainWindow& main)
    : QDialog(&main)
    , m_ctx(ctx)
    , m_main(main)
    , m_ui(std::make_unique<Ui::TextSearchWindow>()) {
    m_ui->setupUi(this);
    place_at_designed_position(*this);
    fit_help_text(*m_ui->SearchHelpLabel);
    connect(m_ui->TryButton, &QPushButton::clicked, this, &TextSearchWindow::try_search);
}

TextSearchWindow::~TextSearchWindow() = default;

void TextSearchWindow::try_search() {
    show_body_search(m_main, m_ctx, m_ui->KeywordBox->text(), m_ui->BodiesOnlyBox->isChecked());
    accept();
}

} // namespace korvane
