// SPDX-License-Identifier: MIT
#include "exceptiondisplay.h"

#include "dialogs.h"
#include "platform/core/errors.h"

#include <QWidget>

#include <exception>

namespace platform {

// The test compares code units: "Fehler!" stays as it is because "!" (33) sorts before "." (46),
// while "Fehler?" becomes "Fehler?.".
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
        // Rethrowing recovers the exception's type, which the catch (...) in guard has lost, so
        // the handlers below can choose the message.
        throw;
    } catch (const Error &error) {
        showException(error.message());
    } catch (const std::exception &error) {
        showException(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace platform
