// SPDX-License-Identifier: MIT
// The yardstick that Kartimo's start-up is measured against: a window with Kartimo's controls,
// captions, fonts and map picture, made of plain Qt widgets and started the same way, but with
// none of the program's own logic (no handlers, no settings, no client library, no canvas).
// What Kartimo takes beyond it is what its own code costs until the first frame.

#include "benchsupport.h"
#include "firstframe.h"
#include "mapviewer/core/preparedqueries.h"
#include "mapviewer/picture/mappixels.h"
#include "platform/widgets/applicationstart.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>

namespace {

QWidget *controls()
{
    auto *content = new QWidget;
    auto *map = new QLabel(content);
    map->setPixmap(QPixmap::fromImage(kartimo::storedMapPicture()));
    map->setGeometry(8, 40, 800, 536);
    platform::addLabel(content, QStringLiteral("72° N"), 96, 8);
    platform::addLabel(content, QStringLiteral("34° S"), 96, 24);
    platform::addLabel(content, QStringLiteral("-25° W"), 48, 16);
    platform::addLabel(content, QStringLiteral("60° O"), 136, 16);
    platform::addButton(content, QStringLiteral("Suche Städte"), QRect(552, 584, 113, 25));
    platform::addLabel(content, QStringLiteral("lblMousePos"), 176, 16);
    auto *memo = new QPlainTextEdit(kartimo::millionCitiesQuery(), content);
    memo->setGeometry(8, 584, 537, 113);
    QFont memoFont(platform::installedFamily(QStringLiteral("Courier New")));
    memoFont.setPixelSize(11);
    memo->setFont(memoFont);
    platform::addButton(content, QStringLiteral("Bild Löschen"), QRect(672, 584, 113, 25));
    auto *group = new QGroupBox(QStringLiteral("Fertige SQL-Befehle"), content);
    group->setGeometry(560, 616, 241, 81);
    platform::addButton(group, QStringLiteral("Millionenstädte"), QRect(8, 16, 89, 25));
    platform::addButton(group, QStringLiteral("Städte am Rhein"), QRect(8, 48, 89, 25));
    platform::addButton(group, QStringLiteral("Städte an Flüssen"), QRect(112, 48, 97, 25));
    platform::addButton(group, QStringLiteral("Hauptstädte"), QRect(112, 16, 89, 25));
    auto *names = new QCheckBox(QStringLiteral("Stadtnamen zeigen"), content);
    names->setGeometry(680, 8, 121, 17);
    names->setChecked(true);
    platform::addButton(content, QStringLiteral("Gitter"), QRect(424, 8, 75, 25));
    return content;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::int64_t entered = bench::monotonicNanoseconds();
    platform::ApplicationStart start(argc, argv);
    const std::int64_t ready = bench::monotonicNanoseconds();
    platform::Form window;
    window.setWindowTitle(QStringLiteral("Orbana"));
    window.setFont(platform::formFont());
    platform::setFormContent(&window, controls(), QSize(824, 743), QPoint(192, 114));
    const std::int64_t built = bench::monotonicNanoseconds();
    bench::FirstFrame frame(&window, entered, ready, built);
    return start.run(window);
}
