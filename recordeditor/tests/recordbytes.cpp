// SPDX-License-Identifier: MIT
#include "recordbytes.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fixture {

// Builds the bytes of a data file by hand and handles the files and folders a test needs. record
// uses literal offsets rather than TLandSatz, so expected bytes do not depend on the code under
// test. A population of 1000 is 0x3E8 and becomes E8 03 00 00. Texts have to fit their 20 bytes,
// as nothing is cut here.
QByteArray record(QByteArrayView land, qint32 population, QByteArrayView capital)
{
    QByteArray bytes(52, '\0');
    bytes[0] = static_cast<char>(land.size());
    for (qsizetype i = 0; i < land.size(); ++i)
        bytes[1 + i] = land[i];
    const auto bits = static_cast<quint32>(population);
    bytes[24] = static_cast<char>(bits & 0xFF);
    bytes[25] = static_cast<char>((bits >> 8) & 0xFF);
    bytes[26] = static_cast<char>((bits >> 16) & 0xFF);
    bytes[27] = static_cast<char>((bits >> 24) & 0xFF);
    bytes[28] = static_cast<char>(capital.size());
    for (qsizetype i = 0; i < capital.size(); ++i)
        bytes[29 + i] = capital[i];
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // qFatal ends the test program, so an unreadable file is not taken for an empty one.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void appendToFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size())
        qFatal("cannot append to %s", qPrintable(path));
}

bool removeTree(const QByteArray &path)
{
    const auto removeEntry = [](const char *name, const struct stat *, int, struct FTW *) {
        return std::remove(name);
    };
    // FTW_DEPTH visits a folder after its contents, since only an empty one can be removed.
    // FTW_PHYS removes a symbolic link itself and leaves its target alone. The first failure stops
    // the walk.
    return ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

QByteArray makeRuntimeFolder(uid_t owner)
{
    QByteArray path = QFile::encodeName(QDir::tempPath()) + "/runtime-test-XXXXXX";
    // mkdtemp writes the real name over the Xs in path.
    if (!::mkdtemp(path.data()))
        return {};
    if (::chmod(path.constData(), 0700) != 0
        || (owner != ::geteuid()
            && ::chown(path.constData(), owner, static_cast<gid_t>(-1)) != 0)) {
        removeTree(path);
        return {};
    }
    return path;
}

} // namespace fixture
