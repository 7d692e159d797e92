// SPDX-License-Identifier: MIT
// The click, its rows streamed and drawn on several threads as they arrive, against the click
// that holds the whole result first and calls ZeichneOrt for one row after the other: the same
// picture bit for bit and the same dialogs, for a million places with names, for results that
// fail at some row, for procedures with several result sets, and for rows that stop arriving.

#include "faultproxy.h"
#include "mapviewer/clickprogress.h"
#include "mapviewer/mappicture.h"
#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/guard.h"
#include "storedclick.h"
#include "testserver.h"

#include <QAccessible>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

using namespace kartimo;

namespace {

// Pseudo-random parts of a row from its number, the same on every run.
QString pick(const QString &salt, const QStringList &choices)
{
    QString cases;
    for (int i = 0; i < choices.size(); ++i)
        cases += QStringLiteral(", '%1'").arg(choices[i]);
    return QStringLiteral("ELT(1 + CRC32(CONCAT('%1', seq)) % %2%3)")
        .arg(salt)
        .arg(choices.size())
        .arg(cases);
}

// A coordinate with four decimals in [low, low + span), as the server's text.
QString coordinate(const QString &salt, int low, int span)
{
    return QStringLiteral("CAST(ROUND(%1 + (CRC32(CONCAT('%2', seq)) % %3) / 10000, 4) AS CHAR)")
        .arg(low)
        .arg(salt)
        .arg(span * 10000);
}

// Places numbered 0 to rows - 1: names of German parts with umlauts and ß, some NULL, some
// long, some with a character beyond Latin-1; places over the whole picture and beyond its
// edges, a few far away. A bad value replaces a coordinate in the rows given; Kaputt() as the
// value fails the statement at that row.
} // namespace

struct BadValue
{
    qint64 row = 0;
    QString column; // "Laenge" or "Breite"
    QString value; // an SQL expression
};

Q_DECLARE_METATYPE(BadValue)

namespace {

QString placesStatement(qint64 rows, const QList<BadValue> &bad = {}, qint64 first = 0)
{
    const QString name = QStringLiteral(
        "CASE WHEN seq % 97 = 0 THEN NULL WHEN seq % 5003 = 0 THEN REPEAT('Straße', 12) "
        "WHEN seq % 777 = 0 THEN 'Łódź' ELSE CONCAT(%1, %2, %3) END")
                             .arg(pick("a",
                                      { "Alt", "Neu", "Groß", "Mühl", "Bär", "Süd", "Köl", "Öd",
                                          "Sankt ", "Bad " }),
                                 pick("b", { "en", "er", "", "ing", "ü", "ach" }),
                                 pick("c", { "berg", "burg", "dorf", "stadt", "heim", "ß", "au" }));
    QString longitude
        = QStringLiteral("IF(seq % 1000 = 1, '-123456.5', %1)").arg(coordinate("x", -40, 115));
    QString latitude = coordinate("y", 25, 60);
    for (const BadValue &value : bad) {
        QString &column = value.column == QLatin1String("Laenge") ? longitude : latitude;
        column = QStringLiteral("IF(seq = %1, %2, %3)").arg(value.row).arg(value.value, column);
    }
    return QStringLiteral("SELECT %1 AS Name, %2 AS Laenge, %3 AS Breite FROM seq_%4_to_%5")
        .arg(name, longitude, latitude, QString::number(first), QString::number(first + rows - 1));
}

// A statement whose rows come slowly, one every quarter of a second, each with a value of 20 kB
// that makes the server send it at once: places from west to east across the picture.
QString slowPlaces(int rows)
{
    return QStringLiteral(
        "SELECT CONCAT('Langsam ', seq) AS Name, CAST(seq AS SIGNED) * 7 - 20 AS Laenge, "
        "40 + seq AS Breite, REPEAT('x', 20000) AS Polster, SLEEP(0.25) AS "
        "Pause FROM seq_1_to_%1")
        .arg(rows);
}

// Pixels in which two pictures of the same size differ.
qsizetype differingPixels(const QImage &a, const QImage &b)
{
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    qsizetype count = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x)
            count += left.pixel(x, y) != right.pixel(x, y);
    }
    return count;
}

// Clicks "Suche Städte" on a shown window and calls sample every 50 ms while the click runs.
void clickSampling(TForm1 &form, const std::function<void(qint64)> &sample)
{
    QElapsedTimer clock;
    QTimer sampler;
    sampler.setInterval(50);
    QObject::connect(&sampler, &QTimer::timeout, &form, [&] { sample(clock.elapsed()); });
    clock.start();
    sampler.start();
    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    sampler.stop();
}

} // namespace

class TestPlacePlotter : public QObject
{
    Q_OBJECT

    TestServer m_server;
    TForm1 *m_form = nullptr;
    TForm1 *m_rowByRow = nullptr;

    // Clicks "Suche Städte" in the one window and makes the stored click in the other; both
    // must end with the same picture and the same dialogs, which are returned.
    QStringList compareWithStoredClick(const QString &statement, bool names, qsizetype dialogs)
    {
        m_form->cbStadtname->setChecked(names);
        m_rowByRow->cbStadtname->setChecked(names);
        m_form->memoSQL->setText(statement);
        m_rowByRow->memoSQL->setText(statement);

        // One catcher at a time: each catches every dialog while it lives.
        QStringList clicked;
        {
            DialogCatcher catcher;
            QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
            clicked = catcher.texts();
        }
        QStringList looped;
        {
            DialogCatcher catcher;
            storedClick(*m_rowByRow);
            looped = catcher.texts();
        }

        [&] {
            QCOMPARE(clicked, looped);
            QCOMPARE(clicked.size(), dialogs);
            QVERIFY(m_form->picture() == m_rowByRow->picture());
        }();
        return clicked;
    }

    // A procedure of the test's own whose body is the statements.
    void makeProcedure(const QString &body)
    {
        m_server.sql("DELIMITER //\nCREATE OR REPLACE PROCEDURE OrteStrom() BEGIN " + body
            + " END//\nDELIMITER ;\n"
              "GRANT EXECUTE ON PROCEDURE velmora_test.OrteStrom TO 'kartimo'@'localhost';"
              "GRANT EXECUTE ON PROCEDURE velmora_test.OrteStrom TO 'kartimo'@'127.0.0.1';");
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.port != 0, "the TestServer fixture is not running");
        platform::registerFontSubstitutes();
        m_form = new TForm1;
        m_rowByRow = new TForm1;
        // A statement that fails in the middle of its rows.
        m_server.sql(QStringLiteral(
            "DELIMITER //\nCREATE OR REPLACE FUNCTION Kaputt() RETURNS TEXT NOT DETERMINISTIC "
            "BEGIN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kaputt mitten in den Zeilen'; "
            "RETURN ''; END//\nDELIMITER ;\n"
            "GRANT EXECUTE ON FUNCTION velmora_test.Kaputt TO 'kartimo'@'localhost';"
            "GRANT EXECUTE ON FUNCTION velmora_test.Kaputt TO 'kartimo'@'127.0.0.1';"));
    }

    void cleanupTestCase()
    {
        delete m_form;
        delete m_rowByRow;
    }

    void init()
    {
        m_server.useTestUser();
        m_form->btnDeleteClick();
        m_rowByRow->btnDeleteClick();
    }

    void samePictureAsTheRowLoop_data()
    {
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<bool>("names");
        QTest::newRow("one place") << qint64(1) << true;
        QTest::newRow("a few places") << qint64(300) << true;
        QTest::newRow("a million places with names") << qint64(1'000'000) << true;
        QTest::newRow("a million places without names") << qint64(1'000'000) << false;
    }

    void samePictureAsTheRowLoop()
    {
        QFETCH(qint64, rows);
        QFETCH(bool, names);
        compareWithStoredClick(placesStatement(rows), names, 0);
        if (rows > 1)
            QVERIFY(m_form->picture() != m_form->bmpBackup);
    }

    // A second click draws over the first, as the row loop does.
    void marksPileUp()
    {
        compareWithStoredClick(placesStatement(20'000), true, 0);
        compareWithStoredClick(placesStatement(50'000), false, 0);
    }

    void stopsAtTheFirstBadRow_data()
    {
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QList<BadValue>>("bad");
        const auto one = [](qint64 row, const char *column, const char *value) {
            return QList<BadValue> { { row, QLatin1String(column), QLatin1String(value) } };
        };
        QTest::newRow("not a number in the first row")
            << qint64(200'000) << one(0, "Laenge", "'48.1.2'");
        QTest::newRow("NULL latitude in the third row") << qint64(1000) << one(2, "Breite", "NULL");
        QTest::newRow("not a number far into the rows")
            << qint64(300'000) << one(187'654, "Breite", "'4x'");
        QTest::newRow("overflow") << qint64(300'000) << one(99'999, "Laenge", "'1e400'");
        QTest::newRow("too far to be placed")
            << qint64(300'000) << one(250'001, "Laenge", "'1e300'");
        QTest::newRow("bad value in the last row")
            << qint64(300'000) << one(299'999, "Breite", "''");
        // Both coordinates bad: the longitude is read first.
        QTest::newRow("both coordinates bad")
            << qint64(200'000)
            << QList<BadValue> { { 150'000, QStringLiteral("Laenge"), QStringLiteral("'a'") },
                   { 150'000, QStringLiteral("Breite"), QStringLiteral("'b'") } };
        // Whichever thread finds its bad row first, the earlier row wins.
        QTest::newRow("two bad rows")
            << qint64(400'000)
            << QList<BadValue> { { 390'000, QStringLiteral("Laenge"), QStringLiteral("'spät'") },
                   { 12'345, QStringLiteral("Breite"), QStringLiteral("'früh'") } };
    }

    void stopsAtTheFirstBadRow()
    {
        QFETCH(qint64, rows);
        QFETCH(QList<BadValue>, bad);
        compareWithStoredClick(placesStatement(rows, bad), true, 1);
    }

    // Rows that stop arriving draw nothing of their set, whatever came before in it; a failing
    // row counts only once its set has arrived whole.
    void rowsThatStopArrivingDrawNothingOfTheirSet_data()
    {
        QTest::addColumn<QList<BadValue>>("bad");
        QTest::addColumn<QString>("dialog");
        const BadValue failing { 150'000, QStringLiteral("Laenge"), QStringLiteral("Kaputt()") };
        const BadValue early { 5'000, QStringLiteral("Breite"), QStringLiteral("'früh'") };
        QTest::newRow("an error in the middle of the rows")
            << QList<BadValue> { failing } << "Query fehlgeschlagen: Kaputt mitten in den Zeilen";
        QTest::newRow("a bad row, then an error in its set") << QList<BadValue> { early,
            failing } << "Query fehlgeschlagen: Kaputt mitten in den Zeilen";
    }

    void rowsThatStopArrivingDrawNothingOfTheirSet()
    {
        QFETCH(QList<BadValue>, bad);
        QFETCH(QString, dialog);
        QCOMPARE(
            compareWithStoredClick(placesStatement(300'000, bad), true, 1), QStringList { dialog });
        QCOMPARE(m_form->picture(), m_form->bmpBackup);
    }

    // A procedure's result sets, each counting once it has arrived whole: the sets before a
    // failure stay drawn.
    void resultSetsOfAProcedure_data()
    {
        QTest::addColumn<QStringList>("sets");
        QTest::addColumn<QStringList>("dialogs");
        const auto set = [](qint64 rows, qint64 first, const QList<BadValue> &bad = {}) {
            return placesStatement(rows, bad, first) + ';';
        };
        const BadValue failing { 120'000, QStringLiteral("Breite"), QStringLiteral("Kaputt()") };
        const BadValue bad { 115'000, QStringLiteral("Laenge"), QStringLiteral("'48.1.2'") };
        const QString error = QStringLiteral("Query fehlgeschlagen: Kaputt mitten in den Zeilen");
        const QString conversion = QStringLiteral("'48,1.2' ist kein gültiger Gleitkommawert.");
        QTest::newRow("three result sets") << QStringList { set(30'000, 0), set(50'000, 100'000),
            set(20'000, 200'000) } << QStringList();
        QTest::newRow("an error in the second of three") << QStringList { set(30'000, 0),
            set(50'000, 100'000, { failing }), set(20'000, 200'000) }
                                                         << QStringList { error };
        QTest::newRow("a bad row in the second of three")
            << QStringList { set(30'000, 0), set(50'000, 100'000, { bad }), set(20'000, 200'000) }
            << QStringList { conversion };
        QTest::newRow("a bad row, then an error in the next set") << QStringList { set(30'000, 0),
            set(50'000, 100'000, { bad }), set(50'000, 100'000, { failing }) }
                                                                  << QStringList { conversion };
        QTest::newRow("a bad row, then an error in its set") << QStringList { set(30'000, 0),
            set(50'000, 100'000, { bad, failing }), set(20'000, 200'000) }
                                                             << QStringList { error };
        QTest::newRow("an empty set and a change between") << QStringList { set(30'000, 0),
            "SELECT 1 AS Name, 2 AS Laenge, 3 AS Breite FROM "
            "seq_1_to_2 WHERE seq < 0;",
            "UPDATE Zaehler SET Wert = Wert;", set(20'000, 200'000) }
                                                           << QStringList();
    }

    void resultSetsOfAProcedure()
    {
        QFETCH(QStringList, sets);
        QFETCH(QStringList, dialogs);
        makeProcedure(sets.join(' '));
        QCOMPARE(compareWithStoredClick(QStringLiteral("CALL OrteStrom()"), true, dialogs.size()),
            dialogs);
        QVERIFY(m_form->picture() != m_form->bmpBackup);
    }

    // While the rows come slowly the control shows the places that have arrived, more as more
    // come, repainted a few times a second; the finished picture is the row loop's.
    void placesShowWhileTheRowsArrive()
    {
        TForm1 shown;
        shown.btnDeleteClick();
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        const QString statement = slowPlaces(12);
        shown.memoSQL->setText(statement);
        int paints = 0;
        struct PaintCounter : QObject
        {
            int &paints;
            explicit PaintCounter(int &counted)
                : paints(counted)
            {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter(paints);
        shown.Image1->installEventFilter(&counter);

        QList<qsizetype> changed; // pixels of the control's picture, every 50 ms
        QList<int> paintsSoFar;
        DialogCatcher catcher;
        clickSampling(shown, [&](qint64) {
            changed << differingPixels(shown.Image1->grab().toImage(), shown.bmpBackup);
            paintsSoFar << paints;
        });
        QCOMPARE(catcher.texts().join(' '), QString());

        m_rowByRow->memoSQL->setText(statement);
        m_rowByRow->cbStadtname->setChecked(true);
        storedClick(*m_rowByRow);
        QCOMPARE(shown.picture(), m_rowByRow->picture());
        const qsizetype finished = differingPixels(shown.picture(), shown.bmpBackup);

        qInfo() << "pixels shown during the click:" << changed;
        QVERIFY(changed.size() > 40);
        QVERIFY(std::is_sorted(changed.begin(), changed.end()));
        // Seen with some places, more later, not all of them yet: the places come one by one.
        const auto some
            = std::find_if(changed.begin(), changed.end(), [](qsizetype n) { return n > 0; });
        QVERIFY(some != changed.end());
        QVERIFY2(some - changed.begin() < changed.size() / 3,
            "the first places show in the first third of the click");
        QVERIFY(std::count_if(changed.begin(), changed.end(), [&](qsizetype n) {
            return n > 0 && n < finished;
        }) > changed.size() / 2);
        QVERIFY(std::set<qsizetype>(changed.begin(), changed.end()).size() > 5);
        // And on the screen: the control was painted as they came.
        QVERIFY2(paintsSoFar.back() - paintsSoFar.front() > 5, qPrintable(QString::number(paints)));
    }

    // While the statement runs, the title says how many places have arrived, how long it has
    // run and that Escape ends it, a few times a second, and so does the window's accessible
    // name; once the
    // click is over the title is the window's own again.
    void titleSaysHowFarTheClickIs()
    {
        TForm1 shown;
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        const QString own = shown.windowTitle();
        shown.memoSQL->setText(slowPlaces(12));
        QStringList titles;
        // What a screen reader finds as the window's name, each time the title had changed.
        QStringList names;
        DialogCatcher catcher;
        clickSampling(shown, [&](qint64) {
            if (titles.isEmpty() || titles.back() != shown.windowTitle()) {
                titles << shown.windowTitle();
                names << QAccessible::queryAccessibleInterface(&shown)->text(QAccessible::Name);
            }
        });
        QCOMPARE(catcher.texts(), QStringList());
        QCOMPARE(shown.windowTitle(), own);
        qInfo() << titles;

        const QRegularExpression progress(
            QStringLiteral("^([0-9.]+) Orte?, ([0-9]+) s – Esc bricht ab – ") + own + '$');
        // The last look may come after the click, when the title is the window's own again.
        QStringList during = titles.mid(1);
        if (!during.isEmpty() && during.back() == own)
            during.removeLast();
        QList<int> places, seconds;
        for (const QString &title : during) {
            const QRegularExpressionMatch match = progress.match(title);
            QVERIFY2(match.hasMatch(), qPrintable(title));
            places << match.captured(1).remove('.').toInt();
            seconds << match.captured(2).toInt();
        }
        QCOMPARE(titles.value(0), own);
        QVERIFY(std::is_sorted(places.begin(), places.end()));
        QVERIFY(std::is_sorted(seconds.begin(), seconds.end()));
        QVERIFY2(
            std::set<int>(places.begin(), places.end()).size() >= 4, "places counted as they come");
        QVERIFY(places.back() <= 12);
        QVERIFY(seconds.front() == 0 && seconds.back() >= 2);
        QCOMPARE(names, titles);
        QCOMPARE(QAccessible::queryAccessibleInterface(&shown)->text(QAccessible::Name), own);
        QCOMPARE(ClickProgress::title(own, 12345, 3), "12.345 Orte, 3 s – Esc bricht ab – " + own);
        QCOMPARE(ClickProgress::title(own, 1, 61), "1 Ort, 61 s – Esc bricht ab – " + own);
    }

    // The connection lost in the middle of the rows, after a bad row had arrived: the set
    // counts for nothing, and the sets before it stay drawn.
    void connectionLostInTheMiddleOfTheRows_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("drawn");
        const BadValue bad { 5'000, QStringLiteral("Breite"), QStringLiteral("'4x'") };
        QTest::newRow("one set") << placesStatement(400'000, { bad }) << false;
        QTest::newRow("the second set") << QStringLiteral("CALL OrteStrom()") << true;
    }

    void connectionLostInTheMiddleOfTheRows()
    {
        QFETCH(QString, statement);
        QFETCH(bool, drawn);
        const BadValue bad { 105'000, QStringLiteral("Breite"), QStringLiteral("'4x'") };
        makeProcedure(placesStatement(20'000, {}, 0) + ';'
            + placesStatement(400'000, { bad }, 100'000) + ';' + placesStatement(1'000, {}, 0)
            + ';');
        // Half a megabyte is some 30,000 rows: well past the bad row, far from the end.
        FaultProxy proxy(m_server.port, 512 * 1024);
        m_server.useSettings(m_server.settings(QStringLiteral("127.0.0.1"), int(proxy.port())));
        const QStringList dialogs = compareWithStoredClick(statement, true, 1);
        QCOMPARE(proxy.cuts(), 2);
        QVERIFY2(dialogs.value(0).startsWith(
                     QStringLiteral("Query fehlgeschlagen: Lost connection to server")),
            qPrintable(dialogs.value(0)));
        QCOMPARE(m_form->picture() != m_form->bmpBackup, drawn);
    }
};

QTEST_MAIN(TestPlacePlotter)
#include "tst_placeplotter.moc"
