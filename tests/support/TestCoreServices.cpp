/*
 * Notes each path it is asked to open and returns the result the test has set, launching nothing.
 */
#include "support/TestCoreServices.h"

namespace korvane::test {

bool TestLauncher::open_document(const QString& path) {
    opened.append(path);
    return result;
}

} // namespace korvane::test
