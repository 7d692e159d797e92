// SPDX-License-Identifier: MIT
#include "platform/widgets/windowplacement.h"

#include <QTest>

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    // A frame that fits stays where it asks to be; one that does not moves up and left just
    // enough to fit, and never past the area's top-left corner.
    void placement_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("placed");
        const QRect full(0, 0, 1280, 1024);
        QTest::newRow("fits") << QSize(824, 743) << full << QPoint(192, 114);
        // 192 + 1088 = 1280 and 114 + 910 = 1024: both edges just touch.
        QTest::newRow("fits to the pixel") << QSize(1088, 910) << full << QPoint(192, 114);
        QTest::newRow("one pixel too tall") << QSize(1088, 911) << full << QPoint(192, 113);
        QTest::newRow("1366 x 768") << QSize(824, 743) << QRect(0, 0, 1366, 768) << QPoint(192, 25);
        // The area ends at 24 + 744 = 768, and 768 - 743 = 25 is still below the panel.
        QTest::newRow("1366 x 768 below a panel")
            << QSize(824, 743) << QRect(0, 24, 1366, 744) << QPoint(192, 25);
        // The bottom edge would again ask for 25, but the area begins at 30, which wins.
        QTest::newRow("a panel taller than the room above")
            << QSize(824, 743) << QRect(0, 30, 1366, 738) << QPoint(192, 30);
        // 900 - 824 = 76; the height fits and stays.
        QTest::newRow("too wide") << QSize(824, 743) << QRect(0, 0, 900, 1024) << QPoint(76, 114);
        QTest::newRow("2560 x 1600 at twice the scale")
            << QSize(824, 743) << QRect(0, 0, 1280, 800) << QPoint(192, 57);
        // 640 - 824 and 480 - 743 are negative, so the corner holds.
        QTest::newRow("larger than the area")
            << QSize(824, 743) << QRect(0, 0, 640, 480) << QPoint(0, 0);
    }

    void placement()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, area);
        QFETCH(QPoint, placed);
        QCOMPARE(platform::placedWithin(QPoint(192, 114), frame, area), placed);
    }

    // The designed client size where it fits the room; else what fits, a scroll bar's breadth
    // added where scrolling one way takes it from the other and there is room for it.
    void fittedClientSize_data()
    {
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QSize>("client");
        QTest::newRow("fits") << QSize(1358, 741) << QSize(816, 716);
        QTest::newRow("fits to the pixel") << QSize(816, 716) << QSize(816, 716);
        QTest::newRow("below a 40-pixel panel: the vertical bar added to the width")
            << QSize(1358, 701) << QSize(830, 701);
        QTest::newRow("too narrow: the horizontal bar added to the height")
            << QSize(800, 900) << QSize(800, 730);
        QTest::newRow("too narrow, no room for the bar: both bars")
            << QSize(800, 720) << QSize(800, 720);
        QTest::newRow("too low, no room for the bar: both bars")
            << QSize(820, 600) << QSize(820, 600);
        QTest::newRow("too small both ways") << QSize(700, 500) << QSize(700, 500);
        QTest::newRow("1366 x 768 at 1.25") << QSize(1085, 587) << QSize(830, 587);
        QTest::newRow("1366 x 768 at 2") << QSize(675, 357) << QSize(675, 357);
    }

    void fittedClientSize()
    {
        QFETCH(QSize, room);
        QFETCH(QSize, client);
        QCOMPARE(platform::fittedClientSize(QSize(816, 716), room, 14), client);
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
