#pragma once

// Where the records lie. Paths stay the bytes the system gave: a folder named in an encoding
// other than UTF-8 is found as it is, never decoded and encoded again.

#include <QByteArray>

namespace lendaro {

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
};
LinkEnd followLinks(const QByteArray &path);

// The file a path names, every link and ".." resolved, for telling the user; a file still to be
// created is named in its resolved folder. The path itself where it does not resolve.
QByteArray realDataFilePath(const QByteArray &path);

} // namespace lendaro
