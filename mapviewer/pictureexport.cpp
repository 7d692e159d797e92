// SPDX-License-Identifier: MIT
#include "pictureexport.h"

#include "platform/widgets/dialogs.h"
#include "platform/widgets/guard.h"
#include "render/picturefile.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

namespace kartimo {

namespace {

QString askForFile(QWidget *window)
{
    // The desktop's own dialog; under Wayland, and in a sandbox, the portal's.
    return QFileDialog::getSaveFileName(window, QStringLiteral("Bild speichern"),
        QDir::home().filePath(QStringLiteral("karte.png")), QStringLiteral("PNG-Bild (*.png)"));
}

} // namespace

PictureExport::PictureExport(QWidget *control, std::function<QImage()> picture)
    : QObject(control)
    , chooseFile(askForFile)
    , m_control(control)
    , m_picture(std::move(picture))
{
    saveAction = new QAction(QStringLiteral("Bild speichern …"), control);
    saveAction->setShortcut(QKeySequence::Save);
    // Anywhere in the window: the SQL box has no Ctrl+S of its own.
    saveAction->setShortcutContext(Qt::WindowShortcut);
    copyAction = new QAction(QStringLiteral("Bild kopieren"), control);
    copyAction->setShortcut(QKeySequence::Copy);
    // Only while the picture has the focus, so that the SQL box keeps its own Ctrl+C.
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    control->addAction(saveAction);
    control->addAction(copyAction);
    control->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A click gives the picture the focus; the tab order stays the window's own.
    control->setFocusPolicy(Qt::ClickFocus);
    connect(saveAction, &QAction::triggered, this, [this] { platform::guard([this] { save(); }); });
    connect(copyAction, &QAction::triggered, this, [this] { platform::guard([this] { copy(); }); });
}

void PictureExport::save()
{
    const QImage picture = m_picture();
    const QString path = chooseFile(m_control->window());
    if (path.isEmpty())
        return;
    const QString error = savePicture(picture, path);
    if (!error.isEmpty())
        platform::showErrorDialog(error);
}

void PictureExport::copy()
{
    QGuiApplication::clipboard()->setImage(m_picture());
}

} // namespace kartimo
