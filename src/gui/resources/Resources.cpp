#include "gui/resources/Resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the registration function where it is used, so it must be
// called at global scope, outside the program's namespace.
static void register_korvane_resources() {
    Q_INIT_RESOURCE(korvane);
}

namespace korvane {

void init_resources() {
    static const bool done = (register_korvane_resources(), true);
    (void)done;
}

} // namespace korvane
