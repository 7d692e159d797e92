// SPDX-License-Identifier: MIT
#pragma once

// The record editor's one window. It holds nothing but its controls and the open data file:
// every click works on a record of its own, and only the file position carries over from one
// click to the next.

#include "platform/widgets/form.h"
#include "recordeditor/core/datafilepath.h"
#include "recordeditor/core/recordfile.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lendaro {

class TForm1 : public platform::Form
{
    Q_OBJECT

public:
    // The program passes the file chooseDataFilePath picked; tests hand in one of their own.
    explicit TForm1(const DataFileLocation &dataFile, QWidget *parent = nullptr);
    ~TForm1() override;

    QLabel *lblLand = nullptr;
    QLabel *lblEinwohner = nullptr;
    QLabel *lblHauptstadt = nullptr;
    QLineEdit *edtLand = nullptr;
    QLineEdit *edtEinwohner = nullptr;
    QLineEdit *edtHauptstadt = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnSpeichern = nullptr;
    QPushButton *btnPos1 = nullptr;

    RecordFile Datendatei;

public slots:
    void FormCreate();
    void btnNextClick();
    void btnPos1Click();
    void btnSpeichernClick();

private:
    QWidget *createContent();
    void connectHandlers();

    DataFileLocation m_dataFile;
};

} // namespace lendaro
