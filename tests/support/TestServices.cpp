#include "support/TestServices.h"

namespace korvane::test {

int TestMessageBox::show(QWidget*, const QString& text, int style, const QString& title) {
    shown.append({text, style, title});
    if (!answers.isEmpty())
        return answers.takeFirst();
    // The low four bits of the style select the buttons, so icon flags do not change the default.
    return (style & 0x0F) == MB_YESNO ? ANSWER_NO : ANSWER_OK;
}

QString TestFileDialog::open_file(QWidget*, const QString&, const QString& folder) {
    ++opened;
    folders.append(folder);
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

} // namespace korvane::test
