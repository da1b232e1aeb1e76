/*
 * Opens the register's PostgreSQL connection, alternating attempts with questions to the user
 * until one succeeds, the user gives up or another failure ends it. The string and password that
 * worked stay with the connection, so connect_again needs no question.
 */
#include "core/stores/RegisterServer.h"

namespace korvane {

PgConnection::Opened RegisterServer::connect_again() const {
    return PgConnection::open(connection_string, password);
}

QString register_server_setting(const IniFile& settings) {
    return settings.read(QStringLiteral("登记簿"), QStringLiteral("登记簿.服务器"), QString())
        .trimmed();
}

ServerConnected connect_register_server(const QString& connection_string,
                                        const AskServerPassword& ask) {
    ServerConnected result;
    // Empty for the first attempt, so a server that needs no typed password is reached without
    // asking.
    QString password;
    for (;;) {
        PgConnection::Opened opened = PgConnection::open(connection_string, password);
        if (opened.ok()) {
            auto server = std::make_shared<RegisterServer>();
            server->connection_string = connection_string;
            server->password = password;
            server->connection = std::move(opened.connection);
            result.server = std::move(server);
            return result;
        }
        // A password of ~/.pgpass that the server refuses is mended there; one typed here
        // is asked again, with the reason.
        if (!opened.needs_password && !(opened.password_refused && !password.isEmpty())) {
            result.fail(opened.problem());
            return result;
        }
        // With no password tried yet, ask gets an empty text; after a refused "abc" it gets the
        // connection's problem.
        const std::optional<QString> typed =
            ask(opened.needs_password && password.isEmpty() ? QString() : opened.problem());
        if (!typed) {
            result.given_up = true;
            result.fail(opened.problem());
            return result;
        }
        password = *typed;
    }
}

} // namespace korvane
