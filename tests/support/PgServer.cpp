/*
 * Runs a private PostgreSQL cluster through the server's own command line tools. The calls of
 * initdb and pg_ctl all pass through run(), which finds the binaries, changes user when the tests
 * are root and turns the exit code into an Outcome. start() makes the cluster once and m_made
 * remembers it, so a start after stop() or kill() uses the same data folder again. kill() alone
 * signals the server directly, by the process id in its pid file.
 */
#include "PgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace korvane::test {

namespace {

// The user that owns the cluster when the tests run as root: uid and gid, or none.
const passwd* unprivileged_user() {
    if (geteuid() != 0)
        return nullptr;
    // The result is static storage that a later lookup may overwrite, so callers use it at once.
    // It is null if the system has no such user, and the commands then run without a change of
    // user.
    return getpwnam("nobody");
}

} // namespace

PgServer::PgServer() {
    // The server's own user must be able to reach the folder and write into it.
    if (const passwd* user = unprivileged_user())
        if (::chown(QFile::encodeName(m_folder.path()).constData(), user->pw_uid, user->pw_gid) !=
            0)
            qWarning("cannot hand the server folder to nobody");
}

// The server has to be down before m_folder is destroyed, because that deletes the data files
// under it.
PgServer::~PgServer() {
    if (running())
        stop();
}

QString PgServer::binaries() {
    const QString chosen = qEnvironmentVariable("KORVANE_PG_BIN");
    if (!chosen.isEmpty())
        return chosen;
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, newest first: as text, "9" would rank above "16". A name that is not a
    // whole number, such as "9.6", counts as 0 and goes last.
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& version : found) {
        // A version folder can exist without the server programs, so the first one that really
        // holds initdb wins.
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return QString();
}

QString PgServer::data_folder() const {
    return m_folder.filePath(QStringLiteral("data"));
}

Outcome PgServer::run(const QString& program, const QStringList& arguments, int timeout_ms) const {
    const QString bin = binaries();
    if (bin.isEmpty())
        return Outcome::failure(QStringLiteral("no PostgreSQL server is installed"));
    QProcess process;
    // Error output is merged in, so that the failure text below carries the tool's own message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The other user may have no right to enter the tests' current directory, but it owns this
    // folder.
    process.setWorkingDirectory(m_folder.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // initdb takes the cluster's locale from the environment; LC_ALL overrides the other locale
    // variables, so sorting does not depend on the machine.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    QString command = bin + QLatin1Char('/') + program;
    QStringList args = arguments;
    // As root, "initdb -D x" becomes "setpriv --reuid=nobody --regid=nogroup --clear-groups --
    // <bin>/initdb -D x". The "--" keeps setpriv from reading the tool's options as its own.
    if (unprivileged_user()) {
        args.prepend(command);
        args = QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                           QStringLiteral("--clear-groups"), QStringLiteral("--")} +
               args;
        command = QStringLiteral("setpriv");
    }
    process.start(command, args);
    // Also false when the program could not be started at all, which is then reported with the
    // same text.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return Outcome::failure(program + QStringLiteral(" did not finish"));
    }
    // The exit code means nothing after a crash, so the exit status is checked first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return Outcome::failure(program + QStringLiteral(" failed: ") +
                                QString::fromLocal8Bit(process.readAll()));
    return Outcome();
}

Outcome PgServer::start() {
    if (!m_made) {
        // Local connections ask for a password, as an office's server would; the tests'
        // own client finds it in a password file of the test folder, as a clerk's would in
        // ~/.pgpass.
        const QString password_file = m_folder.filePath(QStringLiteral("superuser-password"));
        const QString pgpass = m_folder.filePath(QStringLiteral("pgpass"));
        QFile secret(password_file);
        QFile pass(pgpass);
        if (!secret.open(QIODevice::WriteOnly) || !pass.open(QIODevice::WriteOnly))
            return Outcome::failure(QStringLiteral("cannot write the password files"));
        secret.write(QByteArray(SUPERUSER_PASSWORD) + '\n');
        // The fields are host, port, database, user and password; the three stars match any server
        // and database.
        pass.write(QByteArrayLiteral("*:*:*:") + SUPERUSER + ':' + SUPERUSER_PASSWORD + '\n');
        secret.close();
        pass.close();
        // libpq ignores a password file others can read.
        pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Only initdb, running as the other user, reads this file. The pgpass file stays with the
        // tests' user, whose libpq reads it.
        if (const passwd* user = unprivileged_user())
            if (::chown(QFile::encodeName(password_file).constData(), user->pw_uid, user->pw_gid) !=
                0)
                return Outcome::failure(QStringLiteral("cannot hand the password file over"));
        qputenv("PGPASSFILE", QFile::encodeName(pgpass));
        const Outcome made =
            run(QStringLiteral("initdb"),
                {QStringLiteral("-D"), data_folder(), QStringLiteral("-U"),
                 QString::fromLatin1(SUPERUSER), QStringLiteral("--pwfile=") + password_file,
                 QStringLiteral("-A"), QStringLiteral("scram-sha-256"), QStringLiteral("-E"),
                 QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
                120000);
        // Removed whether initdb succeeded or not, since nothing later reads it.
        QFile::remove(password_file);
        if (!made.ok())
            return made;
        // Set only after initdb succeeded, so after a failure the next start() tries to make the
        // cluster again.
        m_made = true;
    }
    // Unix socket only, in the test's own folder; fsync off because a test kills the server,
    // never the machine, so what was written still reaches the files.
    const QString options = QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1'"
                                           " -p %2 -c fsync=off -c max_connections=40")
                                .arg(m_folder.path())
                                .arg(PORT);
    // pg_ctl waits up to 60 seconds for the server, less than the 90 seconds given to run(), so it
    // can give up by itself and its message reaches the caller.
    return run(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), data_folder(), QStringLiteral("-l"),
                m_folder.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
                QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                QStringLiteral("start")},
               90000);
}

// Fast mode cuts the clients off and rolls back their open transactions, so a connection a test
// left open does not hold up the shutdown.
Outcome PgServer::stop() {
    return run(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), data_folder(), QStringLiteral("-m"), QStringLiteral("fast"),
                QStringLiteral("-w"), QStringLiteral("stop")},
               90000);
}

Outcome PgServer::kill() {
    QFile pid_file(data_folder() + QStringLiteral("/postmaster.pid"));
    if (!pid_file.open(QIODevice::ReadOnly))
        return Outcome::failure(QStringLiteral("the server is not running"));
    // The first line of postmaster.pid is the postmaster's process id. Text that is not a number
    // gives 0.
    const pid_t pid = pid_t(pid_file.readLine().trimmed().toLongLong());
    pid_file.close();
    // Zero and negative numbers must not reach ::kill, which would signal a whole group of
    // processes instead of one.
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0)
        return Outcome::failure(QStringLiteral("cannot kill the server"));
    // The children notice the postmaster is gone and end; wait until none holds the files,
    // so that a restart does not find a live server.
    for (int waited = 0; running(); ++waited) {
        // 600 waits of 100 ms make at least a minute, plus the time each status check takes.
        if (waited == 600)
            return Outcome::failure(QStringLiteral("the killed server did not go away"));
        QThread::msleep(100);
    }
    return Outcome();
}

// pg_ctl status exits with 0 only for a running server, so any failure of run(), a timeout
// included, reads as not running. Before the cluster is made, no process is started.
bool PgServer::running() const {
    return m_made && run(QStringLiteral("pg_ctl"),
                         {QStringLiteral("-D"), data_folder(), QStringLiteral("status")}, 30000)
                         .ok();
}

// libpq takes a host that begins with a slash as a socket folder, and the port then selects the
// socket file in it. The quotes allow spaces in the folder and database names.
QString PgServer::connection_string(const QString& database) const {
    return QStringLiteral("host='%1' port=%2 dbname='%3' user=%4")
        .arg(m_folder.path())
        .arg(PORT)
        .arg(database)
        .arg(QString::fromLatin1(SUPERUSER));
}

} // namespace korvane::test
