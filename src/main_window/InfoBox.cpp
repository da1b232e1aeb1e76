/*
 * Keeps two forms of one text: m_text as it was given, and the editor's document with line breaks
 * normalised. Both setters update the two together; edits made directly in the editor do not reach
 * m_text.
 */
#include "main_window/InfoBox.h"

#include <QTextCursor>

namespace korvane {

namespace {

QString shown(QString text) {
    // Pairs go first; otherwise "\r\n" would become two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

InfoBox::InfoBox(QWidget* parent)
    : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void InfoBox::set_text(const QString& text) {
    m_text = text;
    setPlainText(shown(text));
}

void InfoBox::append_text(const QString& text) {
    m_text += text;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown(text));
}

void InfoBox::set_vertical_scroll_bar(bool on) {
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

} // namespace korvane
