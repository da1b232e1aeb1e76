#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QMainWindow;

namespace korvane {

class RecordDatabase;

// Builds the register's body index when it has none (an older register, one brought back
// from a backup, or an index that could not be trusted), a step at a time between the
// user's own work, with its progress in the window's status line. Searches read every body
// until it is complete. Nothing waits for it: the program closes at once, and the next start
// goes on where it stopped. Once built, the index is kept tidy the same way: the pieces
// that the user's writes add to it are merged a step at a time in between, and the complete
// index is checked against the bodies (FTS5's own check) once it is complete in a session
// and then every few hours: an index that fails is set aside and built anew.
class BodyIndexBuilder : public QObject {
public:
    BodyIndexBuilder(RecordDatabase& db, QString alias);

    // Starts, or goes on, showing progress in window (which must outlive the builder or
    // be replaced by another start).
    void start(QMainWindow* window);
    void stop();
    bool building() const { return m_building; }

private:
    void step();
    void show(const QString& text);

    RecordDatabase& m_db;
    QString m_alias;
    QMainWindow* m_window = nullptr;
    QTimer m_timer;
    bool m_building = false;
    int m_refused = 0;     // build steps refused in a row
    int m_idle_steps = -1; // idle steps since the last check of the index; -1: none yet
};

} // namespace korvane
