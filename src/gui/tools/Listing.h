#pragma once

#include <QString>

namespace korvane {

class AppContext;
class MainWindow;

// 列出清单: every document of the register, seven columns, in the listing grid laid over the
// main window. Leaves the register on record 1.
void show_listing(MainWindow& main, AppContext& ctx);

// The body-text search: the documents whose body contains the keyword typed in the search
// box, six columns. The register's current record does not move. Unless bodies_only, the
// text recognised in scans is searched as well; a document found only there has its title
// marked (scan_hit_marker).
void show_body_search(MainWindow& main, AppContext& ctx, const QString& keyword_box_text,
                      bool bodies_only = false);

} // namespace korvane
