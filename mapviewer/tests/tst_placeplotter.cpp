// The plot of a click, made on several threads, against the row loop that calls ZeichneOrt for
// one row after the other: the same picture bit for bit and the same one dialog, for a million
// places with names and for results that fail at some row.

#include "mapviewer/client/tmysqlclient.h"
#include "mapviewer/core/connectionsettings.h"
#include "mapviewer/core/decimalreader.h"
#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/application.h"
#include "testserver.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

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
// edges, a few far away. A bad value replaces a coordinate in the rows given.
} // namespace

struct BadValue
{
    qint64 row = 0;
    QString column; // "Laenge" or "Breite"
    QString value; // an SQL expression
};

Q_DECLARE_METATYPE(BadValue)

namespace {

QString placesStatement(qint64 rows, const QList<BadValue> &bad = {})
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
    return QStringLiteral("SELECT %1 AS Name, %2 AS Laenge, %3 AS Breite FROM seq_0_to_%4")
        .arg(name, longitude, latitude, QString::number(rows - 1));
}

// The row loop of the click, one ZeichneOrt after the other, with the one exception display.
void plotRowByRow(TForm1 &form, const QString &statement)
{
    platform::guard([&] {
        const SettingsReading settings = readConnectionSettings();
        if (!settings.error.isEmpty())
            throw std::runtime_error("unusable settings");
        TMysqlClient client(settings.settings);
        const QueryOutcome outcome = client.run(statement);
        if (!outcome.result)
            throw std::runtime_error("no result");
        TMysqlResult &result = *outcome.result;
        const int name = result.fieldIndex("Name");
        const int laenge = result.fieldIndex("Laenge");
        const int breite = result.fieldIndex("Breite");
        result.first();
        for (std::uint64_t row = 0; row < result.rowCount(); ++row) {
            const QString placeName = result.text(name);
            const QString longitudeText = result.text(laenge);
            const QString latitudeText = result.text(breite);
            const double longitude = coordinateToDouble(longitudeText);
            const double latitude = coordinateToDouble(latitudeText);
            form.ZeichneOrt(placeName, longitude, latitude);
            result.next();
        }
    });
}

} // namespace

class TestPlacePlotter : public QObject
{
    Q_OBJECT

    TestServer m_server;
    TForm1 *m_form = nullptr;
    TForm1 *m_rowByRow = nullptr;

    // Clicks "Suche Städte" in the one window and runs the row loop in the other; both must end
    // with the same picture and the same dialogs.
    void compareWithRowLoop(const QString &statement, bool names, qsizetype dialogs)
    {
        m_form->cbStadtname->setChecked(names);
        m_rowByRow->cbStadtname->setChecked(names);
        m_form->memoSQL->setText(statement);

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
            plotRowByRow(*m_rowByRow, statement);
            looped = catcher.texts();
        }

        QCOMPARE(clicked, looped);
        QCOMPARE(clicked.size(), dialogs);
        QVERIFY(m_form->picture() == m_rowByRow->picture());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.port != 0, "the TestServer fixture is not running");
        platform::initialize();
        m_form = new TForm1;
        m_rowByRow = new TForm1;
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
        compareWithRowLoop(placesStatement(rows), names, 0);
        if (rows > 1)
            QVERIFY(m_form->picture() != m_form->bmpBackup);
    }

    // A second click draws over the first, as the row loop does.
    void marksPileUp()
    {
        compareWithRowLoop(placesStatement(20'000), true, 0);
        compareWithRowLoop(placesStatement(50'000), false, 0);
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
        compareWithRowLoop(placesStatement(rows, bad), true, 1);
    }
};

QTEST_MAIN(TestPlacePlotter)
#include "tst_placeplotter.moc"
