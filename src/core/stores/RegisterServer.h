#pragma once

#include "core/engine/pg/PgConnection.h"
#include "core/platform/IniFile.h"
#include "core/platform/Outcome.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

// The office's PostgreSQL server that holds the register when "peizi.ini" names one: the
// connection string of the setting, the database password when the user typed one (kept in
// memory only, never written anywhere) and the program's connection.
struct RegisterServer {
    QString connection_string;
    QString password;
    std::shared_ptr<PgConnection> connection;

    // Another connection with the same string and password, for work on another thread.
    PgConnection::Opened connect_again() const;
};

// The connection string of [登记簿] 登记簿.服务器 in the settings, trimmed; empty when the
// register is the local one.
QString register_server_setting(const IniFile& settings);

// Asks the user for the database password; `problem` says why when an earlier one was
// refused, or the first time why the password file was not used (empty when there is none
// or it is not the reason). None when the user gave up.
using AskServerPassword = std::function<std::optional<QString>(const QString& problem)>;

struct ServerConnected : Outcome {
    std::shared_ptr<RegisterServer> server;
    bool given_up = false; // the user cancelled the password: nothing to tell
};
// Connects to the server of connection_string. When the server wants a password that
// ~/.pgpass does not give, or refuses the one typed, ask is called until a password is
// taken or the user gives up. Any other failure is final: the problem names it.
ServerConnected connect_register_server(const QString& connection_string,
                                        const AskServerPassword& ask);

} // namespace korvane
