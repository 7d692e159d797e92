// SPDX-License-Identifier: MIT
#include "busycursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform {

// Pushes the wait pointer onto Qt's override cursor stack and pops it, so instances nest.
BusyCursor::BusyCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

} // namespace platform
