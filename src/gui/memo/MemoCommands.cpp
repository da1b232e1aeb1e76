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
    ctx.state.memo_mode = mode;
    MemoWindow window(ctx);
    ctx.run_modal(window);
}

} // namespace

void install_memo_commands(MainWindow& main, AppContext& ctx) {
    if (QAction* write = main.menu_action(QStringLiteral("WriteMemoItem")))
        QObject::connect(write, &QAction::triggered, &main,
                         [&main, &ctx] { open_memo_window(main, ctx, MEMO_WRITE); });
    if (QAction* read = main.menu_action(QStringLiteral("ReadMemoItem")))
        QObject::connect(read, &QAction::triggered, &main,
                         [&main, &ctx] { open_memo_window(main, ctx, MEMO_READ); });
}

} // namespace korvane
