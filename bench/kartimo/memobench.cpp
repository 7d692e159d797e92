// SPDX-License-Identifier: MIT
// How long the SQL box takes to show a large text, to take a click into it, to hand the text
// back for sending, and to take the same text pasted: once as one long line, once as many lines of
// the same total size.
//
//   kartimo_memo_bench [SIZE_IN_KB ...]     default: 100 1000 10000
//
// Each figure is one run in a fresh box inside a shown window; the window's first paint after
// setText counts, as that is when the user sees the text.

#include "mapviewer/memobox.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace {

struct Figures
{
    double show = 0;
    double click = 0;
    double text = 0;
    double paste = 0;
};

Figures measure(const QString &content)
{
    QWidget window;
    window.resize(560, 140);
    auto *memo = new kartimo::MemoBox(&window);
    memo->setGeometry(8, 8, 537, 113);
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(11);
    memo->setFont(font);
    window.show();
    QApplication::processEvents();

    Figures figures;
    QElapsedTimer clock;
    clock.start();
    memo->setText(content);
    window.repaint();
    QApplication::processEvents();
    figures.show = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    clock.restart();
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(100, 50));
    window.repaint();
    QApplication::processEvents();
    figures.click = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    clock.restart();
    const QString sent = memo->text();
    figures.text = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The click sends what was set, the lines joined by CR LF.
    if (sent != QString(content).replace(u'\n', QStringLiteral("\r\n"))) {
        std::fprintf(stderr, "the box gave back another text\n");
        std::exit(1);
    }
    memo->clear();
    QApplication::clipboard()->setText(content);
    QApplication::processEvents();
    clock.restart();
    memo->paste();
    window.repaint();
    QApplication::processEvents();
    figures.paste = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (memo->text() != sent) {
        std::fprintf(stderr, "the pasted text came back otherwise\n");
        std::exit(1);
    }
    return figures;
}

// A statement-like line of words and spaces, which the box may wrap at words, or one long word
// (a pasted value, say), which it can only break anywhere.
QString oneLine(qsizetype size, bool words)
{
    const QString word = words
        ? QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1 OR ")
        : QStringLiteral("0123456789abcdef");
    QString text;
    text.reserve(size);
    while (text.size() < size)
        text += word;
    text.truncate(size);
    return text;
}

QString manyLines(qsizetype size, bool words)
{
    QString text = oneLine(size, words);
    for (qsizetype i = 99; i < text.size(); i += 100)
        text[i] = u'\n';
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QList<qsizetype> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << static_cast<qsizetype>(std::atoll(argv[i])) * 1000;
    if (sizes.isEmpty())
        sizes = { 100'000, 1'000'000, 10'000'000 };

    std::printf("| text | characters | shown (s) | click (s) | text() (s) | paste (s) |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (const qsizetype size : sizes) {
        for (const bool words : { true, false }) {
            for (const bool single : { true, false }) {
                const Figures f = measure(single ? oneLine(size, words) : manyLines(size, words));
                std::printf("| %s, %s | %lld | %.3f | %.3f | %.3f | %.3f |\n",
                    single ? "one line" : "lines of 100", words ? "words" : "no spaces",
                    static_cast<long long>(size), f.show, f.click, f.text, f.paste);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
