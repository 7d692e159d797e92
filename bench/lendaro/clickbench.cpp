// SPDX-License-Identifier: MIT
// Times one click on "Speichern" and on "Nächster" in the real window, on data files of a
// thousand to a million records, and prints the median of many runs of each. For comparison it
// also times reaching the end by reading every record, which is what one seek replaces.
//
//   lendaro_click_bench [folder for the data files, default /tmp]

#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/fonts.h"
#include "recordeditor/core/recordfile.h"
#include "recordeditor/tform1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kClickRuns = 201;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds for each of the runs.
std::vector<double> timeRuns(int runs, const std::function<void()> &step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return times;
}

bool writeRecords(const QString &path, int count)
{
    lendaro::TLandSatz record;
    record.Land = "Benchland";
    record.Hauptstadt = "Benchstadt";
    QByteArray chunk;
    for (int i = 0; i < 10000; ++i) {
        record.Einwohner = i;
        const lendaro::TLandSatz::Bytes bytes = record.encode();
        chunk.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (int written = 0; written < count; written += 10000) {
        const int records = std::min(10000, count - written);
        if (file.write(chunk.constData(), qint64(records) * 52) != qint64(records) * 52)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::registerFontSubstitutes();
    const QDir base(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath());
    QTemporaryDir folder(base.filePath("lendaro-bench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the data files\n");
        return 1;
    }

    std::printf("one click, median of %d, in microseconds; reading every record to the end, "
                "median of 3, in milliseconds\n",
        kClickRuns);
    std::printf("%10s %12s %12s %22s\n", "records", "Speichern", "Nächster", "read to end (ms)");
    for (const int records : { 1000, 100000, 1000000 }) {
        const QString path = folder.filePath(QStringLiteral("geodaten-%1.dat").arg(records));
        if (!writeRecords(path, records)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }

        DialogCatcher catcher;
        lendaro::TForm1 form(lendaro::DataFileLocation { QFile::encodeName(path) });
        form.show();
        if (catcher.dialogs.size() != 1 || !form.Datendatei.isOpen()) {
            std::fprintf(stderr, "the window did not open %s\n", qPrintable(path));
            return 1;
        }

        form.btnPos1->click();
        const std::vector<double> next = timeRuns(kClickRuns, [&] { form.btnNext->click(); });

        form.edtLand->setText(QStringLiteral("Neuland"));
        form.edtEinwohner->setText(QStringLiteral("4711"));
        form.edtHauptstadt->setText(QStringLiteral("Neustadt"));
        const std::vector<double> save = timeRuns(kClickRuns, [&] { form.btnSpeichern->click(); });
        if (catcher.dialogs.size() != 1
            || QFileInfo(path).size() != qint64(records + kClickRuns) * 52) {
            std::fprintf(stderr, "a click failed on %s\n", qPrintable(path));
            return 1;
        }

        const std::vector<double> readToEnd = timeRuns(3, [&] {
            lendaro::RecordFile file;
            file.openOrCreate(path);
            while (!file.atEnd())
                file.readNext();
        });

        std::printf("%10d %12.1f %12.1f %22.1f\n", records, median(save), median(next),
            median(readToEnd) / 1000.0);
        QFile::remove(path);
    }
    return 0;
}
