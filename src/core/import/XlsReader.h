#pragma once

#include "core/import/TableCells.h"

namespace korvane {

// Reads an Excel 97-2003 workbook (.xls, BIFF in a compound file) through FreeXL: every
// sheet, numbers and texts as FreeXL gives them, cells formatted as dates as dates (FreeXL
// reads the workbook's 1900 or 1904 system), formulas as their saved values. A workbook that
// is password-protected or is no workbook at all is refused with a message.
TableRead read_xls(const QString& path, const TableLimits& limits = {});

} // namespace korvane
