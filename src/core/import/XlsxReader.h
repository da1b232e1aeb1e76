#pragma once

#include "core/import/TableCells.h"

namespace korvane {

// Reads an Office Open XML workbook (.xlsx, as Excel and WPS write it): the zip through
// libzip, its XML parts through Qt's stream reader, a part at a time and in chunks, never
// more than `limits` allow whatever sizes the zip claims. Visible sheets only; cells formatted
// as dates (built-in or own number formats) come as dates, formulas as their saved values.
TableRead read_xlsx(const QString& path, const TableLimits& limits = {});

} // namespace korvane
