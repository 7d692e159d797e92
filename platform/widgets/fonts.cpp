// SPDX-License-Identifier: MIT
#include "fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace platform {

void registerFontSubstitutes()
{
    // Debian has neither Windows font; these keep the metrics close.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
        { QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
        { QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono") });
}

QString installedFamily(const QString &family)
{
    // The names as installed; hasFamily() would first ask fontconfig for aliases of each.
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(family, Qt::CaseInsensitive))
        return family;
    for (const QString &substitute : QFont::substitutes(family)) {
        if (installed.contains(substitute, Qt::CaseInsensitive))
            return substitute;
    }
    return family;
}

} // namespace platform
