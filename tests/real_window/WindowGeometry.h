#pragma once

#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace korvane::test {

// Each named child is shown and lies wholly inside the window's client area, and a button's
// caption fits it.
inline void whole_inside(const QWidget& window, const QStringList& names) {
    for (const QString& name : names) {
        const auto* child = window.findChild<QWidget*>(name);
        QVERIFY2(child && child->isVisible(), qPrintable(name));
        const QRect at(child->mapTo(&window, QPoint(0, 0)), child->size());
        QVERIFY2(window.rect().contains(at), qPrintable(name));
        if (const auto* button = qobject_cast<const QPushButton*>(child))
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
                     qPrintable(name));
    }
}

} // namespace korvane::test
