#include "form.h"

#include "application.h"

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

} // namespace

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

void setFormContent(QWidget *form, QWidget *content, QSize clientSize, QPoint position)
{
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
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    form->resize(clientSize);
    form->move(position);
}

} // namespace platform
