#pragma once

#include <QString>

namespace korvane {

// A Windows-style profile file ("peizi.ini"): each read and write goes to the file, as the
// profile functions do, so two windows writing their entries never overwrite each other.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }
    // The entry's text, or fallback when the file, section or key is missing or unreadable.
    QString read(const QString& section, const QString& key, const QString& fallback) const;
    // The entry read as an integer (fraction dropped toward zero); a text that is not a
    // number counts as 0.
    int read_int(const QString& section, const QString& key, int fallback) const;
    // Sets the entry, creating the file or section as needed. False when the file cannot be
    // written; the old file is then left as it was.
    bool write(const QString& section, const QString& key, const QString& text) const;
    bool write_int(const QString& section, const QString& key, int value) const;

private:
    QString m_path;
};

} // namespace korvane
