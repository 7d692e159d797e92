// SPDX-License-Identifier: MIT
#pragma once

// What both windows are built from: the form's font, the controls at absolute positions, and
// the scroll area that shows scroll bars when the window is smaller than its client area.

#include <QFont>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace platform {

// A window of the program. To assistive technology it is a frame, as a main window is, however
// early its accessible interface is asked for: Qt keeps the first interface made for a widget,
// and setting the window's title (Qt 6.8) already makes it.
class Form : public QWidget
{
    Q_OBJECT

public:
    explicit Form(QWidget *parent = nullptr);
};

// "MS Sans Serif" (its installed substitute on Linux) at 11 pixels.
QFont formFont();

// A label that sizes itself to its caption in the form's font (see setFormContent).
QLabel *addLabel(QWidget *parent, const QString &text, int left, int top);

// A push button that never becomes the default button; Enter and Space press it when it has the
// focus.
QPushButton *addButton(QWidget *parent, const QString &text, const QRect &geometry);

// The frame that the laid-out outer sizes of both windows include: the classic Windows frame
// at 96 dots per inch, a 4-pixel sizing border on every side and a 19-pixel caption above the
// client area. Where the window manager's frame is not known yet, this one stands in for it.
QMargins laidOutFrame();

// Puts the content, fixed at the client size, into a scroll area filling the form, and gives
// the form the button-face background, the client size of a window of that outer size and its
// place on the screen (see WindowPlacement). The labels are sized to their texts in the form's
// font, and the first control of the content's tab order takes the focus.
void setFormContent(Form *form, QWidget *content, QSize outerSize, QPoint position);

} // namespace platform
