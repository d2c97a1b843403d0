#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "models/game_file.h"
#include "models/game_log.h"
#include "models/game_security_category.h"
#include "models/member.h"
#include "models/unit.h"
#include "services/audit/audit_log.h"
#include "services/export/protocol_export_settings.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/pdf/pdf_layout.h"

#include <supabase/http_client.h>

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// Where the published logo of a club is found. Club branding provides it.
class PublishedClubLogos {
public:
    virtual ~PublishedClubLogos() = default;
    // Completes once the published brands are known; never fails.
    virtual QCoro::Task<void> initialize() = 0;
    // The public address of the club's published logo, or none.
    virtual std::optional<QUrl> logoUrlFor(const QString &clubName) const = 0;
    // The logo of the organisation that holds the game when clubName is that organisation's own
    // name (a club's logo need not be published to print on its own protocol); none otherwise.
    virtual QCoro::Task<std::optional<QImage>> ownClubLogo(QString organizationId, QString clubName) {
        Q_UNUSED(organizationId);
        Q_UNUSED(clubName);
        co_return std::nullopt;
    }
};

// A game's files that belong to its log entries.
class ProtocolFileSource {
public:
    virtual ~ProtocolFileSource() = default;
    // The "game_files" rows of the game with a log entry, newest first; fails with the backend's error.
    virtual QCoro::Task<Json> getFilesWithGameLogs(QString gameId) = 0;
    virtual QCoro::Task<QByteArray> downloadFileBytes(QString storagePath) = 0;
};

// Hands finished PDF bytes to the user under a file name (the share or save dialog).
class ProtocolPdfShare {
public:
    virtual ~ProtocolPdfShare() = default;
    virtual QCoro::Task<void> share(QByteArray bytes, QString fileName) = 0;
};

// Everything one protocol is made from; the caller gathers it.
struct ProtocolPdfRequest {
    // Rows of "position_checkin_logs" with "position_name".
    QList<Json> checkins;
    std::optional<Competition> competition;
    // The member who exports: the signature block and the audit entry.
    std::optional<Member> exporter;
    // The export settings map.
    Json settings = Json::object();
    Game game;
    QList<GameLog> logs;
    QHash<QString, QString> memberNames;
    QList<Member> members;
    QList<GameUnit> gameUnits;
    // Appends this game's pages to it instead of a new document.
    std::shared_ptr<pdf::PdfDocument> targetDocument;
    bool writeAuditLog = true;
};

// The German protocol PDF of one game.
class ProtocolPdfService {
public:
    struct Dependencies {
        AuditLog *audit = nullptr;                  // none: no audit entries
        PublishedClubLogos *clubLogos = nullptr;    // none: no club logos
        ProtocolFileSource *files = nullptr;        // none: no attachments
        ProtocolPdfShare *share = nullptr;          // none: savePdf fails
        std::shared_ptr<supabase::HttpClient> http; // logo downloads; none: no club logos
        // Reads an asset such as "assets/fonts/NotoSans-Regular.ttf"; default: the application's resources.
        std::function<QByteArray(const QString &path)> readAsset;
        Clock *clock = nullptr; // default: Clock::system()
        std::chrono::milliseconds logoTimeLimit{7000};
    };

    static inline const QString fontRegular = QStringLiteral("assets/fonts/NotoSans-Regular.ttf");
    static inline const QString fontBold = QStringLiteral("assets/fonts/NotoSans-Bold.ttf");
    static inline const QString fontFallback = QStringLiteral("assets/fonts/NotoSansSymbols2-Regular.ttf");
    static constexpr qint64 maxLogoBytes = 5 * 1024 * 1024;

    explicit ProtocolPdfService(Dependencies deps);

    // Lays out the game's protocol into a new document, or appended to request.targetDocument.
    // Fails (and leaves a target document as it was) with PdfFontError, ProtocolSettingsError or
    // pdf::PdfBlockTooTallError.
    QCoro::Task<std::shared_ptr<pdf::PdfDocument>> generateProtocolPdf(ProtocolPdfRequest request);
    // Writes the audit entry "protocol_pdf_shared", then hands the bytes to the share target.
    QCoro::Task<void> savePdf(QString fileName, std::shared_ptr<pdf::PdfDocument> document);

    QCoro::Task<std::optional<QImage>> _loadPublishedClubLogo(QString teamName);

    // The table rows, header first (the pure part of the protocol).
    static QList<QStringList> _buildResponsibleRows(const QList<GameUnit> &gameUnits,
                                                    const ProtocolExportSettings &settings);
    // attachmentNumbers: the numbers of each log entry's files, in attachment order.
    static QList<QStringList> _buildLogRows(const Game &game, const QList<GameLog> &logs,
                                            const QHash<QString, QString> &memberNames, const QList<Member> &members,
                                            const QList<GameUnit> &gameUnits, const ProtocolExportSettings &settings,
                                            const QHash<QString, QList<int>> &attachmentNumbers);
    static QList<QStringList> _buildCheckinRows(const QList<Json> &checkins, const QHash<QString, QString> &memberNames,
                                                const ProtocolExportSettings &settings);
    static QList<QStringList> _refereeRows(const Game &game);

    static QStringList _splitPrintableText(const QString &text, int maxLineBreaks, int maxChars);
    static QString _formatGameTime(const std::optional<QString> &gameTime);
    static QString _formatFileSize(std::optional<qint64> bytes);
    static QString _buildExporterDisplayName(const std::optional<Member> &exporter, bool withDescription);
    static QString _mapCheckinSourceLabel(const std::optional<QString> &source, bool hasPositionNumber);
    // GameResultFormatter's score with " : " between the regular goals.
    static QString _scoreText(const Game &game);
    static double _logoDisplaySize(const QImage &logo);
    static double _columnWeight(const QString &header);
    static QString _securityCategoryText(const std::optional<GameSecurityCategory> &category);

private:
    struct Attachments;
    QCoro::Task<void> collectAttachments(const ProtocolPdfRequest &request, Attachments &attachments);
    QCoro::Task<void> loadPhotos(Attachments &attachments);
    QByteArray readAsset(const QString &path) const;

    Dependencies _deps;
    Clock &_clock;
};

} // namespace quorvel
