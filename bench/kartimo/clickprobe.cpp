// SPDX-License-Identifier: MIT
// One click on "Suche Städte" in the real Kartimo window, timed and weighed from inside.
//
//   kartimo_click_probe STATEMENT-FILE on|off
//
// Shows the window as kartimo does, waits until it is on the screen, puts the statement into
// the SQL box and sets "Stadtnamen zeigen", then clicks the button once. It prints how long the
// click took (connect, query, fetch and drawing every place), how long the repaint that puts
// the result on the screen took after that, the resident memory before the click and the peak
// during it, how many pixels of the map changed, and the address space before the click and
// at its peak (VmSize, VmPeak). The connection comes from the settings
// file, as in the program. A dialog, which would wait for a user, ends the probe with an error.

#include "benchsupport.h"
#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/widgets/fonts.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cinttypes>
#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 3)
        bench::fail("usage: kartimo_click_probe STATEMENT-FILE on|off");
    QFile statementFile(QString::fromLocal8Bit(argv[1]));
    if (!statementFile.open(QIODevice::ReadOnly))
        bench::fail(std::string("cannot read ") + argv[1]);
    const QString statement = QString::fromUtf8(statementFile.readAll());
    const bool names = std::string(argv[2]) == "on";

    QApplication app(argc, argv);
    platform::registerFontSubstitutes();
    kartimo::TForm1 window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        bench::fail("the window was not exposed");
    window.memoSQL->setText(statement);
    window.cbStadtname->setChecked(names);
    QCoreApplication::processEvents();

    QTimer dialogWatch;
    QObject::connect(&dialogWatch, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "kartimo_click_probe: dialog \"%s\"\n", qPrintable(box->text()));
            std::_Exit(2);
        }
    });
    dialogWatch.start(50);

    const long before = bench::statusKilobytes("VmRSS");
    const long addressSpaceBefore = bench::statusKilobytes("VmSize");
    const long anonymousBefore = bench::statusKilobytes("RssAnon");
    const long filesBefore = bench::statusKilobytes("RssFile");
    if (!bench::resetPeak())
        bench::fail("cannot reset the peak through /proc/self/clear_refs");
    const std::int64_t start = bench::monotonicNanoseconds();
    window.btnStart->click();
    const std::int64_t clicked = bench::monotonicNanoseconds();
    QCoreApplication::processEvents();
    const std::int64_t painted = bench::monotonicNanoseconds();
    const long peak = bench::statusKilobytes("VmHWM");
    const long after = bench::statusKilobytes("VmRSS");
    // What the resident set grew by after the click: memory of the program's own, and pages of
    // the program's files (code of the libraries run for the first time, read-only data).
    const long anonymousGrowth = bench::statusKilobytes("RssAnon") - anonymousBefore;
    const long filesGrowth = bench::statusKilobytes("RssFile") - filesBefore;

    const QImage picture = window.picture();
    long changed = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *now = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        const auto *was = reinterpret_cast<const QRgb *>(window.bmpBackup.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            changed += now[x] != was[x];
    }
    std::printf("click=%" PRId64 " paint=%" PRId64 " rssBefore=%ld hwm=%ld rssAfter=%ld "
                "changed=%ld anonymousGrowth=%ld filesGrowth=%ld vmBefore=%ld vmPeak=%ld\n",
        clicked - start, painted - clicked, before, peak, after, changed, anonymousGrowth,
        filesGrowth, addressSpaceBefore, bench::statusKilobytes("VmPeak"));
    std::fflush(stdout);
    return 0;
}
