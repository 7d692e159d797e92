// SPDX-License-Identifier: MIT
#include "platform/widgets/blockingcall.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Work that lasts until it is cancelled, or the time given at the most.
class Sleeper
{
public:
    void work(std::chrono::milliseconds longest)
    {
        const auto end = std::chrono::steady_clock::now() + longest;
        while (!m_cancelled && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
    }
    void cancel()
    {
        ++cancels;
        cancelledOnWindowThread = std::this_thread::get_id() == m_windowThread;
        m_cancelled = true;
    }

    std::atomic<int> cancels = 0;
    std::atomic<bool> cancelledOnWindowThread = false;

private:
    const std::thread::id m_windowThread = std::this_thread::get_id();
    std::atomic<bool> m_cancelled = false;
};

} // namespace

class TestBlockingCall : public QObject
{
    Q_OBJECT

    QWidget *m_window = nullptr;
    QLineEdit *m_edit = nullptr;

private slots:
    void init()
    {
        m_window = new QWidget;
        m_edit = new QLineEdit(m_window);
        (new QVBoxLayout(m_window))->addWidget(m_edit);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_edit->setFocus();
    }

    void cleanup() { delete m_window; }

    // Escape, however often, cancels once, and not on the window's thread.
    void escapeCancelsOnce()
    {
        Sleeper sleeper;
        QTimer::singleShot(100, m_window, [this] {
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(m_edit, Qt::Key_Escape);
        });
        bool finished = false;
        {
            platform::BlockingCall call(m_window);
            finished = call.run([&] { sleeper.work(10s); }, [&] { sleeper.cancel(); });
        }
        QVERIFY(finished);
        QCOMPARE(sleeper.cancels.load(), 1);
        QVERIFY(!sleeper.cancelledOnWindowThread);
    }

    // Work that ends by itself is not cancelled; keys typed meanwhile are dropped.
    void typingDuringTheCallIsDropped()
    {
        Sleeper sleeper;
        QTimer::singleShot(50, m_window, [this] { QTest::keyClicks(m_edit, "abc"); });
        {
            platform::BlockingCall call(m_window);
            QVERIFY(call.run([&] { sleeper.work(300ms); }, [&] { sleeper.cancel(); }));
        }
        QCOMPARE(sleeper.cancels.load(), 0);
        QCOMPARE(m_edit->text(), QString());
        QTest::keyClicks(m_edit, "abc");
        QCOMPARE(m_edit->text(), QStringLiteral("abc"));
    }

    // A key that comes while the handler goes on after the call is dropped at its end, not
    // typed later; keys after the handler are typed.
    void typingWhileTheHandlerGoesOnIsDropped()
    {
        {
            platform::BlockingCall call(m_window);
            QVERIFY(call.run([] {}, [] {}));
            // The handler draws; a key comes meanwhile and waits in the queue.
            QCoreApplication::postEvent(m_edit,
                new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
            call.dropQueuedInput();
        }
        QCoreApplication::processEvents();
        QCOMPARE(m_edit->text(), QString());
        QTest::keyClicks(m_edit, "abc");
        QCOMPARE(m_edit->text(), QStringLiteral("abc"));
    }

    // What the work throws comes out of run() on the window's thread.
    void exceptionOfTheWorkIsThrownByRun()
    {
        platform::BlockingCall call(m_window);
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, call.run([] { throw std::runtime_error("lost"); }, [] {}));
    }

    // Closing cancels; the window stays until the handler is over and closes after it.
    void closeCancelsAndClosesAfterwards()
    {
        Sleeper sleeper;
        bool visibleAfterClose = false;
        QTimer::singleShot(100, m_window, [&] {
            m_window->close();
            visibleAfterClose = m_window->isVisible();
        });
        bool finished = true;
        {
            platform::BlockingCall call(m_window);
            finished = call.run([&] { sleeper.work(10s); }, [&] { sleeper.cancel(); });
            QVERIFY(m_window->isVisible());
        }
        QVERIFY(!finished);
        QVERIFY(visibleAfterClose);
        QCOMPARE(sleeper.cancels.load(), 1);
        QTRY_VERIFY(!m_window->isVisible());
    }
};

QTEST_MAIN(TestBlockingCall)
#include "tst_blockingcall.moc"
