#pragma once

#include "core/engine/RecordDatabase.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace korvane {

// Window modes carried in ProgramState::ui_mode.
constexpr int16_t PASSWORD_CHANGE_MODE = 987;
constexpr int16_t UNIT_NAME_MODE = 789;
constexpr int16_t ADD_MODE = 6;
constexpr int16_t MODIFY_MODE = 7;
constexpr int16_t DELETE_MODE = 8;
constexpr int16_t SEARCH_MODE = 9999;
constexpr int16_t AUTHOR_MODE = 2;

// memo_mode values.
constexpr int16_t MEMO_WRITE = 8;
constexpr int16_t MEMO_READ = 9;

// Every program-wide value, owned by the application and handed to each window.
struct ProgramState {
    int16_t ui_mode = 0;
    int16_t memo_mode = 0;
    QString unit_name;
    // Record numbers are 32-bit so that registers beyond 32,767 records browse correctly.
    int32_t current_record_no = 0;
    // The document the record view shows, which the windows act on: its number follows it
    // when the order is read again (another computer deleted an earlier one, say).
    RecordDatabase::RecordKey current_record_key;
    int32_t scan_cursor = 0;
    // No body or scan waits here for the next add: the editor stores what its boxes show,
    // so nothing taken in for one document or in one mode reaches another unseen.
};

} // namespace korvane
