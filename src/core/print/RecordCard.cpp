#include "core/print/RecordCard.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/RegisterRecord.h"

namespace korvane {

namespace {

// Goes to a record and back to the one that was current, whatever happens in between.
class RecordVisit {
public:
    RecordVisit(RecordDatabase& db, int record_no)
        : m_db(db)
        , m_previous(db.record_number()) {
        // m_previous is already set by the initialisers here; reading it after this move would
        // lose the place to return to.
        db.go_to_record(record_no);
    }
    ~RecordVisit() { m_db.go_to_record(m_previous); }

private:
    RecordDatabase& m_db;
    int m_previous;
};

} // namespace

bool record_exists(const RecordDatabase& db, int record_no) {
    return record_no >= 1 && record_no <= db.record_count();
}

RecordCard read_record_card(RecordDatabase& db, int record_no) {
    RecordCard card;
    // Tested before the visit, so a bad number returns a card with record_no 0 and leaves the
    // current record alone.
    if (!record_exists(db, record_no))
        return card;
    RecordVisit visit(db, record_no);
    card.record_no = record_no;
    card.title = db.read_text(reg::TITLE);
    card.number = db.read_text(reg::NUMBER);
    const RecordDisplay display = read_record_display(db);
    // Labels and values are paired by index, so displayed_fields() must keep the order of
    // display.values and be at least as long.
    for (qsizetype i = 0; i < display.values.size(); ++i)
        card.fields.append({displayed_fields().at(i).prefix.trimmed(), display.values.at(i)});
    card.body = QString::fromUtf8(display.body);
    return card;
}

QList<ScanPage> read_scan_pages(RecordDatabase& db, int record_no) {
    QList<ScanPage> pages;
    if (!record_exists(db, record_no))
        return pages;
    RecordVisit visit(db, record_no);
    const QString number = db.read_text(reg::NUMBER);
    for (int slot = 1; slot <= 5; ++slot) {
        QByteArray scan = read_scan(db, slot);
        if (!scan.isEmpty())
            pages.append({std::move(scan), QString()});
    }
    // A second pass, because the total is known only once empty slots are dropped: scans in slots
    // 1 and 4 become 1/2 and 2/2.
    for (qsizetype k = 0; k < pages.size(); ++k)
        pages[k].caption =
            QStringLiteral("%1  影印 %2/%3").arg(number).arg(k + 1).arg(pages.size());
    return pages;
}

QString printed_unit_name(const QString& unit_name) {
    return unit_name.isEmpty() ? QStringLiteral("机关单位Korvane") : unit_name;
}

QString page_number_text(int page, int pages) {
    return QStringLiteral("第 %1 页 共 %2 页").arg(page).arg(pages);
}

} // namespace korvane
