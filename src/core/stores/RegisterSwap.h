#pragma once

#include "core/platform/Outcome.h"

#include <QString>

namespace korvane {

// Replacing the register's file pair with a complete new pair, used by the register upgrade
// and by the floppy import. The new pair waits as "xdgj2"; while it is moved in, the old pair
// waits as "xdgj-old". A crash at any point leaves files from which
// recover_interrupted_register_swap restores a whole register: the old one while any "xdgj2"
// file is left (the new pair was not completely in place), else the new one.

// Base name of the pair that is to replace the register.
QString incoming_register_base();
// Base name of the copy of a backup folder's pair, taken into the working folder to be checked.
QString import_copy_base();

// Moves the closed, complete "xdgj2" pair into the register's place, keeping the old pair
// aside. On failure the old pair is put back.
Outcome swap_in_incoming_register();
// After a swap: removes the old pair, or puts it back in place of the new one.
void finish_register_swap();
void undo_register_swap();

// Finishes or undoes a swap that a crash interrupted; nothing when there is none.
void recover_interrupted_register_swap();

// At start, before anything reads the register: recovers an interrupted swap, then removes
// what an import or restore cut off before its swap leaves behind (the import's copy
// "xdgj_import", an incoming pair "xdgj2" and its half-written ".tmp" files, the journals of
// those) and snapshot folders that were still being written (".partial-"). None of them is
// ever the register or a finished snapshot.
void clear_interrupted_work();

} // namespace korvane
