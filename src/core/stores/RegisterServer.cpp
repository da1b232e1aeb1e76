#include "core/stores/RegisterServer.h"

#include <QFile>

#include <sys/stat.h>

namespace korvane {

PgConnection::Opened RegisterServer::connect_again() const {
    return PgConnection::open(connection_string, password);
}

QString register_server_setting(const IniFile& settings) {
    return settings.read(QStringLiteral("登记簿"), QStringLiteral("登记簿.服务器"), QString())
        .trimmed();
}

namespace {

// libpq takes no password from a file that others may read or change, and says so only on
// its error output, which nobody sees: the program looks at the file itself.
QString password_file_problem(const QString& connection_string) {
    const QString file = PgConnection::password_file(connection_string);
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return QString();
    return QStringLiteral(
               "密码文件 %1 的权限是 %2，别人也能读写，所以其中的密码没有用上（它的权限须是 "
               "600）。请用“chmod 600 %1”改正，或在这里输入数据库密码。")
        .arg(file, QString::number(info.st_mode & 0777, 8).rightJustified(4, QLatin1Char('0')));
}

// The register holds Chinese text, which a database of another encoding (LATIN1, say)
// cannot store: such a database is refused before anything is written to it, with what to do.
Outcome check_database_encoding(const PgConnection& connection) {
    const QByteArray encoding = connection.server_parameter("server_encoding");
    if (encoding == "UTF8")
        return Outcome();
    return Outcome::failure(
        QStringLiteral("登记簿服务器上的数据库（%1）的编码是 %2，存不下登记簿中的中文：登记簿要求 "
                       "UTF-8 编码的数据库。\n请在服务器上另建一个 UTF-8 编码的数据库（例如 "
                       "createdb --encoding=UTF8 --template=template0 --owner=korvane korvane），"
                       "再启动程序。")
            .arg(connection.where(), QString::fromLatin1(encoding)));
}

} // namespace

ServerConnected connect_register_server(const QString& connection_string,
                                        const AskServerPassword& ask) {
    ServerConnected result;
    QString password;
    for (;;) {
        PgConnection::Opened opened = PgConnection::open(connection_string, password);
        if (opened.ok()) {
            if (const Outcome usable = check_database_encoding(*opened.connection); !usable) {
                result.fail(usable.problem());
                return result;
            }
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
        const std::optional<QString> typed = ask(opened.needs_password && password.isEmpty()
                                                     ? password_file_problem(connection_string)
                                                     : opened.problem());
        if (!typed) {
            result.given_up = true;
            result.fail(opened.problem());
            return result;
        }
        password = *typed;
    }
}

} // namespace korvane
