#include "memobox.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kartimo {

namespace {

// Lines up to this length stay one paragraph; a longer one is cut into pieces of at most it.
constexpr qsizetype kPieceLength = 16384;
// A piece ends after a space among its last characters when there is one, so that word
// wrapping looks as it would without the cut.
constexpr qsizetype kSpaceWindow = 256;
// The user state of a paragraph that continues the line of the paragraph before it.
constexpr int kContinuation = 1;

struct Pieces
{
    QString text; // lines joined by "\n", long lines cut by further "\n"
    QList<qsizetype> cuts; // which of those "\n" (counted from 0) are cuts, not line breaks
};

Pieces cutLongLines(QStringView text)
{
    Pieces pieces;
    pieces.text.reserve(text.size() + text.size() / kPieceLength + 1);
    qsizetype breaks = 0;
    qsizetype lineStart = 0;
    for (;;) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        const bool lastLine = lineEnd < 0;
        if (lastLine)
            lineEnd = text.size();
        qsizetype start = lineStart;
        while (lineEnd - start > kPieceLength) {
            qsizetype cut = start + kPieceLength;
            const qsizetype space = text.mid(cut - kSpaceWindow, kSpaceWindow).lastIndexOf(u' ');
            if (space >= 0)
                cut = cut - kSpaceWindow + space + 1;
            else if (text[cut - 1].isHighSurrogate())
                --cut;
            pieces.text += text.mid(start, cut - start);
            pieces.text += u'\n';
            pieces.cuts << breaks++;
            start = cut;
        }
        pieces.text += text.mid(start, lineEnd - start);
        if (lastLine)
            break;
        pieces.text += u'\n';
        ++breaks;
        lineStart = lineEnd + 1;
    }
    return pieces;
}

// Marks the paragraphs after the cuts, the text having been put in from paragraph `first` on.
void markContinuations(QTextDocument *document, int first, const QList<qsizetype> &cuts)
{
    for (const qsizetype cut : cuts)
        document->findBlockByNumber(first + static_cast<int>(cut) + 1).setUserState(kContinuation);
}

} // namespace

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
    QString text;
    text.reserve(document()->characterCount() + 16);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin() && block.userState() != kContinuation)
            text += QStringLiteral("\r\n");
        for (QChar c : block.text()) {
            if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
                text += QStringLiteral("\r\n");
            else
                text += c;
        }
    }
    return text;
}

void MemoBox::setText(const QString &text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const Pieces pieces = cutLongLines(plain);
    setPlainText(pieces.text);
    markContinuations(document(), 0, pieces.cuts);
}

void MemoBox::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const Pieces pieces = cutLongLines(source->text());
    if (pieces.cuts.isEmpty()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int first = cursor.blockNumber();
    cursor.insertText(pieces.text);
    cursor.endEditBlock();
    markContinuations(document(), first, pieces.cuts);
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace kartimo
