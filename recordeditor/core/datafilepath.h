// SPDX-License-Identifier: MIT
#pragma once

// Where the records lie. Paths stay the bytes the system gave: a folder named in an encoding
// other than UTF-8 is found as it is, never decoded and encoded again.

#include <QByteArray>
#include <QList>

namespace lendaro {

// The desktop entry that an installed Lendaro comes with.
inline constexpr char kDesktopEntry[] = "org.kartimo.Lendaro";

// The data file, and whether it lies in the user's data folder, which is made when missing.
struct DataFileLocation
{
    QByteArray path;
    bool inUserDataFolder = false;
};

// In this order: the file named by the first argument (after the program's name); else
// "geodaten.dat" beside the executable where it exists or where we may write that folder (an
// unpacked archive, the build folder), unless the program is installed (it stands in PREFIX/bin
// and PREFIX/share/applications holds its desktop entry); else
// $XDG_DATA_HOME/lendaro/geodaten.dat, the variable taken only when it is an absolute path, by
// default ~/.local/share. Without a home either the file beside the executable is kept, and
// opening it tells the user why that fails; an installed program takes the home the system
// has for the user, and without one no file at all.
// The environment is "NAME=value" entries, as environ holds them.
DataFileLocation chooseDataFilePath(const QList<QByteArray> &arguments,
    const QByteArray &executableDir, const QList<QByteArray> &environment);

// The running executable's folder, from /proc/self/exe.
QByteArray executableDirectory();
// This process's environment as chooseDataFilePath takes it.
QList<QByteArray> systemEnvironment();

// Makes the folder of the file and every missing folder above it, mode 700 (for this user
// alone); folders that exist are left as they are. Throws InOutError.
void makeDataFolder(const QByteArray &filePath);

// Where a path leads when the symbolic links naming its last component are followed the way
// the kernel's protected_symlinks rule allows: a link in a sticky folder that anyone may write
// is followed only when it belongs to us or to the folder's owner, so a link that another user
// planted in /tmp never sends our records into a file of theirs choosing.
struct LinkEnd
{
    QByteArray path; // the last path reached, no link
    int error = 0; // errno: EACCES for a link that may not be followed, ENOENT for one to nothing
    bool exists = false;
    bool regular = false; // a regular file, the only kind that holds records
    // Which file it is, where one exists.
    quint64 device = 0;
    quint64 inode = 0;
};
LinkEnd followLinks(const QByteArray &path);

// The file a path names, every link and ".." resolved, for telling the user; a file still to be
// created is named in its resolved folder. The path itself where it does not resolve.
QByteArray realDataFilePath(const QByteArray &path);

} // namespace lendaro
