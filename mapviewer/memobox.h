#pragma once

#include <QPlainTextEdit>

namespace kartimo {

// The SQL box. Its text is handled with its lines joined by CR LF, as the statement is sent.
class MemoBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MemoBox(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
};

} // namespace kartimo
