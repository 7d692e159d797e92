// SPDX-License-Identifier: MIT
#include "dialogcatcher.h"

#include "platform/widgets/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

// Looks every 5 milliseconds for a visible modal message box, records it in dialogs, hands the
// record to whileOpen and then answers the box. The timer also fires inside the event loop that a
// modal box runs, so the code under test may block there meanwhile. No box is remembered as seen:
// one still open at the next tick is recorded again.
DialogCatcher::DialogCatcher(Answer answer)
    : m_answer(answer)
{
    connect(&m_timer, &QTimer::timeout, this, &DialogCatcher::poll);
    m_timer.start(5);
}

QStringList DialogCatcher::texts() const
{
    QStringList result;
    for (const CaughtDialog &dialog : dialogs)
        result << dialog.text;
    return result;
}

void DialogCatcher::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    CaughtDialog caught;
    caught.title = box->windowTitle();
    // The text as the box shows it, without the break hints it adds.
    caught.text = box->text().remove(platform::kBreakHint);
    caught.icon = box->icon();
    for (QAbstractButton *b : box->buttons())
        caught.buttons << b->text();
    if (const QWindow *window = box->windowHandle())
        caught.transientParent = window->transientParent();
    caught.flags = box->windowFlags();
    caught.modality = box->windowModality();
    caught.frame = box->frameGeometry();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        caught.availableArea = screen->availableGeometry();
        // The distances across and down are added, so a box off by one pixel each way still counts
        // as centred, while 2 across and 1 down does not.
        const QPoint offCentre = caught.frame.center() - caught.availableArea.center();
        caught.centred = offCentre.manhattanLength() <= 2;
    }
    // Recorded before the answer, which may close the box.
    dialogs << caught;
    if (whileOpen)
        whileOpen(caught);

    switch (m_answer) {
    case Answer::ClickDefault:
        if (QPushButton *button = box->defaultButton())
            button->click();
        else
            box->reject();
        break;
    case Answer::PressEnter:
        QTest::keyClick(box, Qt::Key_Return);
        break;
    case Answer::PressEscape:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
    }
}
