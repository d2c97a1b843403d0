#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "screens/export/protocol_archive_environment.h"
#include "services/export/protocol_batch_export.h"
#include "utils/lifetime_guard.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class PullToRefreshArea;
class DataRefreshBoundary;

// The archive of an organisation's game protocols: one season's games at a time with a search;
// each game's PDF previewed or exported on its own, up to 50 games at once as a ZIP of PDFs or
// one combined PDF. Every PDF is built on demand from the game's current data.
class ProtocolCenterScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxSelection = ProtocolExportCoordinator::kMaxGames;

    ProtocolCenterScreen(ProtocolArchiveEnvironment &env, QString organizationId, std::optional<QString> memberId,
                         QWidget *parent = nullptr);
    ~ProtocolCenterScreen() override;

    // "2024/25" up to 30 June 2025, "2025/26" from 1 July 2025.
    static QString _currentSeasonLabel(const QDate &today);
    static std::optional<QString> _initialSeasonId(const std::vector<GameSeason> &seasons, const QDate &today);
    // True when a comes before b: the later game date (or creation time without one) first.
    static bool _compareGamesNewestFirst(const Game &a, const Game &b);

    QCoro::Task<void> _initialize();
    std::vector<Game> _visibleGames() const;
    QString _competitionName(const std::optional<QString> &competitionId) const;
    void _toggleSelection(const QString &gameId, bool selected);
    void _toggleAllVisible();
    void _changeSeason(const std::optional<QString> &seasonId);
    QCoro::Task<void> _exportSelected();
    QCoro::Task<void> _exportOneGame(Game game);
    QCoro::Task<void> _previewGamePdf(Game game);
    void _openEntries(const Game &game);
    void requestCancel();

    bool loading() const { return _loading; }
    bool mayView() const { return _mayView; }
    bool mayExport() const { return _mayExport; }
    bool exporting() const { return _exporting; }
    const std::optional<QString> &busyGameId() const { return _busyGameId; }
    const std::optional<ProtocolBatchExportProgress> &progress() const { return _progress; }
    const QSet<QString> &selectedGameIds() const { return _selected; }
    const std::optional<QString> &selectedSeasonId() const { return _selectedSeasonId; }
    const std::vector<GameSeason> &seasons() const { return _seasons; }
    const std::vector<Game> &games() const { return _games; }
    QLineEdit *searchField() const { return _search; }
    QComboBox *seasonBox() const { return _seasonBox; }
    QPushButton *selectAllButton() const { return _selectAll; }
    QPushButton *exportSelectedButton() const { return _exportButton; }
    QToolButton *menuButton() const { return _menu; }

private:
    QCoro::Task<std::vector<Game>> _loadGamesForSeasons(std::vector<GameSeason> seasons);
    QCoro::Task<void> _applyFreshSeasons(std::vector<GameSeason> seasons);
    void _applyFreshCompetitions(std::vector<Competition> competitions);
    QCoro::Task<std::optional<ProtocolBatchExportFormat>> _chooseBatchFormat();
    QCoro::Task<void> _exportBatch(ProtocolBatchExportFormat format);
    // Hand the file over also when the screen closed meanwhile (from is then none).
    static QCoro::Task<void> _deliverExport(ProtocolArchiveEnvironment *env, QPointer<QWidget> from,
                                            ProtocolBatchExportResult result);
    static QCoro::Task<void> _deliverPdf(ProtocolArchiveEnvironment *env, QPointer<QWidget> from, QByteArray bytes,
                                         QString fileName);
    void showFailure(const char *prefixKey, const QString &operation, std::exception_ptr error);
    QDate today() const;
    void _refreshView();
    void _buildSimpleHeader();
    void _buildProgress();
    void _buildPdfList();
    void _buildBottomSelectionBar();
    QWidget *buildCard(const Game &game, QWidget *parent);
    void showSelection(const QString &gameId);
    QString text(const char *key) const;

    ProtocolArchiveEnvironment &_env;
    QString _organizationId;
    std::optional<QString> _memberId;

    std::vector<GameSeason> _seasons;
    std::vector<Competition> _competitions;
    std::vector<Game> _games;
    Json _settings = Json::object();
    QSet<QString> _selected;
    std::optional<QString> _selectedSeasonId;
    std::optional<QString> _busyGameId;
    bool _loading = true;
    bool _mayView = false;
    bool _mayExport = false;
    bool _exporting = false;
    bool _cancelRequested = false;
    std::optional<ProtocolBatchExportProgress> _progress;

    QToolButton *_menu = nullptr;
    DataRefreshBoundary *_boundary = nullptr;
    QStackedWidget *_body = nullptr;
    QLabel *_noPermission = nullptr;
    QWidget *_header = nullptr;
    QComboBox *_seasonBox = nullptr;
    QLineEdit *_search = nullptr;
    QToolButton *_clearSearch = nullptr;
    QLabel *_count = nullptr;
    QPushButton *_selectAll = nullptr;
    QWidget *_progressPanel = nullptr;
    QProgressBar *_progressBar = nullptr;
    QLabel *_progressLabel = nullptr;
    QPushButton *_cancel = nullptr;
    PullToRefreshArea *_list = nullptr;
    QWidget *_selectionBar = nullptr;
    QLabel *_selectionCount = nullptr;
    QToolButton *_clearSelection = nullptr;
    QPushButton *_exportButton = nullptr;
    // What the built cards show apart from their selection: a tick changes only its card.
    QString _listKey;
    struct CardParts {
        QFrame *card = nullptr;
        QCheckBox *box = nullptr;
    };
    QHash<QString, CardParts> _cards;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
