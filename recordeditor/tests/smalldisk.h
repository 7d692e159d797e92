// SPDX-License-Identifier: MIT
#pragma once

// A small file system of the test's own, to fill up: a tmpfs of a few pages, mounted where the
// test wants it, in a mount namespace of the test process, so that it goes with the process
// however the test ends. Only root may mount; elsewhere there is none.

#include <QByteArray>

namespace fixture {

// For main(), before any thread starts: mounts made from then on are seen by this process and
// its children only. False where the process may not have mounts of its own.
bool keepMountsToThisProcess();

class SmallDisk
{
public:
    SmallDisk(const QByteArray &folder, int bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    // Fills what is left with a file of its own; false when that did not end in a full disk.
    bool fill();
    // Removes that file again.
    bool makeRoom();

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

} // namespace fixture
