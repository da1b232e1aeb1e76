#include "gui/app/Application.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    korvane::ProductionServices services;
    korvane::AppContext ctx(QDir::currentPath(), services.services());
    korvane::Application korvane(ctx);
    if (korvane.start())
        app.exec();
    korvane.finish();
    return 0;
}
