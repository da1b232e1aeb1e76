#include "gui/main_window/StoreFailure.h"

#include "core/stores/Stores.h"
#include "gui/services/AppContext.h"

namespace korvane {

bool end_on_store_failure(AppContext& ctx, QWidget* parent, const StoreResult& result,
                          const QString& create_failed_text) {
    if (result.ok())
        return false;
    if (result.status == StoreResult::CreateFailed)
        ctx.message_box().show(parent, create_failed_text, MB_OK_STYLE);
    else
        ctx.message_box().show(parent, result.problem(), MB_ICONERROR, kErrorTitle);
    ctx.end_program();
    return true;
}

} // namespace korvane
