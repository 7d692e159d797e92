// SPDX-License-Identifier: MIT
#include "dialogs.h"

#include "form.h"
#include "platform/core/applicationtitle.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>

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

// The text up to its kMaxLines-th line break or its kMaxCharacters-th character, break hints
// not counted.
qsizetype cappedLength(const QString &text)
{
    qsizetype lines = 1;
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (breaksLine(text[i]) && ++lines > kMaxLines)
            return i;
        if (text[i] != kBreakHint && ++characters > kMaxCharacters)
            return i;
    }
    return text.size();
}

// The box breaks its lines only between words, and would cut a word wider than itself at its
// edge without a sign (a folder's path, a value of thousands of characters). Such a word gets a
// break hint after each of its characters, so that it wraps; one longer than kWordLines lines
// of the box is cut to that with "…", so that the text after it still shows.
constexpr int kWordLines = 8;

QString withWideWordsBroken(const QString &text, const QFontMetrics &metrics, int width)
{
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        // No word of more characters than a box shows at all is measured whole.
        QString word = text.mid(start, std::min(end - start, kMaxCharacters + 1));
        if (metrics.horizontalAdvance(word) <= width) {
            result += word;
        } else {
            const int room = kWordLines * width;
            if (metrics.horizontalAdvance(word) > room) {
                // The longest beginning that fits with its "…".
                qsizetype fitting = 0;
                qsizetype tooLong = word.size();
                while (tooLong - fitting > 1) {
                    const qsizetype middle = fitting + (tooLong - fitting) / 2;
                    (metrics.horizontalAdvance(beginning(word, middle)) <= room ? fitting : tooLong)
                        = middle;
                }
                word = beginning(word, fitting);
            }
            for (qsizetype i = 0; i < word.size(); ++i) {
                result += word[i];
                if (i + 1 < word.size() && !word[i].isHighSurrogate())
                    result += kBreakHint;
            }
        }
        while (end < text.size() && text[end].isSpace())
            result += text[end++];
        start = end;
    }
    return result;
}

// The screen the box will show on: that of the window it lies over, else the primary one.
const QScreen *screenFor(const QWidget *parent)
{
    if (parent && parent->screen())
        return parent->screen();
    return QGuiApplication::primaryScreen();
}

// The widest a line of the text may be: the box no wider than about half the screen, its icon
// and margins taken off.
int textWidthFor(const QScreen *screen)
{
    return screen ? std::max(200, screen->availableGeometry().width() / 2 - 120) : 400;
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
public:
    static constexpr Qt::WindowFlags kFlags
        = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

    CentredMessageBox(Icon icon, const QString &title, const QString &text, QWidget *parent)
        : QMessageBox(icon, title, QString(), NoButton, parent, kFlags)
    {
        const QScreen *screen = screenFor(parent);
        m_text = withWideWordsBroken(text, fontMetrics(), textWidthFor(screen));
        setText(beginning(m_text, cappedLength(m_text)));
        keepTitleWhole(screen);
    }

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
    // The window manager writes the title in a bold face beside the window's icon and the
    // close button: a box of a few short lines is kept wide enough for it by a spacer below
    // its content, which QMessageBox counts when it sizes itself.
    void keepTitleWhole(const QScreen *screen)
    {
        QFont bold = font();
        bold.setBold(true);
        int wanted = QFontMetrics(bold).horizontalAdvance(windowTitle()) + kTitleRoom;
        if (screen)
            wanted = std::min(wanted, screen->availableGeometry().width() / 2);
        if (auto *grid = qobject_cast<QGridLayout *>(layout()))
            grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
    }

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

    // Wide words are broken (withWideWordsBroken), and QMessageBox keeps the box within
    // half the screen's width for text that wraps; only its height is left to the text.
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

    // What a title bar takes besides the title: the window's icon, the close button and their
    // padding, as the common window managers draw them.
    static constexpr int kTitleRoom = 160;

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
