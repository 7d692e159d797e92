// SPDX-License-Identifier: MIT
#include "preparedqueries.h"

#include <QStringList>

namespace kartimo {

namespace {

// The separator goes between lines only, so the indentation or trailing spaces of each line stay
// in the statement.
QString joined(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

// The spaces at the ends of some lines belong to the statements.

QString millionCitiesQuery()
{
    // Breite and Laenge stand without a prefix in the last two conditions, which relies on Land
    // having no columns of those names. A place with exactly 1000000 inhabitants, or with none
    // recorded, is left out.
    return joined({
        QStringLiteral("SELECT o.Name, o.Breite, o.Laenge"),
        QStringLiteral("  FROM Ort o, Land l"),
        QStringLiteral(" WHERE o.LNR=l.LNR"),
        QStringLiteral("   AND l.KNR='EU'"),
        QStringLiteral("   AND o.Einwohner>1000000"),
        QStringLiteral("   AND Breite IS NOT NULL"),
        QStringLiteral("   AND Laenge IS NOT NULL"),
    });
}

QString rhineCitiesQuery()
{
    // The river is picked by its name in Fluss; Stadtfluss links it to the places.
    return joined({
        QStringLiteral("SELECT o.Name, o.Breite, o.Laenge"),
        QStringLiteral("  FROM Ort o, Stadtfluss sf, Fluss f "),
        QStringLiteral(" WHERE o.ONR  = sf.ONR"),
        QStringLiteral("   AND sf.FNR = f.FNR "),
        QStringLiteral("   AND f.Name = 'Rhein'"),
        QStringLiteral("   AND o.Breite IS NOT NULL"),
        QStringLiteral("   AND o.Laenge IS NOT NULL"),
    });
}

QString riverCitiesQuery()
{
    // Fluss is not needed, since a row in Stadtfluss already proves a river. Without DISTINCT a
    // place comes back once for each matching row there.
    return joined({
        QStringLiteral("SELECT o.Name, o.Breite, o.Laenge"),
        QStringLiteral("  FROM Ort o, Stadtfluss sf, Land l "),
        QStringLiteral(" WHERE o.ONR  = sf.ONR"),
        QStringLiteral("   AND o.LNR = l.LNR "),
        QStringLiteral("   AND l.KNR = 'EU' "),
        QStringLiteral("   AND o.Breite IS NOT NULL"),
        QStringLiteral("   AND o.Laenge IS NOT NULL"),
    });
}

QString capitalsQuery()
{
    // The join runs from the country to its capital, so KNR is tested on the country that names
    // the place in HauptONR.
    return joined({
        QStringLiteral("SELECT o.Name, o.Breite, o.Laenge"),
        QStringLiteral("  FROM Ort o, Land l"),
        QStringLiteral(" WHERE o.ONR=l.HauptONR"),
        QStringLiteral("   AND l.KNR='EU'"),
        QStringLiteral("   AND Breite IS NOT NULL"),
        QStringLiteral("   AND Laenge IS NOT NULL"),
    });
}

} // namespace kartimo
