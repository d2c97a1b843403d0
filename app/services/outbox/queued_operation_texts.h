#pragma once

#include "generated_l10n/app_localizations.h"

#include <QString>

namespace quorvel {

// Texts of the outbox's activity sheet and of the beta unlock notice that depend on a value.
// Lookups compare exactly (case-sensitive); an unknown value gets the table's fallback. None fails.

// The title of a queued operation by its type ("createGameLog"); "Offline change" for others.
QString offlineQueueOperationTitle(const AppLocalizations &texts, const QString &operationType);
// The name of the kind of thing an operation touches ("unit"); "Entry" for others.
QString offlineQueueEntityLabel(const AppLocalizations &texts, const QString &entityKind);
// The label of a changed payload field ("homeTeam"); the key itself for others.
QString offlineQueueFieldLabel(const AppLocalizations &texts, const QString &payloadKey);
// "<feature> was unlocked for your club."
QString betaNotificationUnlockedBody(const AppLocalizations &texts, const QString &featureName);

} // namespace quorvel
