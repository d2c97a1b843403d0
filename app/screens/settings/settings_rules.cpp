/*
 * Decides which settings tiles are shown and how a search finds and marks them. A static table
 * describes the tiles, and visibleSettingsTiles walks it, passing each entry through the
 * category's mode rule, the tile's permission rule and the text search in turn. The search, the
 * snippet and the highlighting share one threshold: a trimmed query under 3 characters counts as
 * no search. The remaining helpers work on texts alone, and nothing here keeps state beyond tables
 * that are built once.
 */
#include "screens/settings/settings_rules.h"

#include "widgets/kit_environment.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvel {

namespace {

const QChar kSettingsRulesSoftHyphen(0x00AD);

QString settingsRulesText(const char *key) {
    return widgets::kitText(key);
}

// Soft hyphens are invisible break hints inside catalogue words. Left in place they would split a
// word for contains(), so that a typed "members" would miss a text stored as "mem", soft hyphen,
// "bers". The parameter is a copy because remove() edits in place.
QString settingsRulesWithoutSoftHyphens(QString text) {
    return text.remove(kSettingsRulesSoftHyphen);
}

} // namespace

// An id that matches none of the four comparisons gets the legal title, so a new category needs
// its own branch here.
const char *settingsCategoryTitleKey(const QString &category) {
    if (category == QLatin1String("general")) {
        return "settingsHubCategoryGeneral";
    }
    if (category == QLatin1String("team")) {
        return "settingsHubCategoryTeam";
    }
    if (category == QLatin1String("stadium")) {
        return "settingsHubCategoryStadium";
    }
    if (category == QLatin1String("admin")) {
        return "settingsHubCategoryAdmin";
    }
    return "settingsHubCategoryLegal";
}

const QList<SettingsTileSpec> &settingsTiles() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The order of entries is the order in which visibleSettingsTiles returns them within a
    // category, and each id appears once.
    static const QList<SettingsTileSpec> tiles{
        {SettingsTileId::language,
         "general",
         "settingsHubLanguage",
         "settingsHubLanguageSubtitle",
         QStringLiteral("search"),
         {},
         {}},
        {SettingsTileId::display,
         "general",
         "settingsHubDisplay",
         "settingsHubDisplaySubtitle",
         QStringLiteral("visibility"),
         {},
         {}},
        {SettingsTileId::notifications,
         "general",
         "settingsHubNotifications",
         "settingsHubNotificationsSubtitle",
         QStringLiteral("info_outline"),
         {},
         {}},
        {SettingsTileId::dashboardShortcuts,
         "general",
         "settingsHubShortcuts",
         "settingsHubShortcutsSubtitle",
         QStringLiteral("settings"),
         {},
         {}},
        {SettingsTileId::appHelp,
         "general",
         "settingsHubHelp",
         "settingsHubHelpSubtitle",
         QStringLiteral("info_outline"),
         {},
         {}},
        {SettingsTileId::tutorials,
         "general",
         "settingsHubTutorials",
         "settingsHubTutorialsSubtitle",
         QStringLiteral("description"),
         {},
         {}},
        {SettingsTileId::offlineMode,
         "general",
         "settingsHubOffline",
         "settingsHubOfflineSubtitle",
         QStringLiteral("cloud_done"),
         {},
         {}},
        {SettingsTileId::myClubData,
         "team",
         "settingsHubClubData",
         "settingsHubClubDataSubtitle",
         QStringLiteral("folder_open"),
         {},
         {}},
        {SettingsTileId::members,
         "team",
         "settingsHubMembers",
         "settingsHubMembersSubtitle",
         QStringLiteral("person_outline"),
         {},
         {}},
        {SettingsTileId::roles,
         "team",
         "settingsHubRoles",
         "settingsHubRolesSubtitle",
         QStringLiteral("shield"),
         {},
         {}},
        {SettingsTileId::competitions,
         "team",
         "settingsHubCompetitions",
         "settingsHubCompetitionsSubtitle",
         QStringLiteral("emoji_events"),
         {},
         {}},
        {SettingsTileId::radioPartners,
         "stadium",
         "settingsHubRadioPartners",
         "settingsHubRadioPartnersSubtitle",
         QStringLiteral("settings"),
         {},
         {}},
        {SettingsTileId::radioPartnerLayouts,
         "stadium",
         "settingsHubLayouts",
         "settingsHubLayoutsSubtitle",
         QStringLiteral("radio"),
         {},
         {}},
        {SettingsTileId::beta, "admin", "settingsHubBeta", "settingsHubBetaSubtitle", QStringLiteral("add"), {}, {}},
        {SettingsTileId::privacyPolicy,
         "legal",
         "settingsHubPrivacy",
         "settingsHubPrivacySubtitle",
         QStringLiteral("lock_outline"),
         QStringLiteral("privacy_policy_accepted_at"),
         {}},
        {SettingsTileId::dpa,
         "legal",
         "settingsHubDpa",
         "settingsHubDpaSubtitle",
         QStringLiteral("description"),
         QStringLiteral("dpa_accepted_at"),
         {}},
        {SettingsTileId::licenseAgreement,
         "legal",
         "settingsHubLicense",
         "settingsHubLicenseSubtitle",
         QStringLiteral("check_circle_outline"),
         QStringLiteral("license_agreement_accepted_at"),
         {}},
        {SettingsTileId::terms,
         "legal",
         "settingsHubTerms",
         "settingsHubTermsSubtitle",
         QStringLiteral("description"),
         QStringLiteral("terms_accepted_at"),
         {}},
        {SettingsTileId::tom,
         "legal",
         "settingsHubTom",
         "settingsHubTomSubtitle",
         QStringLiteral("shield"),
         QStringLiteral("tom_accepted_at"),
         {}},
        {SettingsTileId::brandNotices,
         "legal",
         "settingsHubBrandNotices",
         "settingsHubBrandNoticesSubtitle",
         QStringLiteral("shield"),
         {},
         {}},
    };
    return tiles;
}

const QStringList &settingsCategoryIds() {
    // These ids must equal the category strings in settingsTiles, since visibleSettingsTiles
    // compares them as text; a tile with a differing string would not be returned for any id in
    // this list.
    static const QStringList ids{QStringLiteral("general"), QStringLiteral("team"), QStringLiteral("stadium"),
                                 QStringLiteral("admin"), QStringLiteral("legal")};
    return ids;
}

// Judges the tile alone, without its category. With canManageRoles set the roles tile is allowed
// here even in restricted mode, and it is settingsCategoryModeAllows that then hides it, so a
// caller needs both answers.
bool settingsTileAllowed(SettingsTileId tile, const SettingsVisibility &v) {
    const SettingsPermissionFlags &f = v.flags;
    switch (tile) {
    case SettingsTileId::language:
    case SettingsTileId::display:
    case SettingsTileId::notifications:
    case SettingsTileId::appHelp:
    case SettingsTileId::offlineMode:
        return true;
    case SettingsTileId::dashboardShortcuts:
    case SettingsTileId::tutorials:
        return !v.privateAccount;
    case SettingsTileId::myClubData:
        return f.canEditTeamSettings;
    case SettingsTileId::members:
        return f.canManageMembers;
    case SettingsTileId::roles:
        return f.canManageRoles;
    case SettingsTileId::competitions:
        return f.canEditCompetition;
    case SettingsTileId::radioPartners:
    case SettingsTileId::radioPartnerLayouts:
        return f.canEditUnits;
    case SettingsTileId::beta:
        // Either permission is enough, but entry through the compliance gate hides the tile
        // whatever the permissions are.
        return !v.complianceGateEntry && (f.canEditTeamSettings || f.canManageBeta);
    case SettingsTileId::privacyPolicy:
    case SettingsTileId::dpa:
    case SettingsTileId::licenseAgreement:
    case SettingsTileId::terms:
    case SettingsTileId::tom:
    case SettingsTileId::brandNotices:
        return f.canViewLegalCategory;
    }
    // The switch has no default label, so a compiler can warn when a new tile is not handled. A
    // value outside the enumeration ends here and stays hidden.
    return false;
}

// Restricted mode leaves only the legal category, and does so even in club scope. Outside
// restricted mode, club scope shows everything but general and legal, general scope shows just
// those two, and any other scope shows all categories.
bool settingsCategoryModeAllows(const QString &category, const SettingsVisibility &v) {
    if (category == QLatin1String("general")) {
        return v.scope != SettingsSectionScope::club && !v.restrictedMode;
    }
    if (category == QLatin1String("legal")) {
        return v.scope != SettingsSectionScope::club || v.restrictedMode;
    }
    // Covers team, stadium and admin, and also any id that is not known here.
    return v.scope != SettingsSectionScope::general && !v.restrictedMode;
}

bool settingsSearchMatches(const QString &search, const QStringList &texts) {
    const QString query = search.trimmed().toLower();
    // The length is taken after trimming, so "ab " counts as 2 characters and filters nothing out,
    // while "abc" starts to filter.
    if (query.size() < 3) {
        return true;
    }
    return std::any_of(texts.begin(), texts.end(), [&query](const QString &text) {
        return settingsRulesWithoutSoftHyphens(text).toLower().contains(query);
    });
}

// Collects the texts a tile can be found by: title, subtitle, category label, and for help and
// tutorials the titles and texts of their content as well. The order matters to a caller that
// passes the list to settingsSearchSnippet, which takes the first match.
QStringList settingsTileSearchTexts(SettingsTileId tile, bool privateAccount) {
    QStringList texts;
    // Stands only for a tile without a table entry; a found entry replaces it with its own
    // category's label.
    const char *label = "settingsHubCategoryGeneral";
    for (const SettingsTileSpec &spec : settingsTiles()) {
        if (spec.id != tile) {
            continue;
        }
        texts << settingsRulesText(spec.titleKey) << settingsRulesText(spec.subtitleKey);
        label = settingsCategoryTitleKey(QString::fromLatin1(spec.category));
    }
    // Member and role management are found by the admin label, though they stay in the club category.
    if (tile == SettingsTileId::members || tile == SettingsTileId::roles) {
        label = "settingsHubCategoryAdmin";
    }
    texts << settingsRulesText(label);
    if (tile == SettingsTileId::appHelp) {
        texts << settingsRulesText("tutSearchHelpInteractive") << settingsRulesText("tutSearchHelpGuide")
              << settingsRulesText("tutSearchHelpMapFirst") << settingsRulesText("tutSearchHelpMapFirstText");
        // The redirect texts are left out for private accounts, so their search does not find the
        // help tile by them.
        if (!privateAccount) {
            texts << settingsRulesText("tutSearchHelpRedirect") << settingsRulesText("tutSearchHelpRedirectText");
        }
    } else if (tile == SettingsTileId::tutorials) {
        texts << settingsRulesText("tutCardOverviewTitle") << settingsRulesText("tutCardSetupTitle")
              << settingsRulesText("tutDoneFirstGame") << settingsRulesText("tutDoneStadium")
              << settingsRulesText("tutDoneMatchday");
    }
    return texts;
}

// Returns the first matching text in full, trimmed and set between dots, not just the part around
// the match. Searching "rol" in "Members" and "Manage roles" gives "...Manage roles...". A short
// query or no match gives nullopt.
std::optional<QString> settingsSearchSnippet(const QString &search, const QStringList &texts) {
    const QString query = search.trimmed().toLower();
    if (query.size() < 3) {
        return std::nullopt;
    }
    for (const QString &text : texts) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty() && trimmed.toLower().contains(query)) {
            return QStringLiteral("...") + trimmed + QStringLiteral("...");
        }
    }
    return std::nullopt;
}

// Breaks a word at its soft hyphens only where the line would grow too wide. Each part is joined
// to the current line while the result still fits. If "Mit|glieder|verwaltung" is split at the
// bars and 12 characters fit, "Mitglieder-" with 11 passes, the whole word with 20 does not, and
// the result is "Mitglieder-", a line break, then "verwaltung". Soft hyphens that are not used for
// a break are dropped. Text without any comes back unchanged, and fits is not called.
QString settingsHyphenate(const QString &text, const std::function<bool(const QString &)> &fits) {
    const QStringList parts = text.split(kSettingsRulesSoftHyphen);
    if (parts.size() < 2) {
        return text;
    }
    QString result;
    QString line;
    for (int i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        QString candidate = line + parts.at(i);
        // A part that is not the last is measured with the hyphen it would need if the line broke
        // after it. The check for an empty line prevents a break before the first part, so a
        // single part that is too wide stays whole.
        if (!fits(candidate + (last ? QString() : QStringLiteral("-"))) && !line.isEmpty()) {
            result += line + QStringLiteral("-\n");
            candidate = parts.at(i);
        }
        if (last) {
            result += candidate;
        }
        line = candidate;
    }
    return result;
}

// Splits the text into runs marked true where a word contains the query; joined in order, the runs
// give back the exact text. "Manage team" with query "tea" yields "Manage" false, a space false,
// "team" true. The whole word is marked, not just the matching letters.
QList<std::pair<QString, bool>> settingsHighlightRuns(const QString &text, const QString &search) {
    QList<std::pair<QString, bool>> runs;
    const QString query = search.trimmed().toLower();
    if (query.size() < 3) {
        runs.append({text, false});
        return runs;
    }
    // Words are matched one at a time, so a query with a space between two words marks nothing.
    static const QRegularExpression word(QStringLiteral("\\S+"));
    qsizetype at = 0;
    for (const QRegularExpressionMatch &match : word.globalMatch(text)) {
        // Whitespace between words becomes its own unmarked run, so that spacing is not lost.
        if (match.capturedStart() > at) {
            runs.append({text.mid(at, match.capturedStart() - at), false});
        }
        runs.append({match.captured(), match.captured().toLower().contains(query)});
        at = match.capturedEnd();
    }
    if (at < text.size()) {
        runs.append({text.mid(at), false});
    }
    return runs;
}

// The category's mode is checked once up front, as it can rule out every tile. The permission
// check comes before the search, so texts are collected only for tiles the user may see, and a
// search cannot bring up a tile that is not allowed.
QList<SettingsTileId> visibleSettingsTiles(const QString &category, const SettingsVisibility &visibility,
                                           const QString &search) {
    QList<SettingsTileId> shown;
    if (!settingsCategoryModeAllows(category, visibility)) {
        return shown;
    }
    for (const SettingsTileSpec &spec : settingsTiles()) {
        if (QLatin1String(spec.category) != category || !settingsTileAllowed(spec.id, visibility)) {
            continue;
        }
        if (!settingsSearchMatches(search, settingsTileSearchTexts(spec.id, visibility.privateAccount))) {
            continue;
        }
        shown.push_back(spec.id);
    }
    return shown;
}

} // namespace quorvel
