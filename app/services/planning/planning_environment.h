#pragma once

#include "models/club_branding.h"
#include "models/competition.h"
#include "models/game.h"
#include "models/organization.h"
#include "models/radio_partner_layout.h"
#include "services/local_db/change_key_broadcaster.h"
#include "services/repositories/offline_game_repository.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quorvel {

struct TwoLegGameTieResult;

// What the planning screens read and write: local-first reads, the offline game repository, the
// cup tie through the gateway, the rights of a member. The composition root gives the real one;
// tests a fake.
class PlanningEnvironment {
public:
    virtual ~PlanningEnvironment() = default;

    // The season's games from the local copy; onFresh gets a refreshed list later.
    virtual QCoro::Task<std::vector<Game>> seasonGames(QString seasonId,
                                                       std::function<void(std::vector<Game>)> onFresh) = 0;
    // The member of this organisation: the given one, else the stored one when the organisation
    // is the active one.
    virtual std::optional<QString> resolveMemberId(QString organizationId, std::optional<QString> memberId) = 0;
    // Whether the rulebook allows the member the action (services/permissions/rulebook.h).
    virtual QCoro::Task<bool> mayDo(QString memberId, QString action) = 0;
    // Tells listener whenever the signed-in member's rights change, until the subscription ends;
    // where nothing reports changes, it never calls.
    virtual ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) {
        Q_UNUSED(listener);
        return {};
    }

    // The finish of a match day: written offline, then the device's location share ends, then
    // the organisation is told (never awaited, never failing).
    virtual QCoro::Task<Game> updateGame(Game game, GameUpdateArgs args) = 0;
    virtual QCoro::Task<std::optional<QString>> storedComment(Game game) = 0;
    virtual QCoro::Task<void> stopLiveLocationForFinishedGame(QString gameId) = 0;
    virtual void notifyGamedayFinished(Game game, std::optional<QString> actorMemberId) = 0;

    // Game creation.
    virtual QCoro::Task<std::optional<Organization>> organization(QString organizationId) = 0;
    virtual QCoro::Task<std::vector<RadioPartnerLayout>> layouts(QString organizationId) = 0;
    // The organisation's competitions from the local copy; onFresh gets the backend's list when a
    // refresh brings one (the first download may not have stored them yet).
    virtual QCoro::Task<std::vector<Competition>>
    competitions(QString organizationId, std::function<void(std::vector<Competition>)> onFresh) = 0;
    // All games of the organisation from the backend (suggestions) and the club directory.
    virtual QCoro::Task<std::vector<Game>> organizationGames(QString organizationId) = 0;
    virtual std::vector<ClubSuggestion> clubDirectory() = 0;
    virtual QCoro::Task<Game> createGame(GameCreateArgs args) = 0;
    virtual QCoro::Task<void> applySavedLayout(Game game, QString layoutId) = 0;
    // Reads the chosen layout's units before the game is saved (refreshing the device's layouts
    // first where the backend answers); fails when they cannot be read.
    virtual QCoro::Task<void> readLayoutUnits(QString organizationId, QString layoutId) {
        Q_UNUSED(organizationId);
        Q_UNUSED(layoutId);
        co_return;
    }
    // Competitions and seasons, written offline. Seasons live under the organisation's UUID.
    virtual QCoro::Task<std::optional<QString>> organizationUuid(QString organizationId) = 0;
    virtual QCoro::Task<Competition> createCompetition(QString organizationId, QString name, bool cup,
                                                       QString tieBreakMode, bool awayGoalsRule) = 0;
    virtual QCoro::Task<void> updateCompetition(Competition competition) = 0;
    virtual QCoro::Task<void> deleteCompetition(Competition competition) = 0;
    // The local copy at once; the backend's list follows through onFresh when it differs in time.
    virtual QCoro::Task<std::vector<GameSeason>>
    seasons(QString organizationUuid, std::function<void(const std::vector<GameSeason> &)> onFresh) = 0;
    virtual QCoro::Task<GameSeason> createSeason(QString organizationUuid, QString season) = 0;
    virtual QCoro::Task<void> updateSeason(GameSeason season, QString text) = 0;
    virtual QCoro::Task<void> deleteSeason(GameSeason season) = 0;
    virtual QCoro::Task<void> setCurrentSeason(QString organizationUuid, std::vector<GameSeason> seasons,
                                               GameSeason current) = 0;
    // The games of the local copy that still name the competition or the season.
    virtual QCoro::Task<int> localGamesOfCompetition(QString organizationId, QString competitionId) = 0;
    virtual QCoro::Task<int> localGamesOfSeason(QString seasonId) = 0;
    // Fails with the state error of code "TWO_LEG_TIE_QUEUED" when the tie was queued for later.
    virtual QCoro::Task<TwoLegGameTieResult> createTwoLegTie(QString competitionId, Json firstLeg, Json secondLeg,
                                                             QString organizationId, QString seasonId) = 0;
};

// What the creation entry gives the game editor.
struct GameEditorPrefill {
    QString organizationId{};
    QString seasonId{};
    std::optional<QString> homeTeam{};
    std::optional<QString> homeAbbreviation{};
    std::optional<QString> guestTeam{};
    std::optional<QString> guestAbbreviation{};
    std::optional<QString> location{};
    std::optional<QString> layoutId{};
    QString ownTeamSide = QStringLiteral("home");
};

// Where the planning screens lead.
class PlanningNavigation {
public:
    virtual ~PlanningNavigation() = default;
    // The game's workspace on a preferred tab (2 game data, 4 settings, 6 away stadium); done
    // runs when it closes.
    virtual void openGameWorkspace(QWidget *from, const Game &game, int preferredTab, std::function<void()> closed) = 0;
    // The protocol archive of the organisation.
    virtual void openProtocolArchive(QWidget *from, QString organizationId, std::optional<QString> memberId) = 0;
    // The seasons, in place of from.
    virtual void openSeasons(QWidget *from, QString organizationId, std::optional<QString> memberId) = 0;
    // The creation entry of a season; closed runs when it is gone.
    virtual void openGameCreation(QWidget *from, QString organizationId, QString seasonId,
                                  std::function<void()> closed) = 0;
    // The game editor over from (the creation entry).
    virtual void openGameEditor(QWidget *from, GameEditorPrefill prefill) = 0;
    // Closes the editor and the screen below it (the creation entry); with a game, then opens its
    // workspace on the preferred tab.
    virtual void leaveEditor(QWidget *editor, std::optional<Game> game, int preferredTab) = 0;
    // The competitions of the organisation; closed runs when it is gone.
    virtual void openCompetitions(QWidget *from, QString organizationId, std::function<void()> closed) = 0;
    // A season's games over from (the seasons screen).
    virtual void openSeasonGames(QWidget *from, QString organizationId, GameSeason season,
                                 std::optional<QString> memberId) = 0;
    // The navigation drawer over host, the game overview marked; none where there is no drawer.
    virtual bool hasDrawer() const { return false; }
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) {
        Q_UNUSED(host);
        Q_UNUSED(organizationId);
        Q_UNUSED(memberId);
    }
    // The layouts over from for managing them; closed runs when that screen is gone.
    virtual void manageRadioPartnerLayouts(QWidget *from, QString organizationId, std::function<void()> closed) {
        Q_UNUSED(closed);
        openRadioPartnerLayouts(from, std::move(organizationId));
    }
    // The organisation's radio partner layouts over from; by default nothing opens.
    virtual void openRadioPartnerLayouts(QWidget *from, QString organizationId) {
        Q_UNUSED(from);
        Q_UNUSED(organizationId);
    }
};

} // namespace quorvel
