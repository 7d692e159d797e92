// SPDX-License-Identifier: MIT
#include "mapviewer/core/geometry.h"
#include "platform/core/errors.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace kartimo;

namespace {
// Checks the conversion between degrees and pixels on a map whose picture spans longitude -25 to
// 60 and latitude 72 down to 34. Forward tests compare whole columns and rows for a picture of 800
// by 536. Backward tests compare text of 17 significant digits, enough to tell any two doubles
// apart, so that a change in the last bit shows. The remaining slots cover values that cannot be
// rounded, a size of zero and results wider than 32 bits.
QString digits17(double value)
{
    return QString::number(value, 'g', 17);
}
} // namespace

class TestGeometry : public QObject
{
    Q_OBJECT

private slots:
    void latitudeToRow_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<int>("row");
        QTest::newRow("north edge") << 72.0 << 0;
        QTest::newRow("70") << 70.0 << 28;
        QTest::newRow("60") << 60.0 << 169;
        // (72 - 52.52) * 536 / 38 = 274.77, which rounds to 275.
        QTest::newRow("Berlin") << 52.52 << 275;
        QTest::newRow("Paris") << 48.85 << 327;
        QTest::newRow("40") << 40.0 << 451;
        QTest::newRow("35") << 35.0 << 522;
        QTest::newRow("south edge, one past the picture") << 34.0 << 536;
        // 38.03 * 536 / 38 = 536.42 rounds to 536, and 72.04 in the next row gives -0.56 and so
        // -1. Rounding is to the nearest row on both sides of zero; truncation would turn the -1
        // into 0.
        QTest::newRow("just south, no clamping") << 33.97 << 536;
        QTest::newRow("just north") << 72.04 << -1;
        QTest::newRow("80") << 80.0 << -113;
        QTest::newRow("30") << 30.0 << 592;
    }

    void latitudeToRow()
    {
        QFETCH(double, latitude);
        QFETCH(int, row);
        // The namespace is needed: inside the class the plain name finds this slot, which takes no
        // arguments and hides the function under test. The same holds for the other conversions.
        QCOMPARE(kartimo::latitudeToRow(latitude, 536), row);
    }

    void longitudeToColumn_data()
    {
        QTest::addColumn<double>("longitude");
        QTest::addColumn<int>("column");
        QTest::newRow("west edge") << -25.0 << 0;
        QTest::newRow("-20") << -20.0 << 47;
        QTest::newRow("0") << 0.0 << 235;
        QTest::newRow("Paris") << 2.35 << 257;
        // (13.4 + 25) * 800 / 85 = 361.41, so column 361.
        QTest::newRow("Berlin") << 13.4 << 361;
        QTest::newRow("20") << 20.0 << 424;
        QTest::newRow("55") << 55.0 << 753;
        QTest::newRow("east edge, one past the picture") << 60.0 << 800;
        QTest::newRow("-30") << -30.0 << -47;
        QTest::newRow("65") << 65.0 << 847;
        // The distance is counted from the east edge: (60 - 59.734375) * 800 / 85 = 2.5. Ties go
        // to the even number, here 2, and 800 - 2 = 798. Rounding halves away from zero would give
        // 797. These longitudes are exact in binary, so the tie is a real one.
        QTest::newRow("exactly 2.5 rounds to 2") << 59.734375 << 798;
        QTest::newRow("exactly 7.5 rounds to 8") << 59.203125 << 792;
        QTest::newRow("exactly -2.5 rounds to -2") << 60.265625 << 802;
    }

    void longitudeToColumn()
    {
        QFETCH(double, longitude);
        QFETCH(int, column);
        QCOMPARE(kartimo::longitudeToColumn(longitude, 800), column);
    }

    // 17 significant digits: the extended arithmetic decides the last bits.
    void columnToLongitude_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("longitude");
        QTest::newRow("0") << 0 << "-25";
        QTest::newRow("1") << 1 << "-24.893750000000001";
        QTest::newRow("84") << 84 << "-16.074999999999999";
        // The way back gives the position of the column, not the longitude it came from: 13.4
        // becomes column 361, which is 361 * 85 / 800 - 25 = 13.35625.
        QTest::newRow("361") << 361 << "13.356249999999999";
        QTest::newRow("400") << 400 << "17.5";
        QTest::newRow("799") << 799 << "59.893749999999997";
        QTest::newRow("800") << 800 << "60";
    }

    void columnToLongitude()
    {
        QFETCH(int, column);
        QFETCH(QString, longitude);
        QCOMPARE(digits17(kartimo::columnToLongitude(column, 800)), longitude);
    }

    void rowToLatitude_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("latitude");
        QTest::newRow("0") << 0 << "72";
        QTest::newRow("1") << 1 << "71.929104477611943";
        // Half the height is half the span: 72 - 268 * 38 / 536 = 53 exactly, while most rows have
        // no exact double and show their rounding in the last digits.
        QTest::newRow("268") << 268 << "53";
        QTest::newRow("275") << 275 << "52.503731343283583";
        QTest::newRow("535") << 535 << "34.070895522388057";
        QTest::newRow("536") << 536 << "34";
    }

    void rowToLatitude()
    {
        QFETCH(int, row);
        QFETCH(QString, latitude);
        QCOMPARE(digits17(kartimo::rowToLatitude(row, 536)), latitude);
    }

    void unroundableValuesAreInvalidOperations_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("+infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("-infinity") << -std::numeric_limits<double>::infinity();
        QTest::newRow("1e300") << 1e300;
        QTest::newRow("-1e300") << -1e300;
        // 2e18 itself fits a signed 64-bit integer, whose limit is about 9.2e18. Scaled by 800 /
        // 85 it becomes about 1.9e19 and no longer does, so the limit applies to the scaled value.
        QTest::newRow("beyond 64 bits") << 2e18;
    }

    void unroundableValuesAreInvalidOperations()
    {
        QFETCH(double, value);
        // Both functions share one signature, which lets the braced list deduce a single pointer
        // type. The size 800 serves for both here, as only the error matters.
        for (auto convert : { &kartimo::latitudeToRow, &kartimo::longitudeToColumn }) {
            try {
                convert(value, 800);
                QFAIL("no error");
            } catch (const platform::FloatError &error) {
                QCOMPARE(error.kind(), platform::FloatError::Kind::InvalidOperation);
            }
        }
    }

    void zeroSizedControlDividesByZero()
    {
        try {
            // In IEEE arithmetic a non-zero number over zero is a division by zero, but 0 / 0 is
            // an invalid operation, so the column is not 0 here.
            kartimo::columnToLongitude(5, 0);
            QFAIL("no error");
        } catch (const platform::FloatError &error) {
            QCOMPARE(error.kind(), platform::FloatError::Kind::DivisionByZero);
        }
    }

    // Far beyond the 32-bit range only the low word of the row comes back; it must not crash.
    void hugeButRoundableValuesWrap()
    {
        // 85 * 2^32 / 800 degrees are 2^32 columns, so the full result is 2^32 + 800. Its low 32
        // bits are 800. The value still fits 64 bits, which is why it wraps where 2e18 throws.
        QCOMPARE(kartimo::longitudeToColumn(60.0 + 85.0 * 4294967296.0 / 800.0, 800), 800);
    }
};

QTEST_MAIN(TestGeometry)
#include "tst_geometry.moc"
