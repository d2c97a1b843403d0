#pragma once

#include "models/radio_partner_layout.h"
#include "services/repositories/offline_write_context.h"
#include "services/repositories/radio_partner_slots.h"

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

// The one access point to the organisation's layouts and the owner of the slot rules
// (radio_slots). Backend errors reach the caller unchanged; a write that reaches no row throws a
// StateError.
class RadioPartnerLayoutService final : public RadioPartnerLayoutSource {
public:
    // Codes of the StateErrors.
    static inline const QString kNoRowCode = QStringLiteral("layout_no_row");
    static inline const QString kSaveMismatchCode = QStringLiteral("layout_save_mismatch");
    // The backend refused a new layout past the club's five, or a name another layout has.
    static inline const QString kLimitCode = QStringLiteral("layout_limit");
    static inline const QString kNameTakenCode = QStringLiteral("layout_name_taken");

    // organizations turns an organisation's text id into its uuid.
    RadioPartnerLayoutService(SupabaseService &gateway, SupabaseOrganizationMemberService &organizations)
        : _gateway(gateway), _organizations(organizations) {}
    QCoro::Task<QList<RadioPartnerLayout>> getLayouts(QString organizationId) override;
    QCoro::Task<QList<RadioPartnerLayoutUnit>> getLayoutUnits(QString layoutId) override;

    QCoro::Task<RadioPartnerLayout> createLayout(QString organizationId, QString name);
    QCoro::Task<void> updateLayoutName(QString layoutId, QString name);
    // type: "home", "away", "default" or none to unmark.
    QCoro::Task<void> setLayoutType(QString layoutId, std::optional<QString> type);
    QCoro::Task<void> clearLayoutTypeForOrg(QString organizationId, QString type);
    QCoro::Task<void> deleteLayout(QString layoutId);
    // Replaces the layout's units in one backend transaction, after validating them for 4 pages.
    QCoro::Task<void> updateUnitPositions(QString layoutId, radio_slots::UnitPositions positions);

    static void validateUnitPositions(const radio_slots::UnitPositions &positions,
                                      int maxPages = radio_slots::kDefaultMaxPages) {
        radio_slots::validateUnitPositions(positions, maxPages);
    }
    static radio_slots::UnitPositions buildDefaultPositions(const QStringList &unitIds) {
        return radio_slots::buildDefaultPositions(unitIds);
    }

private:
    QCoro::Task<QString> resolveOrgUuid(QString organizationId);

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
    // The account's file and viewer, taken once when a read begins, so that what the read finds
    // is stored for the account it was made for.
    struct Pinned {
        DbContext db;
        QString viewerId;
    };
    QCoro::Task<Pinned> pin();
    bool canRefreshCatalog() const;
    QCoro::Task<std::vector<RadioPartnerLayout>> refreshLayoutCatalog(QString organizationId, Pinned pinned);
    QCoro::Task<std::vector<RadioPartnerLayout>> readCachedLayouts(QString organizationId, Pinned pinned);
    QCoro::Task<std::vector<RadioPartnerLayoutUnit>> readCachedLayoutUnits(QString layoutId, QString organizationId,
                                                                           Pinned pinned);

    OfflineWriteContext _context;
    RadioPartnerLayoutSource &_source;
    OfflineReadConnectivity &_connectivity;
};

} // namespace quorvel
