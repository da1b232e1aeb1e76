#include "gui/memo/MemoCommands.h"

#include "core/memo/MemoEntry.h"
#include "gui/main_window/MainWindow.h"
#include "gui/memo/MemoWindow.h"
#include "gui/services/AppContext.h"

#include <QAction>

namespace korvane {

namespace {

// Both modes need a document: on an empty register, or with none chosen, the user is told so
// before the window opens, rather than writing a memo that cannot be stored.
void open_memo_window(MainWindow& main, AppContext& ctx, int16_t mode) {
    if (const QString refusal = memo_refusal(ctx.db); !refusal.isEmpty()) {
        ctx.message_box().show(&main, refusal, MB_ICONINFORMATION, QStringLiteral("告知："));
        return;
    }
    RecordDatabase& db = ctx.db;
    // The memo is the shown document's, whatever number it has by now.
    const RecordDatabase::RecordKey& shown = ctx.state.current_record_key;
    if (shown.valid() && db.record_key() != shown && !db.go_to_key(shown)) {
        ctx.message_box().show(&main,
                               db.last_error() + QStringLiteral("，请选“程序运行 > 刷新显示”"),
                               MB_ICONINFORMATION, QStringLiteral("告知："));
        return;
    }
    ctx.state.memo_mode = mode;
    const quint64 failures = db.read_failures();
    MemoWindow window(ctx);
    // An old memo that could not be read is not shown as an empty one.
    if (db.read_failures() != failures) {
        ctx.message_box().show(
            &main,
            QStringLiteral("这份文件的备忘录没能读出，请稍后再试：\n%1").arg(db.last_error()),
            MB_ICONWARNING, QStringLiteral("警告："));
        return;
    }
    ctx.run_modal(window);
}

} // namespace

void install_memo_commands(MainWindow& main, AppContext& ctx) {
    QObject::connect(main.menu().write_memo, &QAction::triggered, &main,
                     [&main, &ctx] { open_memo_window(main, ctx, MEMO_WRITE); });
    QObject::connect(main.menu().read_memo, &QAction::triggered, &main,
                     [&main, &ctx] { open_memo_window(main, ctx, MEMO_READ); });
}

} // namespace korvane
