#pragma once

#include "platform/preferences_store.h"
#include "utils/errors.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvel {

// A settings map value of the wrong kind: a switch that is no boolean, a column order that is no
// list. The protocol is not generated then.
class ProtocolSettingsError : public AppException {
public:
    static inline const QString errorCode = QStringLiteral("protocol_export_setting_wrong_kind");
    explicit ProtocolSettingsError(const QString &key)
        : AppException(QStringLiteral("export setting %1 has the wrong kind").arg(key), errorCode) {}
};

// One stored export switch: its preference key, its key in the settings map and its default.
struct ProtocolExportSwitch {
    QString preferenceKey;
    QString mapKey;
    bool defaultValue;
};

struct ProtocolExportColumnOrder {
    QString preferenceKey;
    QString mapKey;
    QStringList defaultValue;
};

// The switches, column orders and comment of one protocol, with every missing value replaced by
// its default.
struct ProtocolExportSettings {
    bool exportRefereeTeam = true;
    bool exportResponsibles = true;
    bool exportEventLog = true;
    bool exportCheckinCheckoutLogs = true;
    bool exportGamedayComment = false;
    bool exportSignatureField = true;
    bool showRealTime = true;
    bool showGameTime = true;
    bool showReporter = true;
    bool showRadioPartner = true;
    bool showInformation = true;
    bool showAttachmentColumn = false;
    bool showResponsibleFunction = true;
    bool showResponsibleAbbreviation = false;
    bool showResponsibleName = true;
    bool showResponsiblePhone = false;
    bool showResponsibleSignature = false;
    bool showReporterAbbreviation = false;
    bool showRadioPartnerAbbreviation = true;
    bool startAttachmentsOnNewPage = true;
    bool showExporterDescriptionInSignature = false;
    bool showCheckinTime = true;
    bool showCheckinEventType = true;
    bool showCheckinPosition = true;
    bool showCheckinPositionNumber = true;
    bool showCheckinMember = true;
    bool showCheckinSource = false;
    QStringList responsibleColumnsOrder;
    QStringList logColumnsOrder;
    QStringList checkinColumnsOrder;
    QString gamedayCommentText;
    QString gamedayCommentSectionTitle;

    // Reads a settings map; a missing or null value gives the default. Throws
    // ProtocolSettingsError for a value of the wrong kind.
    static ProtocolExportSettings resolve(const Json &map);
};

// The device's stored export settings. Holds no state; every caller may make its own.
class ProtocolExportSettingsService {
public:
    static const std::vector<ProtocolExportSwitch> &switches();
    static const std::vector<ProtocolExportColumnOrder> &columnOrders();
    // Never stored, always passed as true.
    static const QStringList &unstoredSwitches();
    // The keys of a full settings map, the two comment keys included, in the order it is built.
    static const QStringList &mapKeyOrder();
    static inline const QString defaultCommentTitle = QStringLiteral("Kommentar");

    explicit ProtocolExportSettingsService(PreferencesStore &preferences) : _preferences(preferences) {}

    // A new settings map of the 31 stored and unstored keys; missing values give the defaults, a
    // stored empty column order is passed as it is.
    QCoro::Task<Json> load() const;
    Json loadNow() const;

private:
    PreferencesStore &_preferences;
};

} // namespace quorvel
