// SPDX-License-Identifier: MIT
#include "storedclick.h"

#include "mapviewer/client/tmysqlclient.h"
#include "mapviewer/core/connectionsettings.h"
#include "mapviewer/core/decimalreader.h"
#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/widgets/blockingcall.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/guard.h"

using namespace kartimo;

namespace {

// Runs the form's statement with the whole result gathered in StoredRows, then draws it place by
// place. The query and its cancel are handed to a BlockingCall, and drawing starts once that call
// has returned. Failures before the drawing end the click; an error in laterError is told after
// the rows are drawn.
const std::vector<QByteArrayView> kColumns { "Name", "Laenge", "Breite" };

void plotRowByRow(TForm1 &form, const StoredRows::Set &set)
{
    for (const std::unique_ptr<RowChunk> &chunk : set) {
        for (std::size_t row = 0; row < chunk->rows(); ++row) {
            // The numbers are positions in kColumns: 0 Name, 1 Laenge, 2 Breite. Reordering that
            // list without these lines would mix up the coordinates.
            const QString placeName = chunk->text(row, 0);
            const QString longitudeText = chunk->text(row, 1);
            const QString latitudeText = chunk->text(row, 2);
            const double longitude = coordinateToDouble(longitudeText);
            const double latitude = coordinateToDouble(latitudeText);
            form.ZeichneOrt(placeName, longitude, latitude);
        }
    }
}

} // namespace

void storedClick(TForm1 &form)
{
    platform::guard([&] {
        platform::BlockingCall call(&form);
        const SettingsReading settings = readConnectionSettings();
        if (!settings.error.isEmpty()) {
            platform::showErrorDialog(QStringLiteral("Fehler beim Verbinden: ") + settings.error);
            return;
        }
        TMysqlClient client(settings.settings);
        const QString statement = form.memoSQL->text();
        QueryOutcome outcome;
        StoredRows stored;
        // outcome and stored are filled by the first function, so they are read only after run()
        // has returned true.
        if (!call.run([&] { outcome = client.stream(statement, kColumns, stored); },
                [&] { client.cancel(); }))
            return;
        if (TForm1::showFailure(outcome))
            return;
        for (const StoredRows::Set &set : stored.sets)
            plotRowByRow(form, set);
        call.dropQueuedInput();
        if (!outcome.laterError.isEmpty())
            platform::showErrorDialog(
                QStringLiteral("Query fehlgeschlagen: ") + outcome.laterError);
    });
}
