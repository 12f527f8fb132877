#pragma once
// Pictures a widget's painter keeps between paints (Painter::unchanging): the
// views' background and grid, painted once per widget size, scale and key and
// then copied. A picture is painted again when the widget's size, its pixel
// ratio, the view's scale or the font changes. It also keeps the widths of
// the texts measured.
//
// Thread safety: GUI thread only.

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QTransform>
#include <QPixmap>
#include <QSize>

#include <cstdint>
#include <vector>

namespace scopelab {

class PictureCache {
public:
    struct Picture {
        uint64_t key = 0;
        QSize size;
        qreal ratio = 1;
        double sx = 1, sy = 1;
        QFont font;
        QPixmap pixmap;
        uint64_t lastUse = 0;
    };
    // The picture of `key` for these device parameters, or null.
    const QPixmap* find(uint64_t key, QSize size, qreal ratio, double sx, double sy, const QFont& font);
    // Keeps `pixmap` for them, in place of the picture of the same key.
    const QPixmap& keep(uint64_t key, QSize size, qreal ratio, double sx, double sy, const QFont& font, QPixmap pixmap);
    std::size_t size() const { return pictures_.size(); }

    // The advance of `text` in `font`, measured once (the layer measures the
    // same labels on every paint).
    qreal textAdvance(const QFont& font, const QString& text);
    // `text` laid out once in `font` for a painter of `device` transform (a
    // label drawn again on every paint).
    const QStaticText& laidOut(const QFont& font, const QTransform& device, const QString& text);

private:
    static constexpr std::size_t kMostPictures = 8;
    std::vector<Picture> pictures_;
    uint64_t uses_ = 0;
    QFont advanceFont_;
    QHash<QString, qreal> advances_;
    QHash<QString, QStaticText> layouts_;
    QTransform layoutTransform_;
};

}  // namespace scopelab
