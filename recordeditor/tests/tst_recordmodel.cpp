// SPDX-License-Identifier: MIT
// Plays long random sequences of clicks, typing and other programs' changes to the data file
// against a model of the file, its position and the three fields, and compares all of them and
// the dialogs shown after every step. Each row is one seed: a failure names the seed, the step
// and the steps before it, and the same seed plays the same sequence again.

#include "platform/core/cp1252.h"
#include "recordfixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>

namespace {

constexpr int kSteps = 300;
// A record has a length byte and 20 text bytes from offset 0, the population in four bytes at 24,
// and a second length byte and text from 28. The model divides the file into such blocks counted
// from byte 0.
constexpr qsizetype kRecord = 52;

struct Population
{
    QString text;
    std::optional<std::int32_t> value; // none: the text does not convert
};

// Every random choice comes from the one engine m_random, so a draw added, dropped or moved
// changes all that a seed plays after it. The standard leaves the algorithm of the distributions
// to the library, so another standard library may play another sequence for the same seed.
class Generator
{
public:
    explicit Generator(unsigned seed)
        : m_random(seed)
    { }

    // The result runs from 0 to bound - 1, both included, so bound must be at least 1.
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }
    bool chance(int percent) { return below(100) < percent; }

    // Up to 26 characters come out, more than the 20 a record keeps, so cutting gets tested too.
    // The alphabet mixes letters that Windows-1252 has, such as ä and €, with Ω and Ж, which it
    // lacks.
    QString name()
    {
        static const QString alphabet = QStringLiteral("abcXYZ äößÄÜé€‚ΩЖ");
        QString text;
        const int length = below(27);
        for (int i = 0; i < length; ++i) {
            // The emoji takes two UTF-16 units, so it is added as a string and not picked from the
            // alphabet by index.
            if (chance(3))
                text += QStringLiteral("😀");
            else
                text += alphabet[below(alphabet.size())];
        }
        return text;
    }

    QByteArray bytes(int length)
    {
        QByteArray result(length, '\0');
        for (char &byte : result)
            byte = static_cast<char>(below(256));
        return result;
    }

    // Nearly a third of the draws come from the edges, which a uniform draw over 32 bits would
    // hardly ever hit. Read as signed, 0x80000000 is -2147483648 and 0xFFFFFFFF is -1.
    std::uint32_t bits()
    {
        static constexpr std::uint32_t edges[]
            = { 0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x2A, 0x80000001 };
        if (chance(30))
            return edges[below(std::size(edges))];
        return std::uniform_int_distribution<std::uint32_t>()(m_random);
    }

    // Each kind is equally likely. invalid() may call back here for a text to spoil, a recursion
    // that goes on with a chance of one in nine and so soon ends.
    Population population()
    {
        switch (below(3)) {
        case 0:
            return decimal();
        case 1:
            return hexadecimal();
        default:
            return invalid();
        }
    }

private:
    // Blanks are put in front only, because a blank at the end makes a text invalid.
    QString blanks() { return QString(below(3), u' '); }
    QString zeros() { return QString(chance(20) ? below(3) : 0, u'0'); }

    Population decimal()
    {
        const auto value = static_cast<std::int32_t>(bits());
        // The sign is removed in 64 bits, because 2147483648, the magnitude of the smallest value,
        // does not fit in 32.
        const std::int64_t magnitude = value < 0 ? -std::int64_t(value) : value;
        QString sign;
        // Zero sometimes gets a minus too: "-0" is a valid text for 0.
        if (value < 0 || (value == 0 && chance(30)))
            sign = "-";
        else if (chance(20))
            sign = "+";
        return { blanks() + sign + zeros() + QString::number(magnitude), value };
    }

    // All 32 bits may be written as digits, so "$FFFFFFFF" is valid and means -1.
    Population hexadecimal()
    {
        static const char *prefixes[] = { "$", "x", "X", "0x", "0X" };
        const std::uint32_t bits = this->bits();
        QString digits = QString::number(bits, 16);
        for (QChar &c : digits) {
            if (chance(50))
                c = c.toUpper();
        }
        const int sign = below(3);
        // Unsigned subtraction wraps modulo 2^32, which gives the negative value without signed
        // overflow: "-$10" becomes 0xFFFFFFF0, which is -16, and "-$80000000" stays -2147483648.
        const std::uint32_t value = sign == 2 ? 0u - bits : bits;
        return { blanks()
                + (sign == 1        ? "+"
                        : sign == 2 ? "-"
                                    : "")
                + prefixes[below(5)] + zeros() + digits,
            static_cast<std::int32_t>(value) };
    }

    Population invalid()
    {
        // These are texts with no digit after the blanks, sign or prefix.
        static const char *bare[] = { "", "  ", "+", "-", "$", "0x", "-$", "x" };
        switch (below(6)) {
        case 0:
            return { bare[below(std::size(bare))], {} };
        // The text taken here may be valid or not; with a blank or a dot at its end it is invalid
        // either way.
        case 1:
            return { population().text + " ", {} };
        case 2:
            return { population().text + ".", {} };
        // Only blanks may lead a number, so a tab before a valid one spoils it.
        case 3:
            return { "\t" + decimal().text, {} };
        case 4: {
            // The smallest draw is 2147483648, one past the largest value. The negative form
            // subtracts one more, since -2147483648 would still convert: it starts at -2147483649.
            const std::int64_t beyond = 2147483648LL
                + std::uniform_int_distribution<std::int64_t>(0, 1LL << 40)(m_random);
            return { chance(50) ? QString::number(beyond) : QString::number(-beyond - 1), {} };
        }
        default:
            // Setting bit 28 makes the number exactly eight digits long, so the 1 in front is a
            // ninth digit and goes beyond 32 bits: bits of 0 give "$110000000".
            return { "$1" + QString::number(bits() | 0x10000000u, 16), {} };
        }
    }

    std::mt19937 m_random;
};

QString shownText(QByteArrayView record, int offset)
{
    // The length byte may hold anything in a garbage file, so it is limited to the 20 bytes of the
    // text: 200 shows 20. Without the unsigned cast, 200 could be read as -56 and would pass the
    // limit as a negative length.
    const int length = std::min<int>(static_cast<unsigned char>(record[offset]), 20);
    return platform::fromCp1252(record.sliced(offset + 1, length));
}

// What the user and the file should show, worked out the plain way.
struct Model
{
    bool open = true;
    // The bytes expected on disk, other programs' changes included.
    QByteArray file;
    // A byte offset, compared with the form's own. A file cut by another program can leave it
    // beyond the end.
    qsizetype position = 0;
    QStringList fields { "", "", "" };

    // Like the other two actions, this returns the texts of the dialogs expected; an empty list
    // means that none appears.
    QStringList next()
    {
        if (!open)
            return { "E/A-Fehler 103." };
        // Both sides count whole records, so a part record at the end is never shown. With 130
        // bytes there are two records, and at position 104 the click does nothing.
        if (position / kRecord >= file.size() / kRecord)
            return {};
        const QByteArray record = file.mid(position, kRecord);
        position += record.size();
        if (record.size() < kRecord)
            return { "Versuch hinter dem Dateiende zu lesen." };
        // The bytes are put together lowest first, whatever the byte order of the machine.
        std::uint32_t population = 0;
        for (int i = 0; i < 4; ++i)
            population |= std::uint32_t(static_cast<unsigned char>(record[24 + i])) << (8 * i);
        fields = { shownText(record, 0), QString::number(static_cast<std::int32_t>(population)),
            shownText(record, 28) };
        return {};
    }

    QStringList pos1()
    {
        if (!open)
            return { "E/A-Fehler 103." };
        // The position goes to the start even if the file holds no whole record and next() then
        // shows nothing.
        position = 0;
        return next();
    }

    // limit: the file-size limit in force, if any.
    QStringList speichern(const Population &population, std::optional<qsizetype> limit)
    {
        // This check comes before the one on the population, so with a file that is not open a bad
        // number still gives error 103.
        if (!open)
            return { "E/A-Fehler 103." };
        // The move to the end of the last whole record comes before the conversion and stays when
        // that fails. With 130 bytes the position becomes 104, and a part record behind it gets
        // overwritten.
        position = file.size() / kRecord * kRecord;
        if (!population.value)
            return { "'" + population.text + "' ist kein gültiger Integerwert." };
        // The names are converted first and cut afterwards, so the limit of 20 counts stored
        // bytes.
        const QByteArray record = fixture::record(platform::toCp1252(fields[0]).left(20),
            *population.value, platform::toCp1252(fields[2]).left(20));
        qsizetype written = kRecord;
        // With the position at 104 and a limit of 130, 26 bytes of the record fit.
        if (limit)
            written = std::clamp<qsizetype>(*limit - position, 0, kRecord);
        if (written == 0)
            return { "E/A-Fehler 27." };
        // Old bytes beyond those written stay: with 130 bytes, position 104 and 10 bytes written,
        // bytes 114 to 129 are the old ones.
        QByteArray changed = file.left(position) + record.left(written);
        if (file.size() > changed.size())
            changed += file.mid(changed.size());
        if (written < kRecord) {
            // The part of the record that fitted goes again, a tail that was there stays, and
            // the position is back at the end.
            file = changed.left(file.size());
            return { "Zu wenig Speicherplatz." };
        }
        file = changed;
        position += written;
        return {};
    }
};

} // namespace

class TestRecordModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { fixture::startWindowTests(); }

    void randomSequences_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<bool>("unopenable");
        for (unsigned seed = 1; seed <= 8; ++seed)
            QTest::addRow("seed %u", seed) << seed << false;
        // The seed only has to differ from those above, as a folder in place of the file decides
        // this row.
        QTest::newRow("a file that cannot be opened") << 99u << true;
    }

    void randomSequences()
    {
        QFETCH(unsigned, seed);
        QFETCH(bool, unopenable);
        fixture::DataFolder folder;
        QVERIFY(folder.renew());
        const QString path = folder.dataFile();
        Generator random(seed);
        Model model;

        // A folder under the file's name makes opening fail, and the window must still come up and
        // answer each click with an error.
        if (unopenable) {
            QVERIFY(QDir().mkdir(path));
            model.open = false;
        } else {
            // Whole records, garbage, or whole records with a part record after them.
            const int records = random.below(7);
            for (int i = 0; i < records; ++i) {
                model.file += fixture::record(platform::toCp1252(random.name()).left(20),
                    static_cast<std::int32_t>(random.bits()),
                    platform::toCp1252(random.name()).left(20));
            }
            // Behind whole records come at most 51 bytes, too few for another record. Without
            // records there may be up to 399, which can form whole records of garbage.
            if (records == 0 || random.chance(40))
                model.file += random.bytes(random.below(records ? 52 : 400));
            fixture::writeFile(path, model.file);
        }

        fixture::Window window(path);
        QStringList expectedStart { "Datendatei: " + path };
        if (unopenable)
            expectedStart << "Dateizugriff verweigert.";
        QCOMPARE(window.startMessages(), expectedStart);

        QStringList history;
        for (int step = 0; step < kSteps; ++step) {
            QStringList shown;
            QStringList expected;
            // Of 100 draws 30 are "Nächster", 10 "Anfang", 32 "Speichern", 13 typing, 10 appending
            // and 5 cutting.
            const int action = random.below(100);
            if (action < 30) {
                history << "Nächster";
                shown = window.clickNext();
                expected = model.next();
            } else if (action < 40) {
                history << "Anfang";
                shown = window.clickPos1();
                expected = model.pos1();
            } else if (action < 72) {
                model.fields = { random.name(), QString(), random.name() };
                // Text and value come from one draw: the model takes the value from here and does
                // not parse the text itself.
                const Population population = random.population();
                model.fields[1] = population.text;
                window.setFields(model.fields[0], model.fields[1], model.fields[2]);
                std::optional<qsizetype> limit;
                // The limit lies from 20 bytes before to 59 bytes after the end of the whole
                // records, so none, part or all of the 52 bytes may fit. With that end at 104 it
                // is 84 to 163.
                if (random.chance(12))
                    limit = std::max<qsizetype>(
                        0, model.file.size() / kRecord * kRecord - 20 + random.below(80));
                history << QStringLiteral("Speichern [%1|%2|%3]%4")
                               .arg(model.fields[0], model.fields[1], model.fields[2],
                                   limit ? QStringLiteral(" limit %1").arg(*limit) : QString());
                if (limit) {
                    // The object lives for this one click and is gone before the next step changes
                    // the file.
                    fixture::FileSizeLimit sizeLimit(static_cast<rlim_t>(*limit));
                    shown = window.clickSpeichern();
                } else {
                    shown = window.clickSpeichern();
                }
                expected = model.speichern(population, limit);
            } else if (action < 85) {
                // The value is dropped, as a save types its own fields. The text shows whether
                // later clicks with nothing to read leave the fields alone.
                model.fields = { random.name(), random.population().text, random.name() };
                window.setFields(model.fields[0], model.fields[1], model.fields[2]);
                history << "typed";
            } else if (unopenable) {
                // There is no file to append to or cut, so the step ends without a check.
                continue;
            } else if (action < 95) {
                // Neither kind need start on a record boundary: after a part record, the first
                // bytes complete that one.
                const QByteArray appended = random.chance(50)
                    ? fixture::record(platform::toCp1252(random.name()).left(20),
                        static_cast<std::int32_t>(random.bits()), "")
                    : random.bytes(1 + random.below(120));
                fixture::appendToFile(path, appended);
                model.file += appended;
                history << QStringLiteral("another program appends %1 bytes").arg(appended.size());
            } else {
                // The new size may be anything from 0 to the present size, so the cut can fall
                // inside a record or before the position.
                const int size = random.below(static_cast<int>(model.file.size()) + 1);
                QVERIFY(QFile::resize(path, size));
                model.file.truncate(size);
                history << QStringLiteral("another program cuts the file to %1 bytes").arg(size);
            }

            // With fewer than six entries the start is negative, and mid() then returns the whole
            // list.
            const QByteArray where = QStringLiteral("seed %1, step %2; the last steps: %3")
                                         .arg(seed)
                                         .arg(step)
                                         .arg(history.mid(history.size() - 6).join(" / "))
                                         .toUtf8();
            QVERIFY2(shown == expected,
                where + "\nshown: " + shown.join(" | ").toUtf8()
                    + "\nexpected: " + expected.join(" | ").toUtf8());
            QVERIFY2(window.fields() == model.fields,
                where + "\nfields: " + window.fields().join(" | ").toUtf8()
                    + "\nexpected: " + model.fields.join(" | ").toUtf8());
            // In the row with a folder in place of the file, the dialogs and fields are all there
            // is to compare.
            if (!unopenable) {
                QVERIFY2(fixture::readFile(path) == model.file, where + "\nthe file differs");
                QVERIFY2(window.form().Datendatei.position() == model.position,
                    where + "\nposition " + QByteArray::number(window.form().Datendatei.position())
                        + ", expected " + QByteArray::number(model.position));
            }
        }
    }
};

QTEST_MAIN(TestRecordModel)
#include "tst_recordmodel.moc"
