#include "memobox.h"

#include <QTextDocument>

namespace kartimo {

MemoBox::MemoBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

QString MemoBox::text() const
{
    // The raw text keeps non-breaking spaces as typed; only the line breaks become CR LF.
    QString raw = document()->toRawText();
    QString text;
    text.reserve(raw.size() + 16);
    for (QChar c : raw) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            text += QStringLiteral("\r\n");
        else
            text += c;
    }
    return text;
}

void MemoBox::setText(const QString &text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(plain);
}

} // namespace kartimo
