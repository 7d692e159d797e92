// SPDX-License-Identifier: MIT
// Kartimo opens Connector/C when it first needs it. Run with LD_LIBRARY_PATH at a folder whose
// libmariadb.so.3 cannot be used (KARTIMO_CONNECTOR_FAULT says how): the start after the first
// frame must not end the program, and a click must say what is wrong, once, and draw nothing.
// Why the start failed goes to the log only when its category is turned on.

#include "mapviewer/client/tmysqlclient.h"
#include "mapviewer/tform1.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/fonts.h"

#include <QLoggingCategory>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using kartimo::TForm1;
using kartimo::TMysqlClient;

class TestConnector : public QObject
{
    Q_OBJECT

private slots:
    void unusableLibraryIsReported_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("logged");
        QTest::newRow("by default") << QString() << false;
        QTest::newRow("kartimo.client on") << QStringLiteral("kartimo.client=true") << true;
        QTest::newRow("all of kartimo on") << QStringLiteral("kartimo.*=true") << true;
    }

    void unusableLibraryIsReported()
    {
        QFETCH(QString, rules);
        QFETCH(bool, logged);
        const QByteArray fault = qgetenv("KARTIMO_CONNECTOR_FAULT");
        const QString folder = qEnvironmentVariable("LD_LIBRARY_PATH");
        QVERIFY2(fault == "missing" || fault == "incomplete", fault.constData());
        const QString expected = fault == "missing"
            ? QStringLiteral("Die Client-Bibliothek libmariadb.so.3 lässt sich nicht laden: ")
            : QStringLiteral("Die Client-Bibliothek libmariadb.so.3 ist unvollständig: ");

        platform::registerFontSubstitutes();
        QLoggingCategory::setFilterRules(rules);
        // Each failing start says why in the log, when asked; else nothing is said.
        const QRegularExpression warning(QStringLiteral("^%1.*%2").arg(
            QRegularExpression::escape(expected), QRegularExpression::escape(folder)));
        const auto expectWarning = [&] {
            if (logged)
                QTest::ignoreMessage(QtWarningMsg, warning);
            else
                QTest::failOnWarning(QRegularExpression(QStringLiteral("Client-Bibliothek")));
        };
        expectWarning();
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The start after the first frame has run and failed.
        QTest::qWait(50);
        expectWarning();
        QVERIFY(!TMysqlClient::startLibrary());

        DialogCatcher catcher;
        QTest::mouseClick(form.btnStart, Qt::LeftButton);
        QCOMPARE(catcher.dialogs.size(), 1);
        QCOMPARE(catcher.dialogs[0].title, QStringLiteral("tst_connector"));
        QVERIFY2(catcher.dialogs[0].text.startsWith(expected), qPrintable(catcher.dialogs[0].text));
        QVERIFY2(catcher.dialogs[0].text.contains(folder), qPrintable(catcher.dialogs[0].text));
        QCOMPARE(form.picture(), form.bmpBackup);
    }
};

QTEST_MAIN(TestConnector)
#include "tst_connector.moc"
