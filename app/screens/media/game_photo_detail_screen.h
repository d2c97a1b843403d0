#pragma once

#include "models/game_file.h"
#include "models/game_log.h"
#include "screens/media/game_photo_environment.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace quorvel {

class PhotoZoomView;

// One protocol entry's text, member, unit, time and photo count, then all its photos one below
// the other; a photo opens the full-screen viewer at it.
class GamePhotoDetailScreen : public QWidget {
    Q_OBJECT

public:
    GamePhotoDetailScreen(GamePhotoEnvironment &env, GameLog entry, std::vector<GameFile> photos, QString memberName,
                          QString unitName, std::shared_ptr<GamePhotoSource> cache, QWidget *parent = nullptr);
    ~GamePhotoDetailScreen() override;

    // The lines under the message, as shown.
    QStringList metaLines() const;
    // The viewer over this page at index (what a press on a photo does).
    void openFullScreen(int index);

private:
    QCoro::Task<void> loadPhoto(int index);

    GamePhotoEnvironment &_env;
    GameLog _entry;
    std::vector<GameFile> _photos;
    std::shared_ptr<GamePhotoSource> _cache;
    QStringList _metaLines;
    QList<QLabel *> _photoLabels;
    LifetimeGuard _lifetime;
};

// The entry's photos on black, one page each, zoomable, with the position and a share button.
class FullScreenPhotoViewer : public QWidget {
    Q_OBJECT

public:
    FullScreenPhotoViewer(GamePhotoEnvironment &env, std::vector<GameFile> photos, int startIndex,
                          std::shared_ptr<GamePhotoSource> cache, QWidget *parent = nullptr);
    // share takes the photo on screen, written into temporaryFolder first.
    FullScreenPhotoViewer(ShareTarget &share, QString temporaryFolder, std::vector<GameFile> photos, int startIndex,
                          std::shared_ptr<GamePhotoSource> cache, QWidget *parent = nullptr);
    ~FullScreenPhotoViewer() override;

    int currentIndex() const { return _currentIndex; }
    QString positionText() const;
    void showPage(int index);
    QToolButton *shareButton() const { return _share; }
    PhotoZoomView *page(int index) const;
    // Writes the photo on screen to the temporary folder and hands it to the share target.
    QCoro::Task<void> shareCurrent();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<void> loadPage(int index);
    void updatePosition();

    ShareTarget &_shareTarget;
    const QString _temporaryFolder;
    std::vector<GameFile> _photos;
    std::shared_ptr<GamePhotoSource> _cache;
    int _currentIndex = 0;
    QStackedWidget *_pages = nullptr;
    QLabel *_position = nullptr;
    QToolButton *_share = nullptr;
    QToolButton *_previous = nullptr;
    QToolButton *_next = nullptr;
    QList<bool> _requested;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
