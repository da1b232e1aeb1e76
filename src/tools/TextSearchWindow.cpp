/*
 * Passes the keyword box's text, unchanged even when empty, to show_body_search() and then closes
 * the dialog as accepted.
 */
#include "tools/TextSearchWindow.h"

#include "main_window/MainWindow.h"
#include "tools/Listing.h"
#include "ui_TextSearchWindow.h"

namespace korvane {

TextSearchWindow::TextSearchWindow(AppContext& ctx, MainWindow& main)
    : QDialog(&main)
    , m_ctx(ctx)
    , m_main(main)
    , m_ui(std::make_unique<Ui::TextSearchWindow>()) {
    m_ui->setupUi(this);
    connect(m_ui->TryButton, &QPushButton::clicked, this, &TextSearchWindow::try_search);
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
TextSearchWindow::~TextSearchWindow() = default;

void TextSearchWindow::try_search() {
    show_body_search(m_main, m_ctx, m_ui->KeywordBox->text());
    accept();
}

} // namespace korvane
