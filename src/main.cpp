/*
 * Passes the command line to run_program() and returns its result as the exit code.
 */
#include "gui/app/ProgramMain.h"

int main(int argc, char* argv[]) {
    return korvane::run_program(argc, argv);
}
