// SPDX-License-Identifier: MIT
#include "tform1.h"

#include "platform/widgets/blockingcall.h"
#include "platform/widgets/desktopidentity.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/form.h"
#include "platform/widgets/guard.h"
#include "recordeditor/core/integerreader.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>
#include <limits>
#include <stop_token>

namespace lendaro {

namespace {

const QSize kWindowSize(426, 185);
const QPoint kWindowPosition(192, 114);

QLineEdit *edit(QWidget *parent, int top)
{
    auto *control = new QLineEdit(parent);
    control->setGeometry(80, top, 121, 21);
    // Any length may be typed; a record keeps only the first 20 characters.
    control->setMaxLength(std::numeric_limits<int>::max());
    return control;
}

} // namespace

TForm1::TForm1(const DataFileLocation &dataFile, QWidget *parent)
    : QWidget(parent)
    , m_dataFile(dataFile)
{
    setWindowTitle(QStringLiteral("Geo-Information auf Datei-Basis"));
    setFont(platform::formFont());
    platform::setDesktopIdentity(QLatin1StringView(kDesktopEntry));

    platform::setFormContent(this, createContent(), kWindowSize, kWindowPosition);
    connectHandlers();
    platform::guard([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

QWidget *TForm1::createContent()
{
    auto *content = new QWidget;

    lblLand = platform::addLabel(content, QStringLiteral("Land"), 24, 32);
    lblEinwohner = platform::addLabel(content, QStringLiteral("Einwohner"), 24, 64);
    lblHauptstadt = platform::addLabel(content, QStringLiteral("Hauptstadt"), 24, 96);
    edtLand = edit(content, 32);
    edtEinwohner = edit(content, 64);
    edtHauptstadt = edit(content, 96);
    btnNext = platform::addButton(content, QStringLiteral("Nächster"), QRect(232, 32, 75, 25));
    btnSpeichern
        = platform::addButton(content, QStringLiteral("Speichern"), QRect(232, 96, 75, 25));
    btnPos1 = platform::addButton(content, QStringLiteral("Anfang"), QRect(320, 32, 75, 25));
    // Each label names its field, for a screen reader; the captions carry no shortcut.
    lblLand->setBuddy(edtLand);
    lblEinwohner->setBuddy(edtEinwohner);
    lblHauptstadt->setBuddy(edtHauptstadt);

    QWidget::setTabOrder(btnNext, edtLand);
    QWidget::setTabOrder(edtLand, edtEinwohner);
    QWidget::setTabOrder(edtEinwohner, edtHauptstadt);
    QWidget::setTabOrder(edtHauptstadt, btnSpeichern);
    QWidget::setTabOrder(btnSpeichern, btnPos1);
    return content;
}

void TForm1::connectHandlers()
{
    using platform::connectHandler;
    connectHandler(btnNext, &QPushButton::clicked, this, &TForm1::btnNextClick);
    connectHandler(btnSpeichern, &QPushButton::clicked, this, &TForm1::btnSpeichernClick);
    connectHandler(btnPos1, &QPushButton::clicked, this, &TForm1::btnPos1Click);
}

void TForm1::FormCreate()
{
    // The path stays bytes; only the message decodes it.
    platform::showMessageDialog(
        QStringLiteral("Datendatei: ") + QFile::decodeName(realDataFilePath(m_dataFile.path)));
    if (m_dataFile.inUserDataFolder)
        makeDataFolder(m_dataFile.path);
    Datendatei.openOrCreate(m_dataFile.path);
}

void TForm1::btnNextClick()
{
    if (Datendatei.atEnd())
        return;
    const TLandSatz record = Datendatei.readNext();
    edtLand->setText(TLandSatz::textFrom(record.Land));
    edtEinwohner->setText(QString::number(record.Einwohner));
    edtHauptstadt->setText(TLandSatz::textFrom(record.Hauptstadt));
}

void TForm1::btnPos1Click()
{
    Datendatei.seekRecord(0);
    btnNextClick();
}

void TForm1::btnSpeichernClick()
{
    TLandSatz record;
    record.Land = TLandSatz::textOf(edtLand->text());
    try {
        record.Einwohner = textToInteger(edtEinwohner->text());
    } catch (...) {
        // The way to the end comes before the fields: its failure is the one the user sees,
        // and a population that does not convert leaves the position at the end. Where the
        // fields convert, the end is found where the record is written.
        Datendatei.seekEnd();
        throw;
    }
    record.Hauptstadt = TLandSatz::textOf(edtHauptstadt->text());
    // A file that no other program holds is written at once, on this thread, and a click that
    // comes meanwhile waits in the queue for its turn (bench/README.md, "Lendaro, the save back
    // on the window's thread").
    if (Datendatei.tryAppend(record))
        return;
    // Another program's lock may hold the save for a while: the window stays alive meanwhile,
    // and Escape or closing it gives the wait up.
    platform::BlockingCall call(this);
    std::stop_source stop;
    std::exception_ptr failure;
    const auto save = [&] {
        try {
            Datendatei.append(record, stop.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (!call.run(save, [&] { stop.request_stop(); }))
        return; // the window is closing
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lendaro
