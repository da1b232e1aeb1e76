#pragma once

#include "core/platform/FieldDefinition.h"

#include <QLatin1StringView>
#include <QString>

namespace korvane {

// What names the document register wherever it is stored: the alias of its database (and
// the base name of its local pair), the two files of a local pair, the mark of a snapshot
// still being built, and its field numbers. Every part of the program that finds these on
// disk or on the server spells them from here, so that one that writes a name and one that
// looks for it cannot come to disagree.
namespace reg {
inline constexpr QLatin1StringView kAlias{"xdgj"};
// The files of a local pair: the field list and the short fields, and the large fields.
inline constexpr QLatin1StringView kZfq{".zfq"};
inline constexpr QLatin1StringView kEdt{".edt"};
// A snapshot is built in "<day>.partial-XXXXXX" and renamed once complete; one left behind by
// an interrupted snapshot is found by this mark and removed.
inline constexpr QLatin1StringView kPartial{".partial-"};
// "xdgj.zfq", "xdgj.edt".
inline QString zfq_file() {
    return QString(kAlias) + kZfq;
}
inline QString edt_file() {
    return QString(kAlias) + kEdt;
}

// Field numbers of the document register.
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

// The document register's 20 fields, and the password store's two.
FieldList register_layout();
FieldList password_layout();

} // namespace korvane
