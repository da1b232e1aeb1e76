#pragma once

#include "core/import/TableCells.h"

namespace korvane {

// Reads a spreadsheet by what it holds, whatever its name says: a zip is an .xlsx workbook
// (Excel's or WPS's), a compound file an .xls workbook (or an encrypted .xlsx, which is kept in
// one and refused as password-protected), anything else a CSV text.
TableRead read_table(const QString& path, const TableLimits& limits = {});

} // namespace korvane
