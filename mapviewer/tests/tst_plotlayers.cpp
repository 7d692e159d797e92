// SPDX-License-Identifier: MIT
// The plot on its own, without a server and without a window: rows handed to the plotter in
// chunks, as the client hands them on, must give the picture that drawing each place on the
// canvas directly gives, in order, for one place anywhere on and off the picture, for marks,
// names, places at and beyond the picture's edges, characters whose glyphs are first needed in
// a later chunk, and a failing row; and nothing of a set that never ends.

#include "mapviewer/core/decimalreader.h"
#include "mapviewer/core/geometry.h"
#include "mapviewer/plot/placemark.h"
#include "mapviewer/plot/placeplotter.h"
#include "platform/raster/bitmap.h"
#include "platform/raster/canvas.h"

#include <QTest>

#include <memory>

using namespace kartimo;

namespace {

const QSize kPicture(800, 536);

struct Row
{
    QByteArray name;
    QByteArray laenge;
    QByteArray breite;
};

using Set = QList<Row>;

// A picture with its canvas as the window prepares it.
struct Drawing
{
    Drawing()
        : bitmap([] {
            QImage image(kPicture, QImage::Format_RGB32);
            image.fill(qRgb(10, 60, 140));
            return image;
        }())
    {
        // The window's font, "MS Sans Serif" 11 pixels high.
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPixelSize(11);
        canvas.setFont(font);
    }
    platform::Bitmap bitmap;
    platform::Canvas canvas { &bitmap };
};

// The rows drawn one after the other on the canvas, as ZeichneOrt draws them, up to the first
// that fails; its error, or an empty text.
QString drawDirectly(Drawing &drawing, const QList<Set> &sets, bool names)
{
    for (const Set &set : sets) {
        for (const Row &row : set) {
            try {
                const double longitude = coordinateToDouble(QString::fromUtf8(row.laenge));
                const double latitude = coordinateToDouble(QString::fromUtf8(row.breite));
                const QString name = QString::fromUtf8(row.name);
                drawPlace(drawing.canvas, Qt::white, longitudeToColumn(longitude, 800),
                    latitudeToRow(latitude, 536), names ? &name : nullptr);
            } catch (const std::exception &) {
                return QStringLiteral("failed");
            }
        }
    }
    return {};
}

// The rows handed to the plotter in chunks of the given size; the last set is left unended
// when open is set.
QString plot(Drawing &drawing, const QList<Set> &sets, bool names, int chunkRows, bool open)
{
    PlotGlyphs glyphs(drawing.canvas);
    PlacePlotter plotter(drawing.canvas, Qt::white, kPicture, names, glyphs);
    const int indexes[] = { 0, 1, 2 };
    for (qsizetype s = 0; s < sets.size(); ++s) {
        plotter.beginSet();
        std::unique_ptr<RowChunk> chunk;
        for (qsizetype r = 0; r < sets[s].size(); ++r) {
            if (!chunk)
                chunk = std::make_unique<RowChunk>(3, TextEncoding::Utf8, std::uint64_t(r));
            const Row &row = sets[s][r];
            const char *values[] = { row.name.isNull() ? nullptr : row.name.constData(),
                row.laenge.constData(), row.breite.constData() };
            const unsigned long lengths[] = { static_cast<unsigned long>(row.name.size()),
                static_cast<unsigned long>(row.laenge.size()),
                static_cast<unsigned long>(row.breite.size()) };
            chunk->append(values, lengths, indexes);
            if (chunk->rows() == std::size_t(chunkRows))
                plotter.take(std::move(chunk));
        }
        if (chunk)
            plotter.take(std::move(chunk));
        if (!open || s + 1 < sets.size())
            plotter.endSet();
    }
    plotter.finish();
    try {
        plotter.paint();
    } catch (const std::exception &) {
        return QStringLiteral("failed");
    }
    return {};
}

// Places over the whole picture and beyond its edges, with names of every kind.
Set places(int count, int salt, const QList<QByteArray> &names)
{
    Set set;
    for (int i = 0; i < count; ++i) {
        const int k = i * 7919 + salt * 104729;
        const double longitude = -30 + (k % 9500) / 100.0;
        const double latitude = 30 + ((k / 7) % 4600) / 100.0;
        set << Row { names[k % names.size()], QByteArray::number(longitude, 'f', 2),
            QByteArray::number(latitude, 'f', 2) };
    }
    return set;
}

const QList<QByteArray> kAscii { "Berlin", "Bad Ems", "", "Sankt Goar", QByteArray() };
const QList<QByteArray> kLatin1 { "Gießen", "Köln", "Überlingen", "Mühlhausen" };
const QList<QByteArray> kBeyond { "Łódź", "Αθήνα", "Москва", "Zeichen \xF0\x9F\x98\x80" };

} // namespace

Q_DECLARE_METATYPE(Set)

class TestPlotLayers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
            { QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
    }

    // One place drawn the single way (drawPlace, as ZeichneOrt draws it) and by the plot's
    // workers lights the same pixels: the hollow square of 4 x 4 from (x - 2, y - 2) and the
    // name from (x + 3, y).
    void onePlaceBothWays_data()
    {
        QTest::addColumn<QByteArray>("laenge");
        QTest::addColumn<QByteArray>("breite");
        QTest::addColumn<QByteArray>("name");

        QTest::newRow("inside, no name") << QByteArray("10") << QByteArray("50") << QByteArray();
        QTest::newRow("inside, a name")
            << QByteArray("10") << QByteArray("50") << QByteArray("Köln");
        QTest::newRow("empty name") << QByteArray("-3.7") << QByteArray("40.4") << QByteArray("");
        QTest::newRow("top-right corner")
            << QByteArray("60") << QByteArray("72") << QByteArray("Ecke");
        QTest::newRow("bottom-left corner")
            << QByteArray("-25") << QByteArray("34") << QByteArray("Gießen");
        QTest::newRow("name beyond Latin-1")
            << QByteArray("21") << QByteArray("52.2") << QByteArray("Łódź");
        QTest::newRow("name cut at the right edge")
            << QByteArray("59.2") << QByteArray("45") << QByteArray("Überlingen");
        QTest::newRow("far outside")
            << QByteArray("-123456.5") << QByteArray("50") << QByteArray("Fern");
    }

    void onePlaceBothWays()
    {
        QFETCH(QByteArray, laenge);
        QFETCH(QByteArray, breite);
        QFETCH(QByteArray, name);
        const bool names = !name.isNull();
        const Set set { { name, laenge, breite } };

        Drawing single;
        QCOMPARE(drawDirectly(single, { set }, names), QString());
        Drawing workers;
        QCOMPARE(plot(workers, { set }, names, 1, false), QString());
        QCOMPARE(workers.bitmap.toImage(), single.bitmap.toImage());
        QCOMPARE(workers.canvas.penPos(), single.canvas.penPos());

        // What a mark is, drawn here pixel by pixel: the outline of the square from (x - 2,
        // y - 2) to (x + 1, y + 1), and the name's text from (x + 3, y).
        const int x = longitudeToColumn(coordinateToDouble(QString::fromUtf8(laenge)), 800);
        const int y = latitudeToRow(coordinateToDouble(QString::fromUtf8(breite)), 536);
        Drawing expected;
        if (names) {
            expected.canvas.setFontColor(Qt::white);
            expected.canvas.setBrushStyle(platform::Canvas::BrushStyle::Clear);
            expected.canvas.textOut(x + 3, y, QString::fromUtf8(name));
        }
        QImage mark = expected.bitmap.toImage();
        for (int dy = -2; dy <= 1; ++dy) {
            for (int dx = -2; dx <= 1; ++dx) {
                const QPoint p(x + dx, y + dy);
                if ((dx == -2 || dx == 1 || dy == -2 || dy == 1) && mark.rect().contains(p))
                    mark.setPixel(p, qRgb(255, 255, 255));
            }
        }
        QCOMPARE(single.bitmap.toImage(), mark);
    }

    void sameAsTheCanvasDirectly_data()
    {
        QTest::addColumn<QList<Set>>("sets");
        QTest::addColumn<bool>("names");
        QTest::addColumn<int>("chunkRows");
        QTest::addColumn<bool>("fails");

        const Set edges { { "Nordost", "60", "72" }, { "Südwest", "-25", "34" },
            { "Nordwest", "-25", "72" }, { "Südost", "60", "34" }, { "Fern", "-123456.5", "50" },
            { "Weit", "1e9", "-1e9" }, { "Rand", "59.9", "34.1" } };
        QTest::newRow("marks only")
            << QList<Set> { places(20'000, 1, kAscii) } << false << 4096 << false;
        QTest::newRow("names") << QList<Set> { places(20'000, 2, kAscii + kLatin1) } << true << 4096
                               << false;
        QTest::newRow("the picture's edges") << QList<Set> { edges } << true << 2 << false;
        // Characters first met in later chunks and sets: their glyphs are made then.
        QTest::newRow("glyphs first needed later") << QList<Set> { places(5'000, 3, kAscii),
            places(5'000, 4, kLatin1), places(5'000, 5, kBeyond) }
                                                   << true << 1000 << false;
        Set failing = places(9'000, 6, kLatin1);
        failing[7'777].breite = "48.1.2";
        failing[8'888].laenge = "x";
        QTest::newRow("a failing row")
            << QList<Set> { places(3'000, 7, kAscii), failing, places(3'000, 8, kBeyond) } << true
            << 1000 << true;
        // The first chunk is slow to convert and fails at its end; the next, quick one must not
        // be drawn meanwhile.
        Set slow;
        for (int i = 0; i < 4096; ++i)
            slow << Row { "Langsam", "10." + QByteArray(400, '5'), "50." + QByteArray(400, '1') };
        slow.last().laenge = "kaputt";
        QTest::newRow("a slow chunk failing at its end")
            << QList<Set> { slow + places(40'000, 9, kAscii) } << true << 4096 << true;
    }

    void sameAsTheCanvasDirectly()
    {
        QFETCH(QList<Set>, sets);
        QFETCH(bool, names);
        QFETCH(int, chunkRows);
        QFETCH(bool, fails);
        Drawing direct;
        QCOMPARE(drawDirectly(direct, sets, names).isEmpty(), !fails);
        Drawing plotted;
        QCOMPARE(plot(plotted, sets, names, chunkRows, false).isEmpty(), !fails);
        QVERIFY(direct.bitmap.toImage() != Drawing().bitmap.toImage());
        QCOMPARE(plotted.bitmap.toImage(), direct.bitmap.toImage());
        QCOMPARE(plotted.canvas.penPos(), direct.canvas.penPos());
    }

    // A set that never ends counts for nothing, a failing row in it included; the sets before
    // it stay.
    void aSetNotEndedCountsForNothing()
    {
        Set failing = places(9'000, 10, kAscii);
        failing[100].laenge = "x";
        Drawing direct;
        drawDirectly(direct, { places(2'000, 11, kLatin1) }, true);
        Drawing plotted;
        QCOMPARE(
            plot(plotted, { places(2'000, 11, kLatin1), failing }, true, 1000, true), QString());
        QCOMPARE(plotted.bitmap.toImage(), direct.bitmap.toImage());
    }
};

QTEST_MAIN(TestPlotLayers)
#include "tst_plotlayers.moc"
