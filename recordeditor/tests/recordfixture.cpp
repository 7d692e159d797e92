// SPDX-License-Identifier: MIT
#include "recordfixture.h"

#include "platform/widgets/fonts.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// Gives the window tests their surroundings: a filtered message log, temporary folders, a form
// driven by mouse clicks, a scoped file-size limit and a second run of the test executable as
// another user. Window reads dialog texts from its catcher's growing list by position, which is
// how it tells the dialogs of start-up from those of a click. A DataFolder has no folder until
// renew() has been called, so that comes before its paths are used.
extern char **environ;

namespace fixture {

namespace {

// Null until startWindowTests() has run; quietHandler() passes on through it whatever it does not
// drop.
QtMessageHandler g_previousHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    g_previousHandler(type, context, message);
}

lendaro::DataFileLocation locationOf(const QString &dataFilePath)
{
    return { QFile::encodeName(dataFilePath) };
}

} // namespace

void startWindowTests()
{
    platform::registerFontSubstitutes();
    // Installed a second time, quietHandler() would get itself as the previous handler and call
    // itself without end.
    if (!g_previousHandler)
        g_previousHandler = qInstallMessageHandler(quietHandler);
}

// Defined here because unique_ptr needs the complete QTemporaryDir to destroy it, and the header
// only declares that class.
DataFolder::DataFolder() = default;
DataFolder::~DataFolder() = default;

bool DataFolder::renew()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // QTemporaryDir makes its folder for the owner alone; 0755 lets a child running as "nobody"
    // enter it.
    return m_dir->isValid() && ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0;
}

QString DataFolder::path() const
{
    return m_dir->path();
}

QString DataFolder::filePath(const QString &name) const
{
    return m_dir->filePath(name);
}

void typeText(QWidget *widget, const QString &text)
{
    // The letter travels as the event's text, with no key code, so an umlaut needs no matching
    // keyboard layout.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

Window::Window(const QString &dataFilePath)
    : m_form(std::make_unique<lendaro::TForm1>(locationOf(dataFilePath)))
{
    // The form's constructor has already run, and m_catcher, declared before m_form, was there to
    // catch its dialogs. Dialogs that come later are not start messages.
    m_startMessages = textsSince(0);
    m_form->show();
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        qWarning("the window was not exposed");
}

Window::~Window() = default;

QStringList Window::click(QPushButton *button)
{
    // The list only has to be read from here on: with two dialogs caught so far, first is 2 and a
    // third one is returned alone.
    const qsizetype first = m_catcher.dialogs.size();
    QTest::mouseClick(button, Qt::LeftButton);
    return textsSince(first);
}

void Window::setFields(const QString &land, const QString &einwohner, const QString &hauptstadt)
{
    m_form->edtLand->setText(land);
    m_form->edtEinwohner->setText(einwohner);
    m_form->edtHauptstadt->setText(hauptstadt);
}

QStringList Window::fields() const
{
    return { m_form->edtLand->text(), m_form->edtEinwohner->text(), m_form->edtHauptstadt->text() };
}

QStringList Window::textsSince(qsizetype first) const
{
    QStringList texts;
    for (qsizetype i = first; i < m_catcher.dialogs.size(); ++i)
        texts << m_catcher.dialogs[i].text;
    return texts;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
        qFatal("cannot read the file-size limit");
    // The copy keeps the hard limit, so the destructor can raise the soft one again without
    // privileges.
    struct rlimit lowered = m_saved;
    lowered.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
        qFatal("cannot lower the file-size limit");
}

FileSizeLimit::~FileSizeLimit()
{
    if (::setrlimit(RLIMIT_FSIZE, &m_saved) != 0)
        qFatal("cannot restore the file-size limit");
}

// -1 stands for a failure on this side and for a child ended by a signal. 120, 121 and 122 come
// from the child's own set-up, before the tests in it ran.
int runUnprivileged(const QStringList &arguments, const QString &home)
{
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        return -1;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    // The executable is opened now, as the folders above it may be closed to "nobody".
    const int executable = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (executable < 0)
        return -1;
    std::vector<QByteArray> argumentBytes;
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray runtimeFolder = makeRuntimeFolder(::geteuid() == 0 ? uid : ::geteuid());
    if (runtimeFolder.isEmpty()) {
        ::close(executable);
        return -1;
    }
    // The two new values replace the inherited ones, which the loop leaves out; 5 and 16 there are
    // the lengths of the names with their "=".
    std::vector<QByteArray> environmentBytes { "HOME=" + home.toLocal8Bit(),
        "XDG_RUNTIME_DIR=" + runtimeFolder };
    for (char **entry = environ; *entry; ++entry) {
        if (qstrncmp(*entry, "HOME=", 5) != 0 && qstrncmp(*entry, "XDG_RUNTIME_DIR=", 16) != 0)
            environmentBytes.emplace_back(*entry);
    }
    std::vector<char *> envp;
    for (QByteArray &entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray directory = home.toLocal8Bit();

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(executable);
        removeTree(runtimeFolder);
        return -1;
    }
    if (child == 0) {
        // The user is changed last, since setgroups() and setgid() need root.
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(120);
        if (::chdir(directory.constData()) != 0)
            ::_exit(121);
        ::fexecve(executable, argv.data(), envp.data());
        ::_exit(122);
    }
    ::close(executable);
    int status = 0;
    pid_t waited = 0;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    // The child has ended, so nothing uses the folder any more; removing it before the result is
    // looked at covers both ways out.
    removeTree(runtimeFolder);
    if (waited < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace fixture
