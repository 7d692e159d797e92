// SPDX-License-Identifier: MIT
#pragma once

// The test run's own MariaDB server (started by the TestServer fixture) as the tests see it:
// where it listens, how the test user logs in, and a settings file that points Kartimo at it.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TestServer
{
public:
    // Reads the folder named by KARTIMO_TEST_SERVER; an empty port when it is not set.
    TestServer();
    // A server of the test's own in the folder, with the test database loaded, so that the test
    // may stop, kill and restart it.
    static std::unique_ptr<TestServer> startOwn(const QString &folder);

    // Stops the server and starts it again on the same port.
    void stop() const;
    void start();
    // Ends the server at once, as a crash would.
    void kill() const;
    // Sends the signal to the server (SIGSTOP, SIGCONT).
    void sendSignal(int signal) const;

    QString folder;
    unsigned int port = 0;
    QString user;
    QString password;
    QString database = QStringLiteral("velmora_test");

    // Writes kartimo.conf into a fresh XDG_CONFIG_HOME and points the environment at it.
    void useSettings(const QString &iniText);
    // The settings for the test user, with any of the values replaced.
    QString settings(const QString &host = QStringLiteral("127.0.0.1"), int port = -1,
        const QString &user = QString(), const QString &password = QString(),
        const QString &database = QString()) const;
    void useTestUser() { useSettings(settings()); }

    // Runs statements as root over the server's socket; returns what the client printed.
    QByteArray sql(const QString &statements) const;

private:
    void readFolder();
    bool runPrivate(const QStringList &arguments) const;

    std::unique_ptr<QTemporaryDir> m_config;
};

// A TCP port on 127.0.0.1 on which nothing listens.
unsigned int closedPort();
