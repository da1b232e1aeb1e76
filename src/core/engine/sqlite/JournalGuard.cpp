#include "core/engine/sqlite/JournalGuard.h"

#include "core/engine/sqlite/WriteMark.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace korvane {

namespace {

constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr int kDbHeader = 100;

quint32 be32(const QByteArray& bytes, qint64 at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

bool power_of_two_between(quint32 value, quint32 low, quint32 high) {
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

bool magic_at(const QByteArray& bytes, qint64 at) {
    return at + 8 <= bytes.size() && std::memcmp(bytes.constData() + at, kJournalMagic, 8) == 0;
}

struct Journal {
    quint32 page_size = 0;
    quint32 original_pages = 0;       // the file's size in pages when the transaction began
    quint32 nonce = 0;                // the first header's, which a marked write keeps in its file
    QHash<quint32, QByteArray> pages; // the saved pages by number, as they were before
    std::optional<QByteArray> page1;
    QString super_journal; // the multi-file transaction's super-journal it names, if any
};

// The check-sum SQLite keeps with every saved page: the header's nonce plus every 200th
// byte of the page, counted from its end.
quint32 page_checksum(quint32 nonce, const char* page, quint32 page_size) {
    quint32 sum = nonce;
    for (int i = int(page_size) - 200; i > 0; i -= 200)
        sum += quint32(static_cast<unsigned char>(page[i]));
    return sum;
}

// False when the journal has no finished header: SQLite then plays nothing from it.
bool read_journal(const QByteArray& bytes, Journal& journal) {
    if (bytes.size() < 28 || !magic_at(bytes, 0))
        return false;
    const quint32 sector = be32(bytes, 20);
    journal.page_size = be32(bytes, 24);
    journal.original_pages = be32(bytes, 16);
    if (!power_of_two_between(sector, 32, 65536) ||
        !power_of_two_between(journal.page_size, 512, 65536))
        return false;
    journal.nonce = be32(bytes, 12);
    const qint64 record = 8 + qint64(journal.page_size);
    // Each sync starts a new segment with a header of its own, at a sector boundary.
    for (qint64 header = 0; header + 28 <= bytes.size() && magic_at(bytes, header);) {
        const quint32 records = be32(bytes, header + 8);
        const quint32 nonce = be32(bytes, header + 12);
        qint64 at = header + sector;
        const qint64 count = records == 0xffffffffu ? (bytes.size() - at) / record : records;
        for (qint64 i = 0; i < count && at + record <= bytes.size(); ++i, at += record) {
            const quint32 number = be32(bytes, at);
            if (number == 0 || journal.pages.contains(number))
                continue; // SQLite plays back the first copy of a page only
            const char* page = bytes.constData() + at + 4;
            if (page_checksum(nonce, page, journal.page_size) ==
                be32(bytes, at + 4 + journal.page_size))
                journal.pages.insert(number, QByteArray(page, journal.page_size));
        }
        const qint64 next = (at + sector - 1) / sector * sector;
        if (next <= header)
            break;
        header = next;
    }
    if (auto first = journal.pages.constFind(1); first != journal.pages.cend())
        journal.page1 = *first;
    // The name of the super-journal closes the journal: name, its length, a check-sum and
    // the magic.
    const qint64 size = bytes.size();
    if (size >= 16 + 4 && magic_at(bytes, size - 8)) {
        const qint64 length = be32(bytes, size - 16);
        if (length > 0 && length <= size - 16 - 4)
            journal.super_journal =
                QFile::decodeName(bytes.mid(size - 16 - length, length).constData());
    }
    return true;
}

enum class Verdict { LeftToSqlite, Belongs, Foreign };

Verdict judge(const QString& database, const Journal& journal) {
    QFile file(database);
    if (!file.open(QIODevice::ReadOnly))
        return Verdict::LeftToSqlite;
    const QByteArray page1 = file.read(journal.page_size);
    if (page1.size() < kDbHeader || !page1.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return Verdict::LeftToSqlite;
    const quint32 raw_page_size = (quint32(quint8(page1[16])) << 8) | quint8(page1[17]);
    if ((raw_page_size == 1 ? 65536 : raw_page_size) != journal.page_size)
        return Verdict::Foreign;
    if (const FileMark mark = read_file_mark(database); mark.page != 0) {
        if (auto saved = journal.pages.constFind(mark.page); saved != journal.pages.cend()) {
            // The program's own write: the file still holds the mark the journal saved (the
            // write had not reached that page), or the one the journal's nonce gave it.
            file.seek(qint64(mark.page - 1) * journal.page_size);
            if (file.read(journal.page_size) == *saved)
                return Verdict::Belongs;
            return mark.value == qint64(journal.nonce) ? Verdict::Belongs : Verdict::Foreign;
        }
        // Nothing of the mark saved: a write by another program, or by an earlier version
        // of this one. Unless nothing the journal would put back differs from the file (then
        // playing it changes nothing), only the first page can tell.
        if (file.size() == qint64(journal.original_pages) * journal.page_size) {
            bool unchanged = true;
            for (auto saved = journal.pages.cbegin(); unchanged && saved != journal.pages.cend();
                 ++saved) {
                if (saved.key() > journal.original_pages)
                    continue;
                file.seek(qint64(saved.key() - 1) * journal.page_size);
                unchanged = file.read(journal.page_size) == saved.value();
            }
            if (unchanged)
                return Verdict::Belongs;
        }
    }
    const quint32 counter = be32(page1, 24);
    if (journal.page1) {
        const QByteArray& saved = *journal.page1;
        const quint32 saved_counter = be32(saved, 24);
        if (counter == saved_counter)
            return page1 == saved ? Verdict::Belongs : Verdict::Foreign;
        const bool same_application = be32(page1, 68) == be32(saved, 68);
        return counter == saved_counter + 1 && same_application ? Verdict::Belongs
                                                                : Verdict::Foreign;
    }
    // The page count in the header holds only when written together with this counter.
    if (be32(page1, 92) != counter)
        return Verdict::LeftToSqlite;
    return be32(page1, 28) == journal.original_pages ? Verdict::Belongs : Verdict::Foreign;
}

// A connection in the middle of a write holds SQLite's reserved lock: its journal is in use,
// not left behind, and is none of our business. (The open file description's lock test
// also sees the locks of this process's own connections.)
bool held_by_a_writer(const QString& database) {
    constexpr off_t kReservedByte = 0x40000000 + 1;
    const int fd = ::open(QFile::encodeName(database).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kReservedByte;
    lock.l_len = 1;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool move_aside(const QString& path, const QString& suffix, QString& kept_as) {
    kept_as = path + suffix;
    for (int n = 2; QFileInfo::exists(kept_as); ++n)
        kept_as = path + suffix + QStringLiteral("-%1").arg(n);
    return std::rename(QFile::encodeName(path).constData(),
                       QFile::encodeName(kept_as).constData()) == 0;
}

} // namespace

JournalCheck set_aside_foreign_journals(const QStringList& database_files) {
    JournalCheck check;
    QList<std::pair<QString, Journal>> foreign;
    QSet<QString> kept_super_journals;
    for (const QString& database : database_files) {
        const QString path = database + QStringLiteral("-journal");
        QFile file(path);
        if (file.size() == 0 || held_by_a_writer(database) || !file.open(QIODevice::ReadOnly))
            continue;
        Journal journal;
        if (!read_journal(file.readAll(), journal))
            continue;
        // Naming a super-journal that is gone, it is the rest of a transaction that committed:
        // SQLite removes it without playing it.
        if (!journal.super_journal.isEmpty() && !QFileInfo::exists(journal.super_journal))
            continue;
        if (judge(database, journal) == Verdict::Foreign)
            foreign.append({path, journal});
        else if (!journal.super_journal.isEmpty())
            kept_super_journals.insert(journal.super_journal);
    }

    const QString suffix = QStringLiteral(".foreign-") +
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const auto& [path, journal] : foreign) {
        SetAsideJournal moved{path, {}};
        if (!move_aside(path, suffix, moved.kept_as)) {
            check.fail(QStringLiteral("文件“%1”旁的日志文件“%2”不属于它，但无法移开（%3），"
                                      "为免损坏资料，不打开这个文件。")
                           .arg(QFileInfo(path).fileName().chopped(8), QFileInfo(path).fileName(),
                                QString::fromLocal8Bit(std::strerror(errno))));
            return check;
        }
        check.set_aside.append(moved);
        // The super-journal of that transaction goes with it, unless a journal that stays
        // still names it.
        const QString& super = journal.super_journal;
        if (!super.isEmpty() && !kept_super_journals.contains(super) && QFileInfo::exists(super)) {
            SetAsideJournal moved_super{super, {}};
            if (move_aside(super, suffix, moved_super.kept_as))
                check.set_aside.append(moved_super);
            kept_super_journals.insert(super);
        }
    }
    return check;
}

} // namespace korvane
