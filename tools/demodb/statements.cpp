// SPDX-License-Identifier: MIT
// Prints Kartimo's four prepared statements, as the program puts them into its box, for
// tools/demodb/check.sh: each as its name, a NUL, the statement's UTF-8 text and a NUL.
#include "mapviewer/core/preparedqueries.h"

#include <cstdio>

namespace {

bool print(const char *name, const QString &statement)
{
    const QByteArray text = statement.toUtf8();
    return std::fputs(name, stdout) >= 0 && std::fputc('\0', stdout) != EOF
        && std::fwrite(text.constData(), 1, text.size(), stdout) == size_t(text.size())
        && std::fputc('\0', stdout) != EOF;
}

} // namespace

int main()
{
    const bool printed = print("millionCitiesQuery", kartimo::millionCitiesQuery())
        && print("rhineCitiesQuery", kartimo::rhineCitiesQuery())
        && print("riverCitiesQuery", kartimo::riverCitiesQuery())
        && print("capitalsQuery", kartimo::capitalsQuery());
    return printed && std::fflush(stdout) == 0 ? 0 : 1;
}
