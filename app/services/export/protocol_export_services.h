#pragma once

#include "services/export/protocol_export_settings.h"
#include "services/export/protocol_pdf_service.h"
#include "services/supabase/supabase_service.h"

#include <memory>

namespace quorvel {

// A game's log-entry files from the backend table and bucket "game_files".
class GatewayProtocolFiles final : public ProtocolFileSource {
public:
    explicit GatewayProtocolFiles(SupabaseService &gateway) : _gateway(gateway) {}
    QCoro::Task<Json> getFilesWithGameLogs(QString gameId) override;
    QCoro::Task<QByteArray> downloadFileBytes(QString storagePath) override;

private:
    SupabaseService &_gateway;
};

// The protocol export's services as the application holds them: the protocol PDF and the stored
// export settings.
class ProtocolExportServices {
public:
    struct Dependencies {
        SupabaseService *gateway = nullptr;
        PreferencesStore *preferences = nullptr;
        AuditLog *audit = nullptr;
        PublishedClubLogos *clubLogos = nullptr; // none until club branding is there
        ProtocolPdfShare *share = nullptr;       // none until the export screens bring one
        Clock *clock = nullptr;
        // Plain downloads of club logos; default: a transport of its own.
        std::shared_ptr<supabase::HttpClient> http;
    };

    explicit ProtocolExportServices(Dependencies deps);
    ~ProtocolExportServices();

    ProtocolPdfService &pdf() { return *_pdf; }
    ProtocolExportSettingsService &settings() { return _settings; }

private:
    GatewayProtocolFiles _files;
    ProtocolExportSettingsService _settings;
    std::shared_ptr<supabase::HttpClient> _http;
    std::unique_ptr<ProtocolPdfService> _pdf;
};

} // namespace quorvel
