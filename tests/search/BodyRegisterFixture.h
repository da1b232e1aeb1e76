#pragma once

#include "core/engine/RecordDatabase.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/platform/FoldedTerm.h"
#include "core/stores/Stores.h"
#include "core/tools/ListingModel.h"
#include "core/tools/TextSearch.h"
#include "support/RegisterBuilder.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

#include <sqlite3.h>

namespace korvane::test {

// A register of generated bodies for the body-text search: Chinese from a small set of
// characters (so that phrases share their characters and pairs with other bodies), Latin
// words in every case, digits, punctuation, blanks and line ends, characters outside the
// basic plane, bytes that are no UTF-8, empty bodies and records marked as deleted.
class BodyRegisterFixture {
public:
    static constexpr const char* REGISTER = "xdgj";

    // A body of about `characters` characters; with stray bytes that are no UTF-8 when asked.
    static QByteArray body(QRandomGenerator& random, int characters, bool stray = false) {
        static const QString chinese = QStringLiteral(
            "通知关于加强安全生产工作的意见各地要切实做好防汛抗旱和度汛准备会议纪要报告请示批复");
        static const QStringList others = [] {
            QStringList list;
            for (const char* word :
                 {"Report", "report", "REPORT", "rePort", "ab", "Ab", "AB", "ok", "2024",
                  "17",     "3",      "，",     "。",     "、", "“",  "”",  "(",  ")",
                  "\"",     "-",      "/",      " ",      "  ", "\n", "\t", "　"})
                list.append(QString::fromUtf8(word));
            list.append(QStringLiteral("😀"));
            // Phrases, so that longer keywords are found too.
            list.append(QStringLiteral("关于加强安全生产工作的通知"));
            list.append(QStringLiteral("ok 2024"));
            list.append(QStringLiteral("。\n通知"));
            list.append(QString::fromUcs4(U"\U00020000"));
            return list;
        }();
        QByteArray text;
        for (int i = 0; i < characters; ++i) {
            const quint32 pick = random.bounded(1000);
            if (pick < 2 && stray)
                text += pick == 0 ? QByteArray("\xE4\xB8") : QByteArray("\xFF\x80");
            else if (pick < 800)
                text +=
                    QString(chinese[qsizetype(random.bounded(quint32(chinese.size())))]).toUtf8();
            else
                text += others[qsizetype(random.bounded(quint32(others.size())))].toUtf8();
        }
        return text;
    }

    // records documents titled "T1", "T2", ...; every 29th has no body, every 31st is marked.
    static bool make_register(RecordDatabase& db, int records, quint32 seed = 7) {
        QRandomGenerator random(seed);
        RegisterBuilder builder;
        for (int i = 1; i <= records; ++i) {
            QMap<int, QVariant> fields{{reg::TITLE, QStringLiteral("T%1").arg(i)}};
            if (i % 29 != 0)
                fields[reg::BODY] =
                    body(random, i == 5 ? 1500 : int(random.bounded(1, 600)), i % 7 == 0);
            builder.add(register_record(fields), i % 31 == 0);
        }
        return builder.open_in(db);
    }

    // The keywords a search is tried with, against a scan of every body: columns keyword and
    // found_some (whether the register holds it), rows of every kind of character and length.
    // long_piece is 1,000 characters of one body.
    static void keyword_rows(const QString& long_piece) {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("found_some");
        auto row = [](const char* name, const QString& keyword, bool found_some) {
            QTest::newRow(name) << keyword << found_some;
        };
        row("one Chinese character", QStringLiteral("通"), true);
        row("two Chinese characters", QStringLiteral("防汛"), true);
        row("phrase", QStringLiteral("安全生产工"), true);
        row("phrase found nowhere", QStringLiteral("生产安全关于加强"), false);
        row("Latin word, mixed case", QStringLiteral("rEpOrT"), true);
        row("Latin letters", QStringLiteral("AB"), true);
        row("one Latin letter", QStringLiteral("o"), true);
        row("digits", QStringLiteral("2024"), true);
        row("digit", QStringLiteral("7"), true);
        row("punctuation", QStringLiteral("，"), true);
        row("quote", QStringLiteral("\""), true);
        row("quotes and punctuation", QStringLiteral("\"-"), true);
        row("mixed", QStringLiteral("通Report"), true);
        row("mixed with digits", QStringLiteral("17安"), true);
        row("leading and trailing blanks", QStringLiteral("  防汛  "), true);
        row("inner blank", QStringLiteral("ok 2"), true);
        row("inner line end", QStringLiteral("。\n通"), true);
        row("outside the basic plane", QStringLiteral("😀"), true);
        row("ideograph outside the basic plane", QString::fromUcs4(U"\U00020000"), true);
        row("next to one outside the basic plane", QStringLiteral("通😀"), true);
        row("ideographic space inside", QStringLiteral("通　知"), false);
        row("1,000 characters of a body", long_piece, true);
        row("1,000 characters found nowhere", QStringLiteral("汛").repeated(1000), false);
        row("empty", QString(), false);
        row("one blank", QStringLiteral(" "), false);
        row("full-width letters are not folded", QStringLiteral("Ｒｅｐｏｒｔ"), false);
    }

    // 200 pieces of the register's bodies, taken at random: one and two characters most
    // often, the usual keywords, and longer ones; chinese_pairs of them are two Chinese
    // characters.
    static QStringList random_pieces(RecordDatabase& db, quint32 seed, int& chinese_pairs) {
        QRandomGenerator random(seed);
        QStringList pieces;
        chinese_pairs = 0;
        while (pieces.size() < 200) {
            db.go_to_record(1 + int(random.bounded(quint32(db.record_count()))));
            const QString body = QString::fromUtf8(db.read_bytes(reg::BODY));
            if (body.size() < 10)
                continue;
            const qsizetype count = pieces.size();
            const int length = count % 3 == 2 ? 3 + int(random.bounded(8)) : 1 + int(count % 3);
            const int from = int(random.bounded(quint32(body.size() - length)));
            const QString piece = body.mid(from, length);
            if (length == 2 && piece[0].script() == QChar::Script_Han &&
                piece[1].script() == QChar::Script_Han)
                ++chinese_pairs;
            pieces.append(piece);
        }
        return pieces;
    }

    static bool build_index(RecordDatabase& db) {
        for (int steps = 0; steps < 10000; ++steps) {
            const int percent = db.body_index_percent(QString::fromLatin1(REGISTER));
            if (percent == 100)
                return true;
            if (percent < 0 || !db.build_body_index_step(QString::fromLatin1(REGISTER), 37))
                return false;
        }
        return false;
    }

    static int percent(RecordDatabase& db) {
        return db.body_index_percent(QString::fromLatin1(REGISTER));
    }

    // The titles of the records found: through the search over bodies (the index when it
    // is complete) as the grid shows them, or by a copy of the records whose body a scan of
    // every record finds the keyword in.
    static QStringList found(RecordDatabase& db, const QString& keyword) {
        ScanTextReader no_scans; // bodies only
        const SearchMatches matches = find_search_matches(db, no_scans, keyword, true);
        ListingModel grid;
        if (!grid.show_listed(db, matches.listed, listing_field_names(false), {},
                              matches.scan_only))
            return {QStringLiteral("listing failed: ") + db.last_error()};
        QStringList titles;
        for (int row = 0; row < grid.rowCount(); ++row)
            titles.append(grid.index(row, 0).data().toString());
        return titles;
    }
    static QStringList scanned(RecordDatabase& db, const QString& keyword) {
        const FoldedTerm term = body_keyword(keyword);
        if (!db.copy_records_to(
                QStringLiteral("scan.zfq"),
                [&] { return !term.empty() && term.found_in(db.stored_bytes(reg::BODY)); },
                listing_field_names(false), RecordDatabase::CopyMode::Scratch))
            return {QStringLiteral("copy failed: ") + db.last_error()};
        return titles_of(db, QStringLiteral("scan.zfq"));
    }

    // Runs SQL on the register's ".edt" file through a connection of its own that knows
    // nothing of the program (no tokenizer), as an older copy or another tool would.
    static bool raw_edt(const QString& sql) {
        sqlite3* raw = nullptr;
        bool done =
            sqlite3_open("xdgj.edt", &raw) == SQLITE_OK &&
            sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(raw);
        return done;
    }

private:
    static QStringList titles_of(RecordDatabase& db, const QString& file) {
        QStringList titles;
        if (!db.open_database(file))
            return {QStringLiteral("open failed: ") + db.last_error()};
        for (db.go_first(); !db.at_end(); db.skip_records())
            titles.append(db.read_text(reg::TITLE));
        db.close_database(file.chopped(4));
        db.set_current_database(QString::fromLatin1(REGISTER));
        return titles;
    }
};

} // namespace korvane::test
