/*
 * Input rules for line edits, put in place as validators that Qt consults on each edit, and a
 * shared test for the Enter key.
 */
#include "gui/widgets/InputRules.h"

#include "core/platform/Values.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QValidator>

namespace korvane {

namespace {

class ByteLimitValidator : public QValidator {
public:
    ByteLimitValidator(int max_bytes, QObject* parent)
        : QValidator(parent)
        , m_max(max_bytes) {}

    State validate(QString& input, int& pos) const override {
        // Overlong input is shortened in place and accepted rather than refused, so a long paste
        // keeps its beginning. The cursor is pulled back if it would stand past the new end.
        if (codepage_length(input) > m_max) {
            input = codepage_truncate(input, m_max);
            pos = std::min<int>(pos, int(input.size()));
        }
        return Acceptable;
    }

private:
    int m_max;
};

class DateEntryValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int&) const override {
        static const QRegularExpression allowed(QStringLiteral("^[0-9年月日\\-/.: ]*$"));
        // Invalid makes the line edit refuse the change: 24 characters still pass, a 25th does
        // not.
        if (!allowed.match(input).hasMatch() || input.size() > 24)
            return Invalid;
        // Intermediate lets a half-typed date stay in the box while the user goes on typing.
        return date_text_readable(input) ? Acceptable : Intermediate;
    }
};

} // namespace

void set_byte_limit(QLineEdit* box, int max_bytes) {
    // setValidator() takes no ownership; the box as parent deletes the validator.
    box->setValidator(new ByteLimitValidator(max_bytes, box));
}

void set_date_entry(QLineEdit* box) {
    box->setValidator(new DateEntryValidator(box));
}

bool is_enter(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

} // namespace korvane
