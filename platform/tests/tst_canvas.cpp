// SPDX-License-Identifier: MIT
#include "platform/raster/bitmap.h"
#include "platform/raster/canvas.h"

#include <QPainter>
#include <QSet>
#include <QTest>

using platform::Canvas;

namespace {

// Draws on small pictures through a canvas and compares the outcome, pixel by pixel, with points
// or pictures worked out without it. A test fills a picture with one background colour, wraps it
// in a Drawing, sets a white pen and font with a clear brush, draws, and reads the bitmap back
// with image(). The QImage it started from is not drawn on, so it can still serve as the picture
// before.
const QRgb kBackground = qRgb(10, 60, 140);
const QRgb kWhite = qRgb(255, 255, 255);

// In this format the raw value given to fill() is the colour itself with full alpha, so pixel()
// gives back exactly kBackground.
QImage background(int width = 40, int height = 30)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBackground);
    return image;
}

// Anything drawn in the background colour itself counts as unchanged, so the tests that use this
// draw in other colours.
QSet<QPoint> changedPixels(const QImage &image)
{
    QSet<QPoint> changed;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != kBackground)
                changed.insert(QPoint(x, y));
        }
    }
    return changed;
}

// A picture drawn on through a canvas.
struct Drawing
{
    explicit Drawing(const QImage &image)
        : bitmap(image)
    {}
    QImage image() const { return bitmap.toImage(); }

    // Must stay declared before canvas: members are made in the order of declaration and the
    // canvas is given this one's address. They are destroyed in reverse, so the bitmap also
    // outlives the canvas.
    platform::Bitmap bitmap;
    Canvas canvas { &bitmap };
};

// The font size is set in pixels, not points, so that the glyphs do not grow with the resolution
// of the screen the tests run on.
void whiteOnClear(Canvas &canvas)
{
    canvas.setPenColor(Qt::white);
    canvas.setFontColor(Qt::white);
    canvas.setBrushStyle(Canvas::BrushStyle::Clear);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    canvas.setFont(font);
}

} // namespace

// Qt Test runs the private slots one by one, initTestCase first. A slot whose name ends in _data
// fills the table for the test of the same name, which then runs once for each row and reads it
// with QFETCH.
class TestCanvas : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // On a machine without this font Qt looks for the substitutes in the order given.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
            { QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
    }

    // A line lights its start point and every pixel up to, not including, its end point.
    void lineLeavesOutItsEndPoint_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QList<QPoint>>("lit");
        QTest::newRow("down") << QPoint(3, 1) << QPoint(3, 4)
                              << QList<QPoint> { { 3, 1 }, { 3, 2 }, { 3, 3 } };
        QTest::newRow("up") << QPoint(3, 4) << QPoint(3, 1)
                            << QList<QPoint> { { 3, 4 }, { 3, 3 }, { 3, 2 } };
        QTest::newRow("right") << QPoint(1, 2) << QPoint(4, 2)
                               << QList<QPoint> { { 1, 2 }, { 2, 2 }, { 3, 2 } };
        QTest::newRow("left") << QPoint(4, 2) << QPoint(1, 2)
                              << QList<QPoint> { { 4, 2 }, { 3, 2 }, { 2, 2 } };
        QTest::newRow("diagonal") << QPoint(1, 1) << QPoint(4, 4)
                                  << QList<QPoint> { { 1, 1 }, { 2, 2 }, { 3, 3 } };
        QTest::newRow("anti-diagonal")
            << QPoint(4, 1) << QPoint(1, 4) << QList<QPoint> { { 4, 1 }, { 3, 2 }, { 2, 3 } };
        // The column is 2 + y / 4 rounded: 2.25 at row 1 gives 2, 2.5 at row 2 already gives 3,
        // and 2.75 at row 3 gives 3.
        QTest::newRow("steep") << QPoint(2, 0) << QPoint(3, 4)
                               << QList<QPoint> { { 2, 0 }, { 2, 1 }, { 3, 2 }, { 3, 3 } };
        QTest::newRow("zero length") << QPoint(2, 2) << QPoint(2, 2) << QList<QPoint> {};
        // Seven pixels, columns -5 to 1, of which only 0 and 1 lie in the picture.
        QTest::newRow("cut at the left edge")
            << QPoint(-5, 3) << QPoint(2, 3) << QList<QPoint> { { 0, 3 }, { 1, 3 } };
        QTest::newRow("entirely outside") << QPoint(-5, -1) << QPoint(9, -1) << QList<QPoint> {};
        // The line is 2000000002 rows long, just within a 32-bit int, and only rows 0 and 1 are
        // inside. Visiting every row on the way would make this case very slow.
        QTest::newRow("from far away")
            << QPoint(1, -2000000000) << QPoint(1, 2) << QList<QPoint> { { 1, 0 }, { 1, 1 } };
    }

    void lineLeavesOutItsEndPoint()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QList<QPoint>, lit);
        QImage image = background(8, 8);
        Drawing drawing(image);
        Canvas &canvas = drawing.canvas;
        whiteOnClear(canvas);
        canvas.moveTo(from.x(), from.y());
        canvas.lineTo(to.x(), to.y());
        QCOMPARE(changedPixels(drawing.image()), QSet<QPoint>(lit.begin(), lit.end()));
        // The pen stands on the end point although that pixel is not lit, so a following line
        // starts there without a gap. This holds too for lines that light nothing, of zero length
        // or wholly outside.
        QCOMPARE(canvas.penPos(), to);
    }

    void verticalLineCoversRowsUpToHeight()
    {
        QImage image = background(20, 30);
        Drawing drawing(image);
        Canvas &canvas = drawing.canvas;
        whiteOnClear(canvas);
        canvas.moveTo(7, 0);
        canvas.lineTo(7, 30);
        QSet<QPoint> expected;
        for (int y = 0; y < 30; ++y)
            expected.insert(QPoint(7, y));
        QCOMPARE(changedPixels(drawing.image()), expected);
        // The end point at row 30 is below the picture; with 29 the last row would stay dark.
        QCOMPARE(drawing.image().pixel(7, 29), kWhite);
    }

    void clearPenDrawsNothing()
    {
        QImage image = background();
        Drawing drawing(image);
        Canvas &canvas = drawing.canvas;
        whiteOnClear(canvas);
        canvas.setPenStyle(Canvas::PenStyle::Clear);
        canvas.moveTo(0, 5);
        canvas.lineTo(30, 5);
        // The brush is clear since whiteOnClear(), so the rectangle has neither outline nor
        // filling.
        canvas.rectangle(2, 2, 8, 8);
        QVERIFY(changedPixels(drawing.image()).isEmpty());
    }

    void rectangleIsAHollowSquare_data()
    {
        QTest::addColumn<QPoint>("centre");
        QTest::addColumn<int>("pixels");
        // A square of 4 by 4 pixels has 16, less the 4 inside its outline.
        QTest::newRow("inside") << QPoint(10, 10) << 12;
        // The square spans columns 38 to 41 and rows -2 to 1. Inside the picture are (38, 0) and
        // (38, 1) of its left side and (39, 1) of its bottom one.
        QTest::newRow("top-right corner") << QPoint(40, 0) << 3;
        // Columns 0 and 1 remain: two pixels each of the top and bottom sides, and two more of the
        // right side between them.
        QTest::newRow("left edge") << QPoint(0, 10) << 6;
        QTest::newRow("far outside") << QPoint(-1000, 10) << 0;
    }

    void rectangleIsAHollowSquare()
    {
        QFETCH(QPoint, centre);
        QFETCH(int, pixels);
        QImage image = background();
        Drawing drawing(image);
        Canvas &canvas = drawing.canvas;
        whiteOnClear(canvas);
        const int x = centre.x(), y = centre.y();
        canvas.rectangle(x - 2, y - 2, x + 2, y + 2);
        QSet<QPoint> expected;
        // Offsets end at 1 because the right and bottom edges, at +2, are exclusive. The four
        // sides give 16 points, but each corner comes twice and the set keeps it once, leaving 12.
        for (int i = -2; i <= 1; ++i) {
            for (const QPoint &p : { QPoint(x + i, y - 2), QPoint(x + i, y + 1),
                     QPoint(x - 2, y + i), QPoint(x + 1, y + i) }) {
                if (image.rect().contains(p))
                    expected.insert(p);
            }
        }
        // Checks the expected points themselves against the table, so that a mistake in the loop
        // above cannot pass unnoticed.
        QCOMPARE(expected.size(), pixels);
        QCOMPARE(changedPixels(drawing.image()), expected);
    }

    void solidBrushFillsTheRectangle()
    {
        QImage image = background();
        Drawing drawing(image);
        Canvas &canvas = drawing.canvas;
        whiteOnClear(canvas);
        canvas.setBrushStyle(Canvas::BrushStyle::Solid);
        canvas.setBrushColor(QColor(1, 2, 3));
        canvas.rectangle(4, 4, 8, 8);
        QCOMPARE(drawing.image().pixel(5, 5), qRgb(1, 2, 3));
        QCOMPARE(drawing.image().pixel(4, 4), kWhite);
        // Columns and rows 4 to 7: 12 pixels of white outline and 4 of filling.
        QCOMPARE(changedPixels(drawing.image()).size(), 16);
    }

    void textIsTransparentAndStaysRightOfAndBelowItsPoint()
    {
        QImage image = background(120, 40);
        // Stripes, so that the background between the letters can be recognised.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(0, 100, 0));
        // The stripes differ from kBackground, so changedPixels() would count them; the drawn
        // picture is compared with this copy instead.
        const QImage before = image;
        Drawing drawing(image);
        Canvas &canvas = drawing.canvas;
        whiteOnClear(canvas);
        canvas.textOut(20, 10, QStringLiteral("Köln-Jülich"));
        const QImage drawn = drawing.image();

        int lit = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (drawn.pixel(x, y) == before.pixel(x, y))
                    continue;
                // A changed pixel must be pure white, so a character cell filled with another
                // colour, or a blended edge, fails here.
                QCOMPARE(drawn.pixel(x, y), kWhite);
                QVERIFY2(x >= 20 && y >= 10, qPrintable(QString("%1,%2").arg(x).arg(y)));
                ++lit;
            }
        }
        // Without this the loop would also pass if no text had been drawn at all.
        QVERIFY(lit > 20);
        // The current position moves to the text's right end, on the point's row.
        QCOMPARE(canvas.penPos().y(), 10);
        QCOMPARE(canvas.penPos().x(), 20 + canvas.textWidth(QStringLiteral("Köln-Jülich")));
        // Eleven characters must take more than 40 pixels; the comparison above alone would hold
        // even if every width were 0.
        QVERIFY(canvas.penPos().x() > 60);
    }

    void textIsNotAntialiased()
    {
        QImage image = background(80, 20);
        Drawing drawing(image);
        Canvas &canvas = drawing.canvas;
        whiteOnClear(canvas);
        canvas.textOut(0, 0, QStringLiteral("Wg@8"));
        const QImage drawn = drawing.image();
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                QVERIFY(drawn.pixel(x, y) == kBackground || drawn.pixel(x, y) == kWhite);
        // An empty picture would pass the loop too, so some text must be there.
        QVERIFY(!changedPixels(drawing.image()).isEmpty());
    }

    void textOutsideThePictureIsCut()
    {
        QImage image = background(30, 20);
        Drawing drawing(image);
        Canvas &canvas = drawing.canvas;
        whiteOnClear(canvas);
        // The picture is 30 wide, so this text starts past its right edge; the next one ends well
        // above row 0.
        canvas.textOut(31, 0, QStringLiteral("Oslo"));
        canvas.textOut(0, -40, QStringLiteral("Oslo"));
        QVERIFY(changedPixels(drawing.image()).isEmpty());
        // Starts 3 pixels left of the picture: the first letter is cut, not the whole text
        // dropped.
        canvas.textOut(-3, 2, QStringLiteral("Oslo"));
        QVERIFY(!changedPixels(drawing.image()).isEmpty());
    }
    // A bitmap keeps what is drawn in one colour beside the pixels it was made from; drawing in
    // another colour, restoring and painting must all give the pixels of a plain picture drawn
    // on step by step, and never change the picture it was made from.
    void bitmapShowsWhatWasDrawnInEveryColour_data()
    {
        QTest::addColumn<QList<QRgb>>("colours");
        QTest::addColumn<bool>("restoreFirst");
        QTest::newRow("white only") << QList<QRgb> { kWhite, kWhite } << false;
        // The lines on row 8 overlap: white on columns 0 to 11, black on 4 to 15, white on 8 to
        // 19. In the end 0 to 3 are white, 4 to 7 black and 8 to 19 white, so a colour drawn out
        // of turn shows.
        QTest::newRow("white, then black over it")
            << QList<QRgb> { kWhite, qRgb(0, 0, 0), kWhite } << false;
        QTest::newRow("black first") << QList<QRgb> { qRgb(0, 0, 0), kWhite } << false;
        QTest::newRow("restored after white") << QList<QRgb> { kWhite, kWhite } << true;
        QTest::newRow("restored after black") << QList<QRgb> { qRgb(0, 0, 0), kWhite } << true;
    }

    void bitmapShowsWhatWasDrawnInEveryColour()
    {
        QFETCH(QList<QRgb>, colours);
        QFETCH(bool, restoreFirst);
        const QImage source = background(40, 30);
        Drawing drawing(source);
        Canvas &canvas = drawing.canvas;
        whiteOnClear(canvas);
        // Step i: a square at (6 + 8 i, 6 + 5 i) and a line along row 8 from column 4 i on, in
        // colour i, each over what the steps before drew.
        const auto drawSteps = [&] {
            // Setting pixels gives this copy its own data and leaves source alone. With three
            // colours at most, the steps stay inside 40 by 30, so setPixel() needs no check of the
            // bounds.
            QImage expected = source;
            for (int i = 0; i < colours.size(); ++i) {
                const int x = 6 + 8 * i, y = 6 + 5 * i;
                canvas.setPenColor(QColor::fromRgb(colours[i]));
                canvas.rectangle(x - 2, y - 2, x + 2, y + 2);
                canvas.moveTo(4 * i, 8);
                canvas.lineTo(4 * i + 12, 8);
                for (int d = -2; d <= 1; ++d) {
                    for (const QPoint p : { QPoint(x + d, y - 2), QPoint(x + d, y + 1),
                             QPoint(x - 2, y + d), QPoint(x + 1, y + d) })
                        expected.setPixel(p, colours[i]);
                }
                for (int c = 4 * i; c < 4 * i + 12; ++c)
                    expected.setPixel(c, 8, colours[i]);
            }
            return expected;
        };
        QImage expected = drawSteps();
        if (restoreFirst) {
            // The canvas keeps pointing at the same bitmap, whose contents are replaced. The first
            // drawing must be gone, and the same steps drawn again must give the full result.
            drawing.bitmap = source;
            QCOMPARE(drawing.image(), source);
            expected = drawSteps();
        }
        QCOMPARE(drawing.image(), expected);
        QCOMPARE(source, background(40, 30));

        // Painted, a part of it at a time as a repaint asks, it shows the same pixels.
        QImage screen(40, 30, QImage::Format_RGB32);
        // A colour found neither in the source nor in the steps, so that pixels the painter left
        // alone can be told apart.
        screen.fill(qRgb(200, 0, 200));
        {
            // The block ends the painter before the pixels of screen are read.
            QPainter painter(&screen);
            drawing.bitmap.paint(painter, QRect(0, 0, 40, 7));
            // Columns 3 to 32 and rows 7 to 46, reaching beyond the last row, 29, of both
            // pictures.
            drawing.bitmap.paint(painter, QRect(3, 7, 30, 40));
        }
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                const bool painted = y < 7 || (x >= 3 && x < 33);
                QCOMPARE(screen.pixel(x, y), painted ? expected.pixel(x, y) : qRgb(200, 0, 200));
            }
        }
    }
};

// Makes the application object before the tests run, which fonts need.
QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
