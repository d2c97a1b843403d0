#pragma once

#include "models/game_file.h"
#include "platform/share_target.h"
#include "screens/media/game_photo_environment.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <exception>
#include <memory>
#include <vector>

class QWidget;

namespace quorvel {

// The full-screen viewer's photos: the page on screen, the pages decoded near it and the share of
// the photo on screen.
class PhotoViewerState : public QObject {
    Q_OBJECT

public:
    PhotoViewerState(ShareTarget &share, QString temporaryFolder, std::vector<GameFile> photos, int startIndex,
                     std::shared_ptr<GamePhotoSource> cache, QObject *parent = nullptr);
    ~PhotoViewerState() override;

    const std::vector<GameFile> &photos() const { return _photos; }
    int currentIndex() const { return _currentIndex; }
    // Moves to index (out of range: stays) and decodes that page and its neighbours, so a swipe
    // finds its photo ready. False when it stayed.
    bool showPage(int index);
    // Writes the photo on screen to the temporary folder and hands it to the share target at
    // anchor over window.
    QCoro::Task<void> shareCurrent(QRect anchor, QWidget *window);

signals:
    // A null picture: the photo could not be had.
    void pageLoaded(int index, const QPixmap &picture);
    void shareFailed(std::exception_ptr error);

private:
    QCoro::Task<void> loadPage(int index);

    ShareTarget &_shareTarget;
    const QString _temporaryFolder;
    std::vector<GameFile> _photos;
    std::shared_ptr<GamePhotoSource> _cache;
    int _currentIndex = 0;
    QList<bool> _requested;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
