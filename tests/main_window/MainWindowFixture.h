#pragma once

#include "core/engine/RecordDatabase.h"
#include "core/stores/Stores.h"
#include "gui/main_window/MainWindow.h"
#include "support/RegisterBuilder.h"
#include "support/TestApp.h"

#include <QComboBox>
#include <QTest>

namespace korvane::test {

inline QList<QVariant> titled(const QString& title, const QString& number = QString()) {
    return register_record({{reg::TITLE, title}, {reg::NUMBER, number}});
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
