#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TextSearchWindow;
}

namespace korvane {

class AppContext;
class MainWindow;

// 特别查找: asks for a keyword and lists the documents whose body text contains it.
class TextSearchWindow : public QDialog {
    Q_OBJECT
public:
    TextSearchWindow(AppContext& ctx, MainWindow& main);
    ~TextSearchWindow() override;

    Ui::TextSearchWindow& ui() const { return *m_ui; }

private:
    void try_search();

    AppContext& m_ctx;
    MainWindow& m_main;
    std::unique_ptr<Ui::TextSearchWindow> m_ui;
};

} // namespace korvane
