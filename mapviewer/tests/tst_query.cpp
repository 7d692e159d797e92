// SPDX-License-Identifier: MIT
#include "mapviewer/core/connectionsettings.h"
#include "mapviewer/core/geometry.h"
#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/raster/bitmap.h"
#include "platform/raster/canvas.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/fonts.h"
#include "testserver.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace kartimo;

namespace {

// Latitude stands before longitude here, so a braced list such as { "Erster", 50, 10 } means 50
// degrees north and 10 degrees east. The test statements name their columns in the same order,
// Breite and then Laenge.
struct Place
{
    QString name;
    double latitude = 0;
    double longitude = 0;
};

// Places of the test database, as its rows hold them.
const Place kBerlin { QStringLiteral("Berlin"), 52.52, 13.4 };
const Place kParis { QStringLiteral("Paris"), 48.85, 2.35 };
const Place kMuenchen { QStringLiteral("München"), 48.137, 11.575 };
const Place kKoeln { QStringLiteral("Köln"), 50.94, 6.96 };
const Place kKoblenz { QStringLiteral("Koblenz"), 50.36, 7.59 };
const Place kWien { QStringLiteral("Wien"), 48.21, 16.37 };
// Sits exactly on the top-right corner of the picture, at column 800 and row 0. Column 800 is one
// past the last, so just part of its square can be seen.
const Place kEckstadt { QStringLiteral("Eckstadt"), 72.0, 60.0 };
const Place kPassau { QStringLiteral("Passau"), 48.57, 13.43 };
// The null QString matches a row whose Name is NULL. Its square is expected even when names are
// switched on.
const Place kNameless { QString(), 47.0, 5.0 };

// The picture as it must look: the stored map with, for each place, the 12 pixels of its
// hollow square set to white and its name in white at (x + 3, y).
QImage expectedPicture(const QImage &map, const QList<Place> &places, bool withNames)
{
    // QImage shares its pixels until one copy is written to, so the setPixel calls below detach
    // this copy and the caller's map stays as it was. Tests pass bmpBackup itself here.
    QImage image = map;
    for (const Place &place : places) {
        const int x = longitudeToColumn(place.longitude, 800);
        const int y = latitudeToRow(place.latitude, 536);
        // Each step sets one pixel on each of the four sides: 4 x 4 = 16 writes. The four corners
        // belong to two sides and are written twice, which leaves 16 - 4 = 12 different pixels,
        // and their order is of no importance because they get the same white.
        for (int i = -2; i <= 1; ++i) {
            for (const QPoint &p : { QPoint(x + i, y - 2), QPoint(x + i, y + 1),
                     QPoint(x - 2, y + i), QPoint(x + 1, y + i) }) {
                // A place at the picture's edge has part of its square outside, where
                // QImage::setPixel would only print a warning and do nothing.
                if (image.rect().contains(p))
                    image.setPixel(p, qRgb(255, 255, 255));
            }
        }
    }
    if (!withNames)
        return image;
    // The names over the squares; all of it is white, so the order does not matter.
    platform::Bitmap named(image);
    platform::Canvas text(&named);
    // Font name and pixel size must be those the window draws with, because the pictures are
    // compared pixel by pixel and another size would move or reshape the glyphs.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    text.setFont(font);
    text.setFontColor(Qt::white);
    text.setBrushStyle(platform::Canvas::BrushStyle::Clear);
    for (const Place &place : places) {
        const int x = longitudeToColumn(place.longitude, 800);
        const int y = latitudeToRow(place.latitude, 536);
        text.textOut(x + 3, y, place.name);
    }
    return named.toImage();
}

// Counts the positions at which two pictures differ. The bounds come from the first picture, so
// the second must be at least as large. Each comparison gives a bool, added as 0 or 1.
int changedPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// Builds the query for places of more than a million inhabitants with a column list of the
// caller's choice, so that tests can vary names, case and order of the columns while the rows stay
// the same. Rows with a NULL coordinate are filtered out by the statement itself.
QString millionCitiesWithColumns(const QString &columns)
{
    return QStringLiteral("SELECT %1\r\n  FROM Ort o, Land l\r\n WHERE o.LNR=l.LNR\r\n"
                          "   AND l.KNR='EU'\r\n   AND o.Einwohner>1000000\r\n"
                          "   AND Breite IS NOT NULL\r\n   AND Laenge IS NOT NULL")
        .arg(columns);
}

} // namespace

// Lets QList<Place> travel through QTest::addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace and after the full definition of
// Place.
Q_DECLARE_METATYPE(Place)

class TestQuery : public QObject
{
    Q_OBJECT

    TestServer m_server;
    // One form serves all the tests, so the picture, the tick box and the statement carry over
    // from one to the next. init() resets the first two but not the statement.
    TForm1 *m_form = nullptr;

    // Clicks "Suche Städte" as a user does and returns the dialogs it showed.
    QList<CaughtDialog> search(const QString &statement)
    {
        m_form->memoSQL->setText(statement);
        // Has to exist before the click, since it collects the dialogs that the click brings up.
        // Callers compare the picture straight after this method returns, so they rely on query
        // and drawing being finished when mouseClick comes back.
        DialogCatcher catcher;
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        return catcher.dialogs;
    }

private slots:
    void initTestCase()
    {
        // QVERIFY2 leaves the function on failure, and QTest then runs none of the tests, so they
        // can use m_form without checking it for null.
        QVERIFY2(m_server.port != 0, "the TestServer fixture is not running");
        // Comes before the form is built and before expectedPicture draws its first name, so that
        // both resolve the font name "MS Sans Serif" under the same substitutions.
        platform::registerFontSubstitutes();
        m_form = new TForm1;
    }

    // Deleting a null pointer does nothing, so this also holds when initTestCase stopped before
    // the form was built.
    void cleanupTestCase() { delete m_form; }

    // QTest calls this before each test and, for tests with data, before each row. It brings back
    // the working login that some tests replace, the bare map and the ticked name box.
    void init()
    {
        m_server.useTestUser();
        m_form->btnDeleteClick();
        m_form->cbStadtname->setChecked(true);
    }

    // Must stay ahead of the tests that set a statement: QTest runs the slots in the order they
    // are declared, and init() does not put the box's first text back.
    void startingStatementPlotsTheMillionCities()
    {
        // Nothing typed, no button pressed: the box's own text runs.
        DialogCatcher catcher;
        // Clicks directly instead of going through search(), which would overwrite the text that
        // is being tested.
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        QCOMPARE(catcher.texts(), QStringList());
        QCOMPARE(m_form->picture(),
            expectedPicture(
                m_form->bmpBackup, { kBerlin, kParis, kMuenchen, kKoeln, kWien, kEckstadt }, true));
    }

    // The wanted columns are mixed with decoys. Land holds the country's name, taken from a column
    // itself called Name, and NAME2 merely begins like the wanted one. Matching by source column
    // or by prefix could draw a wrong text, while LAENGE, name and breite must match despite their
    // case.
    void columnsAreFoundWhateverTheirCaseAndOrder()
    {
        QCOMPARE(search(millionCitiesWithColumns(
                     "o.Einwohner, o.Laenge AS LAENGE, l.Name AS Land, o.Name AS name, "
                     "o.Breite AS breite, o.Name AS NAME2")),
            QList<CaughtDialog>());
        QCOMPARE(m_form->picture(),
            expectedPicture(
                m_form->bmpBackup, { kBerlin, kParis, kMuenchen, kKoeln, kWien, kEckstadt }, true));
    }

    // The first of two columns with the same name wins.
    void firstMatchingColumnWins()
    {
        // Both headings equal "Name" once case is ignored. If the later column won, the picture
        // would show "Zweiter" and differ from the expected one.
        search(QStringLiteral("SELECT 'Erster' AS Name, 'Zweiter' AS NAME, 50 AS Breite, "
                              "10 AS Laenge"));
        QCOMPARE(m_form->picture(),
            expectedPicture(m_form->bmpBackup, { { QStringLiteral("Erster"), 50, 10 } }, true));
    }

    // Compares with the expected picture and then also counts the pixels, 5 * 12 + 3 = 63. The
    // count does not depend on how expectedPicture draws and would notice a stray name or two
    // squares lying over each other.
    void withoutNamesOnlySquares()
    {
        m_form->cbStadtname->setChecked(false);
        search(millionCitiesWithColumns("o.Name, o.Breite, o.Laenge"));
        QCOMPARE(m_form->picture(),
            expectedPicture(m_form->bmpBackup,
                { kBerlin, kParis, kMuenchen, kKoeln, kWien, kEckstadt }, false));
        // Five whole squares and the three pixels of the corner place's square.
        QCOMPARE(changedPixels(m_form->picture(), m_form->bmpBackup), 5 * 12 + 3);
    }

    // With x = 800 and y = 0 the square covers columns 798 to 801 and rows -2 to 1. On the picture
    // remain the left side at (798, 0) and (798, 1) and the lower side at (798, 1) and (799, 1):
    // three different pixels. (799, 0) is the hollow inside, and the name would begin at column
    // 803, off the picture.
    void cornerPlaceLeavesThreePixelsAndNoName()
    {
        search(QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 10"));
        QCOMPARE(changedPixels(m_form->picture(), m_form->bmpBackup), 3);
        for (const QPoint &p : { QPoint(798, 0), QPoint(798, 1), QPoint(799, 1) })
            QCOMPARE(m_form->picture().pixel(p), qRgb(255, 255, 255));
    }

    void markerIsTwelvePixelsAndNameStartsBesideIt()
    {
        search(QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1"));
        const QImage picture = m_form->picture();
        QCOMPARE(picture, expectedPicture(m_form->bmpBackup, { kBerlin }, true));
        const int x = longitudeToColumn(kBerlin.longitude, 800);
        const int y = latitudeToRow(kBerlin.latitude, 536);
        // Outside the square only the name changed, and only right of x + 3 and below y.
        int nameLeft = 10000, nameTop = 10000;
        // Measures where the name really begins, without relying on the text that expectedPicture
        // draws. The start value 10000 lies beyond any pixel, so if no name were drawn the checks
        // after the loop would fail.
        for (int py = 0; py < picture.height(); ++py) {
            for (int px = 0; px < picture.width(); ++px) {
                if (picture.pixel(px, py) == m_form->bmpBackup.pixel(px, py))
                    continue;
                if (px >= x - 2 && px <= x + 1 && py >= y - 2 && py <= y + 1)
                    continue;
                nameLeft = std::min(nameLeft, px);
                nameTop = std::min(nameTop, py);
            }
        }
        // Text starting at (x + 3, y) need not light its very first column or row, because a glyph
        // may have blank space of its own. One column and four rows are allowed for that.
        QVERIFY(nameLeft >= x + 3 && nameLeft <= x + 4);
        QVERIFY(nameTop >= y && nameTop <= y + 4);
    }

    // Places already drawn stay in the picture when another search runs, so Berlin must keep its
    // bare square after the box is ticked again.
    void tickingAffectsOnlyLaterPlaces()
    {
        m_form->cbStadtname->setChecked(false);
        search(QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1"));
        m_form->cbStadtname->setChecked(true);
        search(QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 2"));
        QImage expected = expectedPicture(m_form->bmpBackup, { kBerlin }, false);
        // Takes the first expected picture as its map, in the way the second search draws over the
        // result of the first.
        expected = expectedPicture(expected, { kParis }, true);
        QCOMPARE(m_form->picture(), expected);
    }

    // The second search draws over the first without the map being restored. Solid white over the
    // same white changes nothing, whereas glyphs blended at their edges would grow brighter with
    // each pass and be noticed here.
    void secondClickChangesNothing()
    {
        search(millionCitiesWithColumns("o.Name, o.Breite, o.Laenge"));
        const QImage once = m_form->picture();
        search(millionCitiesWithColumns("o.Name, o.Breite, o.Laenge"));
        QCOMPARE(m_form->picture(), once);
    }

    void umlautsFromEveryCharacterSet_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("utf8mb4") << "Ort";
        QTest::newRow("latin1") << "OrtLatin1";
    }

    void umlautsFromEveryCharacterSet()
    {
        QFETCH(QString, table);
        // The umlaut is tested in both directions: the server finds the row only if the literal
        // arrives in the right encoding, and the drawn name is right only if the answer is decoded
        // correctly.
        const QString query = QStringLiteral("SELECT Name, Breite, Laenge FROM %1 WHERE Name = "
                                             "'Gießen'");
        QCOMPARE(search(query.arg(table)), QList<CaughtDialog>());
        QCOMPARE(m_form->picture(),
            expectedPicture(
                m_form->bmpBackup, { { QStringLiteral("Gießen"), 50.58, 8.67 } }, true));
        // init() does not run between two searches of one test, so Gießen has to be removed here
        // before the next three places are compared.
        m_form->btnDeleteClick();
        search(QStringLiteral("SELECT Name, Breite, Laenge FROM OrtLatin1 WHERE ONR IN (1, 3, 4)"));
        QCOMPARE(m_form->picture(),
            expectedPicture(m_form->bmpBackup,
                { { QStringLiteral("Düsseldorf"), 51.23, 6.78 },
                    { QStringLiteral("Öhringen"), 49.2, 9.5 },
                    { QStringLiteral("Bärnau"), 49.81, 12.44 } },
                true));
    }

    // The names are switched on, yet exactly 12 pixels may change. A NULL name must cause neither
    // a dialog nor any text.
    void nullNameDrawsTheSquareOnly()
    {
        QCOMPARE(search(QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 14")),
            QList<CaughtDialog>());
        QCOMPARE(m_form->picture(), expectedPicture(m_form->bmpBackup, { kNameless }, true));
        QCOMPARE(changedPixels(m_form->picture(), m_form->bmpBackup), 12);
    }

    // Each failure shows exactly one dialog with its exact text, and the next click works.
    void failures_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("placesDrawn");

        // IN alone promises no order, so FIELD fixes the sequence 1, 2, 8, 3. Row 8 has the NULL
        // latitude: Berlin and Paris are drawn before it, and row 3 after it must not appear.
        const QString rows = QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR IN "
                                            "(1, 2, 8, 3) ORDER BY FIELD(ONR, 1, 2, 8, 3)");
        const QString one = QStringLiteral("SELECT 'Ort' AS Name, %1 AS Breite, %2 AS Laenge");
        // The arguments of settings() are host, port, user, password and database, as the calls
        // below show. {} and -1 leave the fixture's own value in place, so each row changes just
        // what it tests.
        const QString closed = m_server.settings("127.0.0.1", int(closedPort()));
        const QString wrongPassword = m_server.settings({}, -1, {}, "falsch");
        const QString noDatabase = m_server.settings({}, -1, {}, {}, "nixda");
        const QString fine = m_server.settings();

        // The client's own message ends with the system's error number.
        QTest::newRow("nothing listens")
            << closed << rows << "Fehler"
            << "Fehler beim Verbinden: Can't connect to server on '127.0.0.1' (*)" << 0;
        QTest::newRow("wrong password")
            << wrongPassword << rows << "Fehler"
            << "Fehler beim Verbinden: Access denied for user 'kartimo'@'localhost' (using "
               "password: YES)"
            << 0;
        // The server reports denied access and not an unknown database, because it does not tell a
        // user without rights on a name whether that database exists.
        QTest::newRow("unknown database")
            << noDatabase << rows << "Fehler"
            << "Fehler beim Verbinden: Access denied for user 'kartimo'@'localhost' to "
               "database 'nixda'"
            << 0;
        // Before a connection exists the server's words come in the client's UTF-8.
        QTest::newRow("unknown database with an umlaut")
            << m_server.settings({}, -1, {}, {}, "Göttingen") << rows << "Fehler"
            << "Fehler beim Verbinden: Access denied for user 'kartimo'@'localhost' to "
               "database 'Göttingen'"
            << 0;
        QTest::newRow("unknown user with an umlaut")
            << m_server.settings({}, -1, "Jürgen") << rows << "Fehler"
            << "Fehler beim Verbinden: Access denied for user 'Jürgen'@'localhost' (using "
               "password: YES)"
            << 0;
        QTest::newRow("syntax error") << fine << "SELEKT 1"
                                      << "Fehler"
                                      << "Query fehlgeschlagen: You have an error in your SQL "
                                         "syntax; check the manual that corresponds to your "
                                         "MariaDB server version for the right syntax to use "
                                         "near 'SELEKT 1' at line 1"
                                      << 0;
        QTest::newRow("unknown table")
            << fine << "SELECT Name FROM Stadt"
            << "Fehler"
            << "Query fehlgeschlagen: Table 'velmora_test.Stadt' doesn't exist" << 0;
        // The message is expected to end right after the prefix, its blank included, as the server
        // is quoted with no words of its own here.
        QTest::newRow("empty box") << fine << ""
                                   << "Fehler"
                                   << "Query fehlgeschlagen: " << 0;
        // Failures while converting or placing a value carry the program's name as their title,
        // here that of the test, whereas connection and query failures carry "Fehler". A NULL is
        // quoted as an empty text.
        QTest::newRow("NULL latitude in the third row")
            << fine << rows << "tst_query"
            << "'' ist kein gültiger Gleitkommawert." << 2;
        // Quoted as it was read, the first point replaced, and a giant value only by its start.
        QTest::newRow("second point") << fine << one.arg("'48.1.2'", "10") << "tst_query"
                                      << "'48,1.2' ist kein gültiger Gleitkommawert." << 0;
        QTest::newRow("a million characters")
            << fine << one.arg("REPEAT('x', 1000000)", "10") << "tst_query"
            << "'" + QString(200, u'x') + "…' ist kein gültiger Gleitkommawert." << 0;
        QTest::newRow("longitude is read first") << fine << one.arg("'x'", "'y'") << "tst_query"
                                                 << "'y' ist kein gültiger Gleitkommawert." << 0;
        // A column absent from the result is treated like a NULL value: reading the longitude
        // gives the same message with an empty quotation.
        QTest::newRow("missing column") << fine << "SELECT 'Ort' AS Name, 50 AS Breite"
                                        << "tst_query"
                                        << "'' ist kein gültiger Gleitkommawert." << 0;
        // This login succeeds and the refusal comes with the statement, so the text begins with
        // "Query fehlgeschlagen" and not with the connection prefix.
        QTest::newRow("user without rights on the table")
            << m_server.settings({}, -1, "ohnerechte") << rows << "Fehler"
            << "Query fehlgeschlagen: SELECT command denied to user 'ohnerechte'@'localhost' "
               "for table `velmora_test`.`Ort`"
            << 0;
        // The largest double is about 1.8e308, so 1e308 still converts and fails only when it is
        // placed on the picture. 1e400 below fails earlier, in the conversion, and therefore has
        // another message. 1e300 converts too but is far too large for a pixel position.
        QTest::newRow("latitude 1e308") << fine << one.arg("'1e308'", "10") << "tst_query"
                                        << "Ungültige Gleitkommaoperation." << 0;
        QTest::newRow("longitude -1e308") << fine << one.arg("50", "'-1e308'") << "tst_query"
                                          << "Ungültige Gleitkommaoperation." << 0;
        QTest::newRow("beyond a double") << fine << one.arg("'1e400'", "10") << "tst_query"
                                         << "Gleitkommaüberlauf." << 0;
        QTest::newRow("too large to place") << fine << one.arg("'1e300'", "10") << "tst_query"
                                            << "Ungültige Gleitkommaoperation." << 0;
    }

    void failures()
    {
        QFETCH(QString, settings);
        QFETCH(QString, statement);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, placesDrawn);

        // The form has existed since initTestCase, so the new settings can take effect only
        // because a click reads them afresh.
        m_server.useSettings(settings);
        const QList<CaughtDialog> dialogs = search(statement);
        // Must come before dialogs[0] is used: on a mismatch QCOMPARE leaves the test, and an
        // empty list is never indexed.
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs[0].title, title);
        if (text.endsWith("(*)"))
            QVERIFY2(dialogs[0].text.startsWith(text.chopped(2)), qPrintable(dialogs[0].text));
        else
            QCOMPARE(dialogs[0].text, text);
        QCOMPARE(dialogs[0].icon, QMessageBox::Critical);
        // mid(0, 0) gives an empty list, so the bare map is expected, and mid(0, 2) gives Berlin
        // and Paris, the places drawn before the failing row.
        const QList<Place> drawn = QList<Place> { kBerlin, kParis }.mid(0, placesDrawn);
        QCOMPARE(m_form->picture(), expectedPicture(m_form->bmpBackup, drawn, true));

        // Second half of the test: with the working login back and the map restored, an ordinary
        // search must succeed, so the failure has left nothing behind in the form.
        m_server.useTestUser();
        m_form->btnDeleteClick();
        QCOMPARE(search(QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 2")),
            QList<CaughtDialog>());
        QCOMPARE(m_form->picture(), expectedPicture(m_form->bmpBackup, { kParis }, true));
    }

    void statementsWithoutRowsShowNothing_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("update") << "UPDATE Zaehler SET Wert = Wert + 1";
        QTest::newRow("empty result") << "SELECT Name, Breite, Laenge FROM Ort WHERE ONR < 0";
    }

    void statementsWithoutRowsShowNothing()
    {
        QFETCH(QString, statement);
        // The counter is read past the form, through the fixture, before and after the click. The
        // UPDATE must raise it by exactly 1, which would reveal a statement sent twice or not at
        // all, and the empty SELECT must leave it alone.
        const QByteArray before = m_server.sql("SELECT Wert FROM Zaehler");
        QCOMPARE(search(statement), QList<CaughtDialog>());
        QCOMPARE(m_form->picture(), m_form->bmpBackup);
        const int change = statement.startsWith("UPDATE") ? 1 : 0;
        QCOMPARE(m_server.sql("SELECT Wert FROM Zaehler").trimmed().toInt(),
            before.trimmed().toInt() + change);
    }

    // The prepared statements run against the test database; places with a NULL coordinate
    // lie on the Rhine too but never reach the plot.
    void preparedQueries_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<Place>>("places");
        QTest::newRow("Millionenstädte")
            << "btnMioCities"
            << QList<Place> { kBerlin, kParis, kMuenchen, kKoeln, kWien, kEckstadt };
        QTest::newRow("Städte am Rhein") << "btnRhein" << QList<Place> { kKoeln, kKoblenz };
        // The order of this list is free and Koblenz and Passau are named once, although the query
        // returns each of them twice: drawing the same white pixels again does not alter the
        // picture.
        QTest::newRow("Städte an Flüssen")
            << "btnFlussStadt" << QList<Place> { kKoeln, kKoblenz, kWien, kPassau, kParis };
        QTest::newRow("Hauptstädte") << "btnHauptstadt" << QList<Place> { kBerlin, kParis, kWien };
    }

    void preparedQueries()
    {
        QFETCH(QString, button);
        QFETCH(QList<Place>, places);
        // The first click only puts the prepared statement into the box; the click on btnStart
        // below runs it. The button is looked up by its object name, so renaming it in the form
        // breaks the row.
        m_form->findChild<QPushButton *>(button)->click();
        DialogCatcher catcher;
        m_form->btnStart->click();
        QCOMPARE(catcher.texts(), QStringList());
        QCOMPARE(m_form->picture(), expectedPicture(m_form->bmpBackup, places, true));
    }

    // A procedure's results: every result set is plotted in turn, and an error after the first
    // is shown once the places before it are drawn.
    void procedureResults_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QList<Place>>("places");
        QTest::addColumn<QStringList>("dialogs");
        const QString berlin
            = QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1;");
        const QString paris = QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 2;");
        QTest::newRow("two result sets")
            << berlin + paris << QList<Place> { kBerlin, kParis } << QStringList();
        // A SIGNAL without a handler ends the procedure with the given text as its error. By then
        // the first result set has already been sent, so Berlin must be in the picture as well as
        // the dialog on the screen.
        QTest::newRow("an error after the first")
            << berlin + "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kein Ort mehr';"
            << QList<Place> { kBerlin } << QStringList { "Query fehlgeschlagen: Kein Ort mehr" };
        QTest::newRow("an error before any")
            << "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Gleich kaputt';" << QList<Place> {}
            << QStringList { "Query fehlgeschlagen: Gleich kaputt" };
        // An empty result set must not be taken for the end of the results, or Paris would be
        // missing.
        QTest::newRow("an empty first result set")
            << "SELECT Name, Breite, Laenge FROM Ort WHERE ONR < 0;" + paris
            << QList<Place> { kParis } << QStringList();
        // The UPDATE lies between two result sets and yields no rows, and plotting must go on past
        // it. Wert = Wert leaves the counter used by another test unchanged.
        QTest::newRow("a change between two result sets")
            << berlin + "UPDATE Zaehler SET Wert = Wert;" + paris
            << QList<Place> { kBerlin, kParis } << QStringList();
        QTest::newRow("a change only")
            << "UPDATE Zaehler SET Wert = Wert;" << QList<Place> {} << QStringList();
    }

    void procedureResults()
    {
        QFETCH(QString, body);
        QFETCH(QList<Place>, places);
        QFETCH(QStringList, dialogs);
        // DELIMITER is a command of the database's command-line client. It keeps the semicolons
        // inside the body from ending CREATE PROCEDURE early. The right to execute is granted for
        // both host names, since the server treats 'kartimo' at each of them as a separate
        // account.
        m_server.sql("DELIMITER //\nCREATE OR REPLACE PROCEDURE Orte() BEGIN " + body
            + " END//\nDELIMITER ;\n"
              "GRANT EXECUTE ON PROCEDURE velmora_test.Orte TO 'kartimo'@'localhost';"
              "GRANT EXECUTE ON PROCEDURE velmora_test.Orte TO 'kartimo'@'127.0.0.1';");
        DialogCatcher catcher;
        m_form->memoSQL->setText(QStringLiteral("CALL Orte()"));
        m_form->btnStart->click();
        QCOMPARE(catcher.texts(), dialogs);
        QCOMPARE(m_form->picture(), expectedPicture(m_form->bmpBackup, places, true));
    }

    // A place on two rivers comes back once for each, and is drawn twice at the same pixels.
    void placeOnTwoRiversComesTwice()
    {
        m_form->btnFlussStadt->click();
        // Runs the prepared statement through the fixture and counts the names in the raw answer,
        // because a place drawn twice cannot be told from one drawn once in the picture.
        const QByteArray rows = m_server.sql(m_form->memoSQL->text());
        QCOMPARE(rows.count("Koblenz"), 2);
        QCOMPARE(rows.count("Passau"), 2);
    }

    void editedStatementRuns()
    {
        m_form->btnRhein->click();
        // The quotes belong to the search text, so just the literal is exchanged. If the prepared
        // statement no longer held 'Rhein' in this form, replace() would change nothing and Köln
        // would appear beside Koblenz.
        m_form->memoSQL->setText(m_form->memoSQL->text().replace("'Rhein'", "'Mosel'"));
        m_form->btnStart->click();
        QCOMPARE(m_form->picture(), expectedPicture(m_form->bmpBackup, { kKoblenz }, true));
    }

    // Values at the edges of a double that still convert and place.
    void extremeButValidCoordinates_data()
    {
        QTest::addColumn<QString>("breite");
        QTest::addColumn<QString>("laenge");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        // The values are quoted in SQL so that the server passes their digits on as text and does
        // not reformat them as numbers. 4.9e-324 is rounded to the smallest double above zero.
        QTest::newRow("denormal latitude") << "'4.9e-324'"
                                           << "10" << 4.9406564584124654e-324 << 10.0;
        QTest::newRow("negative zero") << "'-0'"
                                       << "'-0'" << -0.0 << -0.0;
        QTest::newRow("smallest normal") << "'2.2250738585072014e-308'"
                                         << "'-0.0'" << 2.2250738585072014e-308 << 0.0;
        // Neighbouring doubles near 50 are about 7e-15 apart, so the trailing 1 in the thirtieth
        // decimal place is lost and the value becomes exactly 50.
        QTest::newRow("many digits") << "'50.000000000000000000000000000001'"
                                     << "'10.5'" << 50.0 << 10.5;
    }

    void extremeButValidCoordinates()
    {
        QFETCH(QString, breite);
        QFETCH(QString, laenge);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const QString query = QStringLiteral("SELECT 'Ort' AS Name, %1 AS Breite, %2 AS Laenge");
        QCOMPARE(search(query.arg(breite, laenge)), QList<CaughtDialog>());
        QCOMPARE(m_form->picture(),
            expectedPicture(
                m_form->bmpBackup, { { QStringLiteral("Ort"), latitude, longitude } }, true));
    }

    // A name far longer than the picture is wide is cut at the picture's edge.
    void veryLongName()
    {
        const QString name = QString(12000, u'W');
        QCOMPARE(search(QStringLiteral("SELECT REPEAT('W', 12000) AS Name, 50 AS Breite, "
                                       "-20 AS Laenge")),
            QList<CaughtDialog>());
        QCOMPARE(
            m_form->picture(), expectedPicture(m_form->bmpBackup, { { name, 50, -20 } }, true));
        // The comparison above would also hold if both sides dropped the long name. This shows
        // that the text really reaches the last column, 799, within the 13 rows from y in which
        // the line of text lies.
        const int y = latitudeToRow(50, 536);
        bool litAtTheEdge = false;
        for (int row = y; row < y + 13; ++row)
            litAtTheEdge |= m_form->picture().pixel(799, row) != m_form->bmpBackup.pixel(799, row);
        QVERIFY(litAtTheEdge);
    }

    // The password appears in no dialog, no log line and no text of the window.
    void passwordIsNeverShown()
    {
        QStringList logged;
        // A Qt message handler is a plain function pointer, so the lambda may capture nothing. It
        // reaches the list through this static pointer, which is set anew for each run.
        static QStringList *sink = nullptr;
        sink = &logged;
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                         const QString &message) { *sink << message; });
        QStringList shown;
        const QString wrong = QStringLiteral("Geheim-falsch-7431");
        m_server.useSettings(m_server.settings({}, -1, {}, wrong));
        for (const CaughtDialog &d : search(QStringLiteral("SELECT Name, Breite, Laenge FROM Ort")))
            shown << d.title << d.text;
        // A wrong password has to bring up a dialog. Without this check the search for secrets
        // below could pass simply because nothing had been shown.
        QVERIFY(!shown.isEmpty());
        m_server.useTestUser();
        for (const CaughtDialog &d : search(QStringLiteral("SELECT Name, Breite, Laenge FROM Ort")))
            shown << d.title << d.text;
        // Causes a failure after a successful login, so that a dialog is also examined while the
        // right password is in use.
        for (const CaughtDialog &d : search(QStringLiteral("SELEKT")))
            shown << d.title << d.text;
        qInstallMessageHandler(previous);

        shown << m_form->windowTitle() << m_form->memoSQL->text();
        for (const QLabel *label : m_form->findChildren<QLabel *>())
            shown << label->text();
        // Both passwords are looked for, the rejected one and the fixture's own, in dialogs,
        // window texts and the messages caught by the handler.
        for (const QString &secret : { wrong, m_server.password }) {
            for (const QString &text : shown + logged)
                QVERIFY2(!text.contains(secret), qPrintable(text));
        }
    }

    // The settings file is only read.
    void settingsFileIsNotWritten()
    {
        const QString path = connectionSettingsPath();
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray content = before.readAll();
        const QDateTime modified = QFileInfo(path).lastModified();
        before.close();
        search(QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1"));
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), content);
        // Comparing the content alone would miss a file rewritten with the same bytes; the time of
        // the last change reveals that too.
        QCOMPARE(QFileInfo(path).lastModified(), modified);
    }

    // A thousand clicks of query, plot and restore keep the memory flat.
    void soak()
    {
        // Reads the process's resident memory from Linux's /proc. From a line such as "VmRSS:
        // 51234 kB", mid(6) removes the label, trimmed() the blanks, and the first word gives
        // 51234. The result is -1 if the file or the line is not found.
        const auto residentKiB = [] {
            QFile status(QStringLiteral("/proc/self/status"));
            if (!status.open(QIODevice::ReadOnly))
                return -1LL;
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:"))
                    return line.mid(6).trimmed().split(' ').first().toLongLong();
            }
            return -1LL;
        };
        const QString statement = millionCitiesWithColumns("o.Name, o.Breite, o.Laenge");
        m_form->memoSQL->setText(statement);
        qint64 afterWarmUp = 0;
        for (int click = 0; click < 1000; ++click) {
            m_form->btnStart->click();
            m_form->btnDelete->click();
            // click counts from 0, so 99 is the hundredth round. By then caches and pools have
            // filled, and the growth over the remaining 900 rounds is what counts: a limit of 2048
            // KiB allows about 2.3 KiB per round.
            if (click == 99)
                afterWarmUp = residentKiB();
        }
        const qint64 atEnd = residentKiB();
        qInfo("resident memory after 100 clicks %lld KiB, after 1000 %lld KiB", afterWarmUp, atEnd);
        // Each round ends with btnDelete, so after the last one the picture must equal the stored
        // map again.
        QCOMPARE(m_form->picture(), m_form->bmpBackup);
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer's quarantine grows by design; LeakSanitizer checks that run instead.
        QVERIFY(atEnd - afterWarmUp < 2048);
#endif
    }

    // The statement goes out unchanged, line breaks included.
    void statementIsSentAsTyped()
    {
        // The line break sits inside an SQL string literal and so comes back from the server as
        // part of the name. The expected name holds the same two characters, CR and LF.
        search(QStringLiteral("SELECT 'a\r\nb' AS Name, 50 AS Breite, 10 AS Laenge"));
        QCOMPARE(m_form->picture(),
            expectedPicture(m_form->bmpBackup, { { QStringLiteral("a\r\nb"), 50, 10 } }, true));
    }
};

// Lets QCOMPARE compare lists of dialogs by title and text. The icon is left out; failures()
// checks it separately.
bool operator==(const CaughtDialog &a, const CaughtDialog &b)
{
    return a.title == b.title && a.text == b.text;
}

namespace QTest {
// Gives QCOMPARE a readable form of the dialogs when a comparison fails, such as "Fehler: Query
// fehlgeschlagen: ..." with " | " between two of them.
template<> char *toString(const QList<CaughtDialog> &dialogs)
{
    QStringList texts;
    for (const CaughtDialog &d : dialogs)
        texts << d.title + ": " + d.text;
    // QTest frees the returned text with delete[], so it must be a copy made by qstrdup and not a
    // pointer into the temporary byte array.
    return qstrdup(texts.join(" | ").toUtf8().constData());
}
} // namespace QTest

// Supplies main() with the application object that widgets need before they are built. The moc
// file included after it has to follow the class, because Q_OBJECT is used in a source file and
// not in a header.
QTEST_MAIN(TestQuery)
#include "tst_query.moc"
