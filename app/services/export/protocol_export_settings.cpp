/*
 * Moves the protocol export settings between stored preferences, a JSON map and a typed struct.
 * loadNow fills the map from the preference tables, using a default where nothing is stored, and
 * resolve turns such a map into ProtocolExportSettings. Both directions share the map keys and the
 * default column orders, so a key has to be spelled the same in the tables, in mapKeyOrder and in
 * resolve. A missing or null entry means the default, whereas a switch or column order of the
 * wrong JSON type raises ProtocolSettingsError.
 */
#include "services/export/protocol_export_settings.h"

#include "models/record_read.h"

namespace quorvel {

namespace protocol_settings_detail {

// Elements that are not strings are converted to their text form instead of being rejected, so the
// type check in orderValue covers the list itself but not its contents.
QStringList jsonList(const Json &value) {
    QStringList out;
    for (const auto &element : value) {
        out.push_back(record_read::textForm(element));
    }
    return out;
}

// Starting from an explicit array keeps an empty list as [] instead of null, which mapValue would
// treat as missing.
Json textListJson(const QStringList &list) {
    Json out = Json::array();
    for (const auto &text : list) {
        out.push_back(text.toStdString());
    }
    return out;
}

// The keys of a full settings map in the order the configuration screen builds it; the stored
// map leaves out the two comment keys.
const QStringList &mapKeyOrder() {
    // loadNow copies only the keys listed here. A new switch therefore needs an entry here as well
    // as in its table; otherwise it is dropped from the loaded map and its stored value never
    // reaches resolve.
    static const QStringList order = {
        QStringLiteral("exportGameData"),
        QStringLiteral("exportRefereeTeam"),
        QStringLiteral("exportResponsibles"),
        QStringLiteral("exportEventLog"),
        QStringLiteral("exportCheckinCheckoutLogs"),
        QStringLiteral("exportGamedayComment"),
        QStringLiteral("gamedayCommentText"),
        QStringLiteral("gamedayCommentSectionTitle"),
        QStringLiteral("exportSignatureField"),
        QStringLiteral("showRealTime"),
        QStringLiteral("showGameTime"),
        QStringLiteral("showReporter"),
        QStringLiteral("showRadioPartner"),
        QStringLiteral("showInformation"),
        QStringLiteral("showAttachmentColumn"),
        QStringLiteral("showResponsibleFunction"),
        QStringLiteral("showResponsibleAbbreviation"),
        QStringLiteral("showResponsibleName"),
        QStringLiteral("showResponsiblePhone"),
        QStringLiteral("showResponsibleSignature"),
        QStringLiteral("showReporterAbbreviation"),
        QStringLiteral("showRadioPartnerAbbreviation"),
        QStringLiteral("startAttachmentsOnNewPage"),
        QStringLiteral("showExporterDescriptionInSignature"),
        QStringLiteral("responsibleColumnsOrder"),
        QStringLiteral("logColumnsOrder"),
        QStringLiteral("showCheckinTime"),
        QStringLiteral("showCheckinEventType"),
        QStringLiteral("showCheckinPosition"),
        QStringLiteral("showCheckinPositionNumber"),
        QStringLiteral("showCheckinMember"),
        QStringLiteral("showCheckinSource"),
        QStringLiteral("checkinColumnsOrder"),
    };
    return order;
}

// Missing keys, JSON nulls and a map that is no object all give a null pointer, so callers handle
// just one "not set" case. A non-null result points into the given map and is valid only while
// that map lives and the entry stays in place.
const Json *mapValue(const Json &map, const QString &key) {
    if (!map.is_object()) {
        return nullptr;
    }
    const auto it = map.find(key.toStdString());
    if (it == map.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// The fallback stands in for an absent value, not for a bad one: a number 1 or the string "true"
// throws with the key instead of being read as true.
bool switchValue(const Json &map, const QString &key, bool fallback) {
    const Json *value = mapValue(map, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_boolean()) {
        throw ProtocolSettingsError(key);
    }
    return value->get<bool>();
}

// An empty array counts as a value and gives an empty order; only a missing or null entry brings
// the fallback.
QStringList orderValue(const Json &map, const QString &key, const QStringList &fallback) {
    const Json *value = mapValue(map, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_array()) {
        throw ProtocolSettingsError(key);
    }
    return jsonList(*value);
}

} // namespace protocol_settings_detail

using namespace protocol_settings_detail;

// The namespace qualifier is needed: inside this member function the bare name would find the
// member itself and recurse without end.
const QStringList &ProtocolExportSettingsService::mapKeyOrder() {
    return protocol_settings_detail::mapKeyOrder();
}

// Each row holds the preference key, the map key and the value used while the preference is unset.
// The map key must match the one resolve reads, since the two are linked only by their spelling.
const std::vector<ProtocolExportSwitch> &ProtocolExportSettingsService::switches() {
    static const std::vector<ProtocolExportSwitch> table = {
        {QStringLiteral("pdf_export_referee_team"), QStringLiteral("exportRefereeTeam"), true},
        {QStringLiteral("pdf_export_responsibles"), QStringLiteral("exportResponsibles"), true},
        {QStringLiteral("pdf_export_event_log"), QStringLiteral("exportEventLog"), true},
        {QStringLiteral("pdf_export_checkin_checkout_logs"), QStringLiteral("exportCheckinCheckoutLogs"), true},
        {QStringLiteral("pdf_export_gameday_comment"), QStringLiteral("exportGamedayComment"), false},
        {QStringLiteral("pdf_export_signature"), QStringLiteral("exportSignatureField"), true},
        {QStringLiteral("pdf_show_game_time"), QStringLiteral("showGameTime"), true},
        {QStringLiteral("pdf_show_reporter"), QStringLiteral("showReporter"), true},
        {QStringLiteral("pdf_show_radio_partner"), QStringLiteral("showRadioPartner"), true},
        {QStringLiteral("pdf_show_attachment_column"), QStringLiteral("showAttachmentColumn"), false},
        {QStringLiteral("pdf_show_responsible_abbr"), QStringLiteral("showResponsibleAbbreviation"), false},
        {QStringLiteral("pdf_show_responsible_name"), QStringLiteral("showResponsibleName"), true},
        {QStringLiteral("pdf_show_responsible_phone"), QStringLiteral("showResponsiblePhone"), false},
        {QStringLiteral("pdf_show_responsible_signature"), QStringLiteral("showResponsibleSignature"), false},
        {QStringLiteral("pdf_show_reporter_abbr"), QStringLiteral("showReporterAbbreviation"), false},
        {QStringLiteral("pdf_show_radio_partner_abbr"), QStringLiteral("showRadioPartnerAbbreviation"), true},
        {QStringLiteral("pdf_start_attachments_new_page"), QStringLiteral("startAttachmentsOnNewPage"), true},
        {QStringLiteral("pdf_show_exporter_description_signature"),
         QStringLiteral("showExporterDescriptionInSignature"), false},
        {QStringLiteral("pdf_show_checkin_event_type"), QStringLiteral("showCheckinEventType"), true},
        {QStringLiteral("pdf_show_checkin_position"), QStringLiteral("showCheckinPosition"), true},
        {QStringLiteral("pdf_show_checkin_position_number"), QStringLiteral("showCheckinPositionNumber"), true},
        {QStringLiteral("pdf_show_checkin_member"), QStringLiteral("showCheckinMember"), true},
        {QStringLiteral("pdf_show_checkin_source"), QStringLiteral("showCheckinSource"), false},
    };
    return table;
}

// The row positions matter: resolve picks responsible, log and check-in columns by index 0, 1 and
// 2, so rows may be appended but not reordered. The default lists serve both for unset preferences
// in loadNow and for entries missing from a map in resolve.
const std::vector<ProtocolExportColumnOrder> &ProtocolExportSettingsService::columnOrders() {
    static const std::vector<ProtocolExportColumnOrder> table = {
        {QStringLiteral("pdf_responsible_columns_order"),
         QStringLiteral("responsibleColumnsOrder"),
         {QStringLiteral("function"), QStringLiteral("abbreviation"), QStringLiteral("name"), QStringLiteral("phone"),
          QStringLiteral("signature")}},
        {QStringLiteral("pdf_log_columns_order"),
         QStringLiteral("logColumnsOrder"),
         {QStringLiteral("realtime"), QStringLiteral("gametime"), QStringLiteral("reporter"),
          QStringLiteral("radiopartner"), QStringLiteral("information"), QStringLiteral("attachment")}},
        {QStringLiteral("pdf_checkin_columns_order"),
         QStringLiteral("checkinColumnsOrder"),
         {QStringLiteral("time"), QStringLiteral("eventtype"), QStringLiteral("position"),
          QStringLiteral("positionnumber"), QStringLiteral("member"), QStringLiteral("source")}},
    };
    return table;
}

// These keys have no preference behind them; loadNow sets each to true. A map from elsewhere may
// still carry false, and resolve honours that for all of them except exportGameData, which it does
// not read.
const QStringList &ProtocolExportSettingsService::unstoredSwitches() {
    static const QStringList keys = {QStringLiteral("exportGameData"), QStringLiteral("showRealTime"),
                                     QStringLiteral("showInformation"), QStringLiteral("showResponsibleFunction"),
                                     QStringLiteral("showCheckinTime")};
    return keys;
}

// Awaits nothing; the task only wraps the synchronous loadNow for callers that work with
// coroutines.
QCoro::Task<Json> ProtocolExportSettingsService::load() const {
    co_return loadNow();
}

// Works in two passes: the first collects values table by table, the second copies them in the
// sequence of mapKeyOrder. The tables yield 23 switches, 3 column orders and 5 fixed switches, 31
// entries in total.
Json ProtocolExportSettingsService::loadNow() const {
    Json values = Json::object();
    for (const auto &entry : switches()) {
        values[entry.mapKey.toStdString()] = _preferences.getBool(entry.preferenceKey).value_or(entry.defaultValue);
    }
    for (const auto &entry : columnOrders()) {
        values[entry.mapKey.toStdString()] =
            textListJson(_preferences.getStringList(entry.preferenceKey).value_or(entry.defaultValue));
    }
    for (const auto &key : unstoredSwitches()) {
        values[key.toStdString()] = true;
    }
    Json map = Json::object();
    for (const auto &key : mapKeyOrder()) {
        const std::string k = key.toStdString();
        // Of the 33 ordered keys, gamedayCommentText and gamedayCommentSectionTitle have no
        // collected value. The check skips them, so they stay absent instead of being added as
        // nulls.
        if (values.contains(k)) {
            map[k] = values[k];
        }
    }
    return map;
}

// Accepts partial maps, including one that is no object at all, which yields the defaults
// throughout. The first switch or order of a wrong type throws, so a caller never receives a
// half-filled result.
ProtocolExportSettings ProtocolExportSettings::resolve(const Json &map) {
    ProtocolExportSettings s;
    // The field's current value is passed as the fallback, so an absent key leaves the struct's
    // own initial value in place. The defaults in the switches table play no part here; they reach
    // resolve only through a map built by loadNow.
    auto sw = [&](bool &field, const char *key) { field = switchValue(map, QLatin1String(key), field); };
    sw(s.exportRefereeTeam, "exportRefereeTeam");
    sw(s.exportResponsibles, "exportResponsibles");
    sw(s.exportEventLog, "exportEventLog");
    sw(s.exportCheckinCheckoutLogs, "exportCheckinCheckoutLogs");
    sw(s.exportGamedayComment, "exportGamedayComment");
    sw(s.exportSignatureField, "exportSignatureField");
    sw(s.showRealTime, "showRealTime");
    sw(s.showGameTime, "showGameTime");
    sw(s.showReporter, "showReporter");
    sw(s.showRadioPartner, "showRadioPartner");
    sw(s.showInformation, "showInformation");
    sw(s.showAttachmentColumn, "showAttachmentColumn");
    sw(s.showResponsibleFunction, "showResponsibleFunction");
    sw(s.showResponsibleAbbreviation, "showResponsibleAbbreviation");
    sw(s.showResponsibleName, "showResponsibleName");
    sw(s.showResponsiblePhone, "showResponsiblePhone");
    sw(s.showResponsibleSignature, "showResponsibleSignature");
    sw(s.showReporterAbbreviation, "showReporterAbbreviation");
    sw(s.showRadioPartnerAbbreviation, "showRadioPartnerAbbreviation");
    sw(s.startAttachmentsOnNewPage, "startAttachmentsOnNewPage");
    sw(s.showExporterDescriptionInSignature, "showExporterDescriptionInSignature");
    sw(s.showCheckinTime, "showCheckinTime");
    sw(s.showCheckinEventType, "showCheckinEventType");
    sw(s.showCheckinPosition, "showCheckinPosition");
    sw(s.showCheckinPositionNumber, "showCheckinPositionNumber");
    sw(s.showCheckinMember, "showCheckinMember");
    sw(s.showCheckinSource, "showCheckinSource");
    const auto &orders = ProtocolExportSettingsService::columnOrders();
    s.responsibleColumnsOrder = orderValue(map, orders[0].mapKey, orders[0].defaultValue);
    s.logColumnsOrder = orderValue(map, orders[1].mapKey, orders[1].defaultValue);
    s.checkinColumnsOrder = orderValue(map, orders[2].mapKey, orders[2].defaultValue);
    // The comment is trimmed, so one made only of spaces ends up as empty as a missing one.
    const Json *comment = mapValue(map, QStringLiteral("gamedayCommentText"));
    s.gamedayCommentText = comment ? record_read::textForm(*comment).trimmed() : QString();
    // The title is kept untrimmed, and the default replaces it only when the entry is missing or
    // null; a blank title that is present stays blank.
    const Json *title = mapValue(map, QStringLiteral("gamedayCommentSectionTitle"));
    s.gamedayCommentSectionTitle =
        title ? record_read::textForm(*title) : ProtocolExportSettingsService::defaultCommentTitle;
    return s;
}

} // namespace quorvel
