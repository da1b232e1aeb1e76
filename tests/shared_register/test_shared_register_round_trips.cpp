// How often each action of a computer waits for the server: over an office network every
// wait costs a round trip, so a write that sends one statement more than it needs is slower
// by that much each time. The count is the server's own: every ReadyForQuery in libpq's trace
// of the connection ends one wait, whichever code sent what.
#include "ServerFixture.h"

#include "core/editor/EditorBoxes.h"
#include "core/editor/EditorRecord.h"
#include "core/engine/RecordDatabase.h"
#include "core/engine/pg/PgLayout.h"
#include "core/stores/Stores.h"

#include <QtTest>

#include <cstdio>
#include <functional>

using namespace korvane;
using namespace korvane::test;

namespace {

// A document as the editor stores it: its boxes, a body and five scan slots, the first with a
// scan when asked.
QList<QVariant> editor_document(int n, bool with_scan = false) {
    EditorForm form;
    form.texts.insert(reg::TITLE, QStringLiteral("关于第%1次会议的通知").arg(n));
    form.texts.insert(reg::NUMBER, QStringLiteral("办发〔2026〕%1号").arg(n));
    form.texts.insert(reg::ISSUER, QStringLiteral("办公室"));
    form.texts.insert(reg::ISSUE_DATE, QStringLiteral("20261214"));
    std::array<QByteArray, 5> scans;
    if (with_scan)
        scans[0] = QByteArray(20000, 'S');
    return editor_record_values(form, QStringLiteral("正文%1").arg(n).toUtf8().repeated(200),
                                scans);
}

// The waits for the server in what `action` does on `connection`, and the messages sent.
struct Counted {
    int waits = 0;
    QByteArray sent;
};
Counted count_waits(PgConnection& connection, const std::function<void()>& action) {
    FILE* trace = std::tmpfile();
    connection.trace(trace);
    action();
    connection.trace(nullptr);
    Counted counted;
    std::fflush(trace);
    std::rewind(trace);
    QFile lines;
    lines.open(trace, QIODevice::ReadOnly);
    while (lines.isOpen() && !lines.atEnd()) {
        // "B	5	ReadyForQuery	 I": the server is done and waits for the next request.
        const QList<QByteArray> words = lines.readLine().split('\t');
        if (words.size() < 3)
            continue;
        if (words[0] == "B" && words[2].trimmed() == "ReadyForQuery")
            ++counted.waits;
        if (words[0] == "F")
            counted.sent += words[2].trimmed() + ' ';
    }
    lines.close();
    std::fclose(trace);
    return counted;
}

enum Action {
    Add,
    AddWithScan,
    AddSeveral,
    Modify,
    ModifyChangedMeanwhile,
    ModifyRemovedMeanwhile,
    DeleteAndPurge,
    DeleteChangedMeanwhile,
    DeleteAfterOthersWrote,
    Mark,
    Purge,
    AppendMemo,
    Refresh,
    RefreshAfterOthersWrote,
    ReadShown,
};

} // namespace

class TestSharedRegisterRoundTrips : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        const Outcome started = m_fixture.start();
        QVERIFY2(started.ok(), qPrintable(started.problem()));
        m_connection = m_fixture.fresh_database(QStringLiteral("trips"));
        QVERIFY(m_connection);
        const Outcome prepared =
            prepare_server_database(*m_connection, QStringLiteral("xdgj"), register_layout());
        QVERIFY2(prepared.ok(), qPrintable(prepared.problem()));
        QVERIFY2(m_db.open_server_database(m_connection, QStringLiteral("xdgj")),
                 qPrintable(m_db.last_error()));
        // Another computer on the same register.
        QVERIFY(m_other.open_server_database(m_fixture.connect(QStringLiteral("trips")),
                                             QStringLiteral("xdgj")));
        for (int n = 1; n <= 4; ++n)
            QVERIFY(m_other.add_record(editor_document(n)));
    }

    // Expected: what the statements of a hand-written client need at least, one wait a
    // write, whatever it holds; a refresh is one read. Refused writes are told from the
    // same answer.
    void each_action_waits_once_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("waits");
        QTest::newRow("add") << int(Add) << 1;
        QTest::newRow("add with a scan") << int(AddWithScan) << 1;
        // An import: its transaction begun and committed around one batch of records.
        QTest::newRow("add several in one write") << int(AddSeveral) << 3;
        QTest::newRow("modify") << int(Modify) << 1;
        QTest::newRow("modify, changed by another") << int(ModifyChangedMeanwhile) << 1;
        QTest::newRow("modify, removed by another") << int(ModifyRemovedMeanwhile) << 1;
        QTest::newRow("delete") << int(DeleteAndPurge) << 1;
        QTest::newRow("delete, changed by another") << int(DeleteChangedMeanwhile) << 1;
        // Its numbers are then read again, which is a refresh of its own.
        QTest::newRow("delete after another wrote") << int(DeleteAfterOthersWrote) << 2;
        QTest::newRow("mark deleted") << int(Mark) << 1;
        QTest::newRow("purge the marked") << int(Purge) << 1;
        QTest::newRow("append a memo") << int(AppendMemo) << 1;
        QTest::newRow("refresh, nothing changed") << int(Refresh) << 1;
        QTest::newRow("refresh after another wrote") << int(RefreshAfterOthersWrote) << 1;
        QTest::newRow("read the shown record") << int(ReadShown) << 2; // its page, its body
    }
    void each_action_waits_once() {
        QFETCH(int, action);
        QFETCH(int, waits);
        // The first time, a session prepares its statements: a computer's every later action
        // is counted, which is what a clerk waits for all day.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(m_db.refresh() && m_other.refresh());
            std::function<bool()> act = prepare(Action(action));
            QVERIFY(act);
            bool done = false;
            const Counted counted = count_waits(*m_connection, [&] { done = act(); });
            QVERIFY2(done == !refused(Action(action)), qPrintable(m_db.last_error()));
            if (round == 1)
                QVERIFY2(counted.waits == waits,
                         qPrintable(QStringLiteral("%1 waits, sent: %2")
                                        .arg(counted.waits)
                                        .arg(QString::fromLatin1(counted.sent))));
        }
        // Whatever it did, the register holds what both computers see.
        QVERIFY(m_db.refresh() && m_other.refresh());
        QCOMPARE(m_db.record_count(), m_other.record_count());
        while (m_other.record_count() < 4)
            QVERIFY(m_other.add_record(editor_document(m_other.record_count() + 1)));
    }

private:
    static bool refused(Action action) {
        return action == ModifyChangedMeanwhile || action == ModifyRemovedMeanwhile ||
               action == DeleteChangedMeanwhile;
    }

    // Sets the register up for the action (not counted) and gives the action.
    std::function<bool()> prepare(Action action) {
        m_db.go_to_record(2);
        const RecordDatabase::RecordKey key = m_db.record_key();
        switch (action) {
        case Add:
            return [this] { return m_db.add_record(editor_document(9)); };
        case AddWithScan:
            return [this] { return m_db.add_record(editor_document(9, true)); };
        case AddSeveral:
            return [this] {
                return m_db.add_records(3, [](int index, QList<QVariant>& values) {
                    values = editor_document(20 + index);
                    return true;
                });
            };
        case Modify:
            return [this, key] { return m_db.modify_record(key, editor_document(7)); };
        case ModifyChangedMeanwhile:
            m_other.go_to_record(2);
            if (!m_other.modify_record(editor_document(8)))
                return {};
            return [this, key] { return m_db.modify_record(key, editor_document(7)); };
        case ModifyRemovedMeanwhile:
            m_other.go_to_record(2);
            if (!m_other.delete_and_purge())
                return {};
            return [this, key] { return m_db.modify_record(key, editor_document(7)); };
        case DeleteAndPurge:
            return [this, key] { return m_db.delete_and_purge(key); };
        case DeleteChangedMeanwhile:
            m_other.go_to_record(2);
            if (!m_other.modify_record(editor_document(8)))
                return {};
            return [this, key] { return m_db.delete_and_purge(key); };
        case DeleteAfterOthersWrote:
            if (!m_other.add_record(editor_document(5)))
                return {};
            return [this, key] { return m_db.delete_and_purge(key); };
        case Mark:
            return [this] { return m_db.delete_record(); };
        case Purge:
            if (!m_db.delete_record())
                return {};
            return [this] { return m_db.purge_deleted(); };
        case AppendMemo:
            return [this] {
                return m_db.append_to_field(reg::MEMO, {QStringLiteral("2026年12月14日 已阅;")});
            };
        case Refresh:
            return [this] { return m_db.refresh(); };
        case RefreshAfterOthersWrote:
            m_other.go_to_record(1);
            if (!m_other.modify_record(editor_document(6)))
                return {};
            return [this] { return m_db.refresh(); };
        case ReadShown:
            return [this] {
                m_db.go_to_record(3);
                return !m_db.read_field(reg::TITLE).toString().isEmpty() &&
                       !m_db.read_field(reg::BODY).toByteArray().isEmpty();
            };
        }
        return {};
    }

    ServerFixture m_fixture;
    std::shared_ptr<PgConnection> m_connection;
    RecordDatabase m_db;
    RecordDatabase m_other;
};

QTEST_GUILESS_MAIN(TestSharedRegisterRoundTrips)
#include "test_shared_register_round_trips.moc"
