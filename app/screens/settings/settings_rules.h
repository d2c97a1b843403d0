#pragma once

#include "widgets/material_icons.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// Which tiles the settings hub shows, in which category, and how its search finds them.
namespace quorvel {

enum class SettingsSectionScope { all, club, general };

// What the hub's tiles offer, each the rulebook's answer for the action behind the tile.
struct SettingsPermissionFlags {
    bool canEditTeamSettings = false;
    bool canManageBeta = false;
    bool canEditUnits = false;
    bool canEditCompetition = false;
    bool canManageMembers = false;
    bool canManageRoles = false;
    bool canViewLegalCategory = false;
    bool operator==(const SettingsPermissionFlags &) const = default;
};

enum class SettingsTileId {
    language,
    display,
    notifications,
    dashboardShortcuts,
    appHelp,
    tutorials,
    offlineMode,
    myClubData,
    members,
    roles,
    competitions,
    radioPartners,
    radioPartnerLayouts,
    beta,
    privacyPolicy,
    dpa,
    licenseAgreement,
    terms,
    tom,
    brandNotices,
};

struct SettingsTileSpec {
    SettingsTileId id;
    const char *category; // "general", "team", "stadium", "admin", "legal"
    const char *titleKey;
    const char *subtitleKey;
    QString icon;
    QString consentColumn; // legal documents only
    QString assetPath;     // legal documents only
};

// Every tile in display order.
const QList<SettingsTileSpec> &settingsTiles();
const QStringList &settingsCategoryIds();

struct SettingsVisibility {
    SettingsSectionScope scope = SettingsSectionScope::all;
    SettingsPermissionFlags flags;
    bool restrictedMode = false;
    bool privateAccount = false;
    bool complianceGateEntry = false;
};

// Whether a tile's own condition holds (the search aside).
bool settingsTileAllowed(SettingsTileId tile, const SettingsVisibility &visibility);
// Whether a category's mode rule lets it appear at all.
bool settingsCategoryModeAllows(const QString &category, const SettingsVisibility &visibility);
// The tiles a category shows for the search text (every tile matches an empty search); empty when
// the category does not appear.
QList<SettingsTileId> visibleSettingsTiles(const QString &category, const SettingsVisibility &visibility,
                                           const QString &search = {});

// Whether a text matches the search: every word of the search within the texts, case and soft
// hyphens aside.
bool settingsSearchMatches(const QString &search, const QStringList &texts);

// The texts a tile is searched by: its title and subtitle, its category's label, and for the app
// help and tutorials tiles the texts of the pages behind them; the active language only.
QStringList settingsTileSearchTexts(SettingsTileId tile, bool privateAccount);
// The help tile's third line for a search: the first page text that holds it, between dots.
std::optional<QString> settingsSearchSnippet(const QString &search, const QStringList &texts);
// Breaks a text at its soft hyphens so that each line fits fits(line) (the part and, unless it is
// the last, a hyphen); a part too long by itself stays whole.
QString settingsHyphenate(const QString &text, const std::function<bool(const QString &)> &fits);
// The words of text as (word, highlighted) runs with the white space between them kept: a word
// holding the search (3 characters or more) is highlighted as a whole.
QList<std::pair<QString, bool>> settingsHighlightRuns(const QString &text, const QString &search);

// The catalogue key of a category's title.
const char *settingsCategoryTitleKey(const QString &category);

} // namespace quorvel
