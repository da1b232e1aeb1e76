#include "gui/app/ServerPasswordWindow.h"

#include "ui_ServerPasswordWindow.h"

#include <QPushButton>

namespace korvane {

ServerPasswordWindow::ServerPasswordWindow(const QString& where, const QString& problem,
                                           QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ServerPasswordWindow>()) {
    m_ui->setupUi(this);
    m_ui->PromptLabel->setText(QStringLiteral("请输入登记簿服务器（%1）的数据库密码：").arg(where));
    m_ui->ProblemLabel->setText(problem);
    m_ui->ProblemLabel->setVisible(!problem.isEmpty());
    // The server's name and its refusal take as many lines as they need, in the fonts the
    // system has: the window grows to them from its designed width.
    adjustSize();
    connect(m_ui->OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

ServerPasswordWindow::~ServerPasswordWindow() = default;

QString ServerPasswordWindow::password() const {
    return m_ui->PasswordBox->text();
}

} // namespace korvane
