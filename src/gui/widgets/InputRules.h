#pragma once

class QKeyEvent;
class QLineEdit;

namespace korvane {

// Lets the box take at most max_bytes code-page bytes: typing stops at the limit and a
// longer paste is cut on a character boundary.
void set_byte_limit(QLineEdit* box, int max_bytes);

// Makes the box a date-entry box: it takes only the characters of the date forms that
// date_from_text reads, and reports a complete text as acceptable only when it reads.
void set_date_entry(QLineEdit* box);

// Whether the key is Enter: the main keyboard's Return or the keypad's Enter, which every
// window takes alike.
bool is_enter(const QKeyEvent& key);

} // namespace korvane
