#pragma once

// Data files of the record editor's tests, built and read byte by byte.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace fixture {

// One record laid out by hand: length byte and name at 0, population at 24, capital at 28.
QByteArray record(QByteArrayView land, qint32 population, QByteArrayView capital);

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
void appendToFile(const QString &path, const QByteArray &bytes);

} // namespace fixture
