// SPDX-License-Identifier: MIT
#include "form.h"

#include "fonts.h"
#include "windowplacement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace platform {

namespace {

// Enter presses the focused button, as Space does.
class FormButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && !(event->modifiers() & ~Qt::KeypadModifier)) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// The first control of the content's tab order.
QWidget *firstTabStop(QWidget *content)
{
    for (QWidget *w = content->nextInFocusChain(); w != content; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && content->isAncestorOf(w))
            return w;
    }
    return nullptr;
}

// Marks a widget as a form for formAccessible.
constexpr char kFormProperty[] = "platformForm";

// Qt gives a plain top-level widget the role of a filler ("client"); a form is a window, which
// assistive technology announces as a frame.
QAccessibleInterface *formAccessible(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->isWindow() && widget->property(kFormProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

QMargins laidOutFrame()
{
    return { 4, 23, 4, 4 };
}

QFont formFont()
{
    QFont font(installedFamily(QStringLiteral("MS Sans Serif")));
    font.setPixelSize(11);
    return font;
}

QLabel *addLabel(QWidget *parent, const QString &text, int left, int top)
{
    // Sized by setFormContent, once the label has the form's font.
    auto *control = new QLabel(text, parent);
    control->move(left, top);
    return control;
}

QPushButton *addButton(QWidget *parent, const QString &text, const QRect &geometry)
{
    auto *control = new FormButton(text, parent);
    control->setGeometry(geometry);
    control->setAutoDefault(false);
    return control;
}

void setFormContent(QWidget *form, QWidget *content, QSize outerSize, QPoint position)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(formAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    form->setProperty(kFormProperty, true);

    const QSize clientSize = outerSize.shrunkBy(laidOutFrame());
    // The forms' background is the button-face colour.
    QPalette buttonFace = form->palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    form->setPalette(buttonFace);

    content->setFixedSize(clientSize);
    auto *scroll = new QScrollArea(form);
    scroll->setFrameShape(QFrame::NoFrame);
    // Only the controls are tab stops; the first of them has the focus when the form opens.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    for (QLabel *label : content->findChildren<QLabel *>())
        label->adjustSize();
    if (QWidget *first = firstTabStop(content))
        first->setFocus();
    // Where the window is smaller than its content, the control with the focus is always in
    // view, all of it as far as it fits: the one focused at the start, and each one that Tab
    // or a click reaches.
    QObject::connect(
        qApp, &QApplication::focusChanged, scroll, [scroll, content](QWidget *, QWidget *now) {
            if (!now || !content->isAncestorOf(now))
                return;
            const QRect shown(now->mapTo(content, QPoint(0, 0)), now->size());
            const int margin = 8;
            scroll->ensureVisible(shown.center().x(), shown.center().y(),
                shown.width() / 2 + margin, shown.height() / 2 + margin);
        });
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    form->resize(clientSize);
    new WindowPlacement(form, position);
}

} // namespace platform
