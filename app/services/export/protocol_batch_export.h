#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "models/game_log.h"
#include "models/member.h"
#include "models/unit.h"
#include "services/audit/audit_log.h"
#include "services/export/protocol_pdf_service.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

enum class ProtocolBatchExportFormat { zip, combinedPdf };

// The value name the audit entry records: "zip" or "combinedPdf".
QString protocolBatchExportFormatName(ProtocolBatchExportFormat format);

struct ProtocolBatchExportRequest {
    // The export order; 1 to 50 games of one organisation.
    QList<Game> games;
    std::optional<QString> memberId;
    ProtocolBatchExportFormat format = ProtocolBatchExportFormat::zip;
    // The export settings map as loaded; never changed.
    Json settings = Json::object();
};

struct ProtocolBatchExportProgress {
    int completed = 0;
    int total = 0;
    // "<home> – <guest>" of the game about to be processed; empty in the final report.
    QString label;

    bool operator==(const ProtocolBatchExportProgress &) const = default;
};

struct ProtocolBatchExportFailure {
    QString gameId;
};

struct ProtocolBatchExportResult {
    QByteArray bytes;
    QString fileName;
    QStringList exportedGameIds;
    QList<ProtocolBatchExportFailure> failures;
};

// A request the batch refuses before it reads anything: no games, or games of several organisations.
class ProtocolBatchArgumentError : public AppException {
public:
    static inline const QString errorCode = QStringLiteral("protocol_batch_invalid_argument");
    ProtocolBatchArgumentError(QString argumentName, const QString &message)
        : AppException(argumentName.isEmpty() ? message : argumentName + QStringLiteral(": ") + message, errorCode),
          _name(std::move(argumentName)) {}
    QString argumentName() const { return _name; }

private:
    QString _name;
};

// A game count outside 1 to 50.
class ProtocolBatchRangeError : public AppException {
public:
    static inline const QString errorCode = QStringLiteral("protocol_batch_out_of_range");
    ProtocolBatchRangeError(int value, int minimum, int maximum, QString name)
        : AppException(
              QStringLiteral("%1: %2 is not in the range %3..%4").arg(name).arg(value).arg(minimum).arg(maximum),
              errorCode),
          _value(value), _minimum(minimum), _maximum(maximum), _name(std::move(name)) {}
    int value() const { return _value; }
    int minimum() const { return _minimum; }
    int maximum() const { return _maximum; }
    QString name() const { return _name; }

private:
    int _value;
    int _minimum;
    int _maximum;
    QString _name;
};

// Every game of the batch failed, or it was cancelled before one succeeded.
class ProtocolBatchNothingExportedError : public AppException {
public:
    static inline const QString errorCode = QStringLiteral("protocol_batch_nothing_exported");
    ProtocolBatchNothingExportedError() : AppException(QStringLiteral("No protocol could be exported"), errorCode) {}
};

// What a protocol is read from: members, log entries and units local-first, the rest from the backend.
class ProtocolExportSources {
public:
    virtual ~ProtocolExportSources() = default;
    virtual QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) = 0;
    virtual QCoro::Task<std::vector<GameLog>> getGameLogsLocalFirst(QString gameId) = 0;
    virtual QCoro::Task<std::vector<GameUnit>> getGameUnitsLocalFirst(QString gameId, QString organizationId) = 0;
    // None when there is no such competition.
    virtual QCoro::Task<std::optional<Competition>> getCompetition(QString competitionId) = 0;
    virtual QCoro::Task<std::optional<QString>> getGameGamedayComment(QString gameId) = 0;
    // Rows of "position_checkin_logs" with "position_name".
    virtual QCoro::Task<QList<Json>> getPositionCheckinLogsForGame(QString gameId, QString organizationId) = 0;
    // The device's writes the backend refused for good (dead letters): an entry whose creation was
    // refused exists only here and is no part of the protocol.
    virtual QCoro::Task<std::vector<Json>> getRefusedOperations() = 0;
    // The names of the game's reporters, guests of the game among them, by member id.
    virtual QCoro::Task<QHash<QString, QString>> getGameReporterNames(QString gameId) {
        Q_UNUSED(gameId);
        co_return QHash<QString, QString>{};
    }
};

// Builds the protocols of one game or of a batch of games. Holds no state between calls.
class ProtocolExportCoordinator {
public:
    static constexpr int kMaxGames = 50;

    ProtocolExportCoordinator(ProtocolExportSources &sources, ProtocolPdfService &pdf, AuditLog &audit,
                              Clock &clock = Clock::system())
        : _sources(sources), _pdf(pdf), _audit(audit), _clock(clock) {}

    // One file of all games, game after game; isCancelled is asked before each game, onProgress
    // told before each game and once at the end. A game that fails is listed and skipped.
    QCoro::Task<ProtocolBatchExportResult>
    exportBatch(ProtocolBatchExportRequest request, std::function<bool()> isCancelled,
                std::function<void(const ProtocolBatchExportProgress &)> onProgress);
    // The PDF of one game; errors reach the caller.
    QCoro::Task<QByteArray> buildGamePdf(Json settings, Game game, std::optional<QString> memberId,
                                         bool writeAuditLog = false);

    static QString gameLabel(const Game &game);

    using CompetitionCache = std::map<QString, std::optional<Competition>>;
    QCoro::Task<Json> _settingsForGame(Game game, Json settings);
    QCoro::Task<QList<Json>> _checkinLogsForGame(Game game);
    QCoro::Task<std::optional<Competition>> _competitionFor(Game game, CompetitionCache &cache);
    static std::optional<Member> _findMember(const std::vector<Member> &members,
                                             const std::optional<QString> &memberId);

private:
    struct OrganizationData {
        std::vector<Member> members;
        QHash<QString, QString> memberNames;
        std::optional<Member> exporter;
    };
    QCoro::Task<OrganizationData> organizationData(QString organizationId, std::optional<QString> memberId);
    QCoro::Task<ProtocolPdfRequest> gameRequest(const Game &game, const Json &settings, const OrganizationData &org,
                                                CompetitionCache &competitions);

    ProtocolExportSources &_sources;
    ProtocolPdfService &_pdf;
    AuditLog &_audit;
    Clock &_clock;
};

} // namespace quorvel
