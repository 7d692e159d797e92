#include "applicationtitle.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace platform {

QString titleFromExecutablePath(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle()
{
    static const QString title = titleFromExecutablePath(QCoreApplication::applicationFilePath());
    return title;
}

} // namespace platform
