// SPDX-License-Identifier: MIT
#pragma once

// The map picture written to a PNG file, beside it first and then renamed over it, so that a
// failure leaves neither a half-written file nor a changed one.

#include <QSaveFile>
#include <QString>

class QImage;

namespace kartimo {

class PictureFile
{
public:
    explicit PictureFile(const QString &path);

    // Makes the file beside the target: empty, or what went wrong in a German sentence.
    QString open();
    // Writes the picture and puts it in the target's place: empty, or what went wrong. Nothing
    // is left beside the target either way.
    QString write(const QImage &picture);

private:
    QString failure() const;

    QSaveFile m_file;
};

// open() and write() in one.
QString savePicture(const QImage &picture, const QString &path);

} // namespace kartimo
