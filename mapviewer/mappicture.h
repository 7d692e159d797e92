// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace platform {
class Bitmap;
}

namespace kartimo {

// The picture control: shows the map picture at its natural size at the top-left corner and
// reports mouse moves. It owns nothing; the window owns the picture and draws on it.
class MapPicture : public QWidget
{
    Q_OBJECT

public:
    explicit MapPicture(const platform::Bitmap *picture, QWidget *parent = nullptr);

    // The picture was drawn on: repaint once the running handler has returned. Asking again before
    // that repaint costs nothing, which matters for a hundred thousand marks.
    void markChanged();
    // Shows another picture from now on (a copy with what is drawn so far, say), or the first
    // one again; the picture shown is not owned.
    void setPicture(const platform::Bitmap *picture);
    const platform::Bitmap *shownPicture() const { return m_picture; }

signals:
    void mouseMoved(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    const platform::Bitmap *m_picture = nullptr;
    // Set while the left button that was pressed over the picture is held: only then do moves
    // outside the picture count, as under a mouse capture.
    bool m_leftCaptured = false;
    bool m_repaintPending = false;
};

} // namespace kartimo
