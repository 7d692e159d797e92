// SPDX-License-Identifier: MIT
#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <csignal>

namespace {
// Reads a test server's port and login from small files in its folder and drives that server
// through scripts named in the environment. The constructor takes the shared server's folder,
// startOwn() a folder of the caller's. useSettings() then points the program at a server by way of
// a settings file. Helpers built on QVERIFY return early on failure, so a test should check for
// that before going on.
QString readLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}
} // namespace

TestServer::TestServer()
    : folder(qEnvironmentVariable("KARTIMO_TEST_SERVER"))
{
    readFolder();
}

void TestServer::readFolder()
{
    if (folder.isEmpty())
        return;
    port = readLine(folder + QStringLiteral("/port")).toUInt();
    user = readLine(folder + QStringLiteral("/user"));
    password = readLine(folder + QStringLiteral("/password"));
}

std::unique_ptr<TestServer> TestServer::startOwn(const QString &folder)
{
    QProcess script;
    script.start(qEnvironmentVariable("KARTIMO_TESTSERVER_SCRIPT"),
        { QStringLiteral("start"), folder, qEnvironmentVariable("KARTIMO_TEST_SQL") });
    // A script that cannot start, takes over two minutes or exits with another code than 0 gives a
    // null pointer, which the caller has to check.
    if (!script.waitForFinished(120000) || script.exitCode() != 0) {
        qWarning("test server did not start: %s", script.readAllStandardError().constData());
        return nullptr;
    }
    // The constructor has read the shared server's folder, if one is set; folder and login are
    // replaced by the own server's.
    auto server = std::make_unique<TestServer>();
    server->folder = folder;
    server->readFolder();
    return server;
}

bool TestServer::runPrivate(const QStringList &arguments) const
{
    QProcess script;
    script.start(qEnvironmentVariable("KARTIMO_MARIADB_PRIVATE"), arguments);
    return script.waitForFinished(120000) && script.exitCode() == 0;
}

void TestServer::stop() const
{
    QVERIFY(runPrivate({ QStringLiteral("stop"), folder }));
}

void TestServer::start()
{
    QVERIFY(runPrivate({ QStringLiteral("start"), folder }));
    readFolder();
}

void TestServer::kill() const
{
    sendSignal(SIGKILL);
}

void TestServer::sendSignal(int signal) const
{
    const QString pid = readLine(folder + QStringLiteral("/mariadbd.pid"));
    // An empty text would become pid 0, and kill() with 0 signals the test's own process group.
    QVERIFY(!pid.isEmpty());
    QVERIFY(::kill(static_cast<pid_t>(pid.toLongLong()), signal) == 0);
}

void TestServer::useSettings(const QString &iniText)
{
    // Replacing the pointer deletes the folder of an earlier call. The new one lives as long as
    // this object, and the environment variable keeps naming it.
    m_config = std::make_unique<QTemporaryDir>();
    QDir(m_config->path()).mkpath(QStringLiteral("kartimo"));
    QFile file(m_config->filePath(QStringLiteral("kartimo/kartimo.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // As the README asks of a file with a password: else it is refused.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    file.write(iniText.toUtf8());
    file.close();
    qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
}

QString TestServer::settings(const QString &host, int overridePort, const QString &overrideUser,
    const QString &overridePassword, const QString &overrideDatabase) const
{
    // A null string keeps the server's own value, while an empty but non-null one replaces it:
    // QString() for the password keeps it, QStringLiteral("") logs in without one.
    return QStringLiteral("[connection]\nhost=%1\nport=%2\nuser=%3\npassword=%4\ndatabase=%5\n")
        .arg(host)
        .arg(overridePort < 0 ? port : static_cast<unsigned int>(overridePort))
        .arg(overrideUser.isNull() ? user : overrideUser)
        .arg(overridePassword.isNull() ? password : overridePassword)
        .arg(overrideDatabase.isNull() ? database : overrideDatabase);
}

QByteArray TestServer::sql(const QString &statements) const
{
    QProcess client;
    client.start(qEnvironmentVariable("KARTIMO_MARIADB_PRIVATE"),
        { QStringLiteral("sql"), folder, QStringLiteral("-N"), QStringLiteral("-B"), database,
            QStringLiteral("-e"), statements });
    // A failure is only warned about; the caller still gets what was printed, which may be empty.
    if (!client.waitForFinished(60000) || client.exitCode() != 0)
        qWarning("sql failed: %s", client.readAllStandardError().constData());
    return client.readAllStandardOutput();
}

unsigned int closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 9;
    // Read before close(), after which serverPort() gives 0.
    const unsigned int port = probe.serverPort();
    probe.close();
    return port;
}
