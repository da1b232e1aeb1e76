/*
 * Loads Qt's Chinese texts and remembers the installed translator in a static pointer, so that
 * later calls return true at once. A failed attempt deletes its translator and leaves the pointer
 * null, so the next call tries again.
 */
#include "gui/app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace korvane {

bool install_qt_translations(QObject* owner) {
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    // The program speaks Chinese whatever the system's language is set to.
    auto* translator = new QTranslator(owner);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    if (!QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

} // namespace korvane
