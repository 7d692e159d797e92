// SPDX-License-Identifier: MIT
#include "platform/core/cp1252.h"

#include <QTest>

using platform::fromCp1252;
using platform::toCp1252;
using namespace Qt::StringLiterals;

// Checks the conversion between text and Windows-1252 bytes. Bytes to text and back must lose
// nothing, and the table of known characters is checked in both directions. Characters the code
// page lacks are checked towards bytes only, since a question mark cannot be turned back.
class TestCp1252 : public QObject
{
    Q_OBJECT

private slots:
    void everyByteSurvivesTheRoundTrip()
    {
        QByteArray all;
        // The bytes include the five that Windows-1252 leaves unassigned, such as 0x81; they must
        // come back unchanged too.
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        const QString text = fromCp1252(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(toCp1252(text), all);
    }

    void characters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << u"Berlin"_s << QByteArray("Berlin");
        QTest::newRow("umlauts") << u"äöüÄÖÜß"_s << QByteArray("\xE4\xF6\xFC\xC4\xD6\xDC\xDF");
        QTest::newRow("degree sign") << u"72° N"_s << QByteArray("72\xB0 N");
        // These lie between 0x80 and 0x9F, where Latin-1 has control characters instead.
        QTest::newRow("euro and quotes") << u"€„“”‰"_s << QByteArray("\x80\x84\x93\x94\x89");
        QTest::newRow("caron letters") << u"ŠšŽžŸ"_s << QByteArray("\x8A\x9A\x8E\x9E\x9F");
        QTest::newRow("empty") << QString() << QByteArray();
    }

    void characters()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toCp1252(text), bytes);
        QCOMPARE(fromCp1252(bytes), text);
    }

    void unrepresentableBecomesQuestionMark_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // The literal is split because d is a hex digit and would be read as part of \xF3.
        QTest::newRow("polish") << u"Łódź"_s
                                << QByteArray("?\xF3"
                                              "d?");
        QTest::newRow("cyrillic") << u"Москва"_s << QByteArray("??????");
        // The emoji takes two QChars, a surrogate pair, but gives one question mark.
        QTest::newRow("outside the BMP is one character") << u"a😀b"_s << QByteArray("a?b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
    }

    void unrepresentableBecomesQuestionMark()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toCp1252(text), bytes);
    }
};

QTEST_APPLESS_MAIN(TestCp1252)
#include "tst_cp1252.moc"
