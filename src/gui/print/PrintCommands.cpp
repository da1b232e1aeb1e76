#include "gui/print/PrintCommands.h"

#include "core/export/GridExport.h"
#include "core/print/LedgerLayout.h"
#include "core/print/RecordCard.h"
#include "core/tools/ListingModel.h"
#include "gui/main_window/MainWindow.h"
#include "gui/print/LedgerPrint.h"
#include "gui/print/PrintPreview.h"
#include "gui/print/RecordCardPrint.h"
#include "gui/services/AppContext.h"
#include "gui/services/FileDialog.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QPrinter>
#include <QProgressDialog>

namespace korvane {

namespace {

// The number the document the main window shows has now, or 0 when it shows none: found
// by its key, so that a print is of that document whatever other computers did since.
int shown_record(MainWindow& main, AppContext& ctx) {
    if (main.grid_shown() || !main.record_chosen())
        return 0;
    if (const RecordDatabase::RecordKey& key = ctx.state.current_record_key; key.valid())
        return ctx.db.go_to_key(key) ? ctx.db.record_number() : 0;
    return record_exists(ctx.db, ctx.state.current_record_no) ? ctx.state.current_record_no : 0;
}

QString grid_title(const QAbstractItemModel& grid, int column) {
    return grid.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// A ledger of fewer rows is done before a progress bar could be read.
constexpr int PROGRESS_FROM_ROWS = 50;

void print_ledger(MainWindow& main, AppContext& ctx) {
    const QAbstractItemModel& grid = main.listing_model();
    const QString unit = ctx.state.unit_name;
    const QDate printed = ctx.now().date();
    open_print_preview(ctx, &main, LEDGER_TITLE, QPageLayout::Landscape,
                       [&main, &grid, unit, printed](QPrinter& printer) {
                           QWidget* over = QApplication::activeModalWidget();
                           QProgressDialog progress(QStringLiteral("正在打印收发文登记簿……"),
                                                    QStringLiteral("取消"), 0, 1,
                                                    over ? over : &main);
                           progress.setObjectName(QStringLiteral("LedgerProgress"));
                           progress.setWindowModality(Qt::WindowModal);
                           progress.setAutoReset(false);
                           progress.setMinimumDuration(0);
                           const LedgerPrintResult result =
                               paint_ledger(printer, grid, unit, printed, [&](int done, int total) {
                                   if (grid.rowCount() < PROGRESS_FROM_ROWS)
                                       return true;
                                   if (!progress.isVisible()) {
                                       progress.setMaximum(total);
                                       progress.show();
                                       // Drawn whole before the work goes on, and the menu it came
                                       // from taken off the screen.
                                       QCoreApplication::processEvents();
                                   }
                                   // A modal progress dialog lets events through as its value
                                   // changes.
                                   progress.setValue(done);
                                   return !progress.wasCanceled();
                               });
                           if (result.cancelled)
                               return PrintRun::Cancelled;
                           return result.painted ? PrintRun::Painted : PrintRun::Failed;
                       });
}

void print_card(MainWindow& main, AppContext& ctx, int record_no) {
    const RecordCard card = read_record_card(ctx.db, record_no);
    const QString unit = ctx.state.unit_name;
    open_print_preview(
        ctx, &main, card.title, QPageLayout::Portrait, [&card, unit](QPrinter& printer) {
            return paint_record_card(printer, card, unit) ? PrintRun::Painted : PrintRun::Failed;
        });
}

} // namespace

void update_print_menu(MainWindow& main, AppContext& ctx) {
    const bool grid = main.grid_shown();
    const bool record = shown_record(main, ctx) > 0;
    const MenuItems& menu = main.menu();
    menu.print_start_menu->setEnabled(grid || record);
    menu.print_text->setEnabled(grid || record);
    menu.print_scan->setEnabled(record);
    menu.print_ledger->setEnabled(grid);
    menu.export_grid->setEnabled(grid);
}

void print_text(MainWindow& main, AppContext& ctx) {
    if (main.grid_shown()) {
        print_ledger(main, ctx);
        return;
    }
    if (const int record_no = shown_record(main, ctx))
        print_card(main, ctx, record_no);
}

void print_scans(MainWindow& main, AppContext& ctx) {
    const int record_no = shown_record(main, ctx);
    if (!record_no)
        return;
    const QList<ScanPage> scans = read_scan_pages(ctx.db, record_no);
    if (scans.isEmpty()) {
        ctx.message_box().show(&main, QStringLiteral("这份文件没有影印文件，无可打印。"),
                               MB_ICONINFORMATION, QStringLiteral("告知："));
        return;
    }
    const QString unit = ctx.state.unit_name;
    open_print_preview(ctx, &main, scans.first().caption, QPageLayout::Portrait,
                       [&scans, unit](QPrinter& printer) {
                           return paint_scans(printer, scans, unit) ? PrintRun::Painted
                                                                    : PrintRun::Failed;
                       });
}

void export_shown_grid(MainWindow& main, AppContext& ctx) {
    if (!main.grid_shown())
        return;
    const QString chosen =
        choose_file_to_save(ctx, &main, QStringLiteral("Excel 工作簿 (*.xlsx);;CSV 文件 (*.csv)"));
    if (chosen.isEmpty())
        return;
    const ListingModel& grid = main.listing_model();
    GridSource source;
    source.rows = grid.loaded() ? &grid : nullptr;
    for (int column = 0; column < grid.columnCount(); ++column)
        source.titles.append(export_title(grid_title(grid, column)));
    const ExportOutcome outcome = export_grid(source, chosen);
    if (!outcome) {
        ctx.message_box().show(&main, outcome.problem(), MB_ICONERROR, kErrorTitle);
        return;
    }
    ctx.message_box().show(&main, export_done_text(outcome, source),
                           outcome.cut_rows.isEmpty() ? MB_ICONINFORMATION : MB_ICONWARNING,
                           outcome.cut_rows.isEmpty() ? QStringLiteral("告知：")
                                                      : QStringLiteral("警告："));
}

void install_print_commands(MainWindow& main, AppContext& ctx) {
    const MenuItems& menu = main.menu();
    QObject::connect(menu.print_menu, &QMenu::aboutToShow, &main,
                     [&main, &ctx] { update_print_menu(main, ctx); });
    auto on_menu = [&main](QAction* item, std::function<void()> command) {
        QObject::connect(item, &QAction::triggered, &main, std::move(command));
    };
    on_menu(menu.print_text, [&main, &ctx] { print_text(main, ctx); });
    on_menu(menu.print_scan, [&main, &ctx] { print_scans(main, ctx); });
    // The ledger has an item of its own; 文本打印 still prints it while the grid is shown.
    on_menu(menu.print_ledger, [&main, &ctx] {
        if (main.grid_shown())
            print_ledger(main, ctx);
    });
    on_menu(menu.export_grid, [&main, &ctx] { export_shown_grid(main, ctx); });
}

} // namespace korvane
