#pragma once

#include "core/platform/IniFile.h"
#include "core/stores/Stores.h"
#include "gui/main_window/WindowGeometry.h"
#include "support/RegisterBuilder.h"
#include "support/TestApp.h"

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QVariant>

namespace korvane::test {

// A register record holding all eleven displayed values, under the given title.
inline QList<QVariant>
full_record(const QString& title = QStringLiteral("关于做好2025年度档案整理工作的通知")) {
    const QDateTime issued(QDate(2024, 3, 5), QTime(0, 0));
    return register_record({{reg::TITLE, title},
                            {reg::NUMBER, QStringLiteral("X府发〔2024〕17号")},
                            {reg::ADDRESSEE, QStringLiteral("各乡镇人民政府")},
                            {reg::SUBJECT, QStringLiteral("档案 整理 通知")},
                            {reg::ISSUER, QStringLiteral("县人民政府办公室")},
                            {reg::ISSUE_DATE, issued},
                            {reg::CUSTODY, QStringLiteral("办公室资料柜")},
                            {reg::COPY_TO, QStringLiteral("县档案局")},
                            {reg::RECEIPT_NO, QStringLiteral("收2024-031")},
                            {reg::RECEIPT_DATE, issued.addDays(2)},
                            {reg::ARCHIVE_CODE, QStringLiteral("WS-2024-017")},
                            {reg::REMARKS, QStringLiteral("请于月底前回复")}});
}

// The main window's place and size in the program folder's settings, for its next opening.
inline void write_main_geometry(const TestApp& app, const QRect& rect) {
    const IniFile ini(app.path(QStringLiteral("peizi.ini")));
    const GeometryKeys& keys = main_window_geometry_keys();
    ini.write_int(keys.left_section, keys.left_key, rect.x());
    ini.write_int(keys.top_section, keys.top_key, rect.y());
    ini.write_int(keys.width_section, keys.width_key, rect.width());
    ini.write_int(keys.height_section, keys.height_key, rect.height());
}

} // namespace korvane::test
