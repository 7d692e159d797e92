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

void plotRowByRow(TForm1 &form, TMysqlResult &result)
{
    const int name = result.fieldIndex("Name");
    const int laenge = result.fieldIndex("Laenge");
    const int breite = result.fieldIndex("Breite");
    result.first();
    for (std::uint64_t row = 0; row < result.rowCount(); ++row) {
        const QString placeName = result.text(name);
        const QString longitudeText = result.text(laenge);
        const QString latitudeText = result.text(breite);
        const double longitude = coordinateToDouble(longitudeText);
        const double latitude = coordinateToDouble(latitudeText);
        form.ZeichneOrt(placeName, longitude, latitude);
        result.next();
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
        if (!call.run([&] { outcome = client.run(statement); }, [&] { client.cancel(); }))
            return;
        if (outcome.status == QueryOutcome::Status::Cancelled) {
            platform::showMessageDialog(outcome.error);
            return;
        }
        if (outcome.status == QueryOutcome::Status::ConnectFailed) {
            platform::showErrorDialog(QStringLiteral("Fehler beim Verbinden: ") + outcome.error);
            return;
        }
        if (outcome.status == QueryOutcome::Status::QueryFailed) {
            platform::showErrorDialog(QStringLiteral("Query fehlgeschlagen: ") + outcome.error);
            return;
        }
        if (outcome.result)
            plotRowByRow(form, *outcome.result);
        for (const std::unique_ptr<TMysqlResult> &later : outcome.laterResults)
            plotRowByRow(form, *later);
        call.dropQueuedInput();
        if (!outcome.laterError.isEmpty())
            platform::showErrorDialog(
                QStringLiteral("Query fehlgeschlagen: ") + outcome.laterError);
    });
}
