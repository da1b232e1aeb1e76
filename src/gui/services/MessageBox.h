#pragma once

#include <QString>

class QWidget;

namespace korvane {

// Message box styles (Win32 values) and the answers callers look at.
constexpr int MB_OK_STYLE = 0;
constexpr int MB_YESNO = 4;
constexpr int MB_ICONERROR = 16;
constexpr int MB_YESNO_QUESTION = 36;
constexpr int MB_ICONWARNING = 48;
constexpr int MB_ICONINFORMATION = 64;
constexpr int ANSWER_OK = 1;
constexpr int ANSWER_YES = 6;
constexpr int ANSWER_NO = 7;

// The title of every message box that tells of an error.
inline const QString kErrorTitle = QStringLiteral("错误：");

// Modal messages given by text, style and title. A null title means "none given" and shows
// the program's name.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual int show(QWidget* parent, const QString& text, int style,
                     const QString& title = QString()) = 0;
    bool ask_yes(QWidget* parent, const QString& text, int style,
                 const QString& title = QString()) {
        return show(parent, text, style, title) == ANSWER_YES;
    }
};

// The toolkit's message box: style picks the buttons (4: Yes/No) and the icon.
class DialogMessageBox : public MessageBox {
public:
    int show(QWidget* parent, const QString& text, int style, const QString& title) override;
};

} // namespace korvane
