#pragma once

#include <QString>

class QWidget;

namespace korvane {

class AppContext;
struct StoreResult;

// Tells the user why a store could not be opened at start-up and ends the program: a store
// that could not be created gets create_failed_text (no icon, no title), any other failure
// its own message as an error. False when the store is open.
bool end_on_store_failure(AppContext& ctx, QWidget* parent, const StoreResult& result,
                          const QString& create_failed_text);

} // namespace korvane
