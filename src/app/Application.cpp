#include "app/Application.h"

#include "app/Commands.h"
#include "app/LoginWindow.h"
#include "main_window/MainWindow.h"
#include "stores/Lifecycle.h"

#include <QApplication>
#include <QLockFile>
#include <QStyleFactory>

namespace korvane {

Application::Application(AppContext& ctx)
    : m_ctx(ctx) {}

Application::~Application() = default;

bool Application::start() {
    // One copy of the program at a time works on the folder; a lock left by a crashed run
    // names a process that no longer exists and is taken over.
    m_lock = std::make_unique<QLockFile>(m_ctx.path(QStringLiteral("korvane.lock")));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_ctx.message_box().show(nullptr, QStringLiteral("Korvane 已经打开，请使用已打开的窗口。"),
                                 MB_ICONINFORMATION, QStringLiteral("温馨提示："));
        return false;
    }
    m_ctx.state = ProgramState();
    m_login = std::make_unique<LoginWindow>(m_ctx, [this] { open_main_window(); });
    login_created();
    if (m_login)
        m_login->show();
    return true;
}

void Application::login_created() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    take_daily_snapshot(m_ctx.now());
    if (first_use())
        m_ctx.message_box().show(m_login.get(), QStringLiteral("第一次使用密码为空直接回车即可"),
                                 MB_ICONINFORMATION, QStringLiteral("温馨提示："));
}

void Application::open_main_window() {
    m_main = std::make_unique<MainWindow>(m_ctx);
    install_commands(*m_main, m_ctx);
    m_main->open([this] {
        // The login window is retired once the main window stands; it cannot be deleted
        // here, inside its own click handler, so it goes when control returns to the loop.
        if (m_login) {
            m_login->hide();
            m_login.release()->deleteLater();
        }
    });
}

} // namespace korvane
