#pragma once

#include <QString>

class QWidget;

namespace korvane {

// The file-open dialog; an empty result means the user cancelled.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    virtual QString open_file(QWidget* parent, const QString& filter = QString()) = 0;
    // The file-save dialog. A double that answers every file dialog alike needs no more
    // than open_file, which it falls back to.
    virtual QString save_file(QWidget* parent, const QString& filter) {
        return open_file(parent, filter);
    }
};

class QtFileDialog : public FileDialog {
public:
    QString open_file(QWidget* parent, const QString& filter) override;
    // A name typed without an extension gets the one of the chosen filter.
    QString save_file(QWidget* parent, const QString& filter) override;
};

} // namespace korvane
