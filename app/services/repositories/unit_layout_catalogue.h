#pragma once

#include "models/radio_partner_layout.h"
#include "services/repositories/offline_write_context.h"

#include <qcoro/qcorotask.h>

#include <QList>

#include <chrono>
#include <vector>

namespace quorvel {

class SupabaseService;
class SupabaseOrganizationMemberService;

// The organisation's saved radio partner layouts on the backend.
class RadioPartnerLayoutSource {
public:
    virtual ~RadioPartnerLayoutSource() = default;
    // Newest first; fails with the backend's error.
    virtual QCoro::Task<QList<RadioPartnerLayout>> getLayouts(QString organizationId) = 0;
    // By slot, with their nested units checked; fails with the backend's error.
    virtual QCoro::Task<QList<RadioPartnerLayoutUnit>> getLayoutUnits(QString layoutId) = 0;
};

class RadioPartnerLayoutService final : public RadioPartnerLayoutSource {
public:
    // organizations turns an organisation's text id into its uuid.
    RadioPartnerLayoutService(SupabaseService &gateway, SupabaseOrganizationMemberService &organizations)
        : _gateway(gateway), _organizations(organizations) {}
    QCoro::Task<QList<RadioPartnerLayout>> getLayouts(QString organizationId) override;
    QCoro::Task<QList<RadioPartnerLayoutUnit>> getLayoutUnits(QString layoutId) override;

private:
    SupabaseService &_gateway;
    SupabaseOrganizationMemberService &_organizations;
};

// The saved layouts and their units as the screens read them: from the local entity cache, which
// a read refreshes from the backend whenever the device may go online. Refresh failures never
// reach the screens; the cached catalogue stands.
class OfflineLayoutCatalogue {
public:
    static constexpr std::chrono::seconds kRequestLimit{4};
    static inline const QString kLayoutsTable = QStringLiteral("radio_partner_layouts");
    static inline const QString kLayoutUnitsTable = QStringLiteral("radio_partner_layout_units");

    OfflineLayoutCatalogue(OfflineWriteContext context, RadioPartnerLayoutSource &source,
                           OfflineReadConnectivity &connectivity)
        : _context(std::move(context)), _source(source), _connectivity(connectivity) {}

    QCoro::Task<std::vector<RadioPartnerLayout>> readLayouts(QString organizationId);
    QCoro::Task<std::vector<RadioPartnerLayoutUnit>> readLayoutUnits(QString layoutId, QString organizationId);

private:
    bool canRefreshCatalog() const;
    QCoro::Task<std::vector<RadioPartnerLayout>> refreshLayoutCatalog(QString organizationId);
    QCoro::Task<std::vector<RadioPartnerLayout>> readCachedLayouts(QString organizationId);
    QCoro::Task<std::vector<RadioPartnerLayoutUnit>> readCachedLayoutUnits(QString layoutId, QString organizationId);

    OfflineWriteContext _context;
    RadioPartnerLayoutSource &_source;
    OfflineReadConnectivity &_connectivity;
};

} // namespace quorvel
