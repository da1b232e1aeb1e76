#include "gui/services/AppContext.h"

#include "core/platform/FileTransfer.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>

namespace korvane {

AppContext::AppContext(QString folder, Services services_)
    : services(services_)
    , run_modal([](QDialog& dialog) { dialog.exec(); })
    , on_end([] { QCoreApplication::exit(0); })
    , m_folder(std::move(folder)) {
    // The bin's and the history's times are the program's clock's.
    db.set_clock(services.clock);
}

QString AppContext::path(const QString& name) const {
    return QDir(m_folder).filePath(name);
}

bool AppContext::replace_file(const QString& name, const QByteArray& bytes) const {
    return replace_file_contents(path(name), bytes).ok();
}

void AppContext::end_program() {
    // Set before the hook runs, so code reached from on_end already sees program_ended() as true.
    m_ended = true;
    if (on_end)
        on_end();
}

} // namespace korvane
