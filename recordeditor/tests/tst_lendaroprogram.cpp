// The real lendaro executable, started as a user starts it and driven on an X server of the
// test's own: what the process itself does (a signal, the path it was started from, the user it
// runs as, its limits) shows only here.

#include "programsession.h"
#include "recordbytes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using fixture::record;

namespace {

// The client-area points of the fields and of "Speichern" in the laid-out window.
const QPoint kLand(100, 42);
const QPoint kEinwohner(100, 74);
const QPoint kHauptstadt(100, 106);
const QPoint kSpeichern(270, 108);

QByteArray records(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += record("Land " + QByteArray::number(i), 1000 + i, "Stadt");
    return bytes;
}

bool chmodPath(const QByteArray &path, mode_t mode)
{
    return ::chmod(path.constData(), mode) == 0;
}

// A copy of the program in the folder, as an installation or an unpacked archive would have it.
bool copyProgram(const QByteArray &folder)
{
    const QString copy = QFile::decodeName(folder + "/lendaro");
    QFile source(QStringLiteral(LENDARO_EXECUTABLE));
    return source.copy(copy) && chmodPath(folder + "/lendaro", 0755);
}

} // namespace

class TestLendaroProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<fixture::XServer>();
        QVERIFY2(m_server->isRunning(), "Xvfb did not start on any of the test's displays");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_root = QFile::encodeName(m_dir->path());
        QVERIFY(chmodPath(m_root, 0755));
    }

    // At the file-size limit the write fails and is reported; the program lives on, and once
    // the limit is lifted the same fields are saved where the refused record would have gone.
    // The limit and the signal are the program's own, set as prlimit --fsize would.
    void writePastTheFileSizeLimit()
    {
        QVERIFY(copyProgram(m_root));
        const QByteArray data = m_root + "/geodaten.dat";
        fixture::writeFile(QFile::decodeName(data), records(3));

        fixture::ProgramSession program(*m_server);
        fixture::ProgramStart start;
        start.program = m_root + "/lendaro";
        start.directory = m_root;
        start.environment = { "HOME=" + m_root };
        start.fileSizeLimit = 3 * 52;
        QVERIFY(program.start(start));
        QVERIFY2(program.answerDialog(), qPrintable(program.failure()));
        QVERIFY2(program.waitForMainWindow(), qPrintable(program.failure()));

        QVERIFY(program.clickAt(kLand.x(), kLand.y(), "Neu"));
        QVERIFY(program.clickAt(kEinwohner.x(), kEinwohner.y(), "7"));
        QVERIFY(program.clickAt(kHauptstadt.x(), kHauptstadt.y(), "Stadt"));
        QVERIFY(program.clickAt(kSpeichern.x(), kSpeichern.y()));
        // The error box ("E/A-Fehler 27.", as the window's tests read it) and not the end.
        QVERIFY2(program.answerDialog(), qPrintable(program.failure()));
        QCOMPARE(fixture::readFile(QFile::decodeName(data)), records(3));

        QVERIFY(program.setFileSizeLimit(RLIM_INFINITY));
        QVERIFY(program.clickAt(kSpeichern.x(), kSpeichern.y()));
        const QByteArray wanted = records(3) + record("Neu", 7, "Stadt");
        QTRY_COMPARE_WITH_TIMEOUT(fixture::readFile(QFile::decodeName(data)), wanted, 10000);
        QVERIFY2(program.isRunning(), qPrintable(program.failure()));
    }

private:
    std::unique_ptr<fixture::XServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;
};

QTEST_GUILESS_MAIN(TestLendaroProgram)
#include "tst_lendaroprogram.moc"
