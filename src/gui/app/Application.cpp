#include "gui/app/Application.h"

#include "core/engine/sqlite/JournalGuard.h"
#include "core/platform/Register.h"
#include "core/stores/Lifecycle.h"
#include "core/stores/RegisterSwap.h"
#include "core/stores/Snapshots.h"
#include "gui/app/Commands.h"
#include "gui/app/LoginWindow.h"
#include "gui/app/QtTranslations.h"
#include "gui/app/ServerPasswordWindow.h"
#include "gui/app/SongFaces.h"
#include "gui/main_window/MainWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QStatusBar>
#include <QStyleFactory>

namespace korvane {

Application::Application(AppContext& ctx)
    : m_ctx(ctx)
    , m_body_index(ctx.db, reg::kAlias) {
    QObject::connect(&m_snapshot, &BackgroundSnapshot::progress, &m_snapshot,
                     [this](int percent) { show_snapshot_progress(percent); });
    QObject::connect(&m_snapshot, &BackgroundSnapshot::finished, &m_snapshot,
                     [this](const SnapshotResult& result) { snapshot_finished(result); });
    QObject::connect(&m_recognition, &ScanRecognition::progress, &m_recognition,
                     [this](int done, int scans) { show_recognition_progress(done, scans); });
    // Between two events the window reads nothing, so its open read may end here; the next
    // read seeks again.
    QObject::connect(&m_recognition, &ScanRecognition::held_off, &m_recognition,
                     [this] { m_ctx.db.release_reads(); });
}

Application::~Application() = default;

bool Application::start() {
    use_song_faces_for_simsun();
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
        m_ctx.message_box().show(nullptr, m_lock->problem(), MB_ICONERROR, kErrorTitle);
        return false;
    }
    if (!connect_to_server())
        return false;
    m_ctx.state = ProgramState();
    m_login = std::make_unique<LoginWindow>(m_ctx, [this] { open_main_window(); });
    login_created();
    if (m_login)
        m_login->show();
    return true;
}

bool Application::connect_to_server() {
    const QString setting = register_server_setting(m_ctx.settings());
    if (setting.isEmpty())
        return true;
    const ServerConnected connected =
        connect_register_server(setting, [&](const QString& problem) -> std::optional<QString> {
            ServerPasswordWindow window(setting, problem);
            m_ctx.run_modal(window);
            if (window.result() != QDialog::Accepted)
                return std::nullopt;
            return window.password();
        });
    if (connected.ok()) {
        m_ctx.server = connected.server;
        return true;
    }
    // Never the local register instead: its records are not the office's.
    if (!connected.given_up)
        m_ctx.message_box().show(
            nullptr,
            QStringLiteral("%1\n登记簿在服务器上，程序没有打开本机的登记簿。请检查服务器，或 "
                           "peizi.ini 中[登记簿]一节的“登记簿.服务器”，然后再启动程序。")
                .arg(connected.problem()),
            MB_ICONERROR, kErrorTitle);
    return false;
}

void name_the_program() {
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
}

void Application::login_created() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    name_the_program();
    install_qt_translations(qApp);
    // A restore or import that was cut off is finished or undone before the snapshot reads
    // the register, and what it left half-made is removed.
    if (!m_ctx.server)
        clear_interrupted_work();
    tell_of_foreign_journals();
    start_daily_snapshot();
    if (first_use(m_ctx.server.get()))
        m_ctx.message_box().show(m_login.get(), QStringLiteral("第一次使用密码为空直接回车即可"),
                                 MB_ICONINFORMATION, QStringLiteral("温馨提示："));
}

void Application::start_daily_snapshot() {
    // Made from a read of its own on another thread: the login window is there at once, and
    // the user may log in and work while the register is copied.
    SnapshotOptions options;
    options.folder = m_ctx.folder();
    options.now = m_ctx.now();
    options.keep_days = snapshot_keep_days(m_ctx.settings());
    options.server = m_ctx.server;
    // Each day costs the pages that changed that day (see SnapshotStore).
    options.into_store = true;
    // The progress shows from the copy's first step on, once the window stands.
    m_snapshot.start(options);
}

// The figure stands in the status line of the windows that are open, where it stops nobody.
void Application::show_snapshot_progress(int percent) {
    m_snapshot_percent = percent;
    const QString text = QStringLiteral("正在备份今日资料 %1%").arg(percent);
    for (QMainWindow* window :
         {static_cast<QMainWindow*>(m_login.get()), static_cast<QMainWindow*>(m_main.get())}) {
        if (window) {
            window->statusBar()->show();
            window->statusBar()->showMessage(text);
        }
    }
}

void Application::snapshot_finished(const SnapshotResult& result) {
    for (QMainWindow* window :
         {static_cast<QMainWindow*>(m_login.get()), static_cast<QMainWindow*>(m_main.get())}) {
        const bool reading = window == m_main.get() && m_recognition_label;
        if (window && !reading && window->statusBar()->isVisible()) {
            window->statusBar()->clearMessage();
            window->statusBar()->hide();
        }
    }
    build_body_index();
    snapshot_new_server_register();
    if (result.status != SnapshotResult::Failed && result.status != SnapshotResult::NoSpace)
        return;
    QWidget* parent = m_main ? static_cast<QWidget*>(m_main.get()) : m_login.get();
    m_ctx.message_box().show(
        parent,
        result.status == SnapshotResult::NoSpace
            ? result.problem()
            : QStringLiteral("今日资料备份没有做成：%1\n下次启动程序时会再试。")
                  .arg(result.problem()),
        MB_ICONWARNING, QStringLiteral("警告："));
}

void Application::finish() {
    // A page being read is given up at once; what was read stays.
    m_recognition.stop();
    if (!m_snapshot.running())
        return;
    QProgressDialog progress(QStringLiteral("正在完成今日资料备份，请稍候……"),
                             QStringLiteral("不备份了"), 0, 100);
    progress.setWindowTitle(QStringLiteral("机关单位Korvane"));
    progress.setMinimumDuration(0);
    progress.setValue(m_snapshot_percent);
    const auto shown = QObject::connect(&m_snapshot, &BackgroundSnapshot::progress, &progress,
                                        &QProgressDialog::setValue);
    // Stopped, the copy leaves nothing that looks like a snapshot; the next start makes one.
    QObject::connect(&progress, &QProgressDialog::canceled, &m_snapshot, &BackgroundSnapshot::stop);
    progress.show();
    m_snapshot.wait();
    QObject::disconnect(shown);
}

void Application::tell_of_foreign_journals() {
    // Opening the register sets such journals aside anyway; here, before the snapshot opens
    // it, so that the user hears of it once. A register on the server has no such files.
    if (m_ctx.server)
        return;
    const JournalCheck check =
        set_aside_foreign_journals({m_ctx.path(reg::zfq_file()), m_ctx.path(reg::edt_file())});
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
    const bool opened = m_main->open([this] {
        // The login window is retired once the main window stands; it cannot be deleted
        // here, inside its own click handler, so it goes when control returns to the loop.
        if (m_login) {
            m_login->hide();
            m_login.release()->deleteLater();
        }
        build_body_index();
    });
    // Scans are read from the register the main window opened, by connections of their own:
    // to the pair's files, or to the server, where the computers sharing the register share
    // the reading too.
    if (opened && m_ctx.read_scans_in_background) {
        m_main->follow_recognition(m_recognition);
        if (m_ctx.server)
            m_recognition.start_on_server(
                [server = m_ctx.server] { return server->connect_again(); }, reg::kAlias);
        else
            m_recognition.start(m_ctx.path(reg::zfq_file()));
    }
    if (opened)
        snapshot_new_server_register();
}

void Application::snapshot_new_server_register() {
    // A snapshot that found no register on the server ended as not due; one day's snapshot
    // that is there already makes the start do nothing.
    if (!m_ctx.server || !m_main || m_snapshot.running() || m_snapshot_tried_again ||
        m_snapshot.result().status != SnapshotResult::NotDue)
        return;
    m_snapshot_tried_again = true;
    start_daily_snapshot();
}

// How far the reading of scans is stands in the main window's status line while it goes on
// and goes when every scan is read.
void Application::show_recognition_progress(int done, int scans) {
    if (!m_main)
        return;
    QStatusBar* status = m_main->statusBar();
    if (done >= scans) {
        if (m_recognition_label) {
            status->removeWidget(m_recognition_label);
            delete m_recognition_label;
            m_recognition_label = nullptr;
            if (status->currentMessage().isEmpty())
                status->hide();
        }
        return;
    }
    if (!m_recognition_label) {
        m_recognition_label = new QLabel(status);
        m_recognition_label->setObjectName(QStringLiteral("RecognitionProgressLabel"));
        status->addPermanentWidget(m_recognition_label);
    }
    m_recognition_label->setText(
        QStringLiteral("正在识别影印文件中的文字 %1/%2").arg(done).arg(scans));
    status->show();
}

void Application::build_body_index() {
    if (m_main && !m_snapshot.running())
        m_body_index.start(m_main.get());
}

} // namespace korvane
