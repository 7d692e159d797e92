// SPDX-License-Identifier: MIT
#include "picturefile.h"

#include <QImage>

namespace kartimo {

// Saves a picture as PNG through a QSaveFile, whose commit() is the step that replaces the target.
// open() has to succeed before write(), and both report by their text, which is empty on success.
// savePicture() chains the two.
PictureFile::PictureFile(const QString &path)
    : m_file(path)
{}

QString PictureFile::failure() const
{
    return QStringLiteral("Das Bild ließ sich nicht als „%1“ speichern: %2")
        .arg(m_file.fileName(), m_file.errorString());
}

QString PictureFile::open()
{
    if (m_file.fileName().isEmpty())
        return QStringLiteral("Das Bild braucht einen Dateinamen.");
    if (!m_file.open(QIODevice::WriteOnly))
        return failure();
    return {};
}

QString PictureFile::write(const QImage &picture)
{
    if (!picture.save(&m_file, "PNG")) {
        // The text is taken before cancelWriting(), which sets an error of its own. With no device
        // error, errorString() has no cause to add.
        const QString error = m_file.error() == QFileDevice::NoError
            ? QStringLiteral("Das Bild ließ sich nicht als „%1“ speichern.").arg(m_file.fileName())
            : failure();
        m_file.cancelWriting();
        return error;
    }
    if (!m_file.commit())
        return failure();
    return {};
}

QString savePicture(const QImage &picture, const QString &path)
{
    PictureFile file(path);
    QString error = file.open();
    if (error.isEmpty())
        error = file.write(picture);
    return error;
}

} // namespace kartimo
