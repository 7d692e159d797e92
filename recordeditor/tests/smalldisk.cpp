// SPDX-License-Identifier: MIT
#include "smalldisk.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fixture {

namespace {

QByteArray fillerOf(const QByteArray &folder)
{
    return folder + "/filler";
}

} // namespace

bool keepMountsToThisProcess()
{
    if (::geteuid() != 0)
        return false;
    // Where the mounts cannot be made private (in a chroot "/" is no mount point), the process
    // goes back to the namespace it had: in a copy whose mounts do not reach its root,
    // /proc/self/exe no longer names the program. Going back also takes the namespace's own
    // root and folder, so the chroot's are taken again after it.
    const int previous = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool own = false;
    if (previous >= 0 && root >= 0 && folder >= 0 && ::unshare(CLONE_NEWNS) == 0) {
        own = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!own
            && (::setns(previous, CLONE_NEWNS) != 0 || ::fchdir(root) != 0 || ::chroot(".") != 0
                || ::fchdir(folder) != 0))
            ::_exit(125);
    }
    for (const int descriptor : { previous, root, folder }) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    return own;
}

SmallDisk::SmallDisk(const QByteArray &folder, int bytes)
    : m_folder(folder)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    m_mounted = ::mount("lendaro-test", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
        == 0;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        (void)::umount2(m_folder.constData(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    const int fd
        = ::open(fillerOf(m_folder).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char page[4096] = {};
    ssize_t written = 0;
    do
        written = ::write(fd, page, sizeof page);
    while (written > 0);
    const bool full = written < 0 && errno == ENOSPC;
    return ::close(fd) == 0 && full;
}

bool SmallDisk::makeRoom()
{
    return ::unlink(fillerOf(m_folder).constData()) == 0;
}

} // namespace fixture
