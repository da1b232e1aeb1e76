#include "gui/app/LoginWindow.h"

#include "core/stores/Password.h"
#include "core/stores/Stores.h"
#include "gui/main_window/StoreFailure.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/services/AppContext.h"
#include "gui/widgets/InputRules.h"
#include "ui_LoginWindow.h"

#include <QKeyEvent>

namespace korvane {

LoginWindow::LoginWindow(AppContext& ctx, std::function<void()> open_main_window, QWidget* parent)
    : QMainWindow(parent)
    , m_ctx(ctx)
    , m_open_main_window(std::move(open_main_window))
    , m_ui(std::make_unique<Ui::LoginWindow>()) {
    m_ui->setupUi(this);
    place_at_designed_position(*this);
    for (QLineEdit* box : {m_ui->OldPasswordBox, m_ui->PasswordBox, m_ui->RepeatPasswordBox})
        box->installEventFilter(this);
    connect(m_ui->OkButton, &QPushButton::clicked, this, &LoginWindow::confirm);
    connect(m_ui->ChangePasswordItem, &QAction::triggered, this,
            &LoginWindow::enter_password_change_mode);
    connect(m_ui->UnitNameItem, &QAction::triggered, this, &LoginWindow::enter_unit_name_mode);
}

LoginWindow::~LoginWindow() = default;

void LoginWindow::enter_password_change_mode() {
    m_ui->OldPasswordBox->show();
    m_ui->OldPasswordBox->setFocus();
    m_ui->RepeatPasswordBox->show();
    m_ui->PromptLabel->hide();
    // Each box has its caption level with it: the old password first, where the focus is.
    m_ui->ChangePasswordLabel->setText(QStringLiteral("旧密码"));
    m_ui->ChangePasswordLabel->show();
    m_ui->NewPasswordLabel->show();
    m_ui->RepeatPasswordLabel->show();
    // Enter in the boxes now only moves the focus on; the user presses 确定 deliberately.
    m_ui->OkButton->setDefault(false);
    m_ctx.state.ui_mode = PASSWORD_CHANGE_MODE;
    // The new password stays masked, like every password box: it is a secret, and the
    // repeat box is there to catch typing mistakes.
    m_ui->PasswordBox->setEchoMode(QLineEdit::Password);
}

void LoginWindow::enter_unit_name_mode() {
    m_ui->PromptLabel->setText(QStringLiteral("请输入单位名称"));
    m_ctx.state.ui_mode = UNIT_NAME_MODE;
    m_ui->OldPasswordBox->hide();
    m_ui->RepeatPasswordBox->hide();
    m_ui->ChangePasswordLabel->hide();
    m_ui->NewPasswordLabel->hide();
    m_ui->RepeatPasswordLabel->hide();
    m_ui->PromptLabel->show();
    m_ui->PasswordBox->setEchoMode(QLineEdit::Normal);
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event) {
    // A main window has no default button of its own: Enter in an edit box presses the
    // OkButton for as long as it holds the default role.
    if (event->type() == QEvent::KeyPress && is_enter(*static_cast<const QKeyEvent*>(event))) {
        if (m_ui->OkButton->isDefault() && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            m_ui->OkButton->click();
        return true;
    }
    if (event->type() == QEvent::KeyRelease && is_enter(*static_cast<const QKeyEvent*>(event))) {
        if (watched == m_ui->OldPasswordBox)
            m_ui->PasswordBox->setFocus();
        else if (watched == m_ui->PasswordBox && !m_ui->RepeatPasswordBox->isHidden())
            m_ui->RepeatPasswordBox->setFocus();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool LoginWindow::open_store() {
    return !end_on_store_failure(m_ctx, this, open_password_store(m_ctx.db, m_ctx.server.get()),
                                 QStringLiteral("创建数据库失败,请重试"));
}

void LoginWindow::confirm() {
    if (!open_store())
        return;
    m_ctx.state.unit_name = m_ctx.db.read_text(pwd::UNIT_NAME);

    if (m_ctx.state.ui_mode == UNIT_NAME_MODE &&
        m_ctx.db.modify_record({QVariant(), m_ui->PasswordBox->text()})) {
        m_ctx.message_box().show(this, QStringLiteral("个性化窗口设计成功"), MB_OK_STYLE,
                                 QStringLiteral("好消息："));
        m_ctx.end_program();
        return;
    }
    if (!m_ui->RepeatPasswordBox->isHidden())
        change_password();
    else
        log_in();
}

void LoginWindow::change_password() {
    const QString stored = m_ctx.db.read_text(pwd::PASSWORD);
    const bool accepted = password_matches(stored, m_ui->OldPasswordBox->text()) &&
                          m_ui->PasswordBox->text() == m_ui->RepeatPasswordBox->text() &&
                          m_ctx.state.ui_mode == PASSWORD_CHANGE_MODE;
    if (!accepted) {
        m_ctx.message_box().show(this, QStringLiteral("旧密码不符或者两次输入新密码不一样"),
                                 MB_ICONWARNING, QStringLiteral("警告："));
        return;
    }
    // Written before the user is told: a change that could not be stored must not be
    // reported as made, and a failed hash must never replace the password by nothing.
    const QString hash = hash_password(m_ui->RepeatPasswordBox->text());
    if (hash.isEmpty() || !m_ctx.db.modify_record({hash})) {
        m_ctx.message_box().show(this, QStringLiteral("密码未能更换,请重试"), MB_ICONERROR,
                                 kErrorTitle);
        return;
    }
    m_ctx.message_box().show(this, QStringLiteral("密码已更换"), MB_OK_STYLE);
    close();
    m_ctx.end_program();
}

void LoginWindow::log_in() {
    if (!password_matches(m_ctx.db.read_text(pwd::PASSWORD), m_ui->PasswordBox->text())) {
        m_ctx.message_box().show(this, QStringLiteral("密码不对"), MB_ICONWARNING,
                                 QStringLiteral("警告："));
        return;
    }
    m_ctx.db.close_database(QStringLiteral("daik"));
    if (m_open_main_window)
        m_open_main_window();
}

} // namespace korvane
