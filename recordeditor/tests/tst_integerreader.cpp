// SPDX-License-Identifier: MIT
#include "platform/core/errors.h"
#include "recordeditor/core/integerreader.h"

#include <QTest>

#include <limits>

using lendaro::textToInteger;

// Pins down which texts textToInteger takes as a 32-bit integer and what it says about the others.
// Accepted are blanks in front, then one sign, then decimal digits or a hexadecimal number after
// "$", "x" or "0x". A decimal number has to fit the range, while a hexadecimal one is taken as a
// bit pattern.
class TestIntegerReader : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        constexpr int smallest = std::numeric_limits<int>::min();
        constexpr int largest = std::numeric_limits<int>::max();
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("plus sign") << "+7" << 7;
        QTest::newRow("minus zero") << "-0" << 0;
        QTest::newRow("leading blanks") << "   42" << 42;
        QTest::newRow("blanks before the sign") << "  -12" << -12;
        QTest::newRow("leading zeros") << "000123" << 123;
        // The value sets the limit, not the number of digits.
        QTest::newRow("many leading zeros before the largest")
            << "0000000000000000002147483647" << largest;
        QTest::newRow("largest") << "2147483647" << largest;
        // The digits alone, 2147483648, are one more than the largest int, so the sign has to
        // count before the range is checked.
        QTest::newRow("smallest") << "-2147483648" << smallest;
        QTest::newRow("dollar") << "$2A" << 42;
        QTest::newRow("0x") << "0x2A" << 42;
        QTest::newRow("0X, small letters") << "0X2a" << 42;
        QTest::newRow("x") << "x2a" << 42;
        QTest::newRow("X") << "X2A" << 42;
        // The sign stands before the prefix: $10 is 16, negated -16. "$-1" is rejected below.
        QTest::newRow("hexadecimal, blanks and sign") << "  -$10" << -16;
        QTest::newRow("hexadecimal with plus") << "+0x10" << 16;
        QTest::newRow("all bits set is minus one") << "$FFFFFFFF" << -1;
        // $ffffffff is read as -1 first, and the minus then turns it into 1.
        QTest::newRow("minus all bits set is one") << "-$ffffffff" << 1;
        QTest::newRow("top bit alone") << "$80000000" << smallest;
        // Negating -2147483648 gives 2147483648, which wraps round to the same 32 bits.
        QTest::newRow("minus top bit wraps to itself") << "-$80000000" << smallest;
        QTest::newRow("largest in hexadecimal") << "0x7FFFFFFF" << largest;
        QTest::newRow("leading zeros beyond eight digits") << "$0000000000FFFFFFFF" << -1;
        QTest::newRow("hexadecimal zero") << "$0" << 0;
    }

    void accepted()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(textToInteger(text), value);
    }

    void rejected_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("trailing blank") << "42 ";
        QTest::newRow("blank inside") << "4 2";
        QTest::newRow("blank after the sign") << "- 5";
        QTest::newRow("tab before") << "\t5";
        QTest::newRow("line feed after") << "5\n";
        // Only the plain blank is skipped in front, not other white space.
        QTest::newRow("no-break space before") << QStringLiteral("\u00A05");
        QTest::newRow("sign alone") << "-";
        QTest::newRow("plus alone") << "+";
        QTest::newRow("two signs") << "+-5";
        QTest::newRow("dollar alone") << "$";
        QTest::newRow("0x alone") << "0x";
        QTest::newRow("x alone") << "-x";
        QTest::newRow("sign after the prefix") << "$-1";
        QTest::newRow("one past the largest") << "2147483648";
        QTest::newRow("one below the smallest") << "-2147483649";
        QTest::newRow("far too many digits") << "99999999999999999999999999";
        // This is 2 to the power of 32; cut to 32 bits it would pass as 0.
        QTest::newRow("nine hexadecimal digits") << "$100000000";
        QTest::newRow("hexadecimal letter beyond F") << "0x2G";
        QTest::newRow("hexadecimal letter without prefix") << "2A";
        QTest::newRow("prefix 0x after a digit") << "10x2";
        QTest::newRow("decimal point") << "1.0";
        QTest::newRow("digit grouping") << "1.000";
        QTest::newRow("exponent") << "1e3";
        // Unicode gives this character the digit value 3, so a test for digits in general would
        // let it in.
        QTest::newRow("Arabic-Indic digit") << QStringLiteral("\u0663");
        QTest::newRow("full-width digit") << QStringLiteral("\uFF11");
        // The length 2 is passed so that the NUL becomes part of the text instead of ending it.
        QTest::newRow("NUL after the digits") << QString::fromUtf16(u"5\0", 2);
    }

    void rejected()
    {
        QFETCH(QString, text);
        try {
            const int value = textToInteger(text);
            // Reached only when nothing was thrown; the value shows how the text was misread.
            QFAIL(qPrintable(QStringLiteral("accepted as %1").arg(value)));
        } catch (const platform::ConvertError &error) {
            // Joined with + and not filled in with arg(), so the text is expected unchanged,
            // control characters included.
            QCOMPARE(
                error.message(), u'\'' + text + QStringLiteral("' ist kein gültiger Integerwert"));
        }
    }

    // The text stands as it is, even where it looks like a placeholder.
    void messageQuotesTheTextAsItIs()
    {
        try {
            // If the message were built by repeated arg() calls, a later one could replace the
            // "%1" that belongs to the text.
            textToInteger(u"%1 %2");
            QFAIL("accepted");
        } catch (const platform::ConvertError &error) {
            QCOMPARE(error.message(), QStringLiteral("'%1 %2' ist kein gültiger Integerwert"));
        }
    }
};

QTEST_GUILESS_MAIN(TestIntegerReader)
#include "tst_integerreader.moc"
