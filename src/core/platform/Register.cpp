#include "core/platform/Register.h"

namespace korvane {

namespace {

FieldDefinition text(const char* name, int32_t length) {
    return {QString::fromUtf8(name), FIELD_TEXT, length};
}
FieldDefinition of_kind(const char* name, int32_t kind) {
    return {QString::fromUtf8(name), kind, 20};
}

} // namespace

FieldList register_layout() {
    return {
        text("文名", 70),
        text("文号", 40),
        text("主送", 40),
        text("主题词", 40),
        text("发文人", 40),
        of_kind("发文时", FIELD_DATETIME),
        text("保管", 20),
        text("抄送", 80),
        of_kind("原文", FIELD_BYTES),
        of_kind("影印1", FIELD_BYTES),
        of_kind("备注", FIELD_MEMO),
        text("收发号", 20),
        of_kind("收发时", FIELD_DATETIME),
        text("归档码", 20),
        text("bz", 60),
        of_kind("tx", FIELD_DATETIME),
        of_kind("影印2", FIELD_BYTES),
        of_kind("影印3", FIELD_BYTES),
        of_kind("影印4", FIELD_BYTES),
        of_kind("影印5", FIELD_BYTES),
    };
}

FieldList password_layout() {
    // The password field holds an Argon2id hash string, hence its length.
    return {text("密码", 128), text("b", 30)};
}

} // namespace korvane
