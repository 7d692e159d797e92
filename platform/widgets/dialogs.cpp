// SPDX-License-Identifier: MIT
#include "dialogs.h"

#include "form.h"
#include "platform/core/applicationtitle.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace platform {

namespace {

// A message longer than this is cut before the box lays it out: a server's text of 511 line
// breaks, or a value of a megabyte quoted in full, would make a box many screens tall.
constexpr qsizetype kMaxLines = 30;
constexpr qsizetype kMaxCharacters = 2000;

bool breaksLine(QChar c)
{
    return c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The first `length` characters, never half of a character pair, and "…" where text goes on.
QString beginning(const QString &text, qsizetype length)
{
    if (length >= text.size())
        return text;
    if (length > 0 && text[length - 1].isHighSurrogate())
        --length;
    return text.left(length) + u'…';
}

// The text up to its kMaxLines-th line break or its kMaxCharacters-th character.
qsizetype cappedLength(const QString &text)
{
    const qsizetype end = std::min(text.size(), kMaxCharacters);
    qsizetype lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        if (breaksLine(text[i]) && ++lines > kMaxLines)
            return i;
    }
    return end;
}

// The program's main window: the one shown that is neither a dialog nor a popup. None before
// the window opens (Lendaro's start message).
QWidget *mainWindow()
{
    const auto isMain
        = [](const QWidget *w) { return w && w->isVisible() && w->windowType() == Qt::Window; };
    if (QWidget *active = QApplication::activeWindow(); isMain(active))
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto found = std::find_if(windows.begin(), windows.end(), isMain);
    return found == windows.end() ? nullptr : *found;
}

// QMessageBox places and sizes itself when it is shown. After that the box is centred on the
// screen, and its text cut where the box would be taller than the screen's available area.
class CentredMessageBox : public QMessageBox
{
    static constexpr Qt::WindowFlags kFlags
        = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

public:
    CentredMessageBox(Icon icon, const QString &title, const QString &text, QWidget *parent)
        : QMessageBox(icon, title, beginning(text, cappedLength(text)), NoButton, parent, kFlags)
        , m_text(text)
    {}

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!shown)
            return;
        const QRect area = shown->availableGeometry();
        fitInto(area);
        QRect frame = frameGeometry();
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }

private:
    // The frame is the window manager's and not known before the box is on the screen; the
    // main window's, or the laid-out one, stands in for it.
    QMargins expectedFrame() const
    {
        QMargins frame = laidOutFrame();
        if (const QWidget *main = parentWidget()) {
            const QRect outer = main->frameGeometry();
            const QRect inner = main->geometry();
            frame = QMargins(std::max(frame.left(), inner.left() - outer.left()),
                std::max(frame.top(), inner.top() - outer.top()),
                std::max(frame.right(), outer.right() - inner.right()),
                std::max(frame.bottom(), outer.bottom() - inner.bottom()));
        }
        return frame;
    }

    // QMessageBox keeps the box within the screen's width itself, breaking a word too long for
    // it anywhere; only its height is left to the text.
    void fitInto(const QRect &area)
    {
        const QMargins frame = expectedFrame();
        const int room = area.height() - frame.top() - frame.bottom();
        if (height() <= room)
            return;
        // The longest beginning that fits; setText() sizes the box again.
        qsizetype fitting = 0;
        qsizetype tooLong = std::min(m_text.size(), cappedLength(m_text));
        while (tooLong - fitting > 1) {
            const qsizetype middle = fitting + (tooLong - fitting) / 2;
            setText(beginning(m_text, middle));
            (height() <= room ? fitting : tooLong) = middle;
        }
        setText(beginning(m_text, fitting));
    }

    QString m_text;
};

void showDialog(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // A busy pointer left by the running handler would hide that the dialog waits for us.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);

    // Transient for the main window, so that the desktop keeps the box above it and, under
    // Wayland, places it there; application-modal all the same.
    CentredMessageBox box(icon, title, text, mainWindow());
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
