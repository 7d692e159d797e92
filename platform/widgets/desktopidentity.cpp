// SPDX-License-Identifier: MIT
#include "desktopidentity.h"

#include <QApplication>
#include <QDirIterator>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// The program's own icon, one PNG a size, each read only when it is first drawn, where
// QIcon::addFile would read every file at the start (bench/README.md, "icon files read when
// drawn").
class IconFiles final : public QIconEngine
{
public:
    // Kept from the smallest to the largest.
    void add(QSize size, const QString &file)
    {
        const auto larger = std::find_if(m_entries.begin(), m_entries.end(),
            [&](const Entry &entry) { return area(entry.size) > area(size); });
        m_entries.insert(larger, { size, file, {} });
    }

    QIconEngine *clone() const override { return new IconFiles(*this); }
    QString key() const override { return QStringLiteral("IconFiles"); }
    bool isNull() override { return m_entries.empty(); }

    // The sizes offered, up to 64 x 64: under X a window hands every size offered to the X
    // server as it is made, for the window manager's title bars, task bars and switchers, which
    // draw at most that; larger ones come from the icon theme by the desktop entry
    // (bench/README.md, "icon sizes up to 64 offered"). pixmap() still gives every size from its
    // own file.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const Entry &entry : m_entries) {
            if (entry.size.width() <= kLargestOffered && entry.size.height() <= kLargestOffered)
                sizes.push_back(entry.size);
        }
        return sizes;
    }

    // As QIcon's own files: the smallest at least as large as asked, else the largest, scaled
    // down to fit where it is larger.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const Entry *entry = bestFor(size);
        return entry ? fitted(entry->size, size) : QSize();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        Entry *entry = bestFor(size);
        if (!entry)
            return {};
        if (entry->pixmap.isNull())
            entry->pixmap = QPixmap(entry->file);
        const QSize actual = fitted(entry->size, size);
        if (entry->pixmap.size() == actual)
            return entry->pixmap;
        return entry->pixmap.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device()->devicePixelRatio();
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), drawn);
    }

private:
    static constexpr int kLargestOffered = 64;

    struct Entry
    {
        QSize size;
        QString file;
        QPixmap pixmap;
    };

    static qint64 area(QSize size) { return qint64(size.width()) * size.height(); }

    static QSize fitted(QSize own, const QSize &asked)
    {
        if (own.width() > asked.width() || own.height() > asked.height())
            own.scale(asked, Qt::KeepAspectRatio);
        return own;
    }

    Entry *bestFor(const QSize &size)
    {
        for (Entry &entry : m_entries) {
            if (entry.size.width() >= size.width() && entry.size.height() >= size.height())
                return &entry;
        }
        return m_entries.empty() ? nullptr : &m_entries.back();
    }

    std::vector<Entry> m_entries;
};

} // namespace

void setDesktopIdentity(const QString &desktopEntry)
{
    QGuiApplication::setDesktopFileName(desktopEntry);
    auto *files = new IconFiles;
    QDirIterator sizes(QStringLiteral(":/icons/hicolor"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (sizes.hasNext()) {
        const QString file
            = sizes.next() + QStringLiteral("/apps/") + desktopEntry + QStringLiteral(".png");
        // Its size from its header alone.
        const QSize size = QImageReader(file).size();
        if (size.isValid())
            files->add(size, file);
    }
    // Not looked up in the icon theme: no theme has an icon of this name but the one the
    // package installs, the same files, and the lookup reads the theme's whole index
    // (bench/README.md, "no icon theme lookup").
    QApplication::setWindowIcon(QIcon(files));
}

} // namespace platform
