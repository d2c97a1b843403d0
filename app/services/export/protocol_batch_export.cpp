/*
 * Builds protocol PDFs for one game or for a batch, the latter as a ZIP of single files or as one
 * combined document. gameRequest gathers what the generator needs for a game, and both entry
 * points use it. In a batch the members are read once and competitions are cached, while a game
 * that fails is recorded and the rest go on. One audit entry covers the whole batch. Optional
 * readings such as comments or check-ins are replaced by empty values when they fail; logs,
 * refused operations and units fail the game's protocol.
 */
#include "services/export/protocol_batch_export.h"

#include "services/export/protocol_export_filename.h"
#include "services/export/protocol_zip_writer.h"
#include "services/protocol/game_log_list_rules.h"
#include "utils/app_log.h"

#include <QFileInfo>
#include <QSet>

namespace quorvel {

namespace {

const QString kBatchTag = QStringLiteral("[ProtocolBatch] ");

// Two games of one day with the same teams get the same file name: the later one is numbered
// rather than replacing the earlier protocol in the archive.
QString uniqueBatchEntryName(const QString &name, QSet<QString> &used) {
    QString candidate = name;
    const QString suffix = QFileInfo(name).suffix();
    // Drops the dot and the suffix: "a.pdf" has 5 characters, minus 3, minus 1, leaves "a".
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    // Names are compared in lower case, because some file systems treat "A.pdf" and "a.pdf" as one
    // file. A second "a.pdf" becomes "a_2.pdf", a third "a_3.pdf".
    for (int n = 2; used.contains(candidate.toLower()); ++n) {
        candidate = stem + QStringLiteral("_%1").arg(n) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    }
    used.insert(candidate.toLower());
    return candidate;
}

} // namespace

QString protocolBatchExportFormatName(ProtocolBatchExportFormat format) {
    return format == ProtocolBatchExportFormat::zip ? QStringLiteral("zip") : QStringLiteral("combinedPdf");
}

QString ProtocolExportCoordinator::gameLabel(const Game &game) {
    return game.homeTeam + QStringLiteral(" \u2013 ") + game.guestTeam;
}

// Returns a copy, so the result doesn't depend on the list. Without an id, or with one that no
// member has, it is none and the export runs without an exporter.
std::optional<Member> ProtocolExportCoordinator::_findMember(const std::vector<Member> &members,
                                                             const std::optional<QString> &memberId) {
    if (!memberId) {
        return std::nullopt;
    }
    for (const Member &member : members) {
        if (member.id == *memberId) {
            return member;
        }
    }
    return std::nullopt;
}

QCoro::Task<ProtocolExportCoordinator::OrganizationData>
ProtocolExportCoordinator::organizationData(QString organizationId, std::optional<QString> memberId) {
    OrganizationData data;
    auto reading = _sources.getMembersLocalFirst(organizationId);
    data.members = co_await std::move(reading);
    for (const Member &member : data.members) {
        data.memberNames.insert(member.id, member.firstName + QLatin1Char(' ') + member.lastName);
    }
    data.exporter = _findMember(data.members, memberId);
    co_return data;
}

QCoro::Task<Json> ProtocolExportCoordinator::_settingsForGame(Game game, Json settings) {
    const auto wanted = settings.find("exportGamedayComment");
    // Anything but a boolean true leaves the settings as they are, and the comment is not read.
    if (wanted == settings.end() || !wanted->is_boolean() || !wanted->get<bool>()) {
        co_return settings;
    }
    QString comment;
    try {
        auto reading = _sources.getGameGamedayComment(game.id);
        comment = (co_await std::move(reading)).value_or(QString());
    } catch (...) {
        appLog(kBatchTag +
               QStringLiteral("game-day comment of %1 not read: %2").arg(game.id, errorText(std::current_exception())));
    }
    // Set even when the reading failed or found nothing; the text is then empty. The settings came
    // by value, so the batch's own copy doesn't carry one game's comment into the next.
    settings["gamedayCommentText"] = comment;
    co_return settings;
}

QCoro::Task<QList<Json>> ProtocolExportCoordinator::_checkinLogsForGame(Game game) {
    try {
        auto reading = _sources.getPositionCheckinLogsForGame(game.id, game.organizationId);
        co_return co_await std::move(reading);
    } catch (...) {
        appLog(kBatchTag +
               QStringLiteral("check-in log of %1 not read: %2").arg(game.id, errorText(std::current_exception())));
    }
    // Reached only after a failed read: the protocol is then made without check-ins.
    co_return QList<Json>{};
}

QCoro::Task<std::optional<Competition>> ProtocolExportCoordinator::_competitionFor(Game game, CompetitionCache &cache) {
    if (!game.competitionId || game.competitionId->isEmpty()) {
        co_return std::nullopt;
    }
    const QString id = *game.competitionId;
    if (const auto cached = cache.find(id); cached != cache.end()) {
        co_return std::optional<Competition>(cached->second); // a copy: the cache keeps its entry
    }
    std::optional<Competition> competition;
    try {
        auto reading = _sources.getCompetition(id);
        competition = co_await std::move(reading);
    } catch (...) {
        appLog(kBatchTag + QStringLiteral("competition %1 not read: %2").arg(id, errorText(std::current_exception())));
    }
    // A failed or empty answer is cached too, so later games of the batch with this competition
    // don't ask again.
    cache[id] = competition;
    co_return competition;
}

// Settings, organisation data and cache are taken by reference and used after suspensions. Callers
// must keep them alive until the task is done, as both do by awaiting it with the objects in their
// own frame.
QCoro::Task<ProtocolPdfRequest> ProtocolExportCoordinator::gameRequest(const Game &game, const Json &settings,
                                                                       const OrganizationData &org,
                                                                       CompetitionCache &competitions) {
    ProtocolPdfRequest request;
    request.game = game;
    auto competition = _competitionFor(game, competitions);
    request.competition = co_await std::move(competition);
    auto logs = _sources.getGameLogsLocalFirst(game.id);
    const std::vector<GameLog> logRows = co_await std::move(logs);
    // A failed read fails the game's protocol: without it a refused entry would be printed.
    auto refusals = _sources.getRefusedOperations();
    const std::vector<Json> refused = co_await std::move(refusals);
    // Collects the log entries of this game whose storing was refused for good; they may still be
    // among the local rows, so they are left out below.
    const QSet<QString> neverStored = refusedGameLogs(QueuedOperation::fromRows(refused), game.id).neverStored;
    for (const GameLog &log : logRows) {
        if (!neverStored.contains(log.id)) {
            request.logs.push_back(log);
        }
    }
    auto units = _sources.getGameUnitsLocalFirst(game.id, game.organizationId);
    const std::vector<GameUnit> unitRows = co_await std::move(units);
    request.gameUnits = QList<GameUnit>(unitRows.begin(), unitRows.end());
    auto checkins = _checkinLogsForGame(game);
    request.checkins = co_await std::move(checkins);
    auto gameSettings = _settingsForGame(game, settings);
    request.settings = co_await std::move(gameSettings);
    request.exporter = org.exporter;
    request.memberNames = org.memberNames;
    // Reporters the club's members lack (the game's guests) print by their names; without an
    // answer the members name whom they can.
    try {
        auto reporters = _sources.getGameReporterNames(game.id);
        const QHash<QString, QString> names = co_await std::move(reporters);
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            // A name from the club's members wins over the reporter's name for the same id.
            if (!request.memberNames.contains(it.key())) {
                request.memberNames.insert(it.key(), it.value());
            }
        }
    } catch (...) {
        appLog(kBatchTag +
               QStringLiteral("reporter names of %1 not read: %2").arg(game.id, errorText(std::current_exception())));
    }
    request.members = QList<Member>(org.members.begin(), org.members.end());
    co_return request;
}

QCoro::Task<ProtocolBatchExportResult>
ProtocolExportCoordinator::exportBatch(ProtocolBatchExportRequest request, std::function<bool()> isCancelled,
                                       std::function<void(const ProtocolBatchExportProgress &)> onProgress) {
    const int total = int(request.games.size());
    // The checks up to the loop over the games come before any reading, so a bad request costs
    // nothing and leaves no audit entry.
    if (total == 0) {
        throw ProtocolBatchArgumentError(QStringLiteral("games"), QStringLiteral("must not be empty"));
    }
    if (total > kMaxGames) {
        throw ProtocolBatchRangeError(total, 1, kMaxGames, QStringLiteral("games.length"));
    }
    const QString organizationId = request.games.first().organizationId;
    for (const Game &game : request.games) {
        // Members and exporter are read once, for the first game's organisation, and would be
        // wrong for a game of another one.
        if (game.organizationId != organizationId) {
            throw ProtocolBatchArgumentError(QString(),
                                             QStringLiteral("All games must belong to the same organization"));
        }
    }

    auto reading = organizationData(organizationId, request.memberId);
    const OrganizationData org = co_await std::move(reading);
    CompetitionCache competitions;
    QStringList exported;
    QList<ProtocolBatchExportFailure> failures;
    QList<ProtocolZipEntry> entries;
    QSet<QString> entryNames;
    std::shared_ptr<pdf::PdfDocument> combined;
    bool cancelled = false;
    const bool zip = request.format == ProtocolBatchExportFormat::zip;

    for (int i = 0; i < total; ++i) {
        const Game &game = request.games[i];
        // Asked only between games: a running one is finished. Games exported so far still make up
        // the result, with "cancelled" noted in the audit entry.
        if (isCancelled && isCancelled()) {
            cancelled = true;
            break;
        }
        if (onProgress) {
            // Reported before the work on a game, so the first number is the count of games
            // already handled, starting at 0.
            onProgress(ProtocolBatchExportProgress{i, total, gameLabel(game)});
        }
        try {
            auto gathering = gameRequest(game, request.settings, org, competitions);
            ProtocolPdfRequest pdfRequest = co_await std::move(gathering);
            // The batch writes a single audit entry at the end instead of one per game.
            pdfRequest.writeAuditLog = false;
            // The generator adds a game's pages only once all of them are laid out, so a game
            // that fails leaves the combined document as it was.
            pdfRequest.targetDocument = zip ? nullptr : combined;
            auto generating = _pdf.generateProtocolPdf(std::move(pdfRequest));
            std::shared_ptr<pdf::PdfDocument> document = co_await std::move(generating);
            if (zip) {
                // Saved to bytes at once, so no game's document has to stay open until the archive
                // is written.
                entries.push_back(
                    {uniqueBatchEntryName(ProtocolExportFilename::gamePdf(game), entryNames), document->save()});
            } else {
                combined = std::move(document);
            }
            // Comes last in the try block, so a game whose document could not be stored is listed
            // only among the failures.
            exported.push_back(game.id);
        } catch (...) {
            appLog(kBatchTag +
                   QStringLiteral("protocol of %1 failed: %2").arg(game.id, errorText(std::current_exception())));
            // The loop goes on, so one broken game doesn't cost the others their protocols.
            failures.push_back({game.id});
        }
    }
    if (onProgress) {
        // Counts handled games, not the total: a batch of 10 cancelled after 3 reports 3 of 10,
        // with an empty label.
        onProgress(ProtocolBatchExportProgress{int(exported.size() + failures.size()), total, QString()});
    }
    // Also reached when the batch was cancelled before its first game. Past this point combined is
    // set for a PDF batch and exported.first() exists.
    if (exported.isEmpty()) {
        throw ProtocolBatchNothingExportedError();
    }

    ProtocolBatchExportResult result;
    const Timestamp now = _clock.now();
    if (zip) {
        result.bytes = encodeProtocolZip(entries);
        result.fileName = ProtocolExportFilename::batch(QStringLiteral("zip"), now);
    } else {
        result.bytes = combined->save();
        result.fileName = ProtocolExportFilename::batch(QStringLiteral("pdf"), now);
    }
    result.exportedGameIds = exported;
    result.failures = failures;

    QStringList failedIds;
    for (const ProtocolBatchExportFailure &failure : failures) {
        failedIds.push_back(failure.gameId);
    }
    Json context = Json::object();
    context["format"] = protocolBatchExportFormatName(request.format);
    context["count"] = exported.size();
    context["game_ids"] = exported;
    context["failed_game_ids"] = failedIds;
    context["cancelled"] = cancelled;
    std::optional<QString> member;
    // Takes the id from the member found, so an unknown memberId is not written to the audit
    // entry.
    if (org.exporter) {
        member = org.exporter->id;
    }
    auto auditing = _audit.logAction(QStringLiteral("protocol_batch_export"), QStringLiteral("pdf"), exported.first(),
                                     QStringLiteral("game_batch"), organizationId, member, context);
    // Awaited before returning: an exception from the audit would reach the caller in place of the
    // result.
    co_await std::move(auditing);
    co_return result;
}

// Nothing is caught here, so a failure goes straight to the caller instead of into a list. The
// cache serves this one call, and the caller decides whether the generator writes an audit entry.
QCoro::Task<QByteArray> ProtocolExportCoordinator::buildGamePdf(Json settings, Game game,
                                                                std::optional<QString> memberId, bool writeAuditLog) {
    auto reading = organizationData(game.organizationId, memberId);
    const OrganizationData org = co_await std::move(reading);
    CompetitionCache competitions;
    auto gathering = gameRequest(game, settings, org, competitions);
    ProtocolPdfRequest request = co_await std::move(gathering);
    request.writeAuditLog = writeAuditLog;
    auto generating = _pdf.generateProtocolPdf(std::move(request));
    const std::shared_ptr<pdf::PdfDocument> document = co_await std::move(generating);
    co_return document->save();
}

} // namespace quorvel
