/*
 * Derives the program's title from its executable and turns exceptions thrown by handlers into a
 * dialog. A handler's exception passes from runGuarded() through showException(), which completes
 * the punctuation before the text is shown.
 */
#include "application.h"

#include "dialogs.h"
#include "errors.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QWidget>

namespace platform {

namespace {
QString g_title;
}

void initialize(const QApplication &app)
{
    // Debian has neither Windows font; these keep the metrics close.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
        { QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
        { QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono") });
    g_title = titleFromExecutablePath(app.applicationFilePath());
}

QString titleFromExecutablePath(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    // Cutting at the first dot makes "MapViewer.x.bin" into "Mapviewer"; a name that begins with a
    // dot gives an empty title.
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle()
{
    // Covers calls made before initialize(); without an application object the title stays empty
    // and is tried again next time.
    if (g_title.isEmpty() && QCoreApplication::instance())
        g_title = titleFromExecutablePath(QCoreApplication::applicationFilePath());
    return g_title;
}

QString withFullStop(const QString &message)
{
    // Letters and digits sort after ".", so "Error 5" becomes "Error 5.", while "Stop!" stays as
    // it is.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void showException(const QString &message)
{
    // A widget still holding the mouse would keep the clicks meant for the dialog.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    showExceptionDialog(withFullStop(message));
}

void runGuarded(void (*call)(void *), void *context) noexcept
{
    try {
        call(context);
    } catch (const Error &error) {
        showException(error.message());
    } catch (const std::exception &error) {
        showException(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace platform
