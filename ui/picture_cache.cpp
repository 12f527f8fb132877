/*
 * Holds three caches for painting: pixmaps by key, text widths and laid-out texts. find and keep
 * stamp pictures from one counter, uses_, so the lowest lastUse marks the picture unused for
 * longest. Widths and layouts belong to a single font, advanceFont_, and are dropped together when
 * another font comes.
 */
#include "ui/picture_cache.h"

#include <QFontMetricsF>

#include <algorithm>

namespace scopelab {

const QPixmap* PictureCache::find(uint64_t key, QSize size, qreal ratio, double sx, double sy, const QFont& font) {
    for (Picture& p : pictures_) {
        if (p.key == key && p.size == size && p.ratio == ratio && p.sx == sx && p.sy == sy && p.font == font) {
            p.lastUse = ++uses_;
            // Points into the vector, so it holds only until the next keep, which may overwrite or
            // move pictures.
            return &p.pixmap;
        }
    }
    return nullptr;
}

const QPixmap& PictureCache::keep(uint64_t key, QSize size, qreal ratio, double sx, double sy, const QFont& font,
                                  QPixmap pixmap) {
    // Matching on the key alone lets a picture of a new size replace its outdated one instead of
    // taking another place.
    auto same = std::find_if(pictures_.begin(), pictures_.end(), [key](const Picture& p) { return p.key == key; });
    if (same == pictures_.end() && pictures_.size() >= kMostPictures) {
        // A ninth key takes the place of the least recently used picture.
        same = std::min_element(pictures_.begin(), pictures_.end(),
                                [](const Picture& a, const Picture& b) { return a.lastUse < b.lastUse; });
    }
    if (same == pictures_.end()) same = pictures_.insert(pictures_.end(), Picture{});
    *same = Picture{key, size, ratio, sx, sy, font, std::move(pixmap), ++uses_};
    return same->pixmap;
}

qreal PictureCache::textAdvance(const QFont& font, const QString& text) {
    if (!(font == advanceFont_)) {
        advanceFont_ = font;
        advances_.clear();
        layouts_.clear();
    }
    // A bound on what is kept: the readouts bring new texts all the time.
    if (advances_.size() > 4096) advances_.clear();
    auto it = advances_.find(text);
    if (it == advances_.end()) it = advances_.insert(text, QFontMetricsF(font).horizontalAdvance(text));
    return *it;
}

const QStaticText& PictureCache::laidOut(const QFont& font, const QTransform& device, const QString& text) {
    // Must come before the lookup: it clears the layouts made in the old font, which would
    // otherwise be returned.
    if (!(font == advanceFont_)) textAdvance(font, text);  // takes the font over
    // Layouts are prepared for one transform, so a different one drops them all.
    if (layouts_.size() > 1024 || device != layoutTransform_) {
        layouts_.clear();
        layoutTransform_ = device;
    }
    auto it = layouts_.find(text);
    if (it == layouts_.end()) {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        laid.prepare(device, font);
        it = layouts_.insert(text, laid);
    }
    return *it;
}

}  // namespace scopelab
