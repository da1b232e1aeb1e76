#include <QApplication>

int run_listing_tests(int argc, char** argv);
int run_floppy_tests(int argc, char** argv);
int run_restore_tests(int argc, char** argv);
int run_info_tests(int argc, char** argv);
int run_history_tests(int argc, char** argv);

// The tool commands' test groups, run one after another in one program.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    for (auto run : {run_listing_tests, run_floppy_tests, run_restore_tests, run_info_tests,
                     run_history_tests})
        failed += run(argc, argv);
    return failed;
}
