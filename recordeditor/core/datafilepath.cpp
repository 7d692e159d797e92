// SPDX-License-Identifier: MIT
#include "datafilepath.h"

#include "inouterror.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace lendaro {

namespace {

// As many links in a row as the kernel follows.
constexpr int kMaxLinks = 40;

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The kernel's rule for following a link, whether or not the kernel enforces it here.
bool mayFollow(const struct stat &link, const struct stat &folder)
{
    const bool openToAll = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !openToAll || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

bool readLink(const QByteArray &path, QByteArray *target)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
    if (length < 0)
        return false;
    if (length == sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    *target = QByteArray(buffer, length);
    return true;
}

bool resolve(const QByteArray &path, QByteArray *resolved)
{
    const std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(path.constData(), nullptr), &std::free);
    if (!real)
        return false;
    *resolved = real.get();
    return true;
}

// An installed program stands in the bin folder of a prefix whose share/applications holds its
// desktop entry: installed by the package, by `cmake --install --prefix DIR` or into a DESTDIR
// tree alike. A build folder or a copied folder is none.
bool isInstalled(const QByteArray &executableDir)
{
    if (nameOf(executableDir) != "bin")
        return false;
    const QByteArray prefix = folderOf(executableDir);
    const QByteArray entry = (prefix == "/" ? QByteArray() : prefix) + "/share/applications/"
        + kDesktopEntry + ".desktop";
    struct stat status
    {
    };
    return ::stat(entry.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// The user's home as the system has it, for a process started without HOME.
QByteArray homeOfUser()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry
    {
    };
    struct passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QByteArray(found->pw_dir);
}

} // namespace

LinkEnd followLinks(const QByteArray &path)
{
    LinkEnd end;
    end.path = path;
    for (int followed = 0;; ++followed) {
        struct stat status
        {
        };
        if (::lstat(end.path.constData(), &status) != 0) {
            // Nothing of the name is no error, a link to nothing is.
            end.error = errno == ENOENT && followed == 0 ? 0 : errno;
            return end;
        }
        if (!S_ISLNK(status.st_mode)) {
            end.exists = true;
            end.regular = S_ISREG(status.st_mode);
            end.device = status.st_dev;
            end.inode = status.st_ino;
            return end;
        }
        const QByteArray folder = folderOf(end.path);
        struct stat folderStatus
        {
        };
        QByteArray target;
        if (followed == kMaxLinks)
            end.error = ELOOP;
        else if (::stat(folder.constData(), &folderStatus) != 0 || !readLink(end.path, &target))
            end.error = errno;
        else if (!mayFollow(status, folderStatus))
            end.error = EACCES;
        if (end.error != 0)
            return end;
        end.path = target.startsWith('/') ? target : folder + '/' + target;
    }
}

DataFileLocation chooseDataFilePath(const QList<QByteArray> &arguments,
    const QByteArray &executableDir, const QList<QByteArray> &environment)
{
    if (!arguments.isEmpty())
        return { arguments.first(), false };

    // An installed program never keeps its records beside itself: root may write /usr/bin, and
    // every other user would then be sent to root's file.
    const bool installed = isInstalled(executableDir);
    const QByteArray beside = executableDir + "/geodaten.dat";
    struct stat status
    {
    };
    if (!installed
        && (::lstat(beside.constData(), &status) == 0
            || ::access(executableDir.constData(), W_OK) == 0))
        return { beside, false };

    const auto variable = [&](const QByteArray &name) {
        const QByteArray prefix = name + '=';
        for (const QByteArray &entry : environment) {
            if (entry.startsWith(prefix))
                return entry.mid(prefix.size());
        }
        return QByteArray();
    };
    // Relative paths are not the user's: XDG's rule, and the same for HOME.
    QByteArray dataHome = variable("XDG_DATA_HOME");
    if (!dataHome.startsWith('/')) {
        QByteArray home = variable("HOME");
        if (!home.startsWith('/') && installed)
            home = homeOfUser();
        if (!home.startsWith('/'))
            return { installed ? QByteArray() : beside, false };
        dataHome = (home == "/" ? QByteArray() : home) + "/.local/share";
    }
    return { dataHome + "/lendaro/geodaten.dat", true };
}

QByteArray executableDirectory()
{
    QByteArray executable;
    if (!readLink("/proc/self/exe", &executable))
        return QFile::encodeName(QCoreApplication::applicationDirPath());
    return folderOf(executable);
}

QList<QByteArray> systemEnvironment()
{
    QList<QByteArray> entries;
    for (char **entry = environ; *entry; ++entry)
        entries << QByteArray(*entry);
    return entries;
}

void makeDataFolder(const QByteArray &filePath)
{
    const QByteArray folder = folderOf(filePath);
    // From the top down, so that each folder is made inside one that exists.
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray step = slash < 0 ? folder : folder.left(slash);
        if (::mkdir(step.constData(), 0700) != 0 && errno != EEXIST)
            throw InOutError::fromErrno(errno);
        if (slash < 0)
            break;
    }
    struct stat status
    {
    };
    if (::stat(folder.constData(), &status) != 0)
        throw InOutError::fromErrno(errno);
    if (!S_ISDIR(status.st_mode))
        throw InOutError::fromErrno(ENOTDIR);
}

QByteArray realDataFilePath(const QByteArray &path)
{
    const LinkEnd end = followLinks(path);
    QByteArray resolved;
    if (end.error != 0)
        return path;
    if (end.exists)
        return resolve(end.path, &resolved) ? resolved : path;
    if (!resolve(folderOf(end.path), &resolved))
        return path;
    return (resolved == "/" ? QByteArray() : resolved) + '/' + nameOf(end.path);
}

} // namespace lendaro
