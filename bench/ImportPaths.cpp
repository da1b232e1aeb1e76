#include "HotPaths.h"
#include "RawSqlite.h"
#include "Workspace.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/sqlite/SqlValues.h"
#include "core/import/TableImport.h"
#include "core/stores/Stores.h"

#include <QDir>

namespace korvane::bench {

namespace {

// A year's spreadsheet register of a busy office: a title row, the headings, 20,000 documents.
constexpr int IMPORT_ROWS = 20000;

TableRead spreadsheet_register() {
    TableRead table;
    TableSheet sheet;
    sheet.name = QStringLiteral("收文");
    sheet.rows.push_back({1, {TableCell::of_text(QStringLiteral("某某局收文登记簿"))}});
    TableRow heading{2, {}};
    for (const char* name : {"序号", "收文日期", "来文单位", "文号", "标题", "备注"})
        heading.cells.append(TableCell::of_text(QString::fromUtf8(name)));
    sheet.rows.push_back(heading);
    const QDateTime first(QDate(2020, 1, 1), QTime(0, 0));
    for (int i = 0; i < IMPORT_ROWS; ++i) {
        TableRow row{3 + i, {}};
        row.cells.append(TableCell::of_number(i + 1));
        row.cells.append(TableCell::of_date(first.addDays(i % 1500)));
        row.cells.append(TableCell::of_text(QStringLiteral("市人民政府办公室")));
        row.cells.append(TableCell::of_text(QStringLiteral("市政发〔2024〕%1号").arg(i + 1)));
        row.cells.append(
            TableCell::of_text(QStringLiteral("关于做好第%1项重点工作的通知").arg(i + 1)));
        row.cells.append(TableCell::of_text(i % 3 ? QString() : QStringLiteral("已办结")));
        sheet.rows.push_back(row);
    }
    table.sheets.append(sheet);
    return table;
}

// A fresh empty register in its own folder, made the current directory.
QString fresh_empty_register(Workspace& w) {
    const QString folder = w.work_file(QStringLiteral("table-import"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    RecordDatabase db;
    const bool made = open_register(db).ok();
    db.close_all_databases();
    settle_disk();
    return made ? folder : QString();
}

// The import as the program makes it: the rows planned (headings found, values converted,
// duplicates looked for), the empty register kept as a "恢复前" copy, then one write.
void import_program(Workspace& w, benchmark::State& state) {
    const TableRead table = spreadsheet_register();
    for (auto _ : state) {
        if (fresh_empty_register(w).isEmpty()) {
            state.SkipWithError("no register");
            return;
        }
        RecordDatabase db;
        bool imported = false;
        state.SetIterationTime(seconds_of([&] {
            imported = open_register(db).ok();
            const ImportPlan plan = plan_import(table, QStringLiteral("收文.xlsx"), db, {}, {});
            imported =
                imported && plan.ok() &&
                write_import(db, plan, false, QDateTime(QDate(2026, 1, 5), QTime(9, 0))).ok() &&
                db.record_count() == IMPORT_ROWS;
            db.close_all_databases();
        }));
        QDir::setCurrent(w.work());
        settle_disk();
        if (!imported) {
            state.SkipWithError("the import failed");
            return;
        }
    }
}

// The same rows inserted raw, as stored values, in one transaction with the program's settings.
void import_baseline(Workspace& w, benchmark::State& state) {
    const FieldList layout = register_layout();
    const QList<int> fields = {reg::RECEIPT_NO, reg::RECEIPT_DATE, reg::ISSUER,
                               reg::NUMBER,     reg::TITLE,        reg::REMARKS};
    const QDateTime first(QDate(2020, 1, 1), QTime(0, 0));
    for (auto _ : state) {
        const QString folder = fresh_empty_register(w);
        if (folder.isEmpty()) {
            state.SkipWithError("no register");
            return;
        }
        state.SetIterationTime(seconds_of([&] {
            RawSqlite raw(QDir(folder).filePath(QStringLiteral("xdgj.zfq")));
            raw.attach(QDir(folder).filePath(QStringLiteral("xdgj.edt")), "edt");
            raw.use_program_write_settings("main", "edt");
            raw.exec("BEGIN");
            RawStatement insert(raw, "INSERT INTO main.records(pos, f12, f13, f5, f2, f1, f15)"
                                     " VALUES(?, ?, ?, ?, ?, ?, ?)");
            for (int i = 0; i < IMPORT_ROWS; ++i) {
                const QList<QVariant> values = {
                    QString::number(i + 1),
                    first.addDays(i % 1500),
                    QStringLiteral("市人民政府办公室"),
                    QStringLiteral("市政发〔2024〕%1号").arg(i + 1),
                    QStringLiteral("关于做好第%1项重点工作的通知").arg(i + 1),
                    i % 3 ? QVariant() : QVariant(QStringLiteral("已办结"))};
                insert.bind(1, i + 1);
                for (int f = 0; f < fields.size(); ++f) {
                    if (values[f].isValid())
                        insert.bind_text(2 + f,
                                         stored_value(layout[fields[f] - 1], values[f]).bytes);
                    else
                        sqlite3_bind_null(insert.get(), 2 + f);
                }
                insert.run();
                insert.reset();
            }
            raw.exec("COMMIT");
        }));
        QDir::setCurrent(w.work());
        settle_disk();
    }
}

} // namespace

void register_import_paths(Workspace& w) {
    add_benchmark(w, "table_import", "program", [&w](benchmark::State& s) { import_program(w, s); })
        ->UseManualTime()
        ->Iterations(1);
    add_benchmark(w, "table_import", "baseline",
                  [&w](benchmark::State& s) { import_baseline(w, s); })
        ->UseManualTime()
        ->Iterations(1);
}

} // namespace korvane::bench
