// SPDX-License-Identifier: MIT
#pragma once

// A click on "Suche Städte" with a statement, and Escape on the SQL box after a delay, as a user
// who gives up waiting.

#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/tests/dialogcatcher.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Returns the dialogs; keyToEnd is the time from the key until the click was over, -1 when the
// click was over before the key. beforeKey runs just before the key; wayOut, when given, is
// done instead of the key (closing the window, say); click, when given, instead of the mouse
// click on the button; caught, when given, gets the dialogs whole (their icons and titles).
inline QStringList clickAndEscape(kartimo::TForm1 &form, const QString &statement, int delay,
    qint64 *keyToEnd, const std::function<void()> &beforeKey = {},
    const std::function<void()> &wayOut = {}, const std::function<void()> &click = {},
    QList<CaughtDialog> *caught = nullptr)
{
    form.memoSQL->setText(statement);
    DialogCatcher catcher;
    QElapsedTimer sinceKey;
    QTimer::singleShot(delay, &form, [&] {
        if (beforeKey)
            beforeKey();
        sinceKey.start();
        if (wayOut)
            wayOut();
        else
            QTest::keyClick(form.memoSQL, Qt::Key_Escape);
    });
    if (click)
        click();
    else
        QTest::mouseClick(form.btnStart, Qt::LeftButton);
    *keyToEnd = sinceKey.isValid() ? sinceKey.elapsed() : -1;
    if (caught)
        *caught = catcher.dialogs;
    return catcher.texts();
}
