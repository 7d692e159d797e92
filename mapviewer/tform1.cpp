// SPDX-License-Identifier: MIT
#include "tform1.h"

#include "clickprogress.h"
#include "mappicture.h"
#include "mapviewer/client/tmysqlclient.h"
#include "mapviewer/core/connectionsettings.h"
#include "mapviewer/core/geometry.h"
#include "mapviewer/core/mapframe.h"
#include "mapviewer/core/preparedqueries.h"
#include "mapviewer/core/readout.h"
#include "mapviewer/plot/placemark.h"
#include "mapviewer/plot/placeplotter.h"
#include "memobox.h"
#include "picture/mappixels.h"
#include "pictureexport.h"
#include "platform/widgets/blockingcall.h"
#include "platform/widgets/desktopidentity.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/form.h"
#include "platform/widgets/guard.h"
#include "render/mapdrawing.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace kartimo {

namespace {

const QSize kWindowSize(824, 743);
const QColor kPlotColor = plotColor();
const QPoint kWindowPosition(192, 114);

} // namespace

TForm1::TForm1(QWidget *parent)
    : platform::Form(parent)
{
    setWindowTitle(QStringLiteral("Orbana"));
    setFont(platform::formFont());
    platform::setDesktopIdentity(QStringLiteral("org.kartimo.Kartimo"));

    m_picture = storedMapPicture();
    // The canvas's own default font, the same face and size as the window's.
    m_canvas.setFont(platform::formFont());
    m_plotGlyphs = std::make_unique<PlotGlyphs>(m_canvas);

    platform::setFormContent(this, createContent(), kWindowSize, kWindowPosition);

    connectHandlers();
    pictureExport = new PictureExport(Image1, [this] { return picture(); });
    platform::guard([this] { FormCreate(); });
    // Watched for the first frame, after which the client library starts.
    Image1->installEventFilter(this);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Image1 && event->type() == QEvent::Paint) {
        // The window is on the screen once this frame is done: the library then starts in the
        // time before the user can click, not in the first click (bench/README.md, "client
        // library started after the first frame").
        Image1->removeEventFilter(this);
        // A library that does not start fails the first click again, which shows why.
        QTimer::singleShot(0, this, [] { TMysqlClient::startLibrary(); });
        // The glyphs of the characters of most names, so that a click need not make them
        // (bench/README.md, "glyphs made after the first frame").
        QTimer::singleShot(0, this, [this] { m_plotGlyphs->makeCommon(); });
    }
    return QWidget::eventFilter(watched, event);
}

TForm1::~TForm1() = default;

QWidget *TForm1::createContent()
{
    auto *content = new QWidget;

    Image1 = new MapPicture(&m_picture, content);
    Image1->setGeometry(8, 40, 800, 536);
    lblNord = platform::addLabel(content, QStringLiteral("lblNord"), 96, 8);
    lblSued = platform::addLabel(content, QStringLiteral("lblSued"), 96, 24);
    lblWest = platform::addLabel(content, QStringLiteral("lblWest"), 48, 16);
    lblOst = platform::addLabel(content, QStringLiteral("lblOst"), 136, 16);
    btnStart
        = platform::addButton(content, QStringLiteral("Suche Städte"), QRect(552, 584, 113, 25));
    lblMousePos = platform::addLabel(content, QStringLiteral("lblMousePos"), 176, 16);

    memoSQL = new MemoBox(content);
    memoSQL->setGeometry(8, 584, 537, 113);
    QFont memoFont(platform::installedFamily(QStringLiteral("Courier New")));
    memoFont.setPixelSize(11);
    memoSQL->setFont(memoFont);
    memoSQL->setText(millionCitiesQuery());

    btnDelete
        = platform::addButton(content, QStringLiteral("Bild Löschen"), QRect(672, 584, 113, 25));
    GroupBox1 = new QGroupBox(QStringLiteral("Fertige SQL-Befehle"), content);
    GroupBox1->setGeometry(560, 616, 241, 81);
    btnMioCities
        = platform::addButton(GroupBox1, QStringLiteral("Millionenstädte"), QRect(8, 16, 89, 25));
    btnRhein
        = platform::addButton(GroupBox1, QStringLiteral("Städte am Rhein"), QRect(8, 48, 89, 25));
    cbStadtname = new QCheckBox(QStringLiteral("Stadtnamen zeigen"), content);
    cbStadtname->setGeometry(680, 8, 121, 17);
    cbStadtname->setChecked(true);
    btnFlussStadt = platform::addButton(
        GroupBox1, QStringLiteral("Städte an Flüssen"), QRect(112, 48, 97, 25));
    btnHauptstadt
        = platform::addButton(GroupBox1, QStringLiteral("Hauptstädte"), QRect(112, 16, 89, 25));
    btnGitter = platform::addButton(content, QStringLiteral("Gitter"), QRect(424, 8, 75, 25));

    const std::pair<QWidget *, const char *> names[] = { { Image1, "Image1" },
        { lblNord, "lblNord" }, { lblSued, "lblSued" }, { lblWest, "lblWest" },
        { lblOst, "lblOst" }, { btnStart, "btnStart" }, { lblMousePos, "lblMousePos" },
        { memoSQL, "memoSQL" }, { btnDelete, "btnDelete" }, { GroupBox1, "GroupBox1" },
        { btnMioCities, "btnMioCities" }, { btnRhein, "btnRhein" }, { cbStadtname, "cbStadtname" },
        { btnFlussStadt, "btnFlussStadt" }, { btnHauptstadt, "btnHauptstadt" },
        { btnGitter, "btnGitter" } };
    for (const auto &[control, name] : names)
        control->setObjectName(QLatin1StringView(name));
    // What a screen reader says of the controls that show no caption of their own.
    memoSQL->setAccessibleName(QStringLiteral("SQL-Anweisung"));
    Image1->setAccessibleName(QStringLiteral("Karte Europas"));
    Image1->setAccessibleDescription(
        QStringLiteral("Von 25° W bis 60° O und von 34° N bis 72° N; mit Orten und Gitter, "
                       "wenn gezeichnet"));
    lblMousePos->setAccessibleName(QStringLiteral("Mausposition"));

    QWidget::setTabOrder(btnStart, memoSQL);
    QWidget::setTabOrder(memoSQL, btnDelete);
    QWidget::setTabOrder(btnDelete, btnMioCities);
    QWidget::setTabOrder(btnMioCities, btnRhein);
    QWidget::setTabOrder(btnRhein, btnFlussStadt);
    QWidget::setTabOrder(btnFlussStadt, btnHauptstadt);
    QWidget::setTabOrder(btnHauptstadt, cbStadtname);
    QWidget::setTabOrder(cbStadtname, btnGitter);
    return content;
}

void TForm1::connectHandlers()
{
    using platform::connectHandler;
    connectHandler(Image1, &MapPicture::mouseMoved, this, &TForm1::Image1MouseMove);
    connectHandler(btnStart, &QPushButton::clicked, this, &TForm1::btnStartClick);
    connectHandler(btnDelete, &QPushButton::clicked, this, &TForm1::btnDeleteClick);
    connectHandler(btnMioCities, &QPushButton::clicked, this, &TForm1::btnMioCitiesClick);
    connectHandler(btnRhein, &QPushButton::clicked, this, &TForm1::btnRheinClick);
    connectHandler(btnFlussStadt, &QPushButton::clicked, this, &TForm1::btnFlussStadtClick);
    connectHandler(btnHauptstadt, &QPushButton::clicked, this, &TForm1::btnHauptstadtClick);
    connectHandler(btnGitter, &QPushButton::clicked, this, &TForm1::btnGitterClick);
}

void TForm1::FormCreate()
{
    const auto setBound = [](QLabel *label, int degrees, QStringView edge) {
        label->setText(QString::number(degrees) + QStringLiteral("° ") + edge.toString());
        label->adjustSize();
    };
    setBound(lblNord, mapframe::north, u"N");
    setBound(lblSued, mapframe::south, u"S");
    setBound(lblWest, mapframe::west, u"W");
    setBound(lblOst, mapframe::east, u"O");

    setMapPens(m_canvas);

    bmpBackup = m_picture.toImage();
}

void TForm1::Image1MouseMove(Qt::KeyboardModifiers, Qt::MouseButtons, int X, int Y)
{
    const QString position = positionText(YZuBreite(Y), XZuLaenge(X));
    lblMousePos->setText(position);
    lblMousePos->adjustSize();
    lblMousePos->setAccessibleName(QStringLiteral("Mausposition ") + position);
}

bool TForm1::showFailure(const QueryOutcome &outcome)
{
    switch (outcome.status) {
    case QueryOutcome::Status::ConnectFailed:
        platform::showErrorDialog(connectFailureText(outcome.error));
        return true;
    case QueryOutcome::Status::QueryFailed:
        platform::showErrorDialog(queryFailureText(outcome.error));
        return true;
    case QueryOutcome::Status::Cancelled:
        // The user's own Escape is no failure. What arrived before it is not drawn: the picture
        // stays as it was before the click, so that an unwanted statement leaves no trace beside
        // the places and grid drawn before it.
        platform::showMessageDialog(outcome.error);
        return true;
    case QueryOutcome::Status::Executed:
        break;
    }
    return false;
}

void TForm1::btnStartClick()
{
    // The busy pointer, and no other input to the window until the click is over.
    platform::BlockingCall call(this);

    // A settings file that cannot be used connects nowhere, not with stand-in values.
    SettingsReading settings = readConnectionSettings();
    // The password lives no longer than the click, on every way out.
    const auto forgotten = qScopeGuard([&settings] { wipePassword(settings.settings); });
    if (!settings.error.isEmpty()) {
        platform::showErrorDialog(connectFailureText(settings.error));
        return;
    }
    TMysqlClient client(settings.settings);
    const QString statement = memoSQL->text();
    // The check box is read once: no input reaches the window until the click is over.
    PlacePlotter plotter(
        m_canvas, kPlotColor, Image1->size(), cbStadtname->isChecked(), *m_plotGlyphs);
    QueryOutcome outcome;
    const auto work = [&] {
        outcome = client.stream(statement, PlacePlotter::columns(), plotter);
        plotter.finish();
    };
    bool finished = false;
    {
        // The places so far and how far the click is, until the statement has ended.
        const ClickProgress progress(this, Image1, m_picture, plotter);
        finished = call.run(work, [&] { client.cancel(); });
    }
    // The run and any cancel are over, and with them every login: before a dialog that may stay
    // open for long, the password goes.
    client.forgetPassword();
    wipePassword(settings.settings);
    if (!finished)
        return; // the window is closing
    // The connection closes when the client goes, after the dialog.
    if (showFailure(outcome))
        return;
    // The places of the sets that arrived whole; a failing row's error is thrown after the
    // places before it are drawn, and the client goes before it is shown.
    const auto drawn = [&] {
        try {
            return plotter.paint();
        } catch (...) {
            Image1->markChanged();
            throw;
        }
    }();
    if (drawn > 0)
        Image1->markChanged();
    // Nothing clicked or typed while the places were drawn is acted on.
    call.dropQueuedInput();
    // The places before the error stay drawn.
    if (!outcome.laterError.isEmpty())
        platform::showErrorDialog(queryFailureText(outcome.laterError));
}

void TForm1::ZeichneOrt(const QString &name, double laenge, double breite)
{
    const int x = LaengeZuX(laenge);
    const int y = BreiteZuY(breite);
    drawPlace(m_canvas, kPlotColor, x, y, cbStadtname->isChecked() ? &name : nullptr);
    Image1->markChanged();
}

void TForm1::btnDeleteClick()
{
    m_picture = bmpBackup;
    Image1->markChanged();
}

void TForm1::btnMioCitiesClick()
{
    memoSQL->setText(millionCitiesQuery());
}

void TForm1::btnRheinClick()
{
    memoSQL->setText(rhineCitiesQuery());
}

void TForm1::btnFlussStadtClick()
{
    memoSQL->setText(riverCitiesQuery());
}

void TForm1::btnHauptstadtClick()
{
    memoSQL->setText(capitalsQuery());
}

void TForm1::btnGitterClick()
{
    drawGrid(m_canvas, Image1->size());
    Image1->markChanged();
}

std::int32_t TForm1::BreiteZuY(double latitude) const
{
    return latitudeToRow(latitude, Image1->height());
}

std::int32_t TForm1::LaengeZuX(double longitude) const
{
    return longitudeToColumn(longitude, Image1->width());
}

double TForm1::XZuLaenge(std::int32_t x) const
{
    return columnToLongitude(x, Image1->width());
}

double TForm1::YZuBreite(std::int32_t y) const
{
    return rowToLatitude(y, Image1->height());
}

} // namespace kartimo
