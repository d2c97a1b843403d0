#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "models/member.h"
#include "models/unit.h"
#include "screens/protocol/protocol_environment.h"
#include "services/protocol/game_log_list_rules.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTime>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// What the game day hands the protocol list.
struct GameLogsArguments {
    Game game;
    std::vector<GameUnit> gameUnits;
    bool readOnly = false;
    bool canControlGame = false;
    // Beside adding entries: clearing the whole protocol and correcting the score, which the
    // backend takes by their own rights.
    bool canClear = true;
    bool canCorrectScore = true;
    // Receives the game after its score changed from the list.
    std::function<void(const Game &)> onGameUpdated;
};

// What a card and the search show of an entry beside its message, worked out once per change of
// the list, the game, the units or the members.
struct GameLogDisplay {
    QString clockTime;
    std::optional<QString> matchTime;
    std::optional<QString> unitName;
    std::optional<QString> reporterName;
    // The normalised text the search looks in, made on the first search after a change.
    mutable std::optional<QString> searchText;
};

// The questions and notices of the list's actions; the screen shows them as dialogs and snack
// bars, tests answer them.
class GameLogsPrompts {
public:
    virtual ~GameLogsPrompts() = default;
    virtual QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) = 0;
    // Both new scores, or none when the sheet was closed.
    virtual QCoro::Task<std::optional<std::pair<int, int>>> askScore(QString homeTeam, QString guestTeam, int home,
                                                                     int guest) = 0;
    // Exactly count of the goals' ids, or none when cancelled.
    virtual QCoro::Task<std::optional<QStringList>> pickGoals(QString title, std::vector<GameLog> goals, int count) = 0;
    virtual QCoro::Task<std::optional<QTime>> pickTime(QString help, QTime start) = 0;
    // "edit" or "delete" for a structured entry, or none when dismissed.
    virtual QCoro::Task<std::optional<QString>> structuredAction(GameLog entry) = 0;
    virtual void success(const QString &text) = 0;
    virtual void error(const QString &text) = 0;
    virtual void info(const QString &text) = 0;
    // A destination that is not built yet.
    virtual void standin(const QString &title) = 0;
};

// The running protocol of one game: local-first, newest first, following the local database's
// change stream, marking entries that still have queued operations, counting their media, and
// refreshing from the backend while the application is in front, online and the list on top.
class GameLogsState : public QObject {
    Q_OBJECT

public:
    GameLogsState(ProtocolEnvironment &env, GameLogsArguments arguments, GameLogsPrompts &prompts,
                  QObject *parent = nullptr);
    ~GameLogsState() override;

    // Starts the loads, the change stream and the refresh timer.
    void start();
    // Stops every timer and stream; later results are dropped.
    void close();
    bool isClosed() const { return _closed; }
    bool watchingTranscription() const { return _transcriptWatching; }
    void setRouteIsCurrent(std::function<bool()> current) { _routeIsCurrent = std::move(current); }
    // Opens the game's audit screen with the list's game-update callback.
    void setAuditOpener(std::function<void(const Game &, std::function<void(const Game &)>)> open) {
        _openAudit = std::move(open);
    }
    // Opens the entry editor of a plain entry; none leaves such entries unopened.
    void setEditorOpener(std::function<void(const GameLog &)> open) { _openEditor = std::move(open); }

    // Loads the entries again, then the unit catalogue.
    QCoro::Task<void> reload();
    // Refreshes every 5 s while an audio upload or re-transcription of the game is queued, for at
    // most 120 s after the last call.
    void watchPendingTranscription();
    void setGame(const Game &game);
    // The game's units as the game day loaded them; a change redraws the cards.
    void setGameUnits(const std::vector<GameUnit> &units);

    const GameLogsArguments &arguments() const { return _args; }
    const Game &game() const { return _args.game; }
    const std::vector<GameLog> &entries() const { return _entries; }
    std::vector<GameLog> filteredEntries() const;
    // The places in entries() of those the query finds, in order.
    std::vector<int> filteredPlaces() const;
    // Counts every change but the query's: what a card shows is the same while it holds.
    int contentRevision() const { return _contentRevision; }
    // The last change that touched only some entries: from revision before to after, the entries
    // of ids were added, replaced or removed and every other entry and its card stayed as it was.
    struct RowsChange {
        int before = -1;
        int after = -1;
        QSet<QString> ids;
    };
    const RowsChange &lastRowsChange() const { return _rowsChange; }
    const QString &query() const { return _query; }
    void setQuery(const QString &query);
    bool loading() const { return _loading; }
    bool loadError() const { return _loadError; }
    bool loadedOnce() const { return _loadedOnce; }
    int generation() const { return _generation; }
    const QSet<QString> &pendingIds() const { return _pendingIds; }
    bool waitsForSync(const QString &id) const { return gameLogWaitsForSync(id, _pendingIds); }
    // The backend refused the entry's creation or change for good.
    bool isRefused(const QString &id) const { return _refusedIds.contains(id); }
    const ProtocolMediaCounts &mediaCounts() const { return _mediaCounts; }
    const QHash<QString, QString> &localPhotoPaths() const { return _localPhotoPaths; }
    const ProtocolFirstPhotos &firstPhotos() const { return _firstPhotos; }
    bool dismissed() const { return _dismissed; }
    bool auditAccess() const { return _auditAccess; }
    bool isExpanded(const QString &id) const { return _expanded.contains(id); }
    void toggleExpanded(const QString &id);
    const std::optional<QString> &currentMemberId() const { return _currentMemberId; }
    const std::optional<QString> &userIdentifier() const { return _userIdentifier; }
    const QHash<QString, QString> &memberNames() const { return _memberNames; }
    // The organisation's members as last loaded; empty when loading them failed.
    const std::vector<Member> &members() const { return _members; }

    std::optional<Unit> unitFor(const std::optional<QString> &unitId) const;
    const GameLogDisplay &display(const GameLog &entry) const;
    std::optional<QString> memberName(const std::optional<QString> &memberId) const;
    bool canModify(const GameLog &entry) const;
    bool shouldRunPeriodicRefresh() const;
    // The menu's values as shown now, in order.
    QStringList menuValues() const;
    void selectMenu(const QString &value);

    QCoro::Task<void> load();
    QCoro::Task<void> presentLogs();
    QCoro::Task<void> refreshLogs();
    QCoro::Task<void> deleteLog(GameLog entry);
    QCoro::Task<void> clearLogs();
    QCoro::Task<void> undismissGame();
    QCoro::Task<void> correctScore();
    QCoro::Task<void> editLog(GameLog entry);
    QCoro::Task<void> showStructuredActions(GameLog entry);
    // Saves a manual entry; true when it was stored.
    QCoro::Task<bool> addManual(std::optional<QString> unitId, std::optional<QString> memberId, QTime time,
                                QString note);
    // Saves a manual entry from the form; manualEntryDone tells how it went.
    void submitManual(std::optional<QString> unitId, std::optional<QString> memberId, QTime time, QString note);
    // Reads the bytes of an entry's first photo; photoRead brings them (empty when the read failed).
    void readPhoto(QString key, QString fileId, QString filePath);

signals:
    // The list, a flag or a count changed.
    void changed();
    // The manual-entry form should open.
    void addRequested();
    // A manual entry from the form was stored (saved) or not.
    void manualEntryDone(bool saved);
    // The photo of key was read; bytes are empty when the read failed.
    void photoRead(const QString &key, const QByteArray &bytes);

private:
    struct Merged {
        std::vector<GameLog> logs;
        std::vector<QueuedOperation> operations; // the game's pending ones
    };
    QCoro::Task<Merged> mergeWithOffline();
    bool applyLogsIfChanged(std::vector<GameLog> sorted);
    // Runs work unless its last run still goes (running is its flag); a failure goes to the log
    // after failurePrefix. The flag drops when the run ends, unless the state went meanwhile.
    QCoro::Task<void> runAlone(bool &running, QString failurePrefix,
                               std::function<QCoro::Task<void>(LifetimeGuard::Token)> work);
    QCoro::Task<void> loadMediaCounts(std::vector<GameLog> sorted, std::vector<QueuedOperation> operations);
    // Puts backend changes of the entries into the local copy and notes their newest time.
    QCoro::Task<void> applyLiveChanges(GameLogChanges changes);
    void noteChangeTime(const std::optional<Timestamp> &at);
    // Puts what the local copy took of the backend's changes into the list shown; false when the
    // list was not shown yet (or the state is closed) and so left as it was.
    bool showApplied(const GameLogChanges &applied);
    // After the last of the live writes: the copy's change notices that came meanwhile were the
    // writes' own, which the list merged itself (only the marks and counts follow), or another
    // change's, which reads the list again.
    void settleLiveNotices();
    // The queued operations' marks and the media counts presented again, the entries as shown.
    QCoro::Task<void> presentMarks();
    // The game's queued operations; a change of their marks forces the next presentation.
    QCoro::Task<std::vector<QueuedOperation>> readMarks();
    QCoro::Task<void> cacheGameFilesInBackground();
    QCoro::Task<void> cancelRelatedQueueOps(QString id);
    // Shows game as the one the list belongs to, and tells the opener.
    void adoptGame(const Game &game);
    // Makes a change the user asked for and says how it went: successKey's text, or, when it
    // failed, the cause to the log after failurePrefix, undo (where given) and failureKey's text.
    QCoro::Task<void> reportChange(std::function<QCoro::Task<void>()> change, const char *successKey,
                                   QString failurePrefix, const char *failureKey, std::function<void()> undo = {});
    QCoro::Task<void> editStructuredLog(GameLog entry);
    QCoro::Task<void> refreshWhileTranscriptPending();
    void armTranscriptTick();
    // Reads a piece the list shows and shows it while the list is open; a failed read keeps what
    // was shown, a closed screen's cancellation goes on up.
    template <typename T>
    QCoro::Task<void> showWhenRead(std::function<QCoro::Task<T>()> read, std::function<void(T)> show);
    QCoro::Task<void> saveManual(std::optional<QString> unitId, std::optional<QString> memberId, QTime time,
                                 QString note);
    QCoro::Task<void> loadPhoto(QString key, QString fileId, QString filePath);
    QCoro::Task<void> loadUnitCatalog();
    QCoro::Task<void> loadMembers();
    QCoro::Task<void> loadReporterNames();
    QCoro::Task<void> loadCurrentUserThenDismissed();
    QCoro::Task<void> loadAuditAccess();
    QCoro::Task<void> runLoggedRefresh();
    void scheduleRefreshTick();
    // Presents the entries again once a background read stored what the backend had.
    std::function<void()> presentWhenFresh();
    void showList(std::vector<GameLog> entries);
    void emitChanged();
    void forgetDisplay() {
        _display.clear();
        ++_contentRevision;
    }

    ProtocolEnvironment &_env;
    GameLogsArguments _args;
    GameLogsPrompts &_prompts;
    std::function<bool()> _routeIsCurrent;
    std::function<void(const Game &, std::function<void(const Game &)>)> _openAudit;
    std::function<void(const GameLog &)> _openEditor;
    std::vector<GameLog> _entries;
    QString _query;
    int _contentRevision = 0;
    bool _loading = true;
    bool _loadError = false;
    bool _loadedOnce = false;
    int _generation = 0;
    QSet<QString> _expanded;
    QSet<QString> _pendingIds;
    QSet<QString> _refusedIds;
    bool _forceApply = false;
    RowsChange _rowsChange;
    // Live changes being written to the local copy, the copy's change notices of the game's
    // entries that came meanwhile, and how many of those the writes sent themselves.
    int _liveWrites = 0;
    int _noticesDuringLiveWrites = 0;
    int _ownNotices = 0;
    // Presentations reading the list; one that a live change overtook is dropped and read again.
    int _presentationsRunning = 0;
    bool _droppedPresentation = false;
    // The newest backend change of the entries seen; once known, a read of the game asks only
    // for what changed since.
    std::optional<Timestamp> _newestChange;
    QHash<QString, Unit> _unitCatalog;
    QHash<QString, QString> _memberNames;
    // Who wrote the game's entries, from the backend: the names the member list lacks (a guest's,
    // or all of them for a guest, who cannot read the club's members).
    QHash<QString, QString> _reporterNames;
    std::vector<Member> _members;
    ProtocolMediaCounts _mediaCounts;
    ProtocolMediaCounts _repositoryCounts;
    QHash<QString, QString> _localPhotoPaths;
    ProtocolFirstPhotos _firstPhotos;
    std::optional<QString> _userIdentifier;
    std::optional<QString> _currentMemberId;
    bool _dismissed = false;
    bool _auditAccess = false;
    bool _refreshing = false;
    bool _refreshAgain = false; // a change arrived during a refresh: one more follows it
    bool _countingMedia = false;
    bool _caching = false;
    bool _closed = false;
    std::unique_ptr<GameDayWatch> _watch;
    std::unique_ptr<GameDayWatch> _outboxWatch;
    std::unique_ptr<GameDayWatch> _refusedWrites;
    std::unique_ptr<GameDayWatch> _liveChanges;
    Clock::TimerId _refreshTimer = 0;
    Clock::TimerId _transcriptTimer = 0;
    std::optional<Timestamp> _transcriptDeadline;
    bool _transcriptWatching = false;
    mutable QHash<QString, GameLogDisplay> _display;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
