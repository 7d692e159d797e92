// SPDX-License-Identifier: MIT
// The picture out of the window: Ctrl+S and Ctrl+C, the context menu, and a file that cannot
// be written.

#include "mapviewer/mappicture.h"
#include "mapviewer/memobox.h"
#include "mapviewer/pictureexport.h"
#include "mapviewer/tform1.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/fonts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kartimo;

namespace {

// Runs work with the effective user "nobody" when the test runs as root, for whom no folder is
// read-only.
template<typename Work> void asOrdinaryUser(Work work)
{
    const struct passwd *nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (nobody && ::seteuid(nobody->pw_uid) != 0)
        nobody = nullptr;
    work();
    if (nobody)
        QVERIFY(::seteuid(0) == 0);
}

} // namespace

class TestPictureExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_chosen; // what the file dialog answers

    // Marks, names and the grid, drawn on the fresh picture.
    void drawSomething()
    {
        m_form->btnGitter->click();
        m_form->ZeichneOrt(QStringLiteral("Göttingen"), 9.93, 51.53);
        m_form->cbStadtname->setChecked(false);
        m_form->ZeichneOrt(QStringLiteral("Lyon"), 4.84, 45.76);
        QVERIFY(m_form->picture() != m_form->bmpBackup);
    }

    QStringList entries(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase() { platform::registerFontSubstitutes(); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_form = std::make_unique<TForm1>();
        m_form->pictureExport->chooseFile = [this](QWidget *) { return m_chosen; };
        m_form->show();
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    void cleanup() { m_form.reset(); }

    // Ctrl+S from anywhere in the window, also from the SQL box: the picture's own pixels.
    void savedPictureIsTheCanvas()
    {
        drawSomething();
        m_chosen = m_dir->filePath(QStringLiteral("karte.png"));
        m_form->memoSQL->setFocus();
        DialogCatcher catcher;
        QTest::keyClick(m_form->memoSQL, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(catcher.texts(), QStringList());
        QImage saved(m_chosen);
        QCOMPARE(saved.size(), QSize(800, 536));
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), m_form->picture());
        QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral("karte.png") });

        // A file chosen again is replaced, and no answer saves nothing.
        m_form->btnDeleteClick();
        QTest::keyClick(m_form->memoSQL, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(QImage(m_chosen).convertToFormat(QImage::Format_RGB32), m_form->bmpBackup);
        m_chosen.clear();
        QTest::keyClick(m_form->memoSQL, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(catcher.texts(), QStringList());
        QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral("karte.png") });
    }

    // Ctrl+C copies the picture while it has the focus; in the SQL box it copies the text.
    void copyIsThePictureOnlyFromThePicture()
    {
        drawSomething();
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("vorher"));
        QTest::mouseClick(m_form->Image1, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(QApplication::focusWidget(), m_form->Image1);
        QTest::keyClick(m_form->Image1, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->image().convertToFormat(QImage::Format_RGB32), m_form->picture());

        m_form->memoSQL->setFocus();
        m_form->memoSQL->selectAll();
        QTest::keyClick(m_form->memoSQL, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(clipboard->image().isNull());
        QCOMPARE(clipboard->text().remove(u'\r'), m_form->memoSQL->text().remove(u'\r'));
    }

    // The picture's menu offers both in German; its copy is the same as Ctrl+C's.
    void contextMenuSavesAndCopies()
    {
        drawSomething();
        QStringList offered;
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *action : menu->actions())
                offered << action->text();
            menu->actions().at(1)->trigger();
            menu->close();
        });
        QGuiApplication::clipboard()->clear();
        const QPoint at(100, 100);
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, at, m_form->Image1->mapToGlobal(at), Qt::NoModifier);
        QApplication::sendEvent(m_form->Image1, &event);
        QCOMPARE(offered,
            (QStringList { QStringLiteral("Bild speichern …"), QStringLiteral("Bild kopieren") }));
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
            m_form->picture());
    }

    void unwritableFile_data()
    {
        QTest::addColumn<QString>("file"); // in the test's folder
        QTest::newRow("read-only folder") << "nurlesen/karte.png";
        QTest::newRow("folder missing") << "fehlt/karte.png";
        QTest::newRow("under a file") << "datei/karte.png";
    }

    // The error dialog names the file, and nothing is left, nor an old file changed.
    void unwritableFile()
    {
        QFETCH(QString, file);
        // The ordinary user may go into the test's folder.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()), 0755) == 0);
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("nurlesen")));
        QFile old(m_dir->filePath(QStringLiteral("nurlesen/karte.png")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("alt");
        old.close();
        // The file itself may be written: only the folder is read-only.
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther));
        QVERIFY(::chmod(QFile::encodeName(m_dir->filePath(QStringLiteral("nurlesen"))), 0555) == 0);
        QFile plain(m_dir->filePath(QStringLiteral("datei")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QStringList before = entries(m_dir->path());
        drawSomething();
        m_chosen = m_dir->filePath(file);

        DialogCatcher catcher;
        asOrdinaryUser([&] { m_form->pictureExport->saveAction->trigger(); });
        QCOMPARE(catcher.dialogs.size(), 1);
        QCOMPARE(catcher.dialogs[0].title, QStringLiteral("Fehler"));
        QVERIFY2(catcher.dialogs[0].text.startsWith(
                     QStringLiteral("Das Bild ließ sich nicht als „%1“ speichern: ").arg(m_chosen)),
            qPrintable(catcher.dialogs[0].text));
        QCOMPARE(entries(m_dir->path()), before);
        QCOMPARE(entries(m_dir->filePath(QStringLiteral("nurlesen"))),
            QStringList { QStringLiteral("karte.png") });
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("alt"));
        QVERIFY(::chmod(QFile::encodeName(m_dir->filePath(QStringLiteral("nurlesen"))), 0755) == 0);
    }
};

QTEST_MAIN(TestPictureExport)
#include "tst_pictureexport.moc"
