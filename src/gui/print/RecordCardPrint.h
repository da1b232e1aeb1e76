#pragma once

#include "core/print/RecordCard.h"

#include <QList>
#include <QString>

class QPagedPaintDevice;

namespace korvane {

// Paints a record card: its heading, the eleven labelled values and the body text flowing
// over as many pages as it needs, each page with the unit's name and its page number. False
// when the device could not be painted on.
bool paint_record_card(QPagedPaintDevice& device, const RecordCard& card, const QString& unit);

// Paints a document's scans one per page, scaled to the printable area with their aspect
// ratio kept and captioned; a scan that is not a readable picture leaves a note on its page.
bool paint_scans(QPagedPaintDevice& device, const QList<ScanPage>& scans, const QString& unit);

// The notes on the page of a scan that is not a picture, or one too large to decode.
QString unreadable_scan_note();
QString oversized_scan_note();

} // namespace korvane
