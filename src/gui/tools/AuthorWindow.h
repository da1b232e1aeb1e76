#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class AuthorWindow;
}

namespace korvane {

class AppContext;

// 软件作者: the maker's picture, a few words about the program's maker and the update link.
class AuthorWindow : public QDialog {
    Q_OBJECT
public:
    AuthorWindow(AppContext& ctx, QWidget* parent);
    ~AuthorWindow() override;

    Ui::AuthorWindow& ui() const { return *m_ui; }

private:
    std::unique_ptr<Ui::AuthorWindow> m_ui;
};

} // namespace korvane
