#pragma once

namespace korvane {

// Registers the pictures and texts delivered with the program (":/korvane/..."). The
// resources live in a static library, so they are registered on first use rather than by
// a static initialiser the linker may drop. Safe to call any number of times.
void init_resources();

} // namespace korvane
