/*
 * Wires two menu actions to one modal memo dialog, which takes its mode from the shared program
 * state.
 */
#include "gui/memo/MemoCommands.h"

#include "gui/main_window/MainWindow.h"
#include "gui/memo/MemoWindow.h"
#include "gui/services/AppContext.h"

#include <QAction>

namespace korvane {

namespace {

void open_memo_window(AppContext& ctx, int16_t mode) {
    // The mode must be set before the window is built, because the MemoWindow constructor reads it
    // to choose captions and visible controls.
    ctx.state.memo_mode = mode;
    MemoWindow window(ctx);
    ctx.run_modal(window);
}

} // namespace

void install_memo_commands(MainWindow& main, AppContext& ctx) {
    if (QAction* write = main.menu_action(QStringLiteral("WriteMemoItem")))
        QObject::connect(write, &QAction::triggered, &main,
                         [&ctx] { open_memo_window(ctx, MEMO_WRITE); });
    if (QAction* read = main.menu_action(QStringLiteral("ReadMemoItem")))
        QObject::connect(read, &QAction::triggered, &main,
                         [&ctx] { open_memo_window(ctx, MEMO_READ); });
}

} // namespace korvane
