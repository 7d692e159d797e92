#include "dialogs.h"

#include "platform/core/applicationtitle.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace platform {

namespace {

// QMessageBox places itself when it is shown; centre it on the screen after that.
class CentredMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};

void showDialog(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // A busy pointer left by the running handler would hide that the dialog waits for us.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);

    CentredMessageBox box(icon, title, text, QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();

    QGuiApplication::restoreOverrideCursor();
}

} // namespace

void showErrorDialog(const QString &text)
{
    showDialog(QMessageBox::Critical, QStringLiteral("Fehler"), text);
}

void showMessageDialog(const QString &text)
{
    showDialog(QMessageBox::NoIcon, applicationTitle(), text);
}

void showExceptionDialog(const QString &text)
{
    showDialog(QMessageBox::Critical, applicationTitle(), text);
}

} // namespace platform
