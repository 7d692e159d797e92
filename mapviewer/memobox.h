// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>

namespace kartimo {

// The SQL box. Its text is handled with its lines joined by CR LF, as the statement is sent.
//
// The box lays out a paragraph whole, and a paragraph without spaces in time that grows with
// the square of its length: one line of a megabyte froze the window for a minute. So a line
// longer than a piece is held as several paragraphs, each after the first marked as the
// continuation of the one before; text() joins them again without a line break. On screen such
// a line breaks early at the end of each piece; lines of ordinary length are not touched.
class MemoBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MemoBox(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace kartimo
