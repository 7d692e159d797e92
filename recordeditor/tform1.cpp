#include "tform1.h"

namespace lendaro {

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
{
    Form1 = this;
    setWindowTitle(QStringLiteral("Geo-Information auf Datei-Basis"));
}

} // namespace lendaro
