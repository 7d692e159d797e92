// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace kartimo {

// The four prepared statements, lines joined by CR LF, no line break after the last.
QString millionCitiesQuery();
QString rhineCitiesQuery();
QString riverCitiesQuery();
QString capitalsQuery();

} // namespace kartimo
