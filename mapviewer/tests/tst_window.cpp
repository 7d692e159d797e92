// SPDX-License-Identifier: MIT
#include "mapviewer/core/geometry.h"
#include "mapviewer/mappicture.h"
#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/raster/bitmap.h"
#include "platform/raster/canvas.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/tests/exactdouble.h"
#include "platform/tests/installedicon.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/guard.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace kartimo;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);

const QStringList kStartingLines = {
    "SELECT o.Name, o.Breite, o.Laenge",
    "  FROM Ort o, Land l",
    " WHERE o.LNR=l.LNR",
    "   AND l.KNR='EU'",
    "   AND o.Einwohner>1000000",
    "   AND Breite IS NOT NULL",
    "   AND Laenge IS NOT NULL",
};

QImage storedPicture()
{
    return QImage(QStringLiteral(":/europa.bmp")).convertToFormat(QImage::Format_RGB32);
}

platform::Canvas *whiteTextCanvas(platform::Bitmap *picture)
{
    auto *canvas = new platform::Canvas(picture);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    canvas->setFont(font);
    canvas->setFontColor(Qt::white);
    canvas->setBrushStyle(platform::Canvas::BrushStyle::Clear);
    return canvas;
}

// The grid as it must look: full white columns and rows where the lines fall, labels in white
// at their top and left ends.
QImage expectedGrid(const QImage &map)
{
    const QList<int> columns
        = { 0, 47, 94, 141, 188, 235, 282, 329, 376, 424, 471, 518, 565, 612, 659, 706, 753, 800 };
    const QList<int> rows = { 522, 451, 381, 310, 240, 169, 99, 28 };
    QImage image = map;
    for (int i = 0; i < columns.size(); ++i) {
        for (int y = 0; y < 536 && columns[i] < 800; ++y)
            image.setPixel(columns[i], y, kWhite);
    }
    for (int j = 0; j < rows.size(); ++j) {
        for (int x = 0; x < 800; ++x)
            image.setPixel(x, rows[j], kWhite);
    }
    // The labels over the lines; all of it is white, so the order does not matter.
    platform::Bitmap labelled(image);
    std::unique_ptr<platform::Canvas> text(whiteTextCanvas(&labelled));
    for (int i = 0; i < columns.size(); ++i)
        text->textOut(columns[i], 0, QString::number(-25 + 5 * i));
    for (int j = 0; j < rows.size(); ++j)
        text->textOut(0, rows[j], QString::number(35 + 5 * j));
    image = labelled.toImage();
    return image;
}

void sendMove(QWidget *widget, QPoint pos, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // With the position in the window too, as the window system's events have it.
    QMouseEvent event(QEvent::MouseMove, QPointF(pos),
        QPointF(widget->mapTo(widget->window(), pos)), QPointF(widget->mapToGlobal(pos)),
        Qt::NoButton, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

void sendButton(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButton button)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? button : Qt::NoButton;
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapTo(widget->window(), pos)),
        QPointF(widget->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The pointer moved through the window system onto the screen pixel (dx, dy) of the widget,
// counted from its top-left corner, at the widget's scale.
void moveToScreenPixel(QWidget *widget, int dx, int dy)
{
    const qreal scale = widget->devicePixelRatioF();
    const QPoint corner = widget->mapTo(widget->window(), QPoint(0, 0));
    QWindow *window = widget->window()->windowHandle();
    // Where the window system puts the pointer: the screen pixel's corner.
    const QPointF local(corner.x() + dx / scale, corner.y() + dy / scale);
    qt_handleMouseEvent(window, local, window->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
        QEvent::MouseMove, Qt::NoModifier, 0);
}

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

    TForm1 *m_form = nullptr;

private slots:
    void initTestCase() { platform::registerFontSubstitutes(); }

    // Every test gets a window of its own, as the program starts it.
    void init()
    {
        m_form = new TForm1;
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form));
    }

    void cleanup()
    {
        delete m_form;
        m_form = nullptr;
    }

    void stateAtStart()
    {
        TForm1 &fresh = *m_form;
        QCOMPARE(fresh.windowTitle(), QStringLiteral("Orbana"));
        QCOMPARE(fresh.lblNord->text(), QStringLiteral("72° N"));
        QCOMPARE(fresh.lblSued->text(), QStringLiteral("34° S"));
        QCOMPARE(fresh.lblWest->text(), QStringLiteral("-25° W"));
        QCOMPARE(fresh.lblOst->text(), QStringLiteral("60° O"));
        QCOMPARE(fresh.lblMousePos->text(), QStringLiteral("lblMousePos"));
        QVERIFY(fresh.cbStadtname->isChecked());
        QCOMPARE(fresh.memoSQL->text().toUtf8(), kStartingLines.join("\r\n").toUtf8());
        QCOMPARE(fresh.picture(), storedPicture());
        QCOMPARE(fresh.bmpBackup, storedPicture());
        QCOMPARE(fresh.Image1->size(), QSize(800, 536));
        QCOMPARE(fresh.pos(), QPoint(192, 114));
    }

    // Every control lies inside the window as it opens, so nothing needs scrolling.
    void windowShowsAllControls()
    {
        const QRect client = m_form->rect();
        for (QWidget *control : m_form->findChildren<QWidget *>()) {
            if (!qobject_cast<QPushButton *>(control) && !qobject_cast<QLabel *>(control)
                && control != m_form->Image1 && control != m_form->memoSQL
                && control != m_form->cbStadtname)
                continue;
            const QRect onWindow(control->mapTo(m_form, QPoint(0, 0)), control->size());
            QVERIFY2(client.contains(onWindow), qPrintable(control->objectName()));
        }
        // The four bound labels form a compass: north above south, west left, east right.
        QCOMPARE(m_form->lblNord->x(), m_form->lblSued->x());
        QVERIFY(m_form->lblNord->y() < m_form->lblSued->y());
        QVERIFY(m_form->lblWest->geometry().right() < m_form->lblNord->x());
        QVERIFY(m_form->lblOst->x() > m_form->lblSued->geometry().right());
    }

    // A smaller window scrolls; the controls keep their places in the content.
    void smallerWindowScrolls()
    {
        const QSize size = m_form->size();
        const QPoint start = m_form->btnStart->pos();
        m_form->resize(400, 300);
        QApplication::processEvents();
        auto *scroll = m_form->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QVERIFY(scroll->horizontalScrollBar()->isVisible());
        QVERIFY(scroll->verticalScrollBar()->isVisible());
        QCOMPARE(m_form->btnStart->pos(), start);
        QCOMPARE(m_form->Image1->size(), QSize(800, 536));
        m_form->resize(size);
        QApplication::processEvents();
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
    }

    // From the start state: the first control of the tab order has the focus, and real Tab
    // presses go round exactly the controls of the tab order, from the last back to the first.
    void tabCycle()
    {
        const QList<QWidget *> order = { m_form->btnStart, m_form->memoSQL, m_form->btnDelete,
            m_form->btnMioCities, m_form->btnRhein, m_form->btnFlussStadt, m_form->btnHauptstadt,
            m_form->cbStadtname, m_form->btnGitter };
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form));
        QCOMPARE(QApplication::focusWidget(), order.first());
        for (int i = 1; i <= order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            const QString name = focused
                ? focused->metaObject()->className() + (u' ' + focused->objectName())
                : QStringLiteral("nothing");
            QVERIFY2(focused == order[i % order.size()],
                qPrintable(QStringLiteral("after %1 Tab: %2").arg(i).arg(name)));
        }
    }

    // Enter and Space press the focused button, as the other buttons of the platform do.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const char *name : { "btnStart", "btnDelete", "btnMioCities", "btnGitter" }) {
            QTest::addRow("%s Return", name) << name << int(Qt::Key_Return);
            QTest::addRow("%s Enter", name) << name << int(Qt::Key_Enter);
            QTest::addRow("%s Space", name) << name << int(Qt::Key_Space);
        }
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        auto *b = m_form->findChild<QPushButton *>(button);
        QVERIFY(b);
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form));
        b->setFocus();
        QSignalSpy clicks(b, &QPushButton::clicked);
        // A click on "Suche Städte" would query; that it is asked to is enough here.
        if (b == m_form->btnStart)
            b->disconnect(m_form);
        QTest::keyClick(b, Qt::Key(key));
        QCOMPARE(clicks.size(), 1);
    }

    // Each label is as large as its text in the font it is drawn in, the window's.
    void labelsFitTheirTextInTheWindowFont()
    {
        for (QLabel *label : { m_form->lblNord, m_form->lblSued, m_form->lblWest, m_form->lblOst,
                 m_form->lblMousePos }) {
            QCOMPARE(label->font(), m_form->font());
            const QSize text = QFontMetrics(m_form->font()).size(Qt::TextSingleLine, label->text());
            QCOMPARE(label->size(), text);
        }
        QCOMPARE(m_form->lblMousePos->height(), 13);
    }

    void storedPictureFile()
    {
        QFile file(QStringLiteral(":/europa.bmp"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bmp = file.readAll();
        QCOMPARE(bmp.size(), 429878);
        const QImage picture(QStringLiteral(":/europa.bmp"));
        QCOMPARE(picture.size(), QSize(800, 536));
        QCOMPARE(picture.format(), QImage::Format_Indexed8);
        QCOMPARE(picture.colorCount(), 256);
        QSet<int> used;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                used.insert(picture.pixelIndex(x, y));
        QCOMPARE(used.size(), 256);
        QVERIFY(!picture.colorTable().contains(kWhite));
    }

    // Sea where there is sea and land where there is land, for places chosen near coasts.
    void pictureIsGeoreferenced_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<bool>("sea");
        QTest::newRow("middle of the Black Sea") << 43.2 << 34.0 << true;
        QTest::newRow("central Spain") << 40.0 << -3.7 << false;
        QTest::newRow("Andalusia, north of Gibraltar") << 36.8 << -5.0 << false;
        QTest::newRow("Morocco, south of Gibraltar") << 35.3 << -5.5 << false;
        QTest::newRow("Alboran Sea") << 36.0 << -3.5 << true;
        QTest::newRow("Sea of Marmara") << 40.7 << 28.2 << true;
        QTest::newRow("Black Sea off the Bosporus") << 41.55 << 29.35 << true;
        QTest::newRow("Thrace") << 41.4 << 27.3 << false;
        QTest::newRow("Finnmark below the North Cape") << 70.0 << 25.0 << false;
        QTest::newRow("Barents Sea above the North Cape") << 71.7 << 25.8 << true;
        QTest::newRow("middle of the Caspian") << 42.0 << 50.5 << true;
        QTest::newRow("Iceland") << 65.0 << -19.0 << false;
        QTest::newRow("Adriatic") << 43.0 << 15.5 << true;
        QTest::newRow("Ireland") << 53.0 << -8.0 << false;
    }

    void pictureIsGeoreferenced()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(bool, sea);
        const QImage picture = storedPicture();
        const int x = m_form->LaengeZuX(longitude);
        const int y = m_form->BreiteZuY(latitude);
        // Within 2 pixels every pixel is of the expected kind.
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c = picture.pixelColor(x + dx, y + dy);
                const int blueExcess = c.blue() - std::max(c.red(), c.green());
                if (sea)
                    QVERIFY2(blueExcess >= 20, qPrintable(c.name()));
                else
                    QVERIFY2(blueExcess <= 5, qPrintable(c.name()));
            }
        }
    }

    void gridLiesOnItsColumnsAndRows()
    {
        m_form->btnGitter->click();
        QCOMPARE(m_form->picture(), expectedGrid(storedPicture()));
        // The meridian of 60 falls one past the picture: the last column is untouched below
        // the parallels.
        QVERIFY(m_form->picture().pixel(799, 300) != kWhite);
        // "-25" sits in the top-left corner, right of the meridian in column 0.
        int labelPixels = 0;
        const QImage picture = m_form->picture();
        for (int y = 0; y < 12; ++y)
            for (int x = 1; x < 20; ++x)
                labelPixels += picture.pixel(x, y) == kWhite;
        QVERIFY2(labelPixels >= 10, qPrintable(QString::number(labelPixels)));
    }

    void gridTwiceIsGridOnce()
    {
        m_form->btnGitter->click();
        const QImage once = m_form->picture();
        m_form->btnGitter->click();
        QCOMPARE(m_form->picture(), once);
    }

    void gridFollowsTheControlSize()
    {
        m_form->Image1->resize(1000, 670);
        m_form->btnGitter->click();
        // Longitude 0 now falls on column 294 of the control, which the picture still shows.
        const QImage picture = m_form->picture();
        for (int y = 0; y < 536; ++y)
            QCOMPARE(picture.pixel(longitudeToColumn(0, 1000), y), kWhite);
    }

    // What the control paints is the picture, marks and all, and after a restore the stored one.
    void controlShowsThePicture()
    {
        const auto shown = [&] {
            return m_form->Image1->grab(QRect(0, 0, 800, 536))
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        QCOMPARE(shown(), storedPicture());
        m_form->btnGitter->click();
        m_form->ZeichneOrt(QStringLiteral("Berlin"), 13.4, 52.52);
        QVERIFY(m_form->picture() != storedPicture());
        QCOMPARE(shown(), m_form->picture());
        m_form->btnDelete->click();
        QCOMPARE(shown(), storedPicture());
    }

    // After a restore the picture is the stored one, and drawing is still white on clear.
    void restore()
    {
        const QString memo = QStringLiteral("SELECT 1");
        m_form->memoSQL->setText(memo);
        m_form->cbStadtname->setChecked(false);
        sendMove(m_form->Image1, QPoint(400, 268), Qt::NoButton);
        const QString readout = m_form->lblMousePos->text();

        m_form->btnGitter->click();
        m_form->ZeichneOrt(QStringLiteral("Berlin"), 13.4, 52.52);
        QVERIFY(m_form->picture() != storedPicture());
        m_form->btnDelete->click();
        QCOMPARE(m_form->picture(), storedPicture());
        m_form->btnDelete->click();
        QCOMPARE(m_form->picture(), storedPicture());
        QCOMPARE(m_form->bmpBackup, storedPicture());

        QCOMPARE(m_form->memoSQL->text(), memo);
        QVERIFY(!m_form->cbStadtname->isChecked());
        QCOMPARE(m_form->lblMousePos->text(), readout);
        m_form->btnGitter->click();
        QCOMPARE(m_form->picture(), expectedGrid(storedPicture()));
        m_form->cbStadtname->setChecked(true);
        m_form->memoSQL->setText(kStartingLines.join("\r\n"));
    }

    void restoreBeforeAnyDrawing()
    {
        m_form->btnDelete->click();
        QCOMPARE(m_form->picture(), storedPicture());
    }

    // The readout through the real handler and the real label.
    void readout_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QString>("text");
        QTest::newRow("top-left") << 0 << 0 << "72° 0 NS  -25° 0 WO";
        QTest::newRow("top-right") << 799 << 0 << "72° 0 NS  59° 54 WO";
        QTest::newRow("bottom-left") << 0 << 535 << "34° 4 NS  -25° 0 WO";
        QTest::newRow("bottom-right") << 799 << 535 << "34° 4 NS  59° 54 WO";
        QTest::newRow("middle") << 400 << 268 << "53° 0 NS  17° 30 WO";
        QTest::newRow("west, both negative") << 200 << 100 << "64° 55 NS  -3° -45 WO";
        QTest::newRow("just west of 0") << 232 << 300 << "50° 44 NS  0° -21 WO";
        QTest::newRow("60 minutes, no carry") << 367 << 127 << "62° 60 NS  13° 60 WO";
        QTest::newRow("-60 minutes") << 113 << 254 << "53° 60 NS  -12° -60 WO";
        QTest::newRow("7.5 to 8") << 340 << 395 << "43° 60 NS  11° 8 WO";
        QTest::newRow("22.5 to 22") << 380 << 522 << "34° 60 NS  15° 22 WO";
        QTest::newRow("-52.5 to -52") << 20 << 50 << "68° 27 NS  -22° -52 WO";
        QTest::newRow("exact product -46.5000...1") << 228 << 300 << "50° 44 NS  0° -47 WO";
        QTest::newRow("extended conversion") << 84 << 300 << "50° 44 NS  -16° -4 WO";
    }

    // The desktop knows the window by its desktop entry and shows the program's icon, the one
    // the package installs.
    void desktopEntryAndIcon()
    {
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.kartimo.Kartimo"));
        const QIcon icon = m_form->windowIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(showsInstalledIcon(icon, QStringLiteral("org.kartimo.Kartimo")));
    }

    // What a screen reader finds: the window as a frame with its title, every control that
    // takes the focus or shows something named, the readout by what it is and what it shows.
    void accessibleNamesAndRoles()
    {
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(m_form);
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Orbana"));

        const auto nameOf = [](QWidget *control) {
            QAccessibleInterface *found = QAccessible::queryAccessibleInterface(control);
            return found ? found->text(QAccessible::Name) : QStringLiteral("(none)");
        };
        QCOMPARE(nameOf(m_form->memoSQL), QStringLiteral("SQL-Anweisung"));
        QCOMPARE(QAccessible::queryAccessibleInterface(m_form->memoSQL)->role(),
            QAccessible::EditableText);
        QCOMPARE(nameOf(m_form->Image1), QStringLiteral("Karte Europas"));
        QCOMPARE(nameOf(m_form->lblMousePos), QStringLiteral("Mausposition"));
        sendMove(m_form->Image1, QPoint(400, 268), Qt::NoButton);
        QCOMPARE(nameOf(m_form->lblMousePos), QStringLiteral("Mausposition 53° 0 NS  17° 30 WO"));
        QCOMPARE(nameOf(m_form->btnStart), QStringLiteral("Suche Städte"));
        QCOMPARE(nameOf(m_form->cbStadtname), QStringLiteral("Stadtnamen zeigen"));
        for (QWidget *control : m_form->findChildren<QWidget *>()) {
            if (control->focusPolicy() & Qt::TabFocus)
                QVERIFY2(!nameOf(control).isEmpty(), qPrintable(control->objectName()));
        }
    }

    void readout()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QString, text);
        sendMove(m_form->Image1, QPoint(x, y), Qt::NoButton);
        QCOMPARE(m_form->lblMousePos->text(), text);
        // The label grows with its text.
        QVERIFY(m_form->lblMousePos->width() >= m_form->lblMousePos->sizeHint().width());
        // Shift keys and held buttons change nothing for the same position.
        sendMove(m_form->Image1, QPoint(x, y), Qt::RightButton, Qt::ShiftModifier);
        QCOMPARE(m_form->lblMousePos->text(), text);
    }

    // At the scale of the run (QT_SCALE_FACTOR), a pointer on any screen pixel of the map reads
    // the position of the picture's pixel shown there: the one that holds that screen pixel's
    // centre. Screen pixels whose centre lies on the border of two are left out.
    void readoutAtTheScale()
    {
        const qreal scale = m_form->Image1->devicePixelRatioF();
        const int quarters = qRound(scale * 4);
        QVERIFY(quarters == scale * 4);
        // The picture's pixel at the centre of screen pixel d: floor((d + 1/2) / scale).
        const auto shownAt = [&](int d) { return (4 * d + 2) / quarters; };
        const auto onBorder = [&](int d) { return (4 * d + 2) % quarters == 0; };
        int checked = 0;
        for (const int dy : { 0, 1, 2, 3, 401, 402, 403, 404 }) {
            for (int dx = 0; dx < 48; ++dx) {
                if (onBorder(dx) || onBorder(dy))
                    continue;
                moveToScreenPixel(m_form->Image1, dx, dy);
                const QString read = m_form->lblMousePos->text();
                sendMove(m_form->Image1, QPoint(shownAt(dx), shownAt(dy)), Qt::NoButton);
                const QString message = QStringLiteral("screen pixel %1, %2: %3 instead of %4")
                                            .arg(dx)
                                            .arg(dy)
                                            .arg(read, m_form->lblMousePos->text());
                QVERIFY2(read == m_form->lblMousePos->text(), qPrintable(message));
                ++checked;
            }
        }
        QVERIFY(checked > 100);
    }

    // The readout for screen pixels of the map, counted from its top-left corner, at each scale
    // a desktop may set. Only the rows of the run's scale (QT_SCALE_FACTOR) are run. The last
    // screen pixels of the picture are left out where Qt gives a move there to the widget next
    // to it (it picks the receiver by the rounded position).
    void readoutOfScreenPixels_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<QString>("text");
        const qreal runScale = QGuiApplication::primaryScreen()->devicePixelRatio();
        const auto row = [&](qreal scale, int dx, int dy, const char *text) {
            if (scale == runScale) {
                QTest::addRow("%g: %d, %d", scale, dx, dy)
                    << scale << dx << dy << QString::fromUtf8(text);
            }
        };
        row(1.0, 0, 0, "72° 0 NS  -25° 0 WO");
        row(1.0, 14, 3, "71° 47 NS  -23° -31 WO");
        row(1.0, 5, 17, "70° 48 NS  -24° -28 WO");
        row(1.0, 601, 402, "43° 30 NS  38° 51 WO");
        row(1.0, 799, 535, "34° 4 NS  59° 54 WO");
        row(1.25, 0, 0, "72° 0 NS  -25° 0 WO");
        row(1.25, 3, 0, "72° 0 NS  -24° -47 WO");
        row(1.25, 14, 3, "71° 51 NS  -23° -50 WO");
        row(1.25, 503, 336, "52° 56 NS  17° 43 WO");
        row(1.25, 998, 668, "34° 9 NS  59° 47 WO");
        row(1.5, 0, 0, "72° 0 NS  -25° 0 WO");
        row(1.5, 14, 3, "71° 51 NS  -24° -3 WO");
        row(1.5, 5, 17, "71° 13 NS  -24° -41 WO");
        row(1.5, 602, 404, "52° 56 NS  17° 36 WO");
        row(1.5, 1197, 801, "34° 9 NS  59° 47 WO");
        row(2.0, 0, 0, "72° 0 NS  -25° 0 WO");
        row(2.0, 3, 14, "71° 30 NS  -24° -54 WO");
        row(2.0, 799, 535, "53° 4 NS  17° 24 WO");
        row(2.0, 1199, 803, "43° 34 NS  38° 39 WO");
        row(2.0, 1598, 1070, "34° 4 NS  59° 54 WO");
    }

    void readoutOfScreenPixels()
    {
        QFETCH(qreal, scale);
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(QString, text);
        QCOMPARE(m_form->Image1->devicePixelRatioF(), scale);
        moveToScreenPixel(m_form->Image1, dx, dy);
        QCOMPARE(m_form->lblMousePos->text(), text);
    }

    // At the scale of the run, every line of the grid comes out as strong as every other: one
    // picture pixel is as much light on the screen wherever it lies, not one screen pixel here
    // and two there, as an unfiltered scaling to 1.5 makes it.
    void evenStrokesAtTheScale()
    {
        const qreal scale = m_form->Image1->devicePixelRatioF();
        const QImage map = storedPicture();
        const QImage before
            = m_form->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        m_form->btnGitterClick();
        const QImage after = m_form->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(after.size(), QSize(qRound(800 * scale), qRound(536 * scale)));
        // Across each meridian on row 200 and across each parallel on column 300, clear of
        // the labels and of the other lines.
        QList<qreal> strengths;
        const auto strength = [&](QPoint pixel, QPoint across) {
            // The light the line adds on the screen, in units of what it adds to its pixel.
            const int added = 255 - qGreen(map.pixel(pixel));
            const QPoint centre = ((QPointF(pixel) + QPointF(0.5, 0.5)) * scale).toPoint();
            qreal light = 0;
            for (int step = -int(scale) - 3; step <= int(scale) + 3; ++step) {
                const QPoint at = centre + step * across;
                light += qGreen(after.pixel(at)) - qGreen(before.pixel(at));
            }
            strengths << light / added;
        };
        for (const int column :
            { 47, 94, 141, 188, 235, 282, 329, 376, 424, 471, 518, 565, 612, 659, 706, 753 })
            strength(QPoint(column, 200), QPoint(1, 0));
        for (const int row : { 99, 169, 240, 310, 381, 451 })
            strength(QPoint(300, row), QPoint(0, 1));
        const auto [weakest, strongest] = std::minmax_element(strengths.begin(), strengths.end());
        const QString message
            = QStringLiteral("from %1 to %2 screen pixels a line").arg(*weakest).arg(*strongest);
        QVERIFY2(*strongest - *weakest < 0.5 && *weakest > scale - 0.4 && *strongest < scale + 0.4,
            qPrintable(message));
    }

    // At the scale of the run, the map on the screen is the whole picture scaled at once, with
    // the grid drawn in: painting it in parts shows no seams where the parts meet.
    void pictureScaledAsAWhole()
    {
        const qreal scale = m_form->Image1->devicePixelRatioF();
        m_form->btnGitterClick();
        const QImage shown = m_form->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage whole(shown.size(), QImage::Format_RGB32);
        whole.setDevicePixelRatio(scale);
        {
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, scale != std::floor(scale));
            painter.drawImage(0, 0, m_form->picture());
        }
        int differing = 0;
        int largest = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = whole.pixel(x, y);
                const int difference = std::max({ std::abs(qRed(a) - qRed(b)),
                    std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
                differing += difference > 2;
                largest = std::max(largest, difference);
            }
        }
        QVERIFY2(differing == 0,
            qPrintable(
                QStringLiteral("%1 pixels differ, by up to %2").arg(differing).arg(largest)));
    }

    void dragOutsideWithTheLeftButton()
    {
        QWidget *picture = m_form->Image1;
        sendMove(picture, QPoint(100, 100), Qt::NoButton);
        sendButton(picture, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
        sendMove(picture, QPoint(-10, -20), Qt::LeftButton);
        QCOMPARE(m_form->lblMousePos->text(), QStringLiteral("73° 25 NS  -26° -4 WO"));
        sendMove(picture, QPoint(900, 600), Qt::LeftButton);
        QCOMPARE(m_form->lblMousePos->text(), QStringLiteral("29° 28 NS  70° 38 WO"));
        sendButton(picture, QEvent::MouseButtonRelease, QPoint(900, 600), Qt::LeftButton);
        // Released outside: the updates stop.
        sendMove(picture, QPoint(-10, -20), Qt::NoButton);
        QCOMPARE(m_form->lblMousePos->text(), QStringLiteral("29° 28 NS  70° 38 WO"));
    }

    void movesOutsideWithoutTheLeftButtonCount()
    {
        QWidget *picture = m_form->Image1;
        sendMove(picture, QPoint(400, 268), Qt::NoButton);
        const QString inside = m_form->lblMousePos->text();
        sendButton(picture, QEvent::MouseButtonPress, QPoint(400, 268), Qt::RightButton);
        sendMove(picture, QPoint(-10, -20), Qt::RightButton);
        QCOMPARE(m_form->lblMousePos->text(), inside);
        sendButton(picture, QEvent::MouseButtonRelease, QPoint(-10, -20), Qt::RightButton);
        sendMove(picture, QPoint(900, 600), Qt::NoButton);
        QCOMPARE(m_form->lblMousePos->text(), inside);
        // A left button pressed elsewhere takes no capture for the picture.
        sendMove(picture, QPoint(-5, 10), Qt::LeftButton);
        QCOMPARE(m_form->lblMousePos->text(), inside);
    }

    void preparedQueries_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("Millionenstädte") << "btnMioCities" << kStartingLines;
        QTest::newRow("Städte am Rhein")
            << "btnRhein"
            << QStringList { "SELECT o.Name, o.Breite, o.Laenge",
                   "  FROM Ort o, Stadtfluss sf, Fluss f ", " WHERE o.ONR  = sf.ONR",
                   "   AND sf.FNR = f.FNR ", "   AND f.Name = 'Rhein'",
                   "   AND o.Breite IS NOT NULL", "   AND o.Laenge IS NOT NULL" };
        QTest::newRow("Städte an Flüssen")
            << "btnFlussStadt"
            << QStringList { "SELECT o.Name, o.Breite, o.Laenge",
                   "  FROM Ort o, Stadtfluss sf, Land l ", " WHERE o.ONR  = sf.ONR",
                   "   AND o.LNR = l.LNR ", "   AND l.KNR = 'EU' ", "   AND o.Breite IS NOT NULL",
                   "   AND o.Laenge IS NOT NULL" };
        QTest::newRow("Hauptstädte")
            << "btnHauptstadt"
            << QStringList { "SELECT o.Name, o.Breite, o.Laenge", "  FROM Ort o, Land l",
                   " WHERE o.ONR=l.HauptONR", "   AND l.KNR='EU'", "   AND Breite IS NOT NULL",
                   "   AND Laenge IS NOT NULL" };
    }

    // Each button puts its statement into the box, byte for byte with the spaces at the line
    // ends and CR LF between the lines, and does nothing else.
    void preparedQueries()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, lines);
        auto *b = m_form->findChild<QPushButton *>(button);
        QVERIFY(b);
        m_form->memoSQL->setText(QStringLiteral("getippt"));
        const QImage before = m_form->picture();
        b->click();
        QCOMPARE(m_form->memoSQL->text().toUtf8(), lines.join("\r\n").toUtf8());
        QCOMPARE(m_form->picture(), before);
        b->click();
        QCOMPARE(m_form->memoSQL->text().toUtf8(), lines.join("\r\n").toUtf8());
    }

    void trailingSpacesSurviveTheBox()
    {
        m_form->btnRhein->click();
        const QStringList lines = m_form->memoSQL->text().split("\r\n");
        QCOMPARE(lines[1], QStringLiteral("  FROM Ort o, Stadtfluss sf, Fluss f "));
        QCOMPARE(lines[3], QStringLiteral("   AND sf.FNR = f.FNR "));
        m_form->btnFlussStadt->click();
        const QStringList river = m_form->memoSQL->text().split("\r\n");
        QCOMPARE(river[1], QStringLiteral("  FROM Ort o, Stadtfluss sf, Land l "));
        QCOMPARE(river[3], QStringLiteral("   AND o.LNR = l.LNR "));
        QCOMPARE(river[4], QStringLiteral("   AND l.KNR = 'EU' "));
    }

    // Return in the box starts a new line, which travels as CR LF.
    void typingInTheBox()
    {
        m_form->memoSQL->setText(QString());
        m_form->memoSQL->setFocus();
        QTest::keyClicks(m_form->memoSQL, QStringLiteral("SELECT 1"));
        QTest::keyClick(m_form->memoSQL, Qt::Key_Return);
        QTest::keyClicks(m_form->memoSQL, QStringLiteral("  FROM Ort "));
        QCOMPARE(m_form->memoSQL->text(), QStringLiteral("SELECT 1\r\n  FROM Ort "));
    }

    // The routines follow the control's current size, not the picture's.
    void followTheControlNotThePicture()
    {
        m_form->Image1->resize(1000, 670);
        QCOMPARE(m_form->LaengeZuX(60.0), 1000);
        QCOMPARE(m_form->BreiteZuY(34.0), 670);
        QCOMPARE(m_form->LaengeZuX(-25.0), 0);
        const double east = m_form->XZuLaenge(1000);
        QVERIFY2(sameBits(east, 60.0), qPrintable(bitsMessage(east, 60.0)));
        const double south = m_form->YZuBreite(670);
        QVERIFY2(sameBits(south, 34.0), qPrintable(bitsMessage(south, 34.0)));
        QCOMPARE(m_form->picture().size(), QSize(800, 536));
    }

    // Through the real handler path: the message is shown and nothing is drawn.
    void placeThatCannotBeRoundedIsShownNotDrawn()
    {
        const QImage before = m_form->picture();
        DialogCatcher catcher;
        platform::guard([&] { m_form->ZeichneOrt(QStringLiteral("Nirgendwo"), 1e300, 50.0); });
        platform::guard([&] {
            m_form->ZeichneOrt(
                QStringLiteral("Nirgendwo"), 10.0, std::numeric_limits<double>::quiet_NaN());
        });
        QCOMPARE(catcher.texts(),
            QStringList({ "Ungültige Gleitkommaoperation.", "Ungültige Gleitkommaoperation." }));
        QCOMPARE(m_form->picture(), before);
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
