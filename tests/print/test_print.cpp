#include <QApplication>

int run_print_tests(int argc, char** argv);
int run_export_tests(int argc, char** argv);

// Printing and export, run one after another in one program.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    for (auto run : {run_print_tests, run_export_tests})
        failed += run(argc, argv);
    return failed;
}
