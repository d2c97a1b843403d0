/*
 * Reads an organisation and its layouts once and turns them into the prefills that start a game
 * editor. load() fills both members and then emits changed(); the prefill methods are plain reads
 * of those members and may be called at any time. Before the load, or after a failed one, they
 * give just the two ids and, for an away game, the own side.
 */
#include "screens/planning/game_create_selection_state.h"

#include "widgets/organization_display.h"

namespace quorvel {

GameCreateSelectionState::GameCreateSelectionState(PlanningEnvironment &env, QString organizationId, QString seasonId,
                                                   QObject *parent)
    : QObject(parent), _env(env), _organizationId(std::move(organizationId)), _seasonId(std::move(seasonId)) {}

// Goes by list order, so with two "home" layouts the earlier one wins. No match gives none, and
// the prefill's layoutId is then left untouched.
std::optional<RadioPartnerLayout> GameCreateSelectionState::layoutOfType(const QString &type) const {
    for (const RadioPartnerLayout &layout : _layouts) {
        if (layout.layoutType == type) {
            return layout;
        }
    }
    return std::nullopt;
}

GameEditorPrefill GameCreateSelectionState::homePrefill() const {
    GameEditorPrefill prefill{_organizationId, _seasonId};
    if (_organization) {
        prefill.homeTeam = widgets::organizationDisplayName(*_organization);
        prefill.homeAbbreviation = _organization->abbreviation;
        prefill.location = _organization->stadiumName;
    }
    if (const auto layout = layoutOfType(QStringLiteral("home"))) {
        prefill.layoutId = layout->id;
    }
    return prefill;
}

GameEditorPrefill GameCreateSelectionState::awayPrefill() const {
    GameEditorPrefill prefill{_organizationId, _seasonId};
    if (_organization) {
        prefill.guestTeam = widgets::organizationDisplayName(*_organization);
        prefill.guestAbbreviation = _organization->abbreviation;
    }
    if (const auto layout = layoutOfType(QStringLiteral("away"))) {
        prefill.layoutId = layout->id;
    }
    // Set even without an organisation, since the side follows from the card pressed and not from
    // the data read.
    prefill.ownTeamSide = QStringLiteral("away");
    return prefill;
}

GameEditorPrefill GameCreateSelectionState::manualPrefill() const {
    return GameEditorPrefill{_organizationId, _seasonId};
}

QCoro::Task<void> GameCreateSelectionState::load() {
    auto alive = _lifetime.token();
    try {
        // Both reads are requested before either is awaited, so the second need not wait for the
        // first to end.
        auto organization = guarded(alive, _env.organization(_organizationId));
        auto layouts = guarded(alive, _env.layouts(_organizationId));
        std::optional<Organization> loaded = co_await organization;
        std::vector<RadioPartnerLayout> readLayouts = co_await layouts;
        _organization = std::move(loaded);
        _layouts = std::move(readLayouts);
    } catch (const CancelledException &) {
        // Passed on before the members are touched: a cancelled load neither ends loading nor
        // emits changed().
        throw;
    } catch (...) {
        // One failed read drops both results, so the screen still opens, with nothing filled in
        // from the club.
        _organization.reset();
        _layouts.clear();
    }
    _loading = false;
    emit changed();
}

} // namespace quorvel
