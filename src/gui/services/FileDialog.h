#pragma once

#include <QString>

class QWidget;

namespace korvane {

// The file-open dialog; an empty result means the user cancelled.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    virtual QString open_file(QWidget* parent, const QString& filter = QString()) = 0;
};

class QtFileDialog : public FileDialog {
public:
    QString open_file(QWidget* parent, const QString& filter) override;
};

} // namespace korvane
