#include "gui/tools/Listing.h"

#include "core/stores/Stores.h"
#include "core/tools/ListingModel.h"
#include "core/tools/TextSearch.h"
#include "gui/main_window/MainWindow.h"
#include "gui/services/AppContext.h"

namespace korvane {

namespace {

const QStringList& column_titles() {
    static const QStringList titles = {
        QStringLiteral("文  件  名"),    QStringLiteral("文  件  号"),
        QStringLiteral("主      送"),    QStringLiteral("主  题  词"),
        QStringLiteral("发  文  人"),    QStringLiteral("发 文 时 间"),
        QStringLiteral("原          文")};
    return titles;
}

// Widths in pixels of the seven columns: room for a title, a document number, an addressee,
// keywords, an issuer, a date, and the start of the body.
const QList<int> COLUMN_WIDTHS = {200, 140, 120, 120, 120, 130, 380};

} // namespace

void show_listing(MainWindow& main, AppContext& ctx) {
    ctx.db.go_first();
    // The grid reads its rows from the register a block at a time as they are shown,
    // printed or exported; no copy of the register is made, so the first screen comes as
    // quickly at a hundred thousand records as at ten. A copy written afterwards would only
    // compete with scrolling for the disk and show nothing the register does not.
    main.listing_model().show_records(ctx.db, listing_field_names(true), column_titles());
    main.show_grid(COLUMN_WIDTHS, 10, 60);
}

void show_body_search(MainWindow& main, AppContext& ctx, const QString& keyword_box_text,
                      bool bodies_only) {
    // The hits are listed as the full listing is, read from the register as they are shown.
    const SearchMatches matches =
        find_search_matches(ctx.db, ctx.scan_text, keyword_box_text, bodies_only);
    if (!matches.problem.isEmpty()) {
        main.warn_unreadable(matches.problem);
        return;
    }
    main.listing_model().show_listed(ctx.db, matches.listed, listing_field_names(false),
                                     column_titles().mid(0, 6), matches.scan_only);
    main.show_grid(COLUMN_WIDTHS.mid(0, 6), 20, 50);
    if (!matches.damage.isEmpty())
        ctx.message_box().show(&main, matches.damage, MB_ICONWARNING, QStringLiteral("警告："));
}

} // namespace korvane
