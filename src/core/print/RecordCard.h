#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace korvane {

class RecordDatabase;

// One labelled value of a printed record card.
struct CardField {
    QString label;
    QString value;
};

// What a printed record card holds: the title and document number as its heading, the
// eleven values of the record display under their labels, then the body text.
struct RecordCard {
    int record_no = 0;
    QString title;
    QString number;
    QList<CardField> fields;
    QString body;
};

// One scanned page of a document, in slot order, with its caption.
struct ScanPage {
    QByteArray bytes;
    QString caption; // the document number and "影印 k/n"
};

// The card of the register's record record_no. The register's current record is the same
// before and after, so that the commands that act on it are not moved by a print.
RecordCard read_record_card(RecordDatabase& db, int record_no);
// The scans of the register's record record_no (empty slots left out), current record kept.
QList<ScanPage> read_scan_pages(RecordDatabase& db, int record_no);

// Whether record_no names a record of the register.
bool record_exists(const RecordDatabase& db, int record_no);

// The name every printed page carries: the unit's name, or the program's caption when no
// unit name is set.
QString printed_unit_name(const QString& unit_name);
// "第 n 页 共 m 页".
QString page_number_text(int page, int pages);

} // namespace korvane
