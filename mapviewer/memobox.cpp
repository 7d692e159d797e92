// SPDX-License-Identifier: MIT
#include "memobox.h"

#include <QKeyEvent>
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
// A block format property: the paragraph continues the line of the one before it. A format,
// unlike a block's user state, is kept by the undo stack.
constexpr int kContinuation = QTextFormat::UserProperty + 1;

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

// One line break for every way of writing it that would otherwise start a paragraph.
QString withNewlines(const QString &text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    plain.replace(QChar::ParagraphSeparator, u'\n');
    return plain;
}

QTextBlockFormat paragraphFormat(QTextBlockFormat format, bool continuation)
{
    if (continuation)
        format.setProperty(kContinuation, true);
    else
        format.clearProperty(kContinuation);
    return format;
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
        if (block != document()->begin() && !block.blockFormat().boolProperty(kContinuation))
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
    const Pieces pieces = cutLongLines(withNewlines(text));
    setPlainText(pieces.text);
    if (pieces.cuts.isEmpty())
        return;
    // Part of putting the text in, not a step to undo.
    document()->setUndoRedoEnabled(false);
    for (const qsizetype cut : pieces.cuts) {
        QTextCursor paragraph(document()->findBlockByNumber(static_cast<int>(cut) + 1));
        paragraph.setBlockFormat(paragraphFormat(paragraph.blockFormat(), true));
    }
    document()->setUndoRedoEnabled(true);
}

// Every paragraph made here says whether it starts a line; the editor's own way would copy
// the mark of the paragraph it splits.
void MemoBox::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const Pieces pieces = cutLongLines(withNewlines(source->text()));
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QTextBlockFormat format = cursor.blockFormat();
    qsizetype nextCut = 0;
    qsizetype breakNumber = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = pieces.text.indexOf(u'\n', start);
        cursor.insertText(pieces.text.mid(start, end < 0 ? -1 : end - start));
        if (end < 0)
            break;
        const bool cut = nextCut < pieces.cuts.size() && pieces.cuts[nextCut] == breakNumber;
        if (cut)
            ++nextCut;
        cursor.insertBlock(paragraphFormat(format, cut));
        ++breakNumber;
        start = end + 1;
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void MemoBox::keyPressEvent(QKeyEvent *event)
{
    if (!event->matches(QKeySequence::InsertParagraphSeparator)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertBlock(paragraphFormat(cursor.blockFormat(), false));
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace kartimo
