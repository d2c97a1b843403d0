#pragma once

#include "screens/media/game_photo_environment.h"
#include "screens/media/game_photo_gallery_rules.h"
#include "screens/media/game_photo_gallery_state.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace quorvel {

// The game's protocol entries that have photos, newest first, from the device's cached files:
// a search over text, member and unit, the count, and one card per entry with its first three
// photos; a card opens the entry's photo detail.
class GamePhotoGalleryScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kThumbnailSize = GamePhotoGalleryState::kThumbnailSize;
    static constexpr int kThumbnailsPerCard = 3;
    // Cards built at once: more than a tall window shows (a card and its gap take about 200 px),
    // and no more, since each costs about as much as decoding a thumbnail. The rest follow in small
    // batches once the first screen's thumbnails show, so that a game with hundreds of photo
    // entries shows its first screen as fast as one with a few, and a paint or a keystroke waits
    // for one batch at most.
    static constexpr int kFirstCards = 8;
    static constexpr int kCardsPerBatch = 4;
    // How long the cards below the first screen wait for its thumbnails at most.
    static constexpr int kMoreCardsWaitMs = 300;

    GamePhotoGalleryScreen(GamePhotoEnvironment &env, PhotoGalleryInputs inputs, QWidget *parent = nullptr);

    GamePhotoGalleryState &state() { return *_state; }
    void setInputs(PhotoGalleryInputs inputs) { _state->setInputs(std::move(inputs)); }
    QCoro::Task<void> reload() { return _state->reload(); }

    QLineEdit *searchField() const { return _search; }
    QLabel *countLabel() const { return _count; }
    QLabel *emptyLabel() const { return _empty; }
    QList<QWidget *> cards() const;
    // Thumbnails shown as photos (not placeholders) now.
    int shownThumbnails() const;
    // Opens the detail of the entry (what a press on its card does).
    void openDetail(const QString &entryId);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void buildCards(int count);
    void scheduleMoreCards();
    QWidget *buildCard(const GameLog &entry, int index);
    void loadVisibleThumbnails();
    void scheduleVisibleLoads();
    void showThumbnail(const QString &fileId);
    void thumbnailFinished(const QString &fileId);

    GamePhotoGalleryState *_state;
    QProgressBar *_spinner = nullptr;
    QWidget *_content = nullptr;
    QLineEdit *_search = nullptr;
    QLabel *_count = nullptr;
    QLabel *_empty = nullptr;
    QVBoxLayout *_cards = nullptr;
    QHash<QString, QPointer<QLabel>> _thumbLabels;
    QHash<QString, GameFile> _thumbFiles;
    bool _visibleLoadsQueued = false;
    std::vector<GameLog> _shownEntries;
    size_t _builtCards = 0;
    int _buildGeneration = 0;
    bool _moreCardsQueued = false;
    bool _moreCardsTimerArmed = false;
    QPointer<QObject> _scrollHook;
};

} // namespace quorvel
