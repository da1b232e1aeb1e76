#pragma once

#include <QPlainTextEdit>

namespace korvane {

// The main window's large text box. It keeps its text exactly as written, "\r\n" line
// breaks included, and shows it with ordinary line breaks.
class InfoBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit InfoBox(QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void set_text(const QString& text);
    void append_text(const QString& text);
    void set_vertical_scroll_bar(bool on);

private:
    QString m_text;
};

} // namespace korvane
