#pragma once

#include "models/game_file.h"
#include "screens/media/game_photo_environment.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>

namespace quorvel {

// Decodes bytes straight at the size shown: cover fills box and crops, fit keeps the whole
// photo inside it. A null pixmap when the bytes are no image.
QPixmap decodePhotoCover(const QByteArray &bytes, QSize box, qreal devicePixelRatio);
QPixmap decodePhotoFit(const QByteArray &bytes, QSize box, qreal devicePixelRatio);
// The cover of decodePhotoCover as an image, its corners rounded by radius, decoded on a worker
// thread; a null image when the bytes are no image.
QCoro::Task<QImage> decodeRoundedCoverInBackground(QByteArray bytes, QSize box, qreal devicePixelRatio, qreal radius);
// The photo's bytes from cache decoded to fit box; a null pixmap when they cannot be had.
QCoro::Task<QPixmap> loadFittedPhoto(std::shared_ptr<GamePhotoSource> cache, GameFile photo, QSize box);
// The image with its corners rounded by radius.
QImage roundedPhoto(const QImage &photo, qreal radius);

} // namespace quorvel
