// A record database on the server as two computers see it: values come back as a local
// register gives them, numbers hold until a refresh, a change to a record someone else has
// changed or removed is refused with the program's message, appends from both are kept, and
// a purge closes up the numbers without losing or doubling a record.
#include "ServerFixture.h"

#include "core/engine/pg/PgLayout.h"
#include "core/engine/pg/PgRecordStore.h"
#include "core/stores/Stores.h"

using namespace korvane;
using namespace korvane::test;

namespace {

QList<QVariant> document(const QString& title) {
    QList<QVariant> values(register_layout().size());
    values[reg::TITLE - 1] = title;
    return values;
}

} // namespace

class TestSharedRegisterStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        const Outcome started = m_fixture.start();
        QVERIFY2(started.ok(), qPrintable(started.problem()));
    }

    void init() {
        m_database = QStringLiteral("register_%1").arg(++m_databases);
        m_first = open_computer(m_fixture.fresh_database(m_database), true);
        m_second = open_computer(m_fixture.connect(m_database), false);
        QVERIFY(m_first && m_second);
    }

    void values_read_back_as_stored() {
        const QDateTime issued(QDate(2026, 12, 14), QTime(9, 5, 0));
        QList<QVariant> values = document(QStringLiteral("关于年终总结的通知"));
        values[reg::ISSUE_DATE - 1] = issued;
        values[reg::BODY - 1] = QByteArray("正文\0bytes", 12);
        values[reg::MEMO - 1] = QStringLiteral("备注一");
        // A text over its limit (40 code-page bytes) is cut on a character boundary.
        values[reg::NUMBER - 1] = QString(30, QChar(0x6587));
        QVERIFY(m_first->add(values).ok());
        QCOMPARE(m_first->count(), 1);
        QCOMPARE(m_first->read(1, reg::TITLE).toString(), QStringLiteral("关于年终总结的通知"));
        QCOMPARE(m_first->read(1, reg::ISSUE_DATE).toDateTime(), issued);
        QCOMPARE(m_first->read(1, reg::BODY).toByteArray(), QByteArray("正文\0bytes", 12));
        QCOMPARE(m_first->read(1, reg::MEMO).toString(), QStringLiteral("备注一"));
        QCOMPARE(m_first->read(1, reg::NUMBER).toString(), QString(20, QChar(0x6587)));
        // Omitted fields read as their kind's empty value; so does a number past the end.
        QCOMPARE(m_first->read(1, reg::REMINDER).toDateTime(), QDateTime());
        QCOMPARE(m_first->read(1, reg::SCAN1).toByteArray(), QByteArray());
        QCOMPARE(m_first->read(2, reg::TITLE).toString(), QString());
    }

    void numbers_hold_until_a_refresh() {
        QVERIFY(m_first->add(document(QStringLiteral("一"))).ok());
        QVERIFY(m_second->refresh().ok());
        QVERIFY(m_first->add(document(QStringLiteral("二"))).ok());
        QCOMPARE(m_second->count(), 1);
        QVERIFY(m_second->refresh().ok());
        QCOMPARE(m_second->count(), 2);
        QCOMPARE(m_second->read(2, reg::TITLE).toString(), QStringLiteral("二"));
    }

    void stale_changes_are_refused_data() {
        QTest::addColumn<int>("others"); // what the other computer did first
        QTest::addColumn<int>("mine");   // what this computer then tries
        enum { Modify, Delete, Purge };
        QTest::newRow("changed, then changed") << int(Modify) << int(Modify);
        QTest::newRow("changed, then deleted") << int(Modify) << int(Delete);
        QTest::newRow("deleted, then changed") << int(Delete) << int(Modify);
        QTest::newRow("removed, then changed") << int(Purge) << int(Modify);
        QTest::newRow("removed, then deleted") << int(Purge) << int(Delete);
    }
    void stale_changes_are_refused() {
        QFETCH(int, others);
        QFETCH(int, mine);
        QVERIFY(m_first->add(document(QStringLiteral("原标题"))).ok());
        QVERIFY(m_second->refresh().ok());
        QCOMPARE(m_second->read(1, reg::TITLE).toString(), QStringLiteral("原标题"));

        const Outcome first_did = others == 0
                                      ? m_first->modify(1, document(QStringLiteral("甲改的")))
                                  : others == 1 ? m_first->mark_deleted(1)
                                                : m_first->purge(1);
        QVERIFY2(first_did.ok(), qPrintable(first_did.problem()));
        const Outcome second_did = mine == 0
                                       ? m_second->modify(1, document(QStringLiteral("乙改的")))
                                       : m_second->purge(1);
        QVERIFY(!second_did.ok());
        // A record someone removed is told as removed, not as changed.
        QCOMPARE(second_did.problem(), others == 2 ? PgRecordStore::removed_message()
                                                   : PgRecordStore::conflict_message());

        // Nothing of the refused change reached the server.
        QVERIFY(m_first->refresh().ok());
        for (int no = 1; no <= m_first->count(); ++no)
            QVERIFY(m_first->read(no, reg::TITLE).toString() != QStringLiteral("乙改的"));
        // After a refresh the second computer's change goes through when the record is there.
        QVERIFY(m_second->refresh().ok());
        if (m_second->count() == 1 && !m_second->is_deleted(1))
            QVERIFY(m_second->modify(1, document(QStringLiteral("乙改的"))).ok());
    }

    void appends_from_both_are_kept() {
        QVERIFY(m_first->add(document(QStringLiteral("会议纪要"))).ok());
        QVERIFY(m_second->refresh().ok());
        QVERIFY(m_first->append_to_field(1, reg::MEMO, QStringLiteral("甲的备注;")).ok());
        QVERIFY(m_second->append_to_field(1, reg::MEMO, QStringLiteral("乙的备注;")).ok());
        QCOMPARE(m_first->read(1, reg::MEMO).toString(), QStringLiteral("甲的备注;乙的备注;"));
        // The first computer saw the record before the second appended: its next change is
        // refused rather than taken as made on what it last saw.
        QCOMPARE(m_first->modify(1, document(QStringLiteral("改"))).problem(),
                 PgRecordStore::conflict_message());
    }

    void purge_closes_up_the_numbers() {
        for (const char* title : {"一", "二", "三", "四", "五"})
            QVERIFY(m_first->add(document(QString::fromUtf8(title))).ok());
        QVERIFY(m_second->refresh().ok());
        QVERIFY(m_first->mark_deleted(2).ok());
        QVERIFY(m_second->mark_deleted(4).ok());
        QVERIFY(m_first->purge().ok());
        QVERIFY(m_second->purge().ok()); // nothing left to remove
        QStringList titles;
        for (int no = 1; no <= m_second->count(); ++no)
            titles.append(m_second->read(no, reg::TITLE).toString());
        QCOMPARE(titles,
                 QStringList({QStringLiteral("一"), QStringLiteral("三"), QStringLiteral("五")}));
        QCOMPARE(m_first->count(), 3);
    }

    // After a purge, a computer's numbers are the register's as it stands, whatever others did
    // since this computer last looked: its own writes alone leave its view as it was, less what
    // went; anybody else's make it read the order again.
    void purge_leaves_the_register_as_it_stands_data() {
        QTest::addColumn<int>("others"); // what the other computer did meanwhile
        QTest::newRow("nothing") << 0;
        QTest::newRow("added") << 1;
        QTest::newRow("changed") << 2;
        QTest::newRow("removed") << 3;
        QTest::newRow("marked") << 4;
    }
    void purge_leaves_the_register_as_it_stands() {
        QFETCH(int, others);
        for (const char* title : {"一", "二", "三", "四"})
            QVERIFY(m_first->add(document(QString::fromUtf8(title))).ok());
        QVERIFY(m_second->refresh().ok());
        // This computer's own writes since: a change and an append.
        QVERIFY(m_second->modify(1, document(QStringLiteral("乙改的"))).ok());
        QVERIFY(m_second->append_to_field(1, reg::MEMO, QStringLiteral("乙的备注")).ok());
        const Outcome did = others == 1   ? m_first->add(document(QStringLiteral("五")))
                            : others == 2 ? m_first->modify(4, document(QStringLiteral("甲改的")))
                            : others == 3 ? m_first->purge(4)
                            : others == 4 ? m_first->mark_deleted(4)
                                          : Outcome();
        QVERIFY2(did.ok(), qPrintable(did.problem()));

        QVERIFY(m_second->purge(2).ok());
        QVERIFY(m_first->refresh().ok());
        QCOMPARE(m_second->count(), m_first->count());
        for (int no = 1; no <= m_first->count(); ++no) {
            QCOMPARE(m_second->id_of(no), m_first->id_of(no));
            QCOMPARE(m_second->read(no, reg::TITLE).toString(),
                     m_first->read(no, reg::TITLE).toString());
        }
        // Its versions are the server's: a change of any record is taken.
        for (int no = 1; no <= m_second->count(); ++no) {
            const Outcome changed = m_second->modify(no, document(QStringLiteral("再改")));
            QVERIFY2(changed.ok(), qPrintable(changed.problem()));
        }
    }

    // Several computers writing at once for a bounded number of writes: afterwards every
    // acknowledged add is there once (unless an acknowledged delete removed it), every
    // record's title is one that was acknowledged for it, and no refused change is anywhere.
    void writers_at_once_lose_nothing() {
        constexpr int WRITERS = 4;
        constexpr int WRITES = 120;
        QList<QProcess*> writers;
        for (int i = 0; i < WRITERS; ++i) {
            auto* writer = new QProcess(this);
            writer->start(QStringLiteral(CONCURRENT_WRITER),
                          {m_fixture.server.connection_string(m_database),
                           QStringLiteral("w%1").arg(i), QString::number(WRITES)});
            writers.append(writer);
        }
        QMultiHash<qint64, QString> acknowledged; // titles given to each id
        QSet<qint64> added;
        QSet<qint64> deleted;
        QSet<QString> refused;
        for (QProcess* writer : writers) {
            QVERIFY(writer->waitForFinished(180000));
            const QString output = QString::fromUtf8(writer->readAllStandardOutput());
            QVERIFY2(writer->exitCode() == 0, qPrintable(output.right(500)));
            for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QStringList word = line.split(QLatin1Char(' '));
                const bool ok = word.last() == QLatin1String("ok");
                if (word[0] == QLatin1String("ADD") && ok) {
                    added.insert(word[1].toLongLong());
                    acknowledged.insert(word[1].toLongLong(), word[2]);
                } else if (word[0] == QLatin1String("MODIFY")) {
                    if (ok)
                        acknowledged.insert(word[1].toLongLong(), word[2]);
                    else
                        refused.insert(word[2]);
                } else if (word[0] == QLatin1String("DELETE") && ok) {
                    deleted.insert(word[1].toLongLong());
                }
            }
        }
        qDeleteAll(writers);
        QVERIFY(!added.isEmpty());

        QVERIFY(m_first->refresh().ok());
        QSet<qint64> present;
        QSet<QString> titles;
        for (int no = 1; no <= m_first->count(); ++no) {
            const qint64 id = m_first->id_of(no);
            const QString title = m_first->read(no, reg::TITLE).toString();
            QVERIFY2(!present.contains(id) && !titles.contains(title), qPrintable(title));
            present.insert(id);
            titles.insert(title);
            QVERIFY2(acknowledged.values(id).contains(title), qPrintable(title));
            QVERIFY(!refused.contains(title));
            if (m_first->is_deleted(no))
                QVERIFY(deleted.contains(id));
        }
        for (const qint64 id : added)
            QVERIFY2(present.contains(id) || deleted.contains(id), qPrintable(QString::number(id)));
    }

private:
    std::unique_ptr<PgRecordStore> open_computer(std::shared_ptr<PgConnection> connection,
                                                 bool prepare) {
        if (!connection)
            return nullptr;
        if (prepare) {
            const Outcome prepared =
                prepare_server_database(*connection, QStringLiteral("xdgj"), register_layout());
            if (!prepared.ok()) {
                qWarning("%s", qPrintable(prepared.problem()));
                return nullptr;
            }
        }
        PgRecordStore::Opened opened = PgRecordStore::open(connection, QStringLiteral("xdgj"));
        if (!opened.ok())
            qWarning("%s", qPrintable(opened.problem()));
        return std::move(opened.store);
    }

    ServerFixture m_fixture;
    int m_databases = 0;
    QString m_database;
    std::unique_ptr<PgRecordStore> m_first;
    std::unique_ptr<PgRecordStore> m_second;
};

QTEST_GUILESS_MAIN(TestSharedRegisterStore)
#include "test_shared_register_store.moc"
