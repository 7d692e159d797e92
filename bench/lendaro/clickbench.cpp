// SPDX-License-Identifier: MIT
// Times one click on "Speichern" and on "Nächster" in the real window, on data files of a
// thousand to a million records, and prints the median of many runs of each. Beside the save it
// times the same save run on a thread of its own through the platform's blocking call, as every
// save ran while it waited for another program's lock that way, and one bare pwrite(2) of a
// record at the file's end, the floor under any save. For comparison it also times reaching the
// end by reading every record, which is what one seek replaces. Last, it sends 3,000 clicks
// 1 ms apart into the window's queue, as a fast mouse or a stuck key does, and counts the
// records they saved, for the save on the window's thread and the one on a thread of its own.
//
//   lendaro_click_bench [folder for the data files, default /tmp]

#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/blockingcall.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/guard.h"
#include "recordeditor/core/integerreader.h"
#include "recordeditor/core/recordfile.h"
#include "recordeditor/tform1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <stop_token>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kClickRuns = 201;
constexpr int kFastClicks = 3000;

// Sorts its own copy, so the caller's series keeps its order. It needs at least one value; for an
// even count it returns the upper of the two middle ones.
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

// Builds one block of 10000 encoded records and writes it repeatedly, so Einwohner starts again at
// 0 in every block. A failed open or a short write returns false.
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
    // The last block is cut to what is left: 1000 records take one write of 52000 bytes, a million
    // take 100 full blocks. The 52 must equal the length encode() returns, or the cut would fall
    // inside a record.
    for (int written = 0; written < count; written += 10000) {
        const int records = std::min(10000, count - written);
        if (file.write(chunk.constData(), qint64(records) * 52) != qint64(records) * 52)
            return false;
    }
    return true;
}

// "Speichern" as it ran with every save on a thread of its own: the window's steps, then the
// append through the platform's blocking call, which drops the input that comes meanwhile.
void saveOnAThread(lendaro::TForm1 &form)
{
    lendaro::TLandSatz record;
    form.Datendatei.seekEnd();
    record.Land = lendaro::TLandSatz::textOf(form.edtLand->text());
    record.Einwohner = lendaro::textToInteger(form.edtEinwohner->text());
    record.Hauptstadt = lendaro::TLandSatz::textOf(form.edtHauptstadt->text());
    platform::BlockingCall call(&form);
    std::stop_source stop;
    std::exception_ptr failure;
    const auto save = [&] {
        try {
            form.Datendatei.append(record, stop.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (call.run(save, [&] { stop.request_stop(); }) && failure)
        std::rethrow_exception(failure);
}

// Microseconds of one pwrite(2) of a record after the last, on a descriptor of its own.
std::vector<double> timePwrite(const QString &path, int runs)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return { 0.0 };
    const lendaro::TLandSatz::Bytes bytes = lendaro::TLandSatz().encode();
    off_t end = ::lseek(fd, 0, SEEK_END);
    const std::vector<double> times = timeRuns(runs, [&] {
        if (::pwrite(fd, bytes.data(), bytes.size(), end) == qsizetype(bytes.size()))
            end += qsizetype(bytes.size());
    });
    ::close(fd);
    return times;
}

// Posts press and release to the button every apartMs through a timer of the window's thread,
// as the platform hands on a mouse's clicks, and returns once the last has been handled.
void clickFast(QPushButton *button, int count, int apartMs)
{
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int sent = 0;
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, button, [&] {
        for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease })
            QCoreApplication::postEvent(button,
                new QMouseEvent(type, centre, global, Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                    Qt::NoModifier));
        if (++sent == count) {
            timer.stop();
            // After everything that is queued by now.
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
        }
    });
    timer.start(apartMs);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::registerFontSubstitutes();
    QTemporaryDir folder(QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath())
                             .filePath("lendaro-bench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the data files\n");
        return 1;
    }

    std::printf("one click, median of %d, in microseconds; reading every record to the end, "
                "median of 3, in milliseconds\n",
        kClickRuns);
    std::printf("%10s %12s %18s %12s %12s %22s\n", "records", "Speichern", "on a thread", "pwrite",
        "Nächster", "read to end (ms)");
    struct FastClicks
    {
        int records = 0;
        qint64 savedHere = 0;
        double secondsHere = 0;
        qint64 savedOnAThread = 0;
        double secondsOnAThread = 0;
    };
    std::vector<FastClicks> fast;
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
        const auto size = [&] { return QFileInfo(path).size() / 52; };
        // Each kind in a block of its own: a thread's start and end leave the caches and the
        // scheduler to the next click otherwise.
        const std::vector<double> save = timeRuns(kClickRuns, [&] { form.btnSpeichern->click(); });
        const std::vector<double> onAThread
            = timeRuns(kClickRuns, [&] { platform::guard([&] { saveOnAThread(form); }); });
        if (catcher.dialogs.size() != 1 || size() != records + 2 * kClickRuns) {
            std::fprintf(stderr, "a click failed on %s\n", qPrintable(path));
            return 1;
        }
        const std::vector<double> pwrites = timePwrite(path, kClickRuns);

        FastClicks clicks { records };
        if (records != 100000) {
            QElapsedTimer clock;
            qint64 before = size();
            clock.start();
            clickFast(form.btnSpeichern, kFastClicks, 1);
            clicks.secondsHere = clock.elapsed() / 1000.0;
            clicks.savedHere = size() - before;
            // The same button, its save on a thread of its own.
            QObject::disconnect(form.btnSpeichern, &QPushButton::clicked, nullptr, nullptr);
            QObject::connect(form.btnSpeichern, &QPushButton::clicked, &form,
                [&form] { platform::guard([&form] { saveOnAThread(form); }); });
            before = size();
            clock.restart();
            clickFast(form.btnSpeichern, kFastClicks, 1);
            clicks.secondsOnAThread = clock.elapsed() / 1000.0;
            clicks.savedOnAThread = size() - before;
            fast.push_back(clicks);
        }

        const std::vector<double> readToEnd = timeRuns(3, [&] {
            lendaro::RecordFile file;
            file.openOrCreate(path);
            while (!file.atEnd())
                file.readNext();
        });

        std::printf("%10d %12.1f %18.1f %12.1f %12.1f %22.1f\n", records, median(save),
            median(onAThread), median(pwrites), median(next), median(readToEnd) / 1000.0);
        QFile::remove(path);
    }
    std::printf(
        "\n%d clicks on Speichern 1 ms apart: records saved (seconds taken)\n", kFastClicks);
    std::printf("%10s %20s %20s\n", "records", "Speichern", "on a thread");
    for (const FastClicks &clicks : fast)
        std::printf("%10d %12lld (%5.2f) %12lld (%5.2f)\n", clicks.records, clicks.savedHere,
            clicks.secondsHere, clicks.savedOnAThread, clicks.secondsOnAThread);
    return 0;
}
