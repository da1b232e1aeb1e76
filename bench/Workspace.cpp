#include "Workspace.h"

#include "RegisterGenerator.h"

#include "core/engine/RecordDatabase.h"
#include "gui/main_window/MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace korvane::bench {

namespace {

constexpr int SMALL_REGISTER_RECORDS = 100;

const QStringList kPairFiles = {QStringLiteral("xdgj.zfq"), QStringLiteral("xdgj.edt")};

bool copy_pair(const QString& from, const QString& to) {
    for (const QString& name : kPairFiles) {
        // QFile::copy does not overwrite an existing file, so an old copy has to go first.
        QFile::remove(QDir(to).filePath(name));
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<MainWindow> logged_in_window(AppContext& ctx) {
    // Stays set after this function returns, so it also covers the benchmarks that use the window
    // later.
    ctx.on_end = [] {
        std::fprintf(stderr, "the program ended while a benchmark was running\n");
        std::exit(3);
    };
    auto window = std::make_unique<MainWindow>(ctx);
    window->show();
    if (!window->open({}))
        std::exit(3);
    window->refresh_display();
    // Handles the events queued by showing and refreshing now, so that they do not fall into the
    // first measurement.
    QCoreApplication::processEvents();
    return window;
}

// The contexts take their folders from m_options and their services from the members before them,
// so this relies on the declaration order in the class. The small register's folder lies inside
// the working folder and is cleared along with it.
Workspace::Workspace(Options options)
    : m_options(std::move(options))
    , m_ctx(QDir(m_options.data).filePath(QStringLiteral("work")), m_services.services())
    , m_small_ctx(QDir(m_options.data).filePath(QStringLiteral("work/small")),
                  m_small_services.services()) {}

// Defined here because the header only declares MainWindow, and unique_ptr needs the complete type
// to delete it.
Workspace::~Workspace() = default;

QString Workspace::work() const {
    return m_ctx.folder();
}

QString Workspace::work_file(const QString& name) const {
    return QDir(work()).filePath(name);
}

QString Workspace::raw_folder() const {
    return work_file(QStringLiteral("raw"));
}

QString Workspace::old_register_folder() const {
    return QDir(m_options.data).filePath(QStringLiteral("old-layout"));
}

QString Workspace::memory_folder(bool with_scans) const {
    return QDir(m_options.data)
        .filePath(with_scans ? QStringLiteral("memory-scans") : QStringLiteral("memory-plain"));
}

bool tidy_body_index(RecordDatabase& db) {
    // Starts true so that at least one step runs; each step then reports through it whether
    // another is needed.
    bool more = true;
    while (more) {
        if (!db.tidy_body_index(QStringLiteral("xdgj"), 1000, more))
            return false;
    }
    return true;
}

// The register as the program keeps it: with its body index complete and merged. Built
// once and kept with the generated register.
bool Workspace::ensure_body_index(const QString& folder, QString* error) {
    RecordDatabase db;
    const QString alias = QStringLiteral("xdgj");
    bool built = db.open_database(QDir(folder).filePath(QStringLiteral("xdgj.zfq")));
    // A failed open or step makes built false and skips the rest. An index already at 100 percent
    // skips this loop but is still merged below.
    while (built && db.body_index_percent(alias) < 100)
        built = db.build_body_index_step(alias, 1000);
    built = built && tidy_body_index(db);
    if (!built && error)
        *error = db.last_error();
    return built;
}

bool Workspace::prepare(QString* error) {
    const QDir data(m_options.data);
    const QString source = data.filePath(QStringLiteral("register"));
    // The order matters: the old-layout register is made from source, and the index is built in
    // source before the pair is copied, so the copies below carry it too.
    if (!QDir().mkpath(m_options.data) ||
        !ensure_register(source, m_options.records, ScanPlan::Ordinary, error) ||
        !ensure_old_register(old_register_folder(), source, error) ||
        !ensure_body_index(source, error))
        return false;
    if (m_options.memory &&
        (!ensure_register(memory_folder(false), m_options.records, ScanPlan::None, error) ||
         !ensure_register(memory_folder(true), m_options.records, ScanPlan::MegabyteEveryTenth,
                          error)))
        return false;

    // Takes the raw and small folders with it, as both lie below it. The generated registers are
    // beside it and stay.
    QDir(work()).removeRecursively();
    // The baselines' single-record writes go to a copy of their own: the program's register
    // counts every change of its bodies, and a change its index did not see would rightly
    // make the program stop trusting the index.
    if (!QDir().mkpath(m_small_ctx.folder()) || !copy_pair(source, work()) ||
        !QDir().mkpath(raw_folder()) || !copy_pair(source, raw_folder())) {
        if (error)
            *error = QStringLiteral("cannot copy the register into %1").arg(work());
        return false;
    }
    RecordDatabase db;
    // The small register is picked by record number: record 100 is copied, record 101 is not.
    const bool small =
        db.open_database(work_file(QStringLiteral("xdgj.zfq"))) &&
        db.copy_records_to(QDir(m_small_ctx.folder()).filePath(QStringLiteral("xdgj.zfq")),
                           [&db] { return db.record_number() <= SMALL_REGISTER_RECORDS; });
    if (!small) {
        if (error)
            *error = db.last_error();
        return false;
    }
    QDir::setCurrent(work());
    ::sync(); // the copies are written out before anything is measured
    return true;
}

MainWindow& Workspace::main_window() {
    if (!m_main)
        m_main = logged_in_window(m_ctx);
    return *m_main;
}

MainWindow& Workspace::small_window() {
    if (!m_small) {
        // The register is opened by name from the current directory, as at the login.
        QDir::setCurrent(m_small_ctx.folder());
        m_small = logged_in_window(m_small_ctx);
        // Back to the working folder, where main_window() has to find its own register if it is
        // first opened after this.
        QDir::setCurrent(work());
    }
    return *m_small;
}

} // namespace korvane::bench
