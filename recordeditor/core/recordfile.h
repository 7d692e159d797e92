// SPDX-License-Identifier: MIT
#pragma once

// The data file of country records: a bare sequence of 52-byte records, opened once at start
// and kept open. Every operation is one system call on the descriptor, with no buffer of our
// own, so another program may read and write the file at the same time and sees each record
// as soon as it is written. A failure throws InOutError.
//
// The file is the one its name names: before every read, end test and write the open file is
// compared with what the name names now, and where another program replaced the file (an
// editor's or a sync tool's atomic save) or removed it, the name is opened again as at start,
// a missing file created, the position kept. So no record goes into a file that no name
// reaches any more, and what is shown is what the name holds. A read within kLookServesARead
// of an end test takes the test's look: what it reads is what the name held at the test.

#include "tlandsatz.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <stop_token>

namespace lendaro {

// A write past the process's file-size limit (a quota, prlimit --fsize) raises SIGXFSZ, whose
// default ends the program with every record typed since the last save. Ignored, the write
// fails with EFBIG instead and the user is told. A handler of the host's own is left in place.
// The program calls it first thing: writes before the data file opens (fontconfig's cache, say)
// meet the same limit.
void keepFileSizeLimitFromEndingTheProgram();

class RecordFile
{
public:
    RecordFile() = default;
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;
    ~RecordFile();

    // Opens the file for reading and writing, or creates it where nothing of that name exists;
    // an existing file is never emptied or replaced. On failure the file stays closed.
    // The path is the bytes the system names the file with; the QString is encoded for it.
    void openOrCreate(const QByteArray &path);
    void openOrCreate(const QString &path);
    bool isOpen() const { return m_fd >= 0; }

    // True when no whole record starts at the position, with the size as it is now.
    bool atEnd();
    TLandSatz readNext();
    // Does not compare the index with the file's size.
    void seekRecord(qint64 index);
    // To the end of the last whole record, where the next record is to be appended.
    void seekEnd();
    void write(const TLandSatz &record);
    // Goes to the end and writes there in one step against other programs that append the same
    // way: the two run under both kinds of advisory lock on the whole file, the open file
    // description's record lock (fcntl, lockf) and flock's, so two programs saving at once
    // never write into the same place, and a script holding either kind holds the save back.
    // A program that takes no lock is not held back. A write that fails or is cut short leaves
    // the file at its size before it. Returns false, with nothing written, where another
    // program holds a lock for longer than lockMoment. On a closed file it fails as the way to
    // the end does, with FileNotOpen.
    bool tryAppend(const TLandSatz &record);
    static constexpr std::chrono::milliseconds lockMoment { 10 };
    // The same, waiting for another program's lock at most lockWait, and no longer once stop is
    // requested; then it fails with LockViolation and nothing is written.
    void append(const TLandSatz &record, std::stop_token stop = {});
    static constexpr std::chrono::milliseconds lockWait { 3000 };

    // The byte offset as the system has it.
    qint64 position() const;

private:
    int descriptor() const;
    // The descriptor of the file the name names now, opened again where that is another one;
    // with the file's size, where asked.
    int currentDescriptor(qint64 *size = nullptr);
    bool namesOpenFile(qint64 *size = nullptr) const;
    void reopen();
    void writeAtEnd(int fd, const TLandSatz &record, qint64 size);
    bool appendUnlessLocked(const TLandSatz &record);
    void close();

    // A millisecond: "Nächster" tests the end and reads within microseconds.
    static constexpr std::chrono::milliseconds kLookServesARead { 1 };

    int m_fd = -1;
    // When the last end test looked at the name.
    std::chrono::steady_clock::time_point m_endTestedAt;
    // The file's own name: the path after the links that named it at start.
    QByteArray m_path;
};

} // namespace lendaro
