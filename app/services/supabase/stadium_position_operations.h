#pragma once

#include "models/stadium_location.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quorvel {

// What the stadium, map and legal document operations need of the backend's object storage. The
// backend client's storage API implements it; tests use an in-memory store.
class ObjectStorage {
public:
    struct UploadOptions {
        QString contentType;
        QString cacheControl = QStringLiteral("3600");
        bool upsert = false;
    };
    virtual ~ObjectStorage() = default;
    // Fails when the path exists and upsert is off.
    virtual QCoro::Task<void> upload(QString bucket, QString path, QByteArray bytes, UploadOptions options) = 0;
    virtual QCoro::Task<QByteArray> download(QString bucket, QString path) = 0;
    virtual QCoro::Task<void> remove(QString bucket, QStringList paths) = 0;
    // Fails for a missing object.
    virtual QCoro::Task<QString> createSignedUrl(QString bucket, QString path, int expiresInSeconds) = 0;
    virtual QString getPublicUrl(QString bucket, QString path) = 0;
    // This storage for work under scope: its requests carry the scope's session or are refused.
    // A null scope is this storage itself. Stores without a transport (in-memory ones) ignore it.
    virtual std::shared_ptr<ObjectStorage> under(SessionScopePtr scope) {
        (void)scope;
        return std::shared_ptr<ObjectStorage>(this, [](ObjectStorage *) {});
    }
};

namespace storage_paths {
// The text after the last "." of a file name; the whole name when it has none. Only a short list of
// known extensions reaches a storage path: anything else becomes fallback.
QString fileExtension(const QString &fileName);
QString safeExtension(const QString &fileName, const QStringList &known, const QString &fallback);
// Extensions an instruction PDF path may carry.
const QStringList &pdfExtensions();
} // namespace storage_paths

// The stadium position operations of the gateway: positions of an organisation, their
// instruction PDFs, a game's check-in history and the queued check-in procedure.
class SupabaseStadiumPositionService {
public:
    // No storage: the backend client's storage.
    SupabaseStadiumPositionService(SupabaseService &gateway, ObjectStorage *storage, Clock *clock = nullptr);

    static inline const QString instructionsBucket = QStringLiteral("instructions_pdf");

    QCoro::Task<QList<StadiumLocation>> getStadiumLocations(QString organizationId);
    QCoro::Task<StadiumLocation> createStadiumLocation(QString organizationId, std::optional<QString> positionId,
                                                       QString name, std::optional<QString> description,
                                                       std::optional<QString> shortName, QString color,
                                                       QString positionTag, std::optional<double> latitude,
                                                       std::optional<double> longitude,
                                                       SessionScopePtr scope = nullptr);
    QCoro::Task<StadiumLocation> updateStadiumLocation(QString positionId, QString name,
                                                       std::optional<QString> description,
                                                       std::optional<QString> shortName, QString color,
                                                       std::optional<QString> positionTag,
                                                       std::optional<double> latitude, std::optional<double> longitude,
                                                       SessionScopePtr scope = nullptr);
    // Verified: a delete the row rules filtered fails instead of reporting success.
    QCoro::Task<void> deleteStadiumLocation(QString positionId, SessionScopePtr scope = nullptr);

    QCoro::Task<QString> uploadInstructionPdf(QByteArray bytes, QString fileName, QString positionId,
                                              QString organizationId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> deleteInstructionPdf(QString positionId, QString storagePath, SessionScopePtr scope = nullptr);
    QCoro::Task<QByteArray> downloadInstructionPdf(QString storagePath);

    // The game's check-in log rows, oldest first, each with "position_name".
    QCoro::Task<QList<Json>> getPositionCheckinLogsForGame(QString gameId, QString organizationId);

    struct CheckinMutation {
        QString mutationId;
        QString gameId;
        QString positionId;
        QString checkinId;
        QString logId;
        bool checkedIn = true;
        Timestamp occurredAt;
        qint64 expectedRevision = 0;
        std::optional<QString> actorMemberId;
        std::optional<QString> positionNumber;
        QString source;
    };
    static Json checkinMutationParams(const CheckinMutation &mutation);
    QCoro::Task<Json> applyPositionCheckinMutation(CheckinMutation mutation, SessionScopePtr scope = nullptr);

    // The instruction PDF path of a position uploaded at millis.
    static QString instructionPdfPath(const QString &organizationId, const QString &positionId, qint64 millis,
                                      const QString &fileName);
    // Position id -> label: the trimmed name, else the trimmed short name.
    static QList<Json> labelCheckinLogs(const Json &logRows, const Json &locationRows);

private:
    SupabaseService &_gateway;
    ObjectStorage *_storage;
    std::unique_ptr<ObjectStorage> _ownedStorage;
    Clock &_clock;
};

} // namespace quorvel
