#pragma once

#include "core/platform/RecordDatabase.h"
#include "core/stores/Stores.h"
#include "gui/main_window/MainWindow.h"
#include "support/TestApp.h"

#include <QComboBox>
#include <QTest>

namespace korvane::test {

// One register record: the given values at their field numbers, every other field omitted.
inline QList<QVariant> register_record(const QList<std::pair<int, QVariant>>& values) {
    QList<QVariant> record(reg::FIELD_COUNT);
    for (const auto& [field_no, value] : values)
        record[field_no - 1] = value;
    return record;
}

inline QList<QVariant> titled(const QString& title, const QString& number = QString()) {
    return register_record({{reg::TITLE, title}, {reg::NUMBER, number}});
}

// Writes "xdgj.zfq"/"xdgj.edt" in the program folder holding the records, and leaves them
// closed as a fresh start finds them.
inline bool make_register(TestApp& app, const QList<QList<QVariant>>& records) {
    RecordDatabase& db = app.ctx.db;
    if (!db.create_database(QStringLiteral("xdgj.zfq"), register_layout()) ||
        !db.open_database(QStringLiteral("xdgj.zfq")))
        return false;
    for (const QList<QVariant>& record : records) {
        if (!db.add_record(record))
            return false;
    }
    db.close_database(QStringLiteral("xdgj"));
    return true;
}

// What the user does when picking an item of a list with the mouse.
inline void choose(QComboBox* list, int row) {
    list->setCurrentIndex(row);
    Q_EMIT list->activated(row);
}

template <typename T = QWidget> T* control(const QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
}

} // namespace korvane::test
