#include "core/import/TableReader.h"

#include "core/import/CsvReader.h"
#include "core/import/XlsReader.h"
#include "core/import/XlsxReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvane {

QString table_too_large_message(const QString& file, const QString& what) {
    return QStringLiteral("表格文件“%1”太大（%2），一次导入不了。请把它分成几个较小的文件再导入")
        .arg(QDir::toNativeSeparators(file), what);
}

namespace {

// An encrypted Office Open XML workbook is a compound file holding the streams
// "EncryptionInfo" and "EncryptedPackage" instead of a workbook; their names stand in its
// directory in UTF-16.
bool names_encrypted_package(QFile& file) {
    const QByteArray name = QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
    file.seek(0);
    QByteArray tail;
    while (!file.atEnd()) {
        const QByteArray chunk = tail + file.read(1 << 20);
        if (chunk.contains(name))
            return true;
        tail = chunk.right(name.size());
    }
    return false;
}

} // namespace

TableRead read_table(const QString& path, const TableLimits& limits) {
    TableRead result;
    QFile file(path);
    if (!QFileInfo(path).isFile()) {
        result.fail(QStringLiteral("找不到文件“%1”").arg(QDir::toNativeSeparators(path)));
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.fail(QStringLiteral("无法读取文件“%1”").arg(QDir::toNativeSeparators(path)));
        return result;
    }
    if (file.size() > limits.file_bytes) {
        result.fail(table_too_large_message(
            path, QStringLiteral("文件超过 %1 MB").arg(limits.file_bytes / (1024 * 1024))));
        return result;
    }
    const QByteArray head = file.read(8);
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return read_xlsx(path, limits);
    if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
        if (names_encrypted_package(file)) {
            result.fail(
                QStringLiteral("表格文件“%1”设有打开密码。请在 Excel 或 WPS 中取消密码另存后再导入")
                    .arg(QDir::toNativeSeparators(path)));
            return result;
        }
        return read_xls(path, limits);
    }
    return read_csv(path, limits);
}

} // namespace korvane
