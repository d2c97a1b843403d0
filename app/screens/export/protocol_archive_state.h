#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "screens/export/protocol_archive_environment.h"
#include "services/export/protocol_batch_export.h"
#include "utils/lifetime_guard.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QSet>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quorvel {

// What the archive asks its screen.
class ProtocolArchivePrompts {
public:
    virtual ~ProtocolArchivePrompts() = default;
    // The format of an export of count games; none when the member backed out.
    virtual QCoro::Task<std::optional<ProtocolBatchExportFormat>> chooseBatchFormat(int count) = 0;
};

// The state of the protocol archive: the seasons, competitions and games of the organisation, the
// member's rights, the season, search and selection, and the exports with their progress. The
// screen shows it and forwards input; every change is announced with changed(), the messages with
// notice(). An export the member started is still handed over after the screen has closed; only
// its progress and messages end with the state.
class ProtocolArchiveState : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxSelection = ProtocolExportCoordinator::kMaxGames;

    enum class NoticeKind { info, success, error };

    ProtocolArchiveState(ProtocolArchiveEnvironment &env, QString organizationId, std::optional<QString> memberId,
                         QObject *parent = nullptr);
    ~ProtocolArchiveState() override;

    // "2024/25" up to 30 June 2025, "2025/26" from 1 July 2025.
    static QString currentSeasonLabel(const QDate &today);
    static std::optional<QString> initialSeasonId(const std::vector<GameSeason> &seasons, const QDate &today);
    // True when a comes before b: the later game date (or creation time without one) first.
    static bool compareGamesNewestFirst(const Game &a, const Game &b);

    // The rights, then the seasons, competitions, export settings and games.
    QCoro::Task<void> load();

    // The games of the chosen season that match the search, newest first.
    std::vector<Game> visibleGames() const;
    QString competitionName(const std::optional<QString> &competitionId) const;
    bool allVisibleSelected() const;

    // A tick beyond the limit is refused with the limit's notice (the box goes back).
    void toggleSelection(const QString &gameId, bool selected);
    // Selects the visible games up to the limit, or clears them when all are selected.
    void toggleAllVisible();
    void clearSelection();
    // A new season clears the selection and the search; none changes nothing.
    void changeSeason(const std::optional<QString> &seasonId);
    void setQuery(const QString &query);
    void requestCancel();

    // from is where the share sheet and the preview open.
    QCoro::Task<void> exportOneGame(Game game, QPointer<QWidget> from);
    // One selected game is exported as it is; for more the screen is asked for the format first.
    QCoro::Task<void> exportSelected(ProtocolArchivePrompts &prompts, QPointer<QWidget> from);
    QCoro::Task<void> exportBatch(ProtocolBatchExportFormat format, QPointer<QWidget> from);
    QCoro::Task<void> previewGamePdf(Game game, QPointer<QWidget> from);
    // The single selected game, when exactly one is selected and known.
    std::optional<Game> singleSelectedGame() const;

    ProtocolArchiveEnvironment &env() const { return _env; }
    const QString &organizationId() const { return _organizationId; }
    const std::optional<QString> &memberId() const { return _memberId; }

    bool loading() const { return _loading; }
    bool mayView() const { return _mayView; }
    bool mayExport() const { return _mayExport; }
    bool exporting() const { return _exporting; }
    const QString &query() const { return _query; }
    const std::optional<QString> &busyGameId() const { return _busyGameId; }
    const std::optional<ProtocolBatchExportProgress> &progress() const { return _progress; }
    const QSet<QString> &selectedGameIds() const { return _selected; }
    const std::optional<QString> &selectedSeasonId() const { return _selectedSeasonId; }
    const std::vector<GameSeason> &seasons() const { return _seasons; }
    const std::vector<Game> &games() const { return _games; }

signals:
    void changed();
    // Only the running export's progress moved.
    void progressChanged();
    void notice(ProtocolArchiveState::NoticeKind kind, const QString &message);

private:
    QCoro::Task<std::vector<Game>> loadGamesForSeasons(std::vector<GameSeason> seasons);
    QCoro::Task<void> applyFreshSeasons(std::vector<GameSeason> seasons);
    void applyFreshCompetitions(std::vector<Competition> competitions);
    // Hand the file over also when the screen closed meanwhile (from is then none).
    static QCoro::Task<void> deliverExport(ProtocolArchiveEnvironment *env, QPointer<QWidget> from,
                                           ProtocolBatchExportResult result);
    static QCoro::Task<void> deliverPdf(ProtocolArchiveEnvironment *env, QPointer<QWidget> from, QByteArray bytes,
                                        QString fileName);
    void showFailure(const char *prefixKey, const QString &operation, std::exception_ptr error);
    // The game's card shows it busy; the environment is held while the work runs.
    std::shared_ptr<void> startGameWork(const Game &game);
    // A failed export: the state's message while it exists, only the log after it went.
    static void reportExportFailure(ProtocolArchiveState *state, const LifetimeGuard::Token &alive,
                                    const QString &operation, std::exception_ptr error);
    QDate today() const;

    ProtocolArchiveEnvironment &_env;
    QString _organizationId;
    std::optional<QString> _memberId;

    std::vector<GameSeason> _seasons;
    std::vector<Competition> _competitions;
    std::vector<Game> _games;
    Json _settings = Json::object();
    QString _query;
    QSet<QString> _selected;
    std::optional<QString> _selectedSeasonId;
    std::optional<QString> _busyGameId;
    bool _loading = true;
    bool _mayView = false;
    bool _mayExport = false;
    bool _exporting = false;
    bool _cancelRequested = false;
    std::optional<ProtocolBatchExportProgress> _progress;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
