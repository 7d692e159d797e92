// SPDX-License-Identifier: MIT
#pragma once

// The data file of country records: a bare sequence of 52-byte records, opened once at start
// and kept open. Every operation is one system call on the descriptor, with no buffer of our
// own, so another program may read and write the file at the same time and sees each record
// as soon as it is written. A failure throws InOutError.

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
    bool atEnd() const;
    TLandSatz readNext();
    // Does not compare the index with the file's size.
    void seekRecord(qint64 index);
    // To the end of the last whole record, where the next record is to be appended.
    void seekEnd();
    void write(const TLandSatz &record);
    // Goes to the end and writes there in one step against other programs that append the same
    // way: the two run under an advisory lock on the whole file, so two programs saving at once
    // never write into the same place. A program that takes no lock is not held back. Another
    // program's lock is waited for at most lockWait, and no longer once stop is requested; then
    // the append fails with LockViolation and nothing is written.
    void append(const TLandSatz &record, std::stop_token stop = {});
    static constexpr std::chrono::milliseconds lockWait { 3000 };

    // The byte offset as the system has it.
    qint64 position() const;

private:
    int descriptor() const;
    void close();

    int m_fd = -1;
};

} // namespace lendaro
