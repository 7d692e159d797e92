// SPDX-License-Identifier: MIT
#include "platform/core/applicationtitle.h"
#include "platform/tests/installedicon.h"
#include "recordfixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <limits>
#include <memory>

using fixture::record;

namespace {

const QString kFirst = QStringLiteral("Frankreich");
// The fields in the order country, population, capital, as the window shows the records of
// threeRecords(); the two must be changed together.
const QStringList kFirstFields { "Frankreich", "68000000", "Paris" };
const QStringList kSecondFields { "Polen", "-5", "Warschau" };
const QStringList kThirdFields { "", "0", "" };

// The last record has empty names and population 0, so the tests can tell an empty record, shown
// as "0" between two empty fields, from the end of the file, which changes nothing.
QByteArray threeRecords()
{
    return record("Frankreich", 68000000, "Paris") + record("Polen", -5, "Warschau")
        + record("", 0, "");
}

} // namespace

// The tests work the window through its fields and buttons and then compare the dialogs, the
// fields and the bytes on disk. The expected bytes come from record(), so a test states the stored
// form itself and does not rely on the window reading back what it wrote.
class TestRecordWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { fixture::startWindowTests(); }

    // Qt Test calls this before each test and each data row, so no row finds the file of the one
    // before. If the check fails, the test itself does not run.
    void init()
    {
        QVERIFY(m_dir.renew());
        m_path = m_dir.dataFile();
    }

    // What a screen reader finds: the window as a frame with its title, each field named by
    // its label, the buttons by their captions.
    void accessibleNamesAndRoles()
    {
        fixture::Window window(m_path);
        QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(&window.form());
        QVERIFY(frame);
        QCOMPARE(frame->role(), QAccessible::Window);
        QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Geo-Information auf Datei-Basis"));
        QStringList names;
        // Controls that Tab can reach are the fields and buttons; the labels drop out here and are
        // seen only through the names they give their fields.
        for (QWidget *control : window.form().findChildren<QWidget *>()) {
            if (!(control->focusPolicy() & Qt::TabFocus))
                continue;
            QAccessibleInterface *found = QAccessible::queryAccessibleInterface(control);
            QVERIFY(found);
            names << QStringLiteral("%1 %2")
                         .arg(found->role() == QAccessible::EditableText ? "Feld" : "Knopf")
                         .arg(found->text(QAccessible::Name));
        }
        // Sorting makes the comparison independent of the order in which the children are found;
        // tabCycle() checks the order.
        names.sort();
        QCOMPARE(names,
            QStringList({ "Feld Einwohner", "Feld Hauptstadt", "Feld Land", "Knopf Anfang",
                "Knopf Nächster", "Knopf Speichern" }));
    }

    // The desktop knows the window, and the start message before it, by the desktop entry,
    // and shows the program's icon, the one the package installs.
    void desktopEntryAndIcon()
    {
        // The constructor sets the desktop entry and the icon, so the window has to exist before
        // they are read.
        fixture::Window window(m_path);
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.kartimo.Lendaro"));
        const QIcon icon = window.form().windowIcon();
        QVERIFY(showsInstalledIcon(icon, QStringLiteral("org.kartimo.Lendaro")));
    }

    // Starting creates an empty data file and shows one message, with the path. On the empty file
    // both reading buttons leave typed text alone, and a first save makes a record even with empty
    // names.
    void startWithoutDataFile()
    {
        fixture::Window window(m_path);

        QCOMPARE(window.startMessages(), QStringList { "Datendatei: " + m_path });
        // The comparison above has shown that there is a dialog, so first() has one to return.
        const CaughtDialog &box = window.dialogs().first();
        QCOMPARE(box.title, platform::applicationTitle());
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QStringList { "OK" });
        QVERIFY(box.centred);

        QVERIFY(window.form().isVisible());
        QCOMPARE(window.form().windowTitle(), QStringLiteral("Geo-Information auf Datei-Basis"));
        QCOMPARE(window.fields(), QStringList({ "", "", "" }));
        // The file is there before anything is saved, because opening it creates it.
        QVERIFY(QFileInfo(m_path).isFile());
        QCOMPARE(QFileInfo(m_path).size(), 0);

        // The fields are filled first, as empty ones could not show whether a click had cleared
        // them.
        window.setFields("getippt", "1", "auch");
        QCOMPARE(window.clickNext(), QStringList());
        QCOMPARE(window.clickPos1(), QStringList());
        QCOMPARE(window.fields(), QStringList({ "getippt", "1", "auch" }));

        window.setFields("", "5", "");
        QCOMPARE(window.clickSpeichern(), QStringList());
        QCOMPARE(fixture::readFile(m_path), record("", 5, ""));
    }

    // Started without an argument from a folder we may write (the build folder), the file lies
    // beside the executable.
    void dataFileLiesBesideTheProgram()
    {
        const QString beside
            = QDir(QCoreApplication::applicationDirPath()).filePath("geodaten.dat");
        // A file that was there before the test stays; one that the test created is removed at the
        // end.
        const bool existed = QFileInfo::exists(beside);
        {
            // The catcher has to exist before the form, whose constructor shows the start message.
            // The block ends the form, and with it its hold on the file, before the file is
            // removed.
            DialogCatcher catcher;
            lendaro::TForm1 form(lendaro::chooseDataFilePath(
                {}, lendaro::executableDirectory(), lendaro::systemEnvironment()));
            QCOMPARE(catcher.texts(), QStringList { "Datendatei: " + beside });
            QVERIFY(form.Datendatei.isOpen());
        }
        QVERIFY(QFileInfo(beside).isFile());
        if (!existed)
            QVERIFY(QFile::remove(beside));
    }

    // The message names the file the records go to, every link and ".." resolved.
    void dataFileIsShownAsTheRealFile_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("a link to a file elsewhere") << "link to file";
        QTest::newRow("a new file in a linked folder") << "linked folder";
        QTest::newRow("a path through ..") << "dot dot";
    }

    // Each situation reaches the same file, real/geodaten.dat, by another path. The message must
    // name that file, and a save through the other path must arrive in it.
    void dataFileIsShownAsTheRealFile()
    {
        QFETCH(QString, situation);
        const QString real = m_dir.filePath("real/geodaten.dat");
        QVERIFY(QDir().mkdir(m_dir.filePath("real")));
        QString path;
        if (situation == "link to file") {
            // This is the one situation in which the file exists before the start, so the save has
            // to append to a record.
            fixture::writeFile(real, record("Malta", 1, "Valletta"));
            path = m_dir.filePath("link.dat");
            QVERIFY(QFile::link(real, path));
        } else if (situation == "linked folder") {
            // The link is to the folder, and the file is not there yet: its real path must be
            // found before it is created.
            QVERIFY(QFile::link(m_dir.filePath("real"), m_dir.filePath("alias")));
            path = m_dir.filePath("alias/geodaten.dat");
        } else {
            // The folder has to exist, because the system walks through it before it goes back up
            // by "..".
            QVERIFY(QDir().mkdir(m_dir.filePath("other")));
            path = m_dir.filePath("other/../real/geodaten.dat");
        }
        // Read before the window opens, since opening creates the file. It is empty except where
        // the link points to a stored record.
        const QByteArray before = QFileInfo::exists(real) ? fixture::readFile(real) : QByteArray();

        fixture::Window window(path);
        QCOMPARE(window.startMessages(), QStringList { "Datendatei: " + real });
        window.setFields("Neu", "2", "Stadt");
        QCOMPARE(window.clickSpeichern(), QStringList());
        QCOMPARE(fixture::readFile(real), before + record("Neu", 2, "Stadt"));
    }

    // From the start state: the first control of the tab order has the focus, and real Tab
    // presses go round exactly the controls of the tab order, from the last back to the first.
    void tabCycle()
    {
        fixture::Window window(m_path);
        lendaro::TForm1 &form = window.form();
        // The same order as the form sets up, starting with "Nächster" and ending with "Anfang".
        const QList<QWidget *> order = { form.btnNext, form.edtLand, form.edtEinwohner,
            form.edtHauptstadt, form.btnSpeichern, form.btnPos1 };
        form.activateWindow();
        // Key presses and focusWidget() depend on the active window, so the test waits for it.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QApplication::focusWidget(), order.first());
        // The loop makes six presses for six controls: after the last, 6 % 6 is 0, so the focus
        // must be back on the first.
        for (int i = 1; i <= order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            // The name is worked out before the check, so it has to cope with no control having
            // the focus.
            const QString name = focused ? QString::fromLatin1(focused->metaObject()->className())
                                         : QStringLiteral("nothing");
            QVERIFY2(focused == order[i % order.size()],
                qPrintable(QStringLiteral("after %1 Tab: %2").arg(i).arg(name)));
        }
    }

    // Enter and Space press the focused button: "Speichern" stores the fields.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(int, key);
        fixture::Window window(m_path);
        lendaro::TForm1 &form = window.form();
        window.setFields("Polen", "-5", "Warschau");
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // At the start "Nächster" has the focus, and the key would press that button.
        form.btnSpeichern->setFocus();
        QTest::keyClick(form.btnSpeichern, Qt::Key(key));
        // The save is finished when the click handler returns, so the file can be read at once.
        QCOMPARE(fixture::readFile(m_path), record("Polen", -5, "Warschau"));
    }

    // Each label is as large as its caption in the font it is drawn in, the window's, and so
    // keeps clear of its edit field.
    void labelsFitTheirTextInTheWindowFont()
    {
        fixture::Window window(m_path);
        lendaro::TForm1 &form = window.form();
        // The three edit fields have the same left edge, so edtLand stands for them all.
        for (QLabel *label : { form.lblLand, form.lblEinwohner, form.lblHauptstadt }) {
            QCOMPARE(label->font(), form.font());
            const QSize text = QFontMetrics(form.font()).size(Qt::TextSingleLine, label->text());
            QCOMPARE(label->size(), text);
            // right() is the last column that belongs to the label. With the fields at 80 it may
            // be 78 at most, which leaves column 79 free.
            QVERIFY(label->geometry().right() < form.edtLand->x() - 1);
        }
    }

    // The records hold the smallest and largest population and, between them, one whose length
    // byte is beyond the 20 characters there is room for.
    void storedRecordsAreShownAsStored()
    {
        QByteArray tooLong = record("ABCDEFGHIJKLMNOPQRST", 1000000, "abcdefghijklmnopqrst");
        // The length byte claims 200 characters, but only the 20 stored ones may be shown.
        tooLong[0] = static_cast<char>(200);
        // This is the byte right behind the text; an X at the end of the country would show that
        // reading went too far.
        tooLong[21] = 'X';
        fixture::writeFile(m_path,
            record("", std::numeric_limits<int>::min(), "") + tooLong
                + record("\xD6sterreich", std::numeric_limits<int>::max(), "Wien"));
        fixture::Window window(m_path);
        QCOMPARE(window.clickNext(), QStringList());
        QCOMPARE(window.fields(), QStringList({ "", "-2147483648", "" }));
        window.clickNext();
        QCOMPARE(window.fields(),
            QStringList({ "ABCDEFGHIJKLMNOPQRST", "1000000", "abcdefghijklmnopqrst" }));
        window.clickNext();
        QCOMPARE(window.fields(), QStringList({ "Österreich", "2147483647", "Wien" }));
    }

    // shownBefore is the number of clicks that brings the position behind the last whole record.
    // The four bytes of "rest" are no whole record and count as the end.
    void nothingHappensAtTheEnd_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("shownBefore");
        QTest::newRow("empty file") << QByteArray() << 0;
        QTest::newRow("after the last record") << threeRecords() << 3;
        QTest::newRow("after the last whole record") << threeRecords() + "rest" << 3;
    }

    void nothingHappensAtTheEnd()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, shownBefore);
        fixture::writeFile(m_path, file);
        fixture::Window window(m_path);
        for (int i = 0; i < shownBefore; ++i)
            window.clickNext();
        // "b" is no number, which does not matter here: "Nächster" does not read the fields.
        window.setFields("a", "b", "c");
        QCOMPARE(window.clickNext(), QStringList());
        // The second click shows that the first has not moved the position to a place where
        // something can be read.
        QCOMPARE(window.clickNext(), QStringList());
        QCOMPARE(window.fields(), QStringList({ "a", "b", "c" }));
        QCOMPARE(fixture::readFile(m_path), file);
    }

    void anfangShowsTheFirstAgain()
    {
        fixture::writeFile(m_path, threeRecords());
        fixture::Window window(m_path);
        window.clickNext();
        window.clickNext();
        QCOMPARE(window.fields(), kSecondFields);
        QCOMPARE(window.clickPos1(), QStringList());
        QCOMPARE(window.fields(), kFirstFields);
        // "Anfang" also reads the first record, so the position is behind it and the next click
        // shows the second.
        window.clickNext();
        QCOMPARE(window.fields(), kSecondFields);
        window.clickNext();
        QCOMPARE(window.fields(), kThirdFields);
    }

    // After one click the position is 52, at the second record. The new record must still go to
    // 156, behind all three, and not over the second.
    void speichernInTheMiddleAppends()
    {
        fixture::writeFile(m_path, threeRecords());
        fixture::Window window(m_path);
        window.clickNext();
        window.setFields("Irland", "5000000", "Dublin");
        QCOMPARE(window.clickSpeichern(), QStringList());
        QCOMPARE(fixture::readFile(m_path), threeRecords() + record("Irland", 5000000, "Dublin"));
        QCOMPARE(window.fields(), QStringList({ "Irland", "5000000", "Dublin" }));

        // The save leaves the position behind the new record, so "Nächster" finds nothing and the
        // typed text stays.
        window.setFields("x", "y", "z");
        QCOMPARE(window.clickNext(), QStringList());
        QCOMPARE(window.fields(), QStringList({ "x", "y", "z" }));
        window.clickPos1();
        QCOMPARE(window.fields(), kFirstFields);
    }

    // In rejected rows the value is not used. "$2A" and "0x2A" are both 2 * 16 + 10 = 42.
    void population_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("value");
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("leading blank") << " 42" << true << 42;
        QTest::newRow("trailing blank") << "42 " << false << 0;
        QTest::newRow("minus zero") << "-0" << true << 0;
        QTest::newRow("dollar") << "$2A" << true << 42;
        QTest::newRow("0x") << "0x2A" << true << 42;
        // This row and the next stand on either side of the 32-bit range: 2147483648 is just
        // outside, while -2147483648 is still inside.
        QTest::newRow("one past the largest") << "2147483648" << false << 0;
        QTest::newRow("smallest") << "-2147483648" << true << std::numeric_limits<int>::min();
        // The dot is no part of a number, so the text is rejected and not read as 1 or 1000.
        QTest::newRow("grouped thousands") << "1.000" << false << 0;
    }

    // A population that does not convert writes nothing, but "Speichern" has already moved to
    // the end: "Nächster" shows nothing until "Anfang".
    void population()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, value);
        const QByteArray before = threeRecords();
        fixture::writeFile(m_path, before);
        fixture::Window window(m_path);
        window.setFields("Land", text, "Stadt");

        const QStringList shown = window.clickSpeichern();
        QCOMPARE(window.fields(), QStringList({ "Land", text, "Stadt" }));
        // Accepted rows end in this branch; the checks below are for rejected texts.
        if (accepted) {
            QCOMPARE(shown, QStringList());
            QCOMPARE(fixture::readFile(m_path), before + record("Land", value, "Stadt"));
            return;
        }
        // The message quotes the text as typed, blanks included; for the empty text it begins with
        // two quotes.
        QCOMPARE(shown, QStringList { "'" + text + "' ist kein gültiger Integerwert." });
        // The start message is among the caught dialogs too, so the error is the last one and not
        // the first.
        const CaughtDialog &box = window.dialogs().last();
        QCOMPARE(box.title, platform::applicationTitle());
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList { "OK" });
        QCOMPARE(fixture::readFile(m_path), before);
        // The position was 0 before the save, where "Nächster" would show the first record.
        // Nothing appears, so the failed save did move it.
        QCOMPARE(window.clickNext(), QStringList());
        QCOMPARE(window.fields(), QStringList({ "Land", text, "Stadt" }));
        window.clickPos1();
        QCOMPARE(window.fields(), kFirstFields);
    }

    void acceptedPopulationIsShownInDecimal()
    {
        fixture::Window window(m_path);
        // The blank is skipped, and the minus applies to the hexadecimal 10, which is 16: the
        // record holds -16, and the window shows that and not the text typed.
        window.setFields("L", " -$10", "H");
        window.clickSpeichern();
        window.clickPos1();
        QCOMPARE(window.fields(), QStringList({ "L", "-16", "H" }));
    }

    // The cut is made in the record and not in the window: the field keeps all 25 characters until
    // the record is read back.
    void longNamesAreStoredCut()
    {
        fixture::Window window(m_path);
        const QString country = QStringLiteral("Vereinigtes Königreich"); // 22 characters
        const QString longer = country + "XYZ";
        window.setFields(longer, "67000000", QString(30, u'h'));
        QCOMPARE(window.clickSpeichern(), QStringList());
        QCOMPARE(window.fields().first(), longer);
        // The 20 bytes end after "Königrei", as ö takes one byte in Windows-1252.
        QCOMPARE(fixture::readFile(m_path),
            record("Vereinigtes K\xF6nigrei", 67000000, QByteArray(20, 'h')));
        window.clickPos1();
        QCOMPARE(window.fields(),
            QStringList({ "Vereinigtes Königrei", "67000000", QString(20, u'h') }));
    }

    void typedUmlautsAreOneByteEach()
    {
        fixture::Window window(m_path);
        fixture::typeText(window.form().edtLand, QStringLiteral("Dänemark"));
        fixture::typeText(window.form().edtEinwohner, "5900000");
        fixture::typeText(window.form().edtHauptstadt, QStringLiteral("Kopenhagen ß"));
        QCOMPARE(window.clickSpeichern(), QStringList());
        // The escape \xE4 ends because n is no hexadecimal digit; a letter from a to f behind it
        // would be taken into the escape, and the literal would have to be split.
        QCOMPARE(fixture::readFile(m_path), record("D\xE4nemark", 5900000, "Kopenhagen \xDF"));
        // Emptying the fields makes sure that what "Anfang" shows comes from the file.
        window.setFields("", "", "");
        window.clickPos1();
        QCOMPARE(window.fields(), QStringList({ "Dänemark", "5900000", "Kopenhagen ß" }));
    }

    void aCharacterOutsideWindows1252IsStoredAsQuestionMark()
    {
        fixture::Window window(m_path);
        // Each of the six Greek letters becomes one question mark, so the length stays 6. The euro
        // sign is part of Windows-1252 and is stored as the byte 0x80.
        window.setFields(QStringLiteral("Ελλάδα"), "10000000", QStringLiteral("€"));
        window.clickSpeichern();
        QCOMPARE(fixture::readFile(m_path), record("??????", 10000000, "\x80"));
    }

private:
    fixture::DataFolder m_dir;
    // Set anew by init(), as the folder changes with each test.
    QString m_path;
};

QTEST_MAIN(TestRecordWindow)
#include "tst_recordwindow.moc"
