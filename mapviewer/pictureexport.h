// SPDX-License-Identifier: MIT
#pragma once

// The map picture out of the window: saved as a PNG file (Ctrl+S, through the desktop's file
// dialog) and copied to the clipboard as an image (Ctrl+C while the picture has the focus),
// both also from the picture's context menu. What goes out is the picture's own pixels as
// drawn so far, never what the screen shows of it.

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QImage;
class QWidget;

namespace kartimo {

class PictureExport : public QObject
{
    Q_OBJECT

public:
    // The picture control, whose menu and keys these are, and the pixels to give out.
    PictureExport(QWidget *control, std::function<QImage()> picture);

    QAction *saveAction = nullptr;
    QAction *copyAction = nullptr;

    // Asks for the file to save into, empty when the user would not: the desktop's file dialog.
    std::function<QString(QWidget *window)> chooseFile;

    void save();
    void copy();

private:
    QWidget *m_control = nullptr;
    std::function<QImage()> m_picture;
};

} // namespace kartimo
