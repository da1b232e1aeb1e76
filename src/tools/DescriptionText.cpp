/*
 * Reads a text file, creating it from the delivered text when it is absent, and decodes it
 * whatever its encoding.
 */
#include "tools/DescriptionText.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace korvane {

QString decode_text_file(const QByteArray& bytes) {
    // A byte-order mark at the start is dropped.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    // UTF-8 has to be tried first, because GB18030 would accept much UTF-8 text as different
    // characters.
    if (!utf8.hasError())
        return text;
    QStringDecoder gb18030("GB18030");
    if (gb18030.isValid())
        return gb18030(bytes);
    return QString::fromLocal8Bit(bytes);
}

QString read_description(const QString& file_path, const QByteArray& delivered_text) {
    if (!QFile::exists(file_path)) {
        // QSaveFile shows the file under its name only on commit, so a failed write leaves no
        // partial text for later calls to read.
        QSaveFile out(file_path);
        if (out.open(QIODevice::WriteOnly) && out.write(delivered_text) == delivered_text.size())
            out.commit();
    }
    QFile in(file_path);
    if (in.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = in.readAll();
        if (in.error() == QFile::NoError)
            return decode_text_file(bytes);
    }
    return decode_text_file(delivered_text);
}

} // namespace korvane
