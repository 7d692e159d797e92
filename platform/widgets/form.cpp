#include "form.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace platform {

QFont formFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

QLabel *addLabel(QWidget *parent, const QString &text, int left, int top)
{
    auto *control = new QLabel(text, parent);
    control->move(left, top);
    control->adjustSize();
    return control;
}

QPushButton *addButton(QWidget *parent, const QString &text, const QRect &geometry)
{
    auto *control = new QPushButton(text, parent);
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
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    form->resize(clientSize);
    form->move(position);
}

} // namespace platform
