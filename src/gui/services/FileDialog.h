#pragma once

#include <QString>

class QWidget;

namespace korvane {

class AppContext;

// The file-open dialog, starting in the folder given (or Qt's choice when none is); an empty
// result means the user cancelled.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    virtual QString open_file(QWidget* parent, const QString& filter = QString(),
                              const QString& folder = QString()) = 0;
    // The file-save dialog. A double that answers every file dialog alike needs no more
    // than open_file, which it falls back to.
    virtual QString save_file(QWidget* parent, const QString& filter,
                              const QString& folder = QString()) {
        return open_file(parent, filter, folder);
    }
};

class QtFileDialog : public FileDialog {
public:
    QString open_file(QWidget* parent, const QString& filter = QString(),
                      const QString& folder = QString()) override;
    // A name typed without an extension gets the one of the chosen filter.
    QString save_file(QWidget* parent, const QString& filter,
                      const QString& folder = QString()) override;
};

// The program's file dialogs through the service: they start in the user's home or the
// folder last used, and remember the folder of the file chosen.
QString choose_file_to_open(AppContext& ctx, QWidget* parent, const QString& filter);
QString choose_file_to_save(AppContext& ctx, QWidget* parent, const QString& filter);

} // namespace korvane
