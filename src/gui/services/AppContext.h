#pragma once

#include "core/engine/ProgramState.h"
#include "core/engine/RecordDatabase.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/platform/Clock.h"
#include "core/platform/IniFile.h"
#include "core/platform/Launcher.h"
#include "core/stores/RegisterServer.h"
#include "gui/services/FileDialog.h"
#include "gui/services/MessageBox.h"

#include <QString>

#include <functional>
#include <memory>

class QDialog;

namespace korvane {

// The services that reach outside the program; tests hand in doubles.
struct Services {
    MessageBox* message_box = nullptr;
    FileDialog* file_dialog = nullptr;
    Launcher* launcher = nullptr;
    Clock* clock = nullptr;
};

// What every window is handed: the program-wide values, the record databases, the
// services and the program's folder (stores, "peizi.ini", "temp.doc", "说明.txt").
class AppContext {
public:
    AppContext(QString folder, Services services);

    ProgramState state;
    RecordDatabase db;
    Services services;
    // The office's register server when "peizi.ini" names one, connected at start; none for
    // the local register.
    std::shared_ptr<RegisterServer> server;
    // The text recognised in the register's scans, as the body-text search reads it.
    ScanTextReader scan_text;

    const QString& folder() const { return m_folder; }
    QString path(const QString& name) const;
    IniFile settings() const { return IniFile(path(QStringLiteral("peizi.ini"))); }
    // Replaces the file of that name in the program's folder with these bytes, whole or not
    // at all: on failure the old file stays as it was.
    bool replace_file(const QString& name, const QByteArray& bytes) const;

    MessageBox& message_box() const { return *services.message_box; }
    FileDialog& file_dialog() const { return *services.file_dialog; }
    Launcher& launcher() const { return *services.launcher; }
    QDateTime now() const { return services.clock->now(); }

    // Shows a dialog modally and returns when it is closed. Tests replace it with a routine
    // that drives the dialog and closes it, so no nested event loop waits for a human.
    std::function<void(QDialog&)> run_modal;

    // Whether the register's scans are read (text recognition) in the background while the
    // program runs. The program sets it; window tests leave it off unless they test it, so
    // that no page is being read behind a test of something else.
    bool read_scans_in_background = false;

    // Ends the program with exit code 0, leaving every event loop. Tests replace on_end.
    void end_program();
    bool program_ended() const { return m_ended; }
    std::function<void()> on_end;

private:
    QString m_folder;
    bool m_ended = false;
};

} // namespace korvane
