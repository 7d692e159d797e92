// SPDX-License-Identifier: MIT
#include "dialogcatcher.h"
#include "platform/core/applicationtitle.h"
#include "platform/core/errors.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/guard.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>

#include <stdexcept>

namespace {

// Wayland lets no program place its windows.
bool placedByTheCompositor()
{
    // Where this is true, the checks for a centred box pass whatever position was recorded.
    return QGuiApplication::platformName() == u"wayland";
}

} // namespace

// Tests the three ways of showing a box, the guard that turns exceptions into one, and the texts
// and titles they use. A DialogCatcher has to exist before the box is shown, because the call
// returns only when the box is closed; afterwards its list is inspected. Kinds are numbered alike
// throughout: 0 is the error dialog, 1 the message dialog and 2 the exception display.
class TestDialogs : public QObject
{
    Q_OBJECT

    // The text in the error dialog, the message dialog and the exception display, each caught.
    static QList<CaughtDialog> shownByEachKind(const QString &text)
    {
        QList<CaughtDialog> caught;
        // std::function gives the three one type, so they can share an array. The results come
        // back in this order.
        const std::function<void(const QString &)> shows[]
            = { platform::showErrorDialog, platform::showMessageDialog, platform::showException };
        for (const auto &show : shows) {
            // Each call gets its own catcher, gone before the next begins. All its dialogs are
            // added, so a call that showed two boxes, or none, would upset the callers' check for
            // exactly three.
            DialogCatcher catcher;
            show(text);
            caught << catcher.dialogs;
        }
        return caught;
    }

private slots:
    // Runs once before the first test, so that every box is measured with the substitutes in
    // place.
    void initTestCase() { platform::registerFontSubstitutes(); }

    // Each kind of box lies over the main window shown, for the desktop and under Wayland for
    // the compositor, which places it there; before the window is shown it has no parent. It
    // stays application-modal and shows a close button only.
    void dialogsLieOverTheMainWindow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("mainWindowShown");
        for (const bool shown : { true, false }) {
            const char *when = shown ? "over the window" : "before the window";
            QTest::addRow("error dialog %s", when) << 0 << shown;
            QTest::addRow("message dialog %s", when) << 1 << shown;
            QTest::addRow("exception display %s", when) << 2 << shown;
        }
    }

    void dialogsLieOverTheMainWindow()
    {
        QFETCH(int, kind);
        QFETCH(bool, mainWindowShown);
        QWidget main;
        main.setWindowTitle(QStringLiteral("Hauptfenster"));
        main.resize(400, 300);
        if (mainWindowShown) {
            main.show();
            // The window must really be on the screen before a box can lie over it; show() alone
            // only asks for that.
            QVERIFY(QTest::qWaitForWindowExposed(&main));
        }
        // A window of the program that is not the main window.
        QWidget tool(&main, Qt::Tool);
        // It is visible in both cases. In the rows without a main window shown it is the only
        // window there, and the box must still not take it as its parent.
        tool.show();

        DialogCatcher catcher;
        const QString text = QStringLiteral("Dateizugriff verweigert.");
        if (kind == 0)
            platform::showErrorDialog(text);
        else if (kind == 1)
            platform::showMessageDialog(text);
        else
            platform::showException(text);
        // Checked before the first entry is read, which would be out of range if no box had
        // appeared.
        QCOMPARE(catcher.dialogs.size(), 1);
        const CaughtDialog &dialog = catcher.dialogs[0];
        QCOMPARE(dialog.text, text);
        // While the main window is hidden the expected parent is null, even though the object main
        // exists.
        QCOMPARE(dialog.transientParent.data(), mainWindowShown ? main.windowHandle() : nullptr);
        QCOMPARE(dialog.modality, Qt::ApplicationModal);
        QVERIFY(dialog.flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(dialog.flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(dialog.flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(dialog.centred || placedByTheCompositor());
    }

    // Every box fits the screen's available area, however many lines its text has: the text is
    // cut where it would not, and says so with "…".
    void tallDialogsFitTheScreen_data()
    {
        QTest::addColumn<QString>("text");
        // Nothing but line breaks follows the first line, so the height comes from empty lines.
        QTest::newRow("a server's error of 511 line breaks")
            << "Query fehlgeschlagen: " + QString(511, u'\n');
        // This text already holds a "…" of its own near the end, which must not be mistaken for
        // the cut.
        QTest::newRow("a coordinate of line breaks, as quoted")
            << "'1" + QString(199, u'\n') + "…' ist kein gültiger Gleitkommawert.";
        QTest::newRow("20,000 line breaks") << "Fehler" + QString(20000, u'\n') + "Ende";
        QTest::newRow("a thousand lines of words")
            << QStringList(1000, QStringLiteral("Zeile mit Text")).join(u'\n');
        // There is no line break at all here, so the height arises only from wrapping.
        QTest::newRow("a hundred thousand words on one line")
            << QStringList(100000, QStringLiteral("Wort")).join(u' ');
        // A paragraph separator starts a new line without being '\n', so counting line breaks
        // alone would miss these 500.
        QTest::newRow("paragraph separators")
            << "Fehler" + QString(500, QChar::ParagraphSeparator) + "Ende";
    }

    void tallDialogsFitTheScreen()
    {
        QFETCH(QString, text);
        const QList<CaughtDialog> dialogs = shownByEachKind(text);
        QCOMPARE(dialogs.size(), 3);
        for (const CaughtDialog &dialog : dialogs) {
            const QString frame = QStringLiteral("%1x%2 at %3,%4")
                                      .arg(dialog.frame.width())
                                      .arg(dialog.frame.height())
                                      .arg(dialog.frame.x())
                                      .arg(dialog.frame.y());
            // The frame includes the title bar and borders, and contains() checks its position
            // along with its size.
            QVERIFY2(dialog.availableArea.contains(dialog.frame), qPrintable(frame));
            QVERIFY(dialog.text.endsWith(u'…'));
            // Without its final "…" the shown text must be an unchanged beginning of the original.
            QVERIFY(text.startsWith(dialog.text.chopped(1)));
            // At least four characters must be left before the "…", so a box showing hardly more
            // than the mark does not pass.
            QVERIFY(dialog.text.size() > 4);
        }
    }

    // No box is wider than about half the screen: a word too wide for it wraps (a folder's
    // path), and one of thousands of characters is cut with "…" and the rest of the text kept;
    // and a box of short lines is wide enough for its title in the bold face of a title bar,
    // beside its icon and buttons.
    void wideDialogsKeepToHalfTheScreen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ending");
        // The quotes belong to the overlong word, as there is no space before them. The cut
        // therefore takes the closing quote too, and the text goes on with the space after it.
        QTest::newRow("a value of 20,000 characters")
            << "'" + QString(20000, u'7') + "' ist kein gültiger Gleitkommawert."
            << "… ist kein gültiger Gleitkommawert.";
        const QString path = QStringLiteral("/home/benutzerin/.local/share/lendaro/")
            + QString(60, u'u') + QStringLiteral("/geodaten.dat");
        // The expected ending is the whole path with its full stop, so a "…" anywhere in it fails.
        // It may only be wrapped.
        QTest::newRow("a long path, whole") << "Datendatei: " + path + u'.' << path + u'.';
        QStringList lines;
        for (int i = 1; i <= 300; ++i)
            lines << QString::number(i);
        // Here the height is what forces the cut, so the "…" stands at the very end, unlike in the
        // rows with one long word.
        QTest::newRow("300 short lines") << lines.join(u'\n') << QString(u'…');
        // Each word is cut on its own line: the break after the second and the last line must
        // survive.
        QTest::newRow("two long words on lines of their own")
            << QString(3000, u'x') + u'\n' + QString(3000, u'y') + QStringLiteral("\nEnde.")
            << QStringLiteral("…\nEnde.");
    }

    void wideDialogsKeepToHalfTheScreen()
    {
        QFETCH(QString, text);
        QFETCH(QString, ending);
        const QList<CaughtDialog> dialogs = shownByEachKind(text);
        QCOMPARE(dialogs.size(), 3);
        for (const CaughtDialog &dialog : dialogs) {
            qInfo("%s: %dx%d on %dx%d", qPrintable(dialog.title), dialog.frame.width(),
                dialog.frame.height(), dialog.availableArea.width(), dialog.availableArea.height());
            // Eleven twentieths leave some room above one half: on an area 1920 wide the limit is
            // 1056, where half would be 960.
            QVERIFY2(dialog.frame.width() <= dialog.availableArea.width() * 11 / 20,
                qPrintable(QString::number(dialog.frame.width())));
            QVERIFY2(dialog.text.endsWith(ending), qPrintable(dialog.text.right(60)));
            QFont bold = QApplication::font();
            bold.setBold(true);
            // The 120 pixels added below stand for the icon and buttons. The minimum with half the
            // screen keeps a long title from demanding more width than the upper limit allows.
            const int title = QFontMetrics(bold).horizontalAdvance(dialog.title);
            QVERIFY2(
                dialog.frame.width() >= std::min(title + 120, dialog.availableArea.width() / 2),
                qPrintable(QString::number(dialog.frame.width())));
        }
    }

    void titleFromExecutableName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        // The first letter is kept as it is and not raised to a capital.
        QTest::newRow("plain") << "/usr/bin/kartimo"
                               << "kartimo";
        QTest::newRow("first kept, rest lowered") << "/opt/x/KARTIMO"
                                                  << "Kartimo";
        QTest::newRow("windows name") << "C:/Prog/Lendaro.EXE"
                                      << "Lendaro";
        // Only dots in the file name count: the one in the folder a.b is passed over, and
        // "geo.tool.exe" ends at its first dot.
        QTest::newRow("cut at the first dot") << "/a.b/geo.tool.exe"
                                              << "geo";
        // Lowering has to work beyond ASCII, while the first letter keeps its case here as well.
        QTest::newRow("umlaut lowered") << "/x/ÄRGER"
                                        << "Ärger";
        QTest::newRow("nothing before the dot") << "/x/.hidden"
                                                << "";
    }

    void titleFromExecutableName()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(platform::titleFromExecutablePath(path), title);
    }

    void applicationTitleIsTheTestsOwn()
    {
        // The title comes from the running executable, so renaming this test's program changes
        // what is expected here and in the dialog tests below.
        QCOMPARE(platform::applicationTitle(), QStringLiteral("tst_dialogs"));
    }

    // Whatever a handler throws is shown once, with a stop icon and the application title.
    void exceptionDisplay_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // A full stop, 0x2E, is added when the last character sorts after it. Letters and digits
        // do, so "abc" becomes "abc."; a text that ends with a full stop stays as it is.
        QTest::newRow("letter") << "abc"
                                << "abc.";
        QTest::newRow("digit") << "E/A-Fehler 103"
                               << "E/A-Fehler 103.";
        QTest::newRow("full stop") << "abc."
                                   << "abc.";
        // "!" is 0x21 and "," is 0x2C, both below 0x2E, so neither gets a full stop.
        QTest::newRow("exclamation sorts before the full stop") << "abc!"
                                                                << "abc!";
        QTest::newRow("comma sorts before the full stop") << "abc,"
                                                          << "abc,";
        // "/" is 0x2F, the very next character after the full stop, and so the lowest one that
        // gets it added.
        QTest::newRow("slash sorts after it") << "abc/"
                                              << "abc/.";
        QTest::newRow("quote") << "'' ist kein gültiger Integerwert"
                               << "'' ist kein gültiger Integerwert.";
        QTest::newRow("umlaut at the end") << "Übermaß"
                                           << "Übermaß.";
        // There is no last character to compare, and nothing is added.
        QTest::newRow("empty") << ""
                               << "";
    }

    void exceptionDisplay()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // A control that holds the mouse, as the picture does while its left button is down.
        QWidget capturing;
        capturing.show();
        QVERIFY(QTest::qWaitForWindowExposed(&capturing));
        capturing.grabMouse();
        // Makes sure the grab took effect; otherwise finding no grabber later would prove nothing.
        QCOMPARE(QWidget::mouseGrabber(), &capturing);

        DialogCatcher catcher;
        // Counts the calls, so that a guard which ran the handler again after the exception would
        // be noticed.
        int runs = 0;
        platform::guard([&] {
            ++runs;
            throw platform::Error(message);
        });
        QCOMPARE(runs, 1);
        // The grab must be gone by now. While a widget holds the mouse it gets all clicks, and the
        // box could not be closed with it.
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
        QCOMPARE(catcher.dialogs.size(), 1);
        QCOMPARE(catcher.dialogs[0].text, shown);
        QCOMPARE(catcher.dialogs[0].title, QStringLiteral("tst_dialogs"));
        QCOMPARE(catcher.dialogs[0].icon, QMessageBox::Critical);
        QCOMPARE(catcher.dialogs[0].buttons, QStringList { "OK" });
    }

    void foreignExceptionsAreShownToo()
    {
        DialogCatcher catcher;
        // std::runtime_error is no platform::Error, yet its text gets the same full stop: "kaputt"
        // becomes "kaputt.".
        platform::guard([] { throw std::runtime_error("kaputt"); });
        QCOMPARE(catcher.texts(), QStringList { "kaputt." });
    }

    void floatErrorsHaveTheirGermanTexts()
    {
        using Kind = platform::FloatError::Kind;
        // The texts carry no full stop; the exception display would add it, as they end in
        // letters.
        QCOMPARE(platform::FloatError(Kind::InvalidOperation).message(),
            QStringLiteral("Ungültige Gleitkommaoperation"));
        QCOMPARE(platform::FloatError(Kind::DivisionByZero).message(),
            QStringLiteral("Gleitkommadivision durch Null"));
        QCOMPARE(
            platform::FloatError(Kind::Overflow).message(), QStringLiteral("Gleitkommaüberlauf"));
    }

    void dialogKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::newRow("error dialog") << 0 << "Fehler" << int(QMessageBox::Critical);
        QTest::newRow("message dialog") << 1 << "tst_dialogs" << int(QMessageBox::NoIcon);
    }

    void dialogKinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(int, icon);
        // A fresh catcher for each answer keeps the count at one box per round. All three ways
        // must close both kinds of dialog.
        for (auto answer : { DialogCatcher::Answer::PressEnter, DialogCatcher::Answer::PressEscape,
                 DialogCatcher::Answer::ClickDefault }) {
            DialogCatcher catcher(answer);
            // The text ends in a letter without a full stop and is expected unchanged: only the
            // exception display adds one.
            const QString text = QStringLiteral("Fehler beim Verbinden: Can't connect");
            if (kind == 0)
                platform::showErrorDialog(text);
            else
                platform::showMessageDialog(text);
            // Returning at all shows that the key or the button closed the dialog.
            QCOMPARE(catcher.dialogs.size(), 1);
            QCOMPARE(catcher.dialogs[0].title, title);
            QCOMPARE(catcher.dialogs[0].text, text);
            QCOMPARE(int(catcher.dialogs[0].icon), icon);
            QCOMPARE(catcher.dialogs[0].buttons, QStringList { "OK" });
            QVERIFY(catcher.dialogs[0].centred || placedByTheCompositor());
        }
    }
};

// Boxes are widgets and need a QApplication, which this main makes before the tests run.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
