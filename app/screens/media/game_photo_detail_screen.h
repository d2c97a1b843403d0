#pragma once

#include "models/game_file.h"
#include "models/game_log.h"
#include "platform/share_target.h"
#include "screens/media/game_photo_detail_state.h"
#include "screens/media/game_photo_environment.h"
#include "screens/media/photo_viewer_state.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <vector>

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

    GamePhotoDetailState &state() { return *_state; }
    // The lines under the message, as shown.
    QStringList metaLines() const;
    // The viewer over this page at index (what a press on a photo does).
    void openFullScreen(int index);

private:
    GamePhotoEnvironment &_env;
    GameLog _entry;
    GamePhotoDetailState *_state;
    QStringList _metaLines;
    QList<QLabel *> _photoLabels;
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

    PhotoViewerState &state() { return *_state; }
    int currentIndex() const { return _state->currentIndex(); }
    QString positionText() const;
    void showPage(int index);
    QToolButton *shareButton() const { return _share; }
    PhotoZoomView *page(int index) const;
    // Writes the photo on screen to the temporary folder and hands it to the share target.
    QCoro::Task<void> shareCurrent();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showLoadedPage(int index, const QPixmap &picture);
    void updatePosition();

    PhotoViewerState *_state;
    QStackedWidget *_pages = nullptr;
    QLabel *_position = nullptr;
    QToolButton *_share = nullptr;
    QToolButton *_previous = nullptr;
    QToolButton *_next = nullptr;
};

} // namespace quorvel
