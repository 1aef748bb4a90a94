#include "ImageList.h"

#include <QPainter>
#include <QPixmap>

namespace tw {

namespace {

// A small rounded tile in the kind's colour with its initial: readable at tree size and the
// same on every desktop theme.
QIcon Tile(QColor colour, QChar letter)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(letter));
    return QIcon(pixmap);
}

}  // namespace

ImageList::ImageList(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ilOutlook"));
    const struct {
        const char* key;
        QColor colour;
        char letter;
    } tiles[] = {
        {"appointment", QColor(0x2e, 0x7d, 0x32), 'A'}, {"contact", QColor(0x6a, 0x1b, 0x9a), 'C'},
        {"mail", QColor(0x15, 0x65, 0xc0), 'M'},        {"note", QColor(0xf9, 0xa8, 0x25), 'N'},
        {"task", QColor(0xc6, 0x28, 0x28), 'T'},        {"today", QColor(0x37, 0x47, 0x4f), 'S'},
        {"journal", QColor(0x00, 0x83, 0x8f), 'J'},     {"lt", QColor(0x75, 0x75, 0x75), 'L'},
    };
    for (const auto& tile : tiles) {
        const QString key = QLatin1String(tile.key);
        keys_ << key;
        images_.insert(key, Tile(tile.colour, QLatin1Char(tile.letter)));
    }
}

QIcon ImageList::Image(const QString& key) const
{
    return images_.value(key);
}

QStringList ImageList::Keys() const
{
    return keys_;
}

}  // namespace tw
