// SPDX-License-Identifier: MIT
#pragma once

// The map viewer's one window. It owns its controls, the displayed map picture and bmpBackup,
// the unmarked copy of it. Everything drawn goes into the displayed picture through one canvas
// with the white pen, white font and clear brush that FormCreate sets.

#include "platform/raster/bitmap.h"
#include "platform/raster/canvas.h"
#include "platform/widgets/form.h"

#include <QImage>

#include <cstdint>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kartimo {

struct QueryOutcome;

class MapPicture;
class MemoBox;
class PictureExport;
class PlotGlyphs;

class TForm1 : public platform::Form
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The displayed picture's pixels as they are now.
    QImage picture() const { return m_picture.toImage(); }

    MapPicture *Image1 = nullptr;
    QLabel *lblNord = nullptr;
    QLabel *lblSued = nullptr;
    QLabel *lblWest = nullptr;
    QLabel *lblOst = nullptr;
    QPushButton *btnStart = nullptr;
    QLabel *lblMousePos = nullptr;
    MemoBox *memoSQL = nullptr;
    QPushButton *btnDelete = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QPushButton *btnMioCities = nullptr;
    QPushButton *btnRhein = nullptr;
    QCheckBox *cbStadtname = nullptr;
    QPushButton *btnFlussStadt = nullptr;
    QPushButton *btnHauptstadt = nullptr;
    QPushButton *btnGitter = nullptr;

    QImage bmpBackup;
    // Saving and copying the picture.
    PictureExport *pictureExport = nullptr;

public slots:
    void Image1MouseMove(Qt::KeyboardModifiers shift, Qt::MouseButtons buttons, int X, int Y);
    void FormCreate();
    void btnStartClick();
    // The dialog of a click whose connect or statement failed, or that the user cancelled, as
    // btnStartClick shows it: true when it showed one, and the click is over.
    static bool showFailure(const QueryOutcome &outcome);
    void ZeichneOrt(const QString &name, double laenge, double breite);
    void btnDeleteClick();
    void btnMioCitiesClick();
    void btnRheinClick();
    void btnFlussStadtClick();
    void btnHauptstadtClick();
    void btnGitterClick();

public:
    // Between degrees and the picture's pixels, with the current size of Image1 at every call.
    std::int32_t BreiteZuY(double latitude) const;
    std::int32_t LaengeZuX(double longitude) const;
    double XZuLaenge(std::int32_t x) const;
    double YZuBreite(std::int32_t y) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *createContent();
    void connectHandlers();

    platform::Bitmap m_picture;
    platform::Canvas m_canvas { &m_picture };
    // The glyphs the plots write names with, kept from click to click.
    std::unique_ptr<PlotGlyphs> m_plotGlyphs;
};

} // namespace kartimo
