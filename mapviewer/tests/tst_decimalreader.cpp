// SPDX-License-Identifier: MIT
#include "mapviewer/core/decimalreader.h"
#include "platform/core/errors.h"
#include "platform/tests/exactdouble.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

using kartimo::textToDouble;

// Checks how text becomes a double: which forms are accepted and with exactly which bits, which
// end in a ConvertError, and which in a FloatError for overflow. Each function ending in _data
// fills a table, and Qt Test runs the function of the same name once per row. The first tests call
// textToDouble() with a comma as separator. The later ones start from a coordinate as it was read,
// and take coordinateToDouble() as the yardstick for asciiCoordinateToDouble() instead of listing
// values.
class TestDecimalReader : public QObject
{
    Q_OBJECT

private slots:
    // Texts as they arrive after the first "." has become ",".
    void accepted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("west of zero") << "-3,7" << -3.7;
        QTest::newRow("spaces around") << " 48,5 " << 48.5;
        QTest::newRow("exponent") << "4,85E1" << 48.5;
        QTest::newRow("small exponent letter, signed") << "485e-1" << 48.5;
        QTest::newRow("plus sign") << "+13,4" << 13.4;
        QTest::newRow("integer") << "60" << 60.0;
        QTest::newRow("separator first") << ",5" << 0.5;
        QTest::newRow("separator last") << "5," << 5.0;
        QTest::newRow("leading zeros") << "000052,520" << 52.52;
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("largest double") << "1,7976931348623157e308" << 1.7976931348623157e308;
        // The next step above the largest double would be 2^1024, and the half-way point is about
        // 1.79769313486231581e308. This text lies just below it and so rounds down; the same text
        // ending in 159 lies above it and must overflow.
        QTest::newRow("rounds down to the largest double")
            << "1,7976931348623158e308" << std::numeric_limits<double>::max();
        QTest::newRow("denormal") << "4,9406564584124654e-324"
                                  << std::numeric_limits<double>::denorm_min();
        // Too small is no error, unlike too large: the value becomes zero.
        QTest::newRow("below the smallest denormal") << "1e-400" << 0.0;
        // The exponent has 20 digits and fits no 64-bit integer, so it must not wrap round while
        // it is read.
        QTest::newRow("huge negative exponent") << "1e-99999999999999999999" << 0.0;
        // This is 2^53 + 1, exactly between the doubles 2^53 and 2^53 + 2; the tie goes to the
        // even one, 2^53.
        QTest::newRow("correctly rounded half-way case")
            << "9007199254740993" << 9007199254740992.0;
        // The 400 digits alone are far beyond a double, but the exponent brings them back to
        // 1.11…; the range may be judged only on the whole number.
        QTest::newRow("many digits") << QString(400, u'1') + "e-399" << 1.1111111111111111;
    }

    void accepted()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        const double actual = textToDouble(text, u',');
        QVERIFY2(sameBits(actual, value), qPrintable(bitsMessage(actual, value)));
    }

    // A comparison with == would not notice a lost sign, as 0.0 == -0.0 holds; hence the
    // comparison of bits.
    void negativeZeroKeepsItsSign()
    {
        const double value = textToDouble(u"-0", u',');
        QVERIFY2(sameBits(value, -0.0), qPrintable(bitsMessage(value, -0.0)));
    }

    void rejected_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces only") << "   ";
        // What "48.1.2" turns into once its first point is a comma.
        QTest::newRow("second separator") << "48,1.2";
        QTest::newRow("two commas") << "48,1,2";
        QTest::newRow("point under a comma separator") << "48.5";
        QTest::newRow("sign only") << "-";
        QTest::newRow("separator only") << ",";
        QTest::newRow("two signs") << "--5";
        QTest::newRow("exponent without digits") << "5e";
        QTest::newRow("exponent sign without digits") << "5e+";
        QTest::newRow("letters") << "abc";
        // The C function strtod() would take this row and the next two; here they are no numbers.
        QTest::newRow("inf") << "inf";
        QTest::newRow("nan") << "nan";
        QTest::newRow("hexadecimal float") << "0x1p3";
        // Only plain spaces may surround a number; a tab or a no-break space makes it invalid.
        QTest::newRow("tab") << "\t5";
        QTest::newRow("no-break space") << QString(QChar(0xA0)) + "5";
        QTest::newRow("space inside") << "4 5";
        QTest::newRow("digit grouping") << "1.000,5";
        QTest::newRow("arabic-indic digit") << QString(QChar(0x0665));
    }

    void rejected()
    {
        QFETCH(QString, text);
        try {
            textToDouble(text, u',');
            // Reached only when nothing was thrown; without it an accepted text would pass
            // unnoticed.
            QFAIL("accepted");
        } catch (const platform::ConvertError &error) {
            QCOMPARE(error.message(), "'" + text + "' ist kein gültiger Gleitkommawert");
        }
    }

    void beyondTheRangeOfADoubleOverflows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("1e400") << "1e400";
        QTest::newRow("negative") << "-2e308";
        QTest::newRow("just above the largest double") << "1,7976931348623159e308";
        QTest::newRow("huge exponent") << "1e99999999999999999999";
        QTest::newRow("many digits") << QString(500, u'9');
    }

    void beyondTheRangeOfADoubleOverflows()
    {
        QFETCH(QString, text);
        try {
            textToDouble(text, u',');
            QFAIL("accepted");
        } catch (const platform::FloatError &error) {
            QCOMPARE(error.kind(), platform::FloatError::Kind::Overflow);
            QCOMPARE(error.message(), QStringLiteral("Gleitkommaüberlauf"));
        }
    }

    // A coordinate that is no number is quoted as it was read, its first point replaced by a
    // comma, and a long one only by its start.
    void coordinateMessages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("second point") << "48.1.2"
                                      << "48,1.2";
        QTest::newRow("point under no digits") << "."
                                               << ",";
        // The limit is 200 characters: a text of that length is quoted whole, one more and the
        // rest gives way to "…".
        QTest::newRow("exactly 200 characters") << QString(200, u'x') << QString(200, u'x');
        QTest::newRow("201 characters") << QString(201, u'x') << QString(200, u'x') + u'…';
        const QString million = "1." + QString(1'000'000, u'5') + "x";
        // The cut counts the replaced separator too: "1," and 198 fives make 200.
        QTest::newRow("a million characters") << million << "1," + QString(198, u'5') + u'…';
        // The emoji takes two UTF-16 units, the 200th and 201st. A cut after 200 would leave half
        // of it, so the quote ends after 199.
        QTest::newRow("a character pair across the cut")
            << QString(199, u'x') + QStringLiteral("\U0001F600") + "y" << QString(199, u'x') + u'…';
    }

    void coordinateMessages()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        try {
            kartimo::coordinateToDouble(text);
            QFAIL("accepted");
        } catch (const platform::ConvertError &error) {
            QCOMPARE(error.message(), "'" + quoted + "' ist kein gültiger Gleitkommawert");
        }
    }

    // Read from the server's bytes without a string, a coordinate has the value that
    // coordinateToDouble() gives it; what that rejects, or what is not short ASCII, is left to it.
    void asciiCoordinates_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << QByteArray("-3.7");
        QTest::newRow("spaces and exponent") << QByteArray(" 4.85E1 ");
        QTest::newRow("comma already") << QByteArray("4,5");
        QTest::newRow("second point") << QByteArray("48.1.2");
        QTest::newRow("long digits") << QByteArray("0.1000000000000000055511151231257827");
        QTest::newRow("overflow") << QByteArray("1e400");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("64 characters") << QByteArray(62, '1').prepend("1.");
        // A valid number, yet one byte over the limit of 64, so it must be left to
        // coordinateToDouble().
        QTest::newRow("65 characters") << QByteArray(63, '1').prepend("1.");
        // The literal is split because "\xa05" would be read as one longer hexadecimal escape.
        QTest::newRow("not ASCII") << QByteArray("4\xc2\xa0"
                                                 "5");
        // The explicit length keeps the zero byte, at which the text would otherwise end.
        QTest::newRow("zero byte") << QByteArray("4\0", 2);
    }

    void asciiCoordinates()
    {
        QFETCH(QByteArray, bytes);
        const QString text = QString::fromLatin1(bytes);
        double expected = 0;
        bool converts = true;
        // Catching platform::Error counts malformed text and overflow alike as not converting.
        try {
            expected = kartimo::coordinateToDouble(text);
        } catch (const platform::Error &) {
            converts = false;
        }
        double value = 0;
        const bool read = kartimo::asciiCoordinateToDouble(bytes, value);
        const bool shortAscii = bytes.size() <= 64
            && std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0; });
        // Must hold both ways: a short ASCII text that converts may not be refused, and nothing
        // else may be read. The value is compared only after a successful read.
        QCOMPARE(read, converts && shortAscii);
        if (read)
            QVERIFY2(sameBits(value, expected), qPrintable(bitsMessage(value, expected)));
    }
};

QTEST_APPLESS_MAIN(TestDecimalReader)
#include "tst_decimalreader.moc"
