/*
 * Joins an AppContext to the test doubles and replaces its hooks, so that ending the program is
 * only counted and a modal dialog is shown, handed to drive_modal and closed. The context holds
 * pointers to the doubles and the hooks capture this, so all of them must live together.
 */
#include "support/TestApp.h"

#include "gui/app/SongFaces.h"

#include <QDialog>
#include <QDir>
#include <QFile>

namespace korvane::test {

TestApp::TestApp()
    : ctx(dir.path(), Services{&message_box, &file_dialog, &launcher, &clock})
    , m_previous_dir(QDir::currentPath()) {
    QDir::setCurrent(dir.path());
    // The windows are tested in the faces the program gives them.
    use_song_faces_for_simsun();
    ctx.on_end = [this] { ++ended; };
    ctx.run_modal = [this](QDialog& dialog) {
        modal_opened.append(dialog.objectName());
        dialog.show();
        if (drive_modal)
            drive_modal(dialog);
        dialog.close();
    };
}

TestApp::~TestApp() {
    ctx.db.close_all_databases();
    QDir::setCurrent(m_previous_dir);
}

bool TestApp::copy_in(const QString& source, const QString& name) const {
    // QFile::copy does not overwrite, and it carries over the source's permissions; a read-only
    // source would otherwise leave a copy the program cannot write.
    QFile::remove(path(name));
    return QFile::copy(source, path(name)) &&
           QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace korvane::test
