#pragma once

#include "core/platform/FieldDefinition.h"
#include "core/platform/Outcome.h"

#include <QString>
#include <QStringList>

namespace korvane {

class RecordDatabase;
struct RegisterServer;

// Field numbers of the document register.
namespace reg {
constexpr int TITLE = 1;         // 文名
constexpr int NUMBER = 2;        // 文号
constexpr int ADDRESSEE = 3;     // 主送
constexpr int SUBJECT = 4;       // 主题词
constexpr int ISSUER = 5;        // 发文人
constexpr int ISSUE_DATE = 6;    // 发文时
constexpr int CUSTODY = 7;       // 保管
constexpr int COPY_TO = 8;       // 抄送
constexpr int BODY = 9;          // 原文
constexpr int SCAN1 = 10;        // 影印1
constexpr int MEMO = 11;         // 备注
constexpr int RECEIPT_NO = 12;   // 收发号
constexpr int RECEIPT_DATE = 13; // 收发时
constexpr int ARCHIVE_CODE = 14; // 归档码
constexpr int REMARKS = 15;      // bz
constexpr int REMINDER = 16;     // tx
constexpr int SCAN2 = 17;        // 影印2 .. 影印5 are 17 to 20
constexpr int FIELD_COUNT = 20;
// Register field of scan slot 1 to 5.
constexpr int scan_field(int slot) {
    return slot == 1 ? SCAN1 : SCAN2 + slot - 2;
}
} // namespace reg

// Password store fields.
namespace pwd {
constexpr int PASSWORD = 1;  // 密码: an Argon2id hash, or empty for the empty password
constexpr int UNIT_NAME = 2; // b
} // namespace pwd

FieldList register_layout();
// The current register record's scan in slot 1 to 5, empty when it has none. Most records
// have none, and asking first spares reading the next stored scan whole.
QByteArray read_scan(RecordDatabase& db, int slot);
FieldList password_layout();
// The fields of the listing extract: the full listing takes all seven, the body-text search
// the first six.
QStringList listing_field_names(bool with_body);

// Outcome of opening a store at start-up.
// For Damaged the problem names the file and says what is wrong.
struct StoreResult : Outcome {
    enum Status { Opened, CreateFailed, Damaged };
    Status status = Opened;
    static StoreResult failed(Status status, const QString& problem) {
        StoreResult result;
        result.status = status;
        result.fail(problem);
        return result;
    }
};

// Makes sure "daik.zfq" exists (created with one empty record), opens it as the current
// database and moves to its first record. With a server, the store is the server's "daik",
// made there on the first connection, so that every computer logs in with one password.
StoreResult open_password_store(RecordDatabase& db, const RegisterServer* server = nullptr);
// Opens "xdgj.zfq" as the current database, creating it on the first run and carrying an
// older layout into the present one; then hides the store files. With a server, the
// register is the server's "xdgj", made or widened there in the same way; nothing local is
// opened or made.
StoreResult open_register(RecordDatabase& db, const RegisterServer* server = nullptr);
// Makes the store files owner-only.
void hide_store_files();

} // namespace korvane
