// SPDX-License-Identifier: MIT
#pragma once

// Finds the modal dialogs that the code under test opens, writes down what they show and closes
// them the way a user would: the real QMessageBox, answered with a key or its button.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

struct CaughtDialog
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool centred = false;
    // The window the desktop keeps the dialog above, as Qt tells the platform.
    QPointer<QWindow> transientParent;
    Qt::WindowFlags flags;
    Qt::WindowModality modality = Qt::NonModal;
    QRect frame;
    QRect availableArea;
};

class DialogCatcher : public QObject
{
    Q_OBJECT

public:
    enum class Answer { ClickDefault, PressEnter, PressEscape };

    explicit DialogCatcher(Answer answer = Answer::ClickDefault);

    QList<CaughtDialog> dialogs;
    QStringList texts() const;
    // Called with each dialog while it is still open, before it is answered.
    std::function<void(const CaughtDialog &)> whileOpen;

private:
    void poll();

    Answer m_answer;
    QTimer m_timer;
};
