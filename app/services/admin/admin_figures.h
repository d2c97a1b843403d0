#pragma once

#include "services/admin/supabase_admin_ops_service.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

namespace quorvel {

// The kind of a stored game file by its type text: photos and images, videos, everything else.
enum class AdminFileKind { image, video, data };
AdminFileKind adminFileKind(const QString &fileType);

// What a club's games keep in the cloud, by kind.
struct AdminStorageBytes {
    qint64 imageBytes = 0;
    qint64 videoBytes = 0;
    qint64 dataBytes = 0;
    qint64 audioBytes = 0;
    qint64 total() const { return imageBytes + videoBytes + dataBytes + audioBytes; }
    // A game file's positive size, added to the bucket its type names.
    void addFile(const Json &fileRow);
};

// The usage figures of one organisation.
struct OrganizationAdminStats {
    int memberCount = 0;
    int unitCount = 0;
    int seasonCount = 0;
    int gameCount = 0;
    int completedGameCount = 0;
    int gameUnitCount = 0;
    int logEntryCount = 0;
    int todoCount = 0;
    int todoDoneCount = 0;
    int chatMessageCount = 0;
    int checkinCount = 0;
    AdminStorageBytes storage;
};

// When the organisation accepted the legal documents, as the backend wrote it.
struct OrganizationConsentInfo {
    std::optional<QString> privacyPolicyAcceptedAt;
    std::optional<QString> licenseAgreementAcceptedAt;
    std::optional<QString> dpaAcceptedAt;
};

// The figures of one game.
struct GameAdminStats {
    int logEntryCount = 0;
    int chatMessageCount = 0;
    int gameUnitCount = 0;
    int todoCount = 0;
    int todoDoneCount = 0;
    int checkinCount = 0;
    AdminStorageBytes storage;
};

// The console's per-organisation and per-game figures: plain reads of the tables, one after
// another; the game-dependent tables are reached through the list of game ids, a batch at a time.
class AdminFiguresService {
public:
    explicit AdminFiguresService(AdminRowSource &rows) : _rows(rows) {}

    QCoro::Task<OrganizationAdminStats> organizationStats(QString organizationId);
    QCoro::Task<OrganizationConsentInfo> organizationConsents(QString organizationId);
    // The game's row with the columns of the games list; nothing when it is gone.
    QCoro::Task<std::optional<AdminGame>> game(QString gameId);
    QCoro::Task<GameAdminStats> gameStats(QString gameId);

    // Whether a game's status counts as completed.
    static bool completedStatus(const QString &status);

private:
    // Rows of table whose column equals the one value (or is one of several).
    QCoro::Task<std::vector<Json>> read(QString table, QString columns, QString column, QStringList values);
    QCoro::Task<std::vector<Json>> readIn(QString table, QString columns, QString column, QStringList values);
    QCoro::Task<qint64> audioBytes(QStringList logIds);
    using ReadRows = QCoro::Task<std::vector<Json>> (AdminFiguresService::*)(QString, QString, QString, QStringList);
    // The game tables' figures of the games named (units, entries, to-dos, chat, check-ins, files
    // and their audio), read with readRows, into figures.
    template <typename Figures>
    QCoro::Task<void> addGameFigures(Figures &figures, QStringList gameIds, ReadRows readRows);

    AdminRowSource &_rows;
};

} // namespace quorvel
