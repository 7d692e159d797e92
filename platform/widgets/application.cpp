#include "application.h"

#include "dialogs.h"
#include "platform/core/errors.h"

#include <QApplication>
#include <QFont>
#include <QWidget>

namespace platform {

void initialize()
{
    // Debian has neither Windows font; these keep the metrics close.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
        { QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
        { QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono") });
}

QString withFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void showException(const QString &message)
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    showExceptionDialog(withFullStop(message));
}

void showCurrentException() noexcept
{
    try {
        throw;
    } catch (const Error &error) {
        showException(error.message());
    } catch (const std::exception &error) {
        showException(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace platform
