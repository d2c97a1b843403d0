#pragma once

#include "models/game.h"
#include "services/core/app_lifecycle_state.h"
#include "services/media/game_audit_reads.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QUrl>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// What the audit screen of a game works with: the backend's change history and restore, the
// game read again, the attachments' bytes and addresses, and the device's connectivity and
// lifecycle. The composition root implements it; tests give a fake. Failures raise.
class GameAuditEnvironment : public QObject {
    Q_OBJECT

public:
    virtual Clock &clock() = 0;
    virtual bool backendOnline() const = 0;
    virtual bool offlineModeOn() const = 0;
    virtual AppLifecycleState lifecycleState() const = 0;

    // A page of the game's history, newest first.
    virtual QCoro::Task<GameAuditPage> listGameAudit(QString gameId, int offset, int limit) = 0;
    virtual QCoro::Task<void> restoreGameLog(QString logId) = 0;
    virtual QCoro::Task<Game> getGame(QString gameId) = 0;
    // A photo of the bucket "game_files" through its signed (thumbnail) address.
    virtual QCoro::Task<QByteArray> photoBytes(QString filePath, bool thumbnail) = 0;
    // A signed address of a recording in the bucket "audio", valid for an hour.
    virtual QCoro::Task<QUrl> signedAudioUrl(QString storagePath) = 0;
    // Stops what plays and plays url.
    virtual void playAudio(QUrl url) = 0;

signals:
    void lifecycleChanged(AppLifecycleState state);
};

// The notices of the screen's actions; the screen shows them as snack bars, tests record them.
class GameAuditNotices {
public:
    virtual ~GameAuditNotices() = default;
    virtual void success(const QString &text) = 0;
    // prefix followed by the friendly text of error.
    virtual void failure(const QString &prefix, std::exception_ptr error) = 0;
};

// The change history of one game, newest first, paged by 100; a refresh puts the fresh rows
// first; a probe every 30 s, only while the screen is on top, in front and online, offers a
// reload instead of reloading.
class GameAuditState : public QObject {
    Q_OBJECT

public:
    static constexpr int kPageSize = 100;

    GameAuditState(GameAuditEnvironment &env, Game game, std::function<void(const Game &)> onGameUpdated,
                   GameAuditNotices &notices, QObject *parent = nullptr);
    ~GameAuditState() override;

    // Loads the first page and starts the probe.
    void start();
    void close();
    bool isClosed() const { return _closed; }
    void setRouteIsCurrent(std::function<bool()> current) { _routeIsCurrent = std::move(current); }
    // Another game starts over; the same game changes nothing.
    void setGame(const Game &game);

    const Game &game() const { return _game; }
    const std::vector<GameAuditEntry> &rows() const { return _rows; }
    bool busy() const { return _busy; }
    bool hasMore() const { return _hasMore; }
    bool newChanges() const { return _newChanges; }
    const std::optional<QString> &errorText() const { return _error; }
    bool foreground() const { return _foreground; }
    int generation() const { return _generation; }

    QCoro::Task<void> loadMore();
    QCoro::Task<void> refreshRecentEntries();
    QCoro::Task<void> checkForNewEntries();
    bool canCheckForNewEntries() const;
    QCoro::Task<void> restore(GameAuditEntry entry);
    QCoro::Task<void> playAudio(QString storagePath);

    // A photo's thumbnail: asked once, shown once it arrived, a broken sign when it failed.
    QCoro::Task<void> loadThumbnail(QString filePath);
    bool hasThumbnail(const QString &filePath) const { return _thumbnails.contains(filePath); }
    QPixmap thumbnail(const QString &filePath) const { return _thumbnails.value(filePath); }
    bool thumbnailFailed(const QString &filePath) const { return _thumbnailFailed.contains(filePath); }
    // The whole photo, handed out by photoOpened; a failure is a notice.
    QCoro::Task<void> openPhoto(QString filePath);

signals:
    void changed();
    // A thumbnail arrived or failed.
    void thumbnailsChanged();
    void photoOpened(const QPixmap &photo);
    // The list should scroll back to its top.
    void scrolledToTop();

private:
    // One page from offset while busy; none when it failed (the error kept) or went stale.
    QCoro::Task<std::optional<GameAuditPage>> loadPage(int offset);
    void onLifecycle(AppLifecycleState state);
    void scheduleProbe();
    void emitChanged();

    GameAuditEnvironment &_env;
    Game _game;
    std::function<void(const Game &)> _onGameUpdated;
    GameAuditNotices &_notices;
    std::function<bool()> _routeIsCurrent;
    std::vector<GameAuditEntry> _rows;
    bool _busy = false;
    bool _hasMore = true;
    std::optional<QString> _error;
    bool _newChanges = false;
    bool _foreground = true;
    int _generation = 0;
    bool _started = false;
    bool _closed = false;
    Clock::TimerId _probeTimer = 0;
    QHash<QString, QPixmap> _thumbnails;
    QSet<QString> _thumbnailFailed;
    QSet<QString> _thumbnailLoads;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
