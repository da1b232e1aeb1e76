#include "core/tools/DescriptionText.h"

#include "core/platform/FileTransfer.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace korvane {

QString decode_text_file(const QByteArray& bytes) {
    // A byte-order mark at the start is dropped.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb18030("GB18030");
    if (gb18030.isValid())
        return gb18030(bytes);
    return QString::fromLocal8Bit(bytes);
}

QString read_description(const QString& file_path, const QByteArray& delivered_text) {
    QFile in(file_path);
    if (in.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = in.readAll();
        if (in.error() == QFile::NoError && !bytes.isEmpty())
            return decode_text_file(bytes);
    }
    // Missing, or left empty by a disk that was full: the delivered text is written out again
    // for the user, whole or not at all. A file that is there but cannot be read is the
    // user's and stays as it is.
    const QFileInfo info(file_path);
    if (!info.exists() || (info.isFile() && info.size() == 0))
        replace_file_contents(file_path, delivered_text);
    return decode_text_file(delivered_text);
}

} // namespace korvane
