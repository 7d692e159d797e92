#include "application.h"

#include "dialogs.h"
#include "platform/core/errors.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QWidget>

#include <dlfcn.h>

namespace platform {

FontConfigurationReader::FontConfigurationReader()
{
    // Qt's font database on Linux stands on fontconfig, which Qt Gui has loaded with it; where
    // it has not, there is nothing to read ahead.
    using Init = int (*)();
    if (const auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit")))
        m_thread = std::thread(init);
}

FontConfigurationReader::~FontConfigurationReader()
{
    wait();
}

void FontConfigurationReader::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void initialize()
{
    // Debian has neither Windows font; these keep the metrics close.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
        { QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
        { QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono") });
}

QString installedFamily(const QString &family)
{
    // The names as installed; hasFamily() would first ask fontconfig for aliases of each.
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(family, Qt::CaseInsensitive))
        return family;
    for (const QString &substitute : QFont::substitutes(family)) {
        if (installed.contains(substitute, Qt::CaseInsensitive))
            return substitute;
    }
    return family;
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
