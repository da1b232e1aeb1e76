#pragma once

namespace korvane {

// The whole program from its command line to its exit code: --help and --version, the
// working folder, then the application's windows.
int run_program(int argc, char* argv[]);

} // namespace korvane
