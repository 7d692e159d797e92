// SPDX-License-Identifier: MIT
#include "maprender.h"

#include "mapdrawing.h"
#include "mapviewer/client/tmysqlclient.h"
#include "mapviewer/core/connectionsettings.h"
#include "mapviewer/core/preparedqueries.h"
#include "mapviewer/picture/mappixels.h"
#include "mapviewer/plot/placeplotter.h"
#include "picturefile.h"
#include "platform/core/errors.h"
#include "platform/raster/bitmap.h"
#include "platform/raster/canvas.h"
#include "platform/widgets/exceptiondisplay.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/form.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <pthread.h>
#include <thread>

namespace kartimo {

namespace {

void tell(const QString &message)
{
    std::fprintf(stderr, "kartimo: %s\n", message.toLocal8Bit().constData());
}

// The signals that end the statement, taken by a thread of their own from sigwait(): blocked
// on every thread from the start, so that none of them ends the program before the statement
// is ended at the server.
class SignalWatch
{
public:
    SignalWatch()
    {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    }
    ~SignalWatch() { stop(); }

    // From now on a signal calls cancel, once.
    template<typename Cancel> void start(Cancel cancel)
    {
        m_thread = std::thread([this, cancel] {
            int signal = 0;
            sigwait(&m_signals, &signal);
            if (m_stopping.load())
                return;
            m_signal.store(signal);
            cancel();
        });
    }

    // Stops watching; the signal that came, 0 for none.
    int stop()
    {
        if (m_thread.joinable()) {
            m_stopping.store(true);
            if (m_signal.load() == 0)
                pthread_kill(m_thread.native_handle(), SIGTERM);
            m_thread.join();
        }
        return m_signal.load();
    }

    // A signal that came, with the program ended by it as if it had not been blocked.
    [[noreturn]] void endBy(int signal)
    {
        std::signal(signal, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &m_signals, nullptr);
        std::raise(signal);
        std::_Exit(128 + signal);
    }

private:
    sigset_t m_signals;
    std::thread m_thread;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_signal = 0;
};

// Qt's start looks in the session's runtime folder for a Wayland display even when the platform
// is named, and warns where there is none, as under cron; the map needs no such folder. Where
// the environment names no UTF-8 locale (cron, a container), Qt 6.8 takes C.UTF-8 and says so:
// the map's texts do not depend on it either.
QtMessageHandler g_qtMessages = nullptr;

void withoutStartNotices(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg
        && (message.startsWith(QLatin1StringView("QStandardPaths: XDG_RUNTIME_DIR not set"))
            || (message.startsWith(QLatin1StringView("Detected locale "))
                && message.contains(QLatin1StringView("Qt depends on a UTF-8 locale")))))
        return;
    g_qtMessages(type, context, message);
}

std::optional<QString> readStatement(const QString &source, QString &error)
{
    if (source.isEmpty())
        return millionCitiesQuery();
    QFile file;
    const bool opened = source == QLatin1StringView("-")
        ? file.open(stdin, QIODevice::ReadOnly)
        : (file.setFileName(source), file.open(QIODevice::ReadOnly));
    if (opened) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return QString::fromUtf8(bytes);
    }
    const QString name = source == QLatin1StringView("-") ? QStringLiteral("der Standardeingabe")
                                                          : QStringLiteral("„%1“").arg(source);
    error = QStringLiteral("Die SQL-Anweisung ließ sich nicht aus %1 lesen: %2")
                .arg(name, file.errorString());
    return std::nullopt;
}

// The map drawn and written; false, having told why, when that failed. signal is set to the
// signal that ended the statement.
bool render(const RenderRequest &request, SignalWatch &watch, int &signal)
{
    QString error;
    const std::optional<QString> statement = readStatement(request.sql, error);
    if (!statement) {
        tell(error);
        return false;
    }
    // Made before the statement runs, so that a file that cannot be written costs no query;
    // left behind only once written whole.
    PictureFile file(request.output);
    error = file.open();
    if (!error.isEmpty()) {
        tell(error);
        return false;
    }
    SettingsReading settings = readConnectionSettings();
    const auto forgotten = qScopeGuard([&settings] { wipePassword(settings.settings); });
    if (!settings.error.isEmpty()) {
        tell(connectFailureText(settings.error));
        return false;
    }

    // The fresh picture, drawn on as the window draws on its own.
    platform::Bitmap picture(storedMapPicture());
    platform::Canvas canvas(&picture);
    canvas.setFont(platform::formFont());
    setMapPens(canvas);
    if (request.grid)
        drawGrid(canvas, picture.size());

    TMysqlClient client(settings.settings);
    PlotGlyphs glyphs(canvas);
    PlacePlotter plotter(canvas, plotColor(), picture.size(), request.names, glyphs);
    watch.start([&client] { client.cancel(); });
    // No signal reaches the client once it has gone, also when the statement throws.
    const struct Stopping
    {
        SignalWatch &watch;
        ~Stopping() { watch.stop(); }
    } stopping { watch };
    const QueryOutcome outcome = client.stream(*statement, PlacePlotter::columns(), plotter);
    plotter.finish();
    signal = watch.stop();
    // The statement and any cancel are over, and with them every login: the password goes.
    client.forgetPassword();
    wipePassword(settings.settings);
    if (outcome.status == QueryOutcome::Status::Cancelled || signal != 0) {
        if (!outcome.error.isEmpty())
            tell(outcome.error);
        return false;
    }
    if (outcome.status == QueryOutcome::Status::ConnectFailed) {
        tell(connectFailureText(outcome.error));
        return false;
    }
    if (outcome.status == QueryOutcome::Status::QueryFailed) {
        tell(queryFailureText(outcome.error));
        return false;
    }
    try {
        plotter.paint();
    } catch (const platform::Error &failure) {
        tell(platform::withFullStop(failure.message()));
        return false;
    }
    if (!outcome.laterError.isEmpty()) {
        tell(queryFailureText(outcome.laterError));
        return false;
    }
    error = file.write(picture.toImage());
    if (!error.isEmpty()) {
        tell(error);
        return false;
    }
    return true;
}

} // namespace

bool renderRequested(const QMap<QString, QByteArray> &options, RenderRequest &request)
{
    if (!options.contains(QStringLiteral("render")))
        return false;
    request.output = QFile::decodeName(options.value(QStringLiteral("render")));
    request.grid = options.contains(QStringLiteral("grid"));
    request.names = options.contains(QStringLiteral("names"));
    request.sql = QFile::decodeName(options.value(QStringLiteral("sql")));
    return true;
}

int renderMap(int &argc, char **argv, const RenderRequest &request)
{
    // Without a session's runtime folder (cron, su), Qt's start makes /tmp/runtime-USER and
    // leaves it: the map gets a folder of its own for its run instead, gone at its end.
    std::optional<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace(QDir::tempPath() + QStringLiteral("/kartimo-runtime-XXXXXX"));
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    SignalWatch watch;
    // No window is shown: the application is there for the fonts, the same as the window's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_qtMessages = qInstallMessageHandler(withoutStartNotices);
    QGuiApplication application(argc, argv);
    qInstallMessageHandler(g_qtMessages);
    platform::registerFontSubstitutes();
    int signal = 0;
    bool done = false;
    try {
        done = render(request, watch, signal);
    } catch (const platform::Error &failure) {
        tell(platform::withFullStop(failure.message()));
    } catch (const std::exception &failure) {
        tell(platform::withFullStop(QString::fromLocal8Bit(failure.what())));
    }
    if (signal != 0) {
        if (runtime)
            runtime->remove();
        watch.endBy(signal);
    }
    return done ? 0 : 1;
}

} // namespace kartimo
