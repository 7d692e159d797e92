// SPDX-License-Identifier: MIT
#pragma once

// What the record editor's tests share: data files built byte by byte as a fixture, the window
// driven through its real buttons with its real dialogs, and the system limits that make a
// write or an open fail.

#include "platform/tests/dialogcatcher.h"
#include "recordbytes.h"
#include "recordeditor/tform1.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <sys/resource.h>

class QTemporaryDir;

namespace fixture {

// For initTestCase of a test that opens windows: the platform's start, and quiet about what the
// offscreen platform says for every window it shows.
void startWindowTests();

// A new temporary folder for each test function, open to every user.
class DataFolder
{
public:
    DataFolder();
    ~DataFolder();
    // Replaces the folder by a new, empty one; false when that fails.
    bool renew();
    QString path() const;
    QString filePath(const QString &name) const;
    // "geodaten.dat" in the folder.
    QString dataFile() const { return filePath(QStringLiteral("geodaten.dat")); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Types the text into the widget key by key, as a keyboard with any letter on it would.
void typeText(QWidget *widget, const QString &text);

// The window on a data file of the test's own, its start dialogs caught and answered.
class Window
{
public:
    explicit Window(const QString &dataFilePath);
    ~Window();

    lendaro::TForm1 &form() { return *m_form; }
    // The texts of the dialogs that start-up showed.
    QStringList startMessages() const { return m_startMessages; }
    const QList<CaughtDialog> &dialogs() const { return m_catcher.dialogs; }

    // Clicks like a user and returns the texts of the dialogs the click showed.
    QStringList click(QPushButton *button);
    QStringList clickNext() { return click(m_form->btnNext); }
    QStringList clickPos1() { return click(m_form->btnPos1); }
    QStringList clickSpeichern() { return click(m_form->btnSpeichern); }

    void setFields(const QString &land, const QString &einwohner, const QString &hauptstadt);
    // Land, Einwohner, Hauptstadt.
    QStringList fields() const;

private:
    QStringList textsSince(qsizetype first) const;

    DialogCatcher m_catcher;
    std::unique_ptr<lendaro::TForm1> m_form;
    QStringList m_startMessages;
};

// Lowers the file-size limit of this process while it lives. SIGXFSZ is left as it is: the
// program must keep the signal from ending it, so that a write past the limit fails with EFBIG
// or is cut short and the user is told.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();

private:
    struct rlimit m_saved = {};
};

// Runs this test executable again with the given arguments (the first is its name) in a child
// that has dropped to the user "nobody" when we are root, since root may write any file.
// Returns the child's exit code, or -1.
int runUnprivileged(const QStringList &arguments, const QString &home);

} // namespace fixture
