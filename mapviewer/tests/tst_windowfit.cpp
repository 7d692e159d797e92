// SPDX-License-Identifier: MIT
// The window on a 1366 x 768 screen at the scale of the run (QT_SCALE_FACTOR): as designed where
// that fits, else no larger than the area a window may take (the screen's available area;
// under Wayland less a top bar), its content scrolling inside it and every control reachable.

#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/windowplacement.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace kartimo;

class TestWindowFit : public QObject
{
    Q_OBJECT

    std::unique_ptr<TForm1> m_form;
    QScrollArea *m_scroll = nullptr;

    // Whether the control lies whole in the part of the content the scroll area shows.
    bool inView(const QWidget *control) const
    {
        const QWidget *viewport = m_scroll->viewport();
        const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
        return viewport->rect().contains(shown);
    }

private slots:
    void initTestCase()
    {
        platform::registerFontSubstitutes();
        m_form = std::make_unique<TForm1>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_scroll = m_form->findChild<QScrollArea *>();
        QVERIFY(m_scroll);
    }

    // The window and the frame a window manager gives it fit the area; where the designed
    // window fits, it is the designed one.
    void noLargerThanTheArea()
    {
        const QRect area = platform::windowArea(m_form->screen());
        const QSize designed(816, 716);
        const QRect frame = m_form->frameGeometry();
        const QRect inner = m_form->geometry();
        const QSize room
            = area.size().shrunkBy(QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                frame.right() - inner.right(), frame.bottom() - inner.bottom()));
        qInfo("scale %s: area %dx%d, window %dx%d", qgetenv("QT_SCALE_FACTOR").constData(),
            area.width(), area.height(), m_form->width(), m_form->height());
        QVERIFY(m_form->width() <= room.width() && m_form->height() <= room.height());
        // Under Wayland the compositor places the window, and the program does not learn where.
        if (QGuiApplication::platformName() == QLatin1StringView("wayland"))
            QVERIFY(frame.width() <= area.width() && frame.height() <= area.height());
        else
            QVERIFY(area.contains(frame));
        if (designed.width() <= room.width() && designed.height() <= room.height())
            QCOMPARE(m_form->size(), designed);
        else
            // As large as the area allows, less the pixel on each side that a fractional scale
            // may round away.
            QVERIFY(m_form->height() >= room.height() - 2 || m_form->width() >= room.width() - 2);
        // A bar only where the content does not fit the other way's room.
        const QScrollBar *vertical = m_scroll->verticalScrollBar();
        const QScrollBar *horizontal = m_scroll->horizontalScrollBar();
        QTRY_COMPARE(vertical->isVisible(),
            m_form->height() - (horizontal->isVisible() ? horizontal->height() : 0)
                < designed.height());
        QTRY_COMPARE(horizontal->isVisible(),
            m_form->width() - (vertical->isVisible() ? vertical->width() : 0) < designed.width());
        // Scroll bars reach all of the content.
        const QWidget *content = m_scroll->widget();
        QCOMPARE(m_scroll->verticalScrollBar()->maximum(),
            std::max(0, content->height() - m_scroll->viewport()->height()));
        QCOMPARE(m_scroll->horizontalScrollBar()->maximum(),
            std::max(0, content->width() - m_scroll->viewport()->width()));
    }

    // Tab takes the focus to each control in turn, and the content scrolls to show it.
    void everyControlIsScrolledIntoView()
    {
        m_form->activateWindow();
        (void)QTest::qWaitForWindowActive(m_form.get());
        m_form->btnStart->setFocus();
        if (QApplication::focusWidget() != m_form->btnStart)
            QSKIP("the window gets no keyboard focus here (a headless compositor without a seat)");
        const QList<QWidget *> controls { m_form->btnStart, m_form->memoSQL, m_form->btnDelete,
            m_form->btnMioCities, m_form->btnRhein, m_form->btnFlussStadt, m_form->btnHauptstadt,
            m_form->cbStadtname, m_form->btnGitter };
        QList<QWidget *> seen;
        for (int i = 0; i < 2 * controls.size() && seen.size() < controls.size(); ++i) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            QVERIFY2(inView(focused), qPrintable(focused->objectName()));
            if (!seen.contains(focused))
                seen << focused;
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        for (QWidget *control : controls)
            QVERIFY2(seen.contains(control), qPrintable(control->objectName()));
    }
};

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
