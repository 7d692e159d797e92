// SPDX-License-Identifier: MIT
#include "mapviewer/memobox.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>

using kartimo::MemoBox;

namespace {

// Checks that a text box which splits very long lines into paragraphs of its own keeps those
// splits out of everything a user gets back. Texts go in through setText(), key presses or the
// clipboard, and text() must return them with CR LF at the real line ends only. Cursor positions,
// however, count the inner splits too, one position for each, so the tests add them when they aim
// at a character. The helper repeats a word and trims the result to exactly the wanted number of
// UTF-16 units.
QString longLine(qsizetype size, const QString &word)
{
    QString text;
    while (text.size() < size)
        text += word;
    text.truncate(size);
    return text;
}

} // namespace

// The SQL box holds very long lines in pieces; what it hands back must be what was put in.
class TestMemoBox : public QObject
{
    Q_OBJECT

private slots:
    void textComesBackAsSet_data()
    {
        QTest::addColumn<QString>("text");
        const QString words = longLine(100'000, QStringLiteral("Ort, Land "));
        const QString digits = longLine(100'000, QStringLiteral("0123456789"));
        QTest::newRow("ordinary lines") << "SELECT 1\r\n  FROM Ort\r\n";
        QTest::newRow("a long line of words") << words;
        QTest::newRow("a long line without spaces") << digits;
        QTest::newRow("long and short lines") << "a\r\n" + digits + "\r\nb\r\n" + words + "\r\n";
        // A piece holds 16384 characters, so this is the shortest line that has to be split.
        QTest::newRow("a piece and one more character") << QString(16385, u'x');
        // Each emoji is two UTF-16 units and 40,000 is even, so trimming leaves the last pair
        // whole.
        QTest::newRow("character pairs across every cut")
            << longLine(40'000, QStringLiteral("\U0001F600"));
        // The four spaces fill indexes 16380 to 16383, right up to the cut, where trimming or
        // wrapping at spaces would lose them.
        QTest::newRow("spaces just before the cut")
            << QString(16380, u'x') + "    " + QString(20000, u'y');
        // QTextDocument::toPlainText() turns no-break spaces into ordinary ones; text() must hand
        // them back unchanged.
        QTest::newRow("no-break spaces and line separators")
            << QString(20000, QChar(0xA0)) + QChar(QChar::LineSeparator) + "z";
    }

    void textComesBackAsSet()
    {
        QFETCH(QString, text);
        MemoBox box;
        box.setText(text);
        // A line separator is the one character here that does not come back as itself: it counts
        // as a line end.
        const QString expected
            = QString(text).replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
        QCOMPARE(box.text(), expected);
    }

    // Ordinary text is one paragraph per line, as without the cutting.
    void ordinaryLinesAreParagraphs()
    {
        MemoBox box;
        box.setText(QStringLiteral("SELECT 1\r\n") + QString(16384, u'x') + "\r\nFROM Ort");
        // The middle line is exactly one piece long and must stay whole; a cut there would make
        // four blocks.
        QCOMPARE(box.document()->blockCount(), 3);
    }

    // Return in the middle of a long line breaks it there, once.
    void returnInsideALongLine()
    {
        MemoBox box;
        const QString line = QString(50'000, u'x');
        box.setText(line);
        QTextCursor cursor = box.textCursor();
        // The positions run from back to front, so that a break already made does not shift the
        // ones still to come. The second lies exactly on a cut, where Return must give one line
        // end and not two.
        for (const int position : { 30'000, 16'384, 100 }) {
            // Each cut before the character takes up one document position, and the block number
            // is the count of those cuts: character 30,000 is in block 1 and so at 30,001.
            cursor.setPosition(position + box.document()->findBlock(position).blockNumber());
            box.setTextCursor(cursor);
            QTest::keyClick(&box, Qt::Key_Return);
        }
        QString expected = line;
        for (const int position : { 30'000, 16'384, 100 })
            expected.insert(position, QStringLiteral("\r\n"));
        QCOMPARE(box.text(), expected);
    }

    // Editing across a cut and undoing it gives the line back as it was.
    void editingAcrossACut_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // Positions count from the line's start, after the line "x" before it.
        QTest::newRow("backspace at the start of a piece")
            << int(Qt::Key_Backspace) << 16385 << 16385;
        QTest::newRow("delete at the end of a piece") << int(Qt::Key_Delete) << 16384 << 16384;
        QTest::newRow("a selection across a cut") << int(Qt::Key_Delete) << 16000 << 17000;
    }

    void editingAcrossACut()
    {
        QFETCH(int, key);
        QFETCH(int, from);
        QFETCH(int, to);
        MemoBox box;
        QString line;
        // A running alphabet instead of one repeated letter makes a lost, doubled or moved
        // character visible in the comparison.
        for (int i = 0; i < 40'000; ++i)
            line += QChar(u'a' + i % 26);
        box.setText("x\r\n" + line);
        QTextCursor cursor = box.textCursor();
        // The 2 skips "x" and its paragraph end. When both positions are equal, the second call
        // leaves an empty selection and the key acts at the cursor alone.
        cursor.setPosition(2 + from);
        cursor.setPosition(2 + to, QTextCursor::KeepAnchor);
        box.setTextCursor(cursor);
        QTest::keyClick(&box, Qt::Key(key));
        // One CR is the line end after "x". A second would mean that the edit had turned a cut
        // into a real line end.
        QCOMPARE(box.text().count(u'\r'), 1);
        QVERIFY(box.text().startsWith("x\r\na"));
        // A single undo has to take back the edit together with any new cutting it caused.
        box.undo();
        QCOMPARE(box.text(), "x\r\n" + line);
        box.redo();
        QCOMPARE(box.text().count(u'\r'), 1);
    }

    void pastingALongLine()
    {
        MemoBox box;
        box.setText(QStringLiteral("SELECT 'a' AS Name\r\nFROM Ort"));
        QTextCursor cursor = box.textCursor();
        // Position 9 is just behind "SELECT 'a", so the paste lands inside the quoted text and its
        // last line joins the rest of that line.
        cursor.setPosition(9);
        box.setTextCursor(cursor);
        const QString pasted = longLine(60'000, QStringLiteral("abc def "));
        // The clipboard holds a bare LF, which must come back from text() as CR LF.
        QApplication::clipboard()->setText(pasted + "\nneu");
        box.paste();
        QCOMPARE(box.text(), "SELECT 'a" + pasted + "\r\nneu' AS Name\r\nFROM Ort");
        // The whole paste, cuts included, is one undo step.
        box.undo();
        QCOMPARE(box.text(), QStringLiteral("SELECT 'a' AS Name\r\nFROM Ort"));
    }
};

// The widget and the clipboard need an application object, which this macro creates before the
// slots run.
QTEST_MAIN(TestMemoBox)
#include "tst_memobox.moc"
