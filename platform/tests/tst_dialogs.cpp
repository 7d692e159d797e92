#include "dialogcatcher.h"
#include "platform/core/applicationtitle.h"
#include "platform/core/errors.h"
#include "platform/widgets/application.h"
#include "platform/widgets/dialogs.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <stdexcept>

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { platform::initialize(); }

    void titleFromExecutableName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/kartimo"
                               << "kartimo";
        QTest::newRow("first kept, rest lowered") << "/opt/x/KARTIMO"
                                                  << "Kartimo";
        QTest::newRow("windows name") << "C:/Prog/Lendaro.EXE"
                                      << "Lendaro";
        QTest::newRow("cut at the first dot") << "/a.b/geo.tool.exe"
                                              << "geo";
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
        QCOMPARE(platform::applicationTitle(), QStringLiteral("tst_dialogs"));
    }

    // Whatever a handler throws is shown once, with a stop icon and the application title.
    void exceptionDisplay_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "abc"
                                << "abc.";
        QTest::newRow("digit") << "E/A-Fehler 103"
                               << "E/A-Fehler 103.";
        QTest::newRow("full stop") << "abc."
                                   << "abc.";
        QTest::newRow("exclamation sorts before the full stop") << "abc!"
                                                                << "abc!";
        QTest::newRow("comma sorts before the full stop") << "abc,"
                                                          << "abc,";
        QTest::newRow("slash sorts after it") << "abc/"
                                              << "abc/.";
        QTest::newRow("quote") << "'' ist kein gültiger Integerwert"
                               << "'' ist kein gültiger Integerwert.";
        QTest::newRow("umlaut at the end") << "Übermaß"
                                           << "Übermaß.";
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
        QCOMPARE(QWidget::mouseGrabber(), &capturing);

        DialogCatcher catcher;
        int runs = 0;
        platform::guard([&] {
            ++runs;
            throw platform::Error(message);
        });
        QCOMPARE(runs, 1);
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
        platform::guard([] { throw std::runtime_error("kaputt"); });
        QCOMPARE(catcher.texts(), QStringList { "kaputt." });
    }

    void floatErrorsHaveTheirGermanTexts()
    {
        using Kind = platform::FloatError::Kind;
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
        for (auto answer : { DialogCatcher::Answer::PressEnter, DialogCatcher::Answer::PressEscape,
                 DialogCatcher::Answer::ClickDefault }) {
            DialogCatcher catcher(answer);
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
            QVERIFY(catcher.dialogs[0].centred);
        }
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
