#include "core/platform/IniFile.h"

#include "core/platform/FileTransfer.h"

#include <QFileInfo>

// Entries are UTF-8 both in the file and in the program, so no conversion is needed.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <cmath>

namespace korvane {

namespace {

bool load(CSimpleIniA& ini, const QString& path) {
    ini.SetUnicode(true);
    return ini.LoadFile(path.toLocal8Bit().constData()) >= 0;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path)) {}

QString IniFile::read(const QString& section, const QString& key, const QString& fallback) const {
    CSimpleIniA ini;
    if (!load(ini, m_path))
        return fallback;
    const char* value = ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData());
    return value ? QString::fromUtf8(value) : fallback;
}

int IniFile::read_int(const QString& section, const QString& key, int fallback) const {
    const QString text = read(section, key, QString::number(fallback)).trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > 2e9)
        return 0;
    return int(std::trunc(value));
}

bool IniFile::write(const QString& section, const QString& key, const QString& text) const {
    CSimpleIniA ini;
    // Only a missing file starts empty: one that is there but cannot be read holds the other
    // entries (the backup folder among them), which a file written from nothing would drop.
    if (!load(ini, m_path) && QFileInfo::exists(m_path))
        return false;
    const QByteArray section_utf8 = section.toUtf8();
    const QByteArray key_utf8 = key.toUtf8();
    const QByteArray text_utf8 = text.toUtf8();
    // The window geometry is written at every layout pass, mostly unchanged; rewriting
    // (and flushing) the file then would only cost time.
    const char* old = ini.GetValue(section_utf8.constData(), key_utf8.constData());
    if (old && text_utf8 == old)
        return true;
    ini.SetValue(section_utf8.constData(), key_utf8.constData(), text_utf8.constData());
    std::string data;
    if (ini.Save(data) < 0)
        return false;
    // A full disk or a crash leaves the old file whole, never an empty or shortened one.
    return replace_file_contents(m_path, QByteArray(data.data(), qsizetype(data.size()))).ok();
}

bool IniFile::write_int(const QString& section, const QString& key, int value) const {
    return write(section, key, QString::number(value));
}

} // namespace korvane
