#include "app/Application.h"

#include "app/Commands.h"
#include "app/LoginWindow.h"
#include "app/QtTranslations.h"
#include "main_window/MainWindow.h"
#include "platform/JournalGuard.h"
#include "stores/Lifecycle.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyleFactory>

namespace korvane {

Application::Application(AppContext& ctx)
    : m_ctx(ctx) {}

Application::~Application() = default;

bool Application::start() {
    // One copy of the program at a time works on the folder. Only a copy that really runs
    // holds the lock; whatever else keeps it from being taken is said as what it is.
    m_lock = std::make_unique<InstanceLock>(m_ctx.folder());
    switch (m_lock->acquire()) {
    case InstanceLock::Status::Acquired:
        break;
    case InstanceLock::Status::HeldElsewhere:
        m_ctx.message_box().show(nullptr, QStringLiteral("Korvane 已经打开，请使用已打开的窗口。"),
                                 MB_ICONINFORMATION, QStringLiteral("温馨提示："));
        return false;
    default:
        m_ctx.message_box().show(nullptr, m_lock->problem(), MB_ICONERROR,
                                 QStringLiteral("错误："));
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
    install_qt_translations(qApp);
    tell_of_foreign_journals();
    take_daily_snapshot(m_ctx.now());
    if (first_use())
        m_ctx.message_box().show(m_login.get(), QStringLiteral("第一次使用密码为空直接回车即可"),
                                 MB_ICONINFORMATION, QStringLiteral("温馨提示："));
}

void Application::tell_of_foreign_journals() {
    // Opening the register sets such journals aside anyway; here, before the snapshot opens
    // it, so that the user hears of it once.
    const JournalCheck check = set_aside_foreign_journals(
        {m_ctx.path(QStringLiteral("xdgj.zfq")), m_ctx.path(QStringLiteral("xdgj.edt"))});
    if (check.set_aside.isEmpty())
        return;
    QStringList names;
    for (const SetAsideJournal& moved : check.set_aside)
        names.append(QFileInfo(moved.kept_as).fileName());
    m_ctx.message_box().show(
        m_login.get(),
        QStringLiteral("登记簿旁留有不属于它的日志文件，多半是恢复快照之前一次中断的写入留下的。"
                       "为免把它写进登记簿，已改名保存为：\n%1\n登记簿按恢复后的样子打开。")
            .arg(names.join(QLatin1Char('\n'))),
        MB_ICONINFORMATION, QStringLiteral("告知："));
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
