/*
 * Wires the protocol PDF service to its collaborators and gives it access to a game's stored
 * files. The constructor hands the PDF service the file source and the HTTP transport held here,
 * creating a transport when none is passed in.
 */
#include "services/export/protocol_export_services.h"

#include "services/media/game_file_service.h"

namespace quorvel {

QCoro::Task<Json> GatewayProtocolFiles::getFilesWithGameLogs(QString gameId) {
    auto query = _gateway.rest()
                     .from(GameFileService::kTable)
                     .select()
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .eq(QStringLiteral("game_id"), gameId)
                     .not_(QStringLiteral("game_log_id"), QStringLiteral("is"), nullptr)
                     .order(QStringLiteral("created_at"), false);
    const auto response = co_await query.execute();
    if (!response.data.is_array()) {
        throw FormatException(QStringLiteral("game_files: the answer is no list"));
    }
    co_return response.data;
}

QCoro::Task<QByteArray> GatewayProtocolFiles::downloadFileBytes(QString storagePath) {
    GameFileService files(_gateway);
    // The local file service stays in this coroutine's frame until the awaited download has
    // finished.
    auto download = files.downloadFileBytes(storagePath);
    co_return co_await std::move(download);
}

ProtocolExportServices::ProtocolExportServices(Dependencies deps)
    : _files(*deps.gateway), _settings(*deps.preferences),
      _http(deps.http ? deps.http : std::make_shared<supabase::QtHttpClient>()) {
    ProtocolPdfService::Dependencies pdf;
    pdf.audit = deps.audit;
    pdf.clubLogos = deps.clubLogos;
    // _files is declared before _pdf, so it is destroyed after the service that receives its
    // address.
    pdf.files = &_files;
    pdf.share = deps.share;
    pdf.http = _http;
    pdf.clock = deps.clock;
    _pdf = std::make_unique<ProtocolPdfService>(std::move(pdf));
}

ProtocolExportServices::~ProtocolExportServices() {
    _http->close();
}

} // namespace quorvel
