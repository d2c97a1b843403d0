#pragma once

#include "services/supabase/legal_consent_operations.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// The five consents the dashboard needs, in the order its gate lists the missing ones.
const QStringList &requiredLegalConsentColumns();
// True when every one of the five holds an acceptance time or has nothing to accept.
bool hasAllRequiredLegalConsents(const LegalConsentTimes &consents);
// The columns without a time, in the gate's order.
QStringList missingLegalConsentColumns(const LegalConsentTimes &consents);

// The device's copy of the consents: "home_legal_consents_cache_<organisation>[_<member>]" holds
// a JSON object of the five columns, each an ISO-8601 time, "nothing_to_accept" or null.
QString legalConsentCacheKey(const QString &organization, const QString &memberId);
QString encodeLegalConsentCache(const LegalConsentTimes &consents);
// None for a missing or empty text, a text that is not a JSON object, or a value that is neither
// text nor null; an unreadable time reads as not accepted.
std::optional<LegalConsentTimes> decodeLegalConsentCache(const std::optional<QString> &text);

} // namespace quorvel
