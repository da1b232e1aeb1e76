#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class ServerPasswordWindow;
}

namespace korvane {

// Asks for the password of the register server's database when ~/.pgpass has none. What is
// typed stays in memory: it is never written to a file.
class ServerPasswordWindow : public QDialog {
    Q_OBJECT
public:
    // where: the server as the settings name it; problem: why an earlier password was
    // refused, empty the first time.
    ServerPasswordWindow(const QString& where, const QString& problem, QWidget* parent = nullptr);
    ~ServerPasswordWindow() override;

    QString password() const;
    Ui::ServerPasswordWindow& ui() const { return *m_ui; }

private:
    std::unique_ptr<Ui::ServerPasswordWindow> m_ui;
};

} // namespace korvane
