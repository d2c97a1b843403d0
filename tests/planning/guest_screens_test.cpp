// The guest access page of a game and its two editors as the staff meet them: the code limit and
// badges, the guest and invitation cards, the full load against the silent refresh, the refresh
// only while the page is topmost, in the foreground and online, the card actions and their
// reloads, the start selection and saved maps of the permission switches, and the direct
// invitation with its preview and confirmation. With $QUORVEL_RENDER_DIR set, the three pages
// are saved at 1280x720 and 1920x1080 in both languages.

#include "models/invitation.h"
#include "screens/core/app_navigator.h"
#include "screens/planning/game_invite_codes_screen.h"
#include "screens/planning/guest_permission_groups.h"
#include "screens/planning/invite_code_editor_screen.h"
#include "screens/planning/member_invitation_editor_screen.h"
#include "widgets/app_sheet.h"

#include "fake_guest_access_environment.h"
#include "planning_screen_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// A key left out of the list stays absent from the map, which is not the same as false: the start
// selection falls back to an older key for an absent one but respects an explicit false.
GuestPermissions perms(std::initializer_list<std::pair<const char *, bool>> values) {
    GuestPermissions map;
    for (const auto &[key, value] : values) {
        map.insert(QString::fromLatin1(key), value);
    }
    return map;
}

// The limit comes before the uses, so 5, 4 is a code with one redemption left. Without the last
// two arguments the code is active and carries an empty permission map.
GameInviteCode inviteCode(const char *id, const char *text, qint64 maxUses, qint64 uses, bool active = true,
                          GuestPermissions permissions = {}) {
    GameInviteCode code;
    code.id = QString::fromLatin1(id);
    code.code = QString::fromLatin1(text);
    code.maxUses = maxUses;
    code.usesCount = uses;
    code.isActive = active;
    code.permissions = std::move(permissions);
    return code;
}

// The member text serves as the member id, the last name and the tail of the row id, so "pending"
// gives the row "inv-pending". Without an expiry a pending row stays pending, and the fixed
// creation time is what the "Sent:" text is checked against.
GameMemberInvitation invitation(const char *member, const char *status, std::optional<Timestamp> expires = {}) {
    GameMemberInvitation row;
    row.id = QStringLiteral("inv-") + QString::fromLatin1(member);
    row.invitedMemberId = QString::fromLatin1(member);
    row.status = QString::fromLatin1(status);
    row.expiresAt = expires;
    row.createdAt = Timestamp::parse(u"2026-03-01T18:30:00Z");
    row.invitedFirstName = QStringLiteral("Jonas");
    row.invitedLastName = QString::fromLatin1(member);
    row.invitedMemberNumber = QStringLiteral("999-17");
    return row;
}

// The code id and text are filled in even for a direct invitation, so the page has to choose its
// source text by isDirectInvitation and not by whether a code is present.
GameGuestAccessEntry access(const char *member, bool direct, std::optional<Timestamp> joined) {
    GameGuestAccessEntry entry;
    entry.memberId = QString::fromLatin1(member);
    entry.memberNumber = QStringLiteral("999-42");
    entry.firstName = QStringLiteral("Erika");
    entry.lastName = QString::fromLatin1(member);
    entry.email = QStringLiteral("erika@example.com");
    entry.inviteCodeId = QStringLiteral("code-1");
    entry.code = QStringLiteral("AbCd-EfGh");
    entry.isDirectInvitation = direct;
    entry.joinedAt = joined;
    entry.permissions = perms({{"chat", true}});
    return entry;
}

// Tests fill guests first and then open a page, because the first load reads whatever the fake
// holds at that moment. The helpers that look up widgets need an opened window, and the ones that
// ask for the top page need navigator set.
class GuestScreensTest : public PlanningScreenTest {
protected:
    void SetUp() override {
        PlanningScreenTest::SetUp();
        game.id = QStringLiteral("game-1");
        game.organizationId = QStringLiteral("org-1");
        game.homeTeam = QStringLiteral("FC Nord");
        game.guestTeam = QStringLiteral("SV Süd");
    }
    // The borrowed pointer is cleared before the base teardown, so nothing can reach the navigator
    // through it from then on.
    void TearDown() override {
        navigator = nullptr;
        PlanningScreenTest::TearDown();
    }
    // Puts a fresh navigator in window in place of the one before, so pages and pointers from an
    // earlier call must not be used afterwards. Animations are off so that a push or pop settles
    // within the short event drains of the tests.
    AppNavigator *openNavigator(QSize size) {
        auto owned = std::make_unique<AppNavigator>();
        owned->setAnimationsEnabled(false);
        owned->resize(size);
        // Taken before the move below, which leaves owned empty.
        navigator = owned.get();
        window = std::move(owned);
        window->show();
        return navigator;
    }
    // Pushes the page and drains events long enough for its first load to finish. After
    // guests.holdReads() the page comes back still loading, which the timeout and game change
    // tests build on.
    GameInviteCodesScreen *openCodes(QSize size = {1280, 720}) {
        openNavigator(size);
        auto *screen = new GameInviteCodesScreen(guests, {}, game);
        navigator->push(screen);
        drainEvents(60ms);
        return screen;
    }
    // The cast gives null when the top page is of another type, so a bare EXPECT_TRUE on the
    // result checks which page is on top.
    template <typename E> E *top() const { return qobject_cast<E *>(navigator->topPage()); }
    // The codes page with the named button pressed: the editor it opened on top, none if none came.
    template <typename E> E *editorFromCodes(const char *pressed) {
        // The data behind the button must already be in guests: "guestCodeEdit" exists only on a
        // code's card, so codeList needs an entry before this call.
        openCodes();
        button(pressed)->click();
        drainEvents(40ms);
        return top<E>();
    }
    // Takes the first visible match and skips hidden ones, since pages beneath the top one may
    // hold buttons of the same name. Null therefore means that no such button can be seen, which
    // is how tests assert that one is gone.
    QPushButton *button(const char *name) const {
        const auto found = window->findChildren<QPushButton *>(QString::fromLatin1(name));
        for (QPushButton *b : found) {
            if (b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }
    // Counts widgets of whatever type with this name, but leaves out hidden ones, so cards on a
    // covered page do not add to the number.
    int visibleCount(const char *name) const {
        int n = 0;
        for (QWidget *w : window->findChildren<QWidget *>(QString::fromLatin1(name))) {
            n += w->isVisible() ? 1 : 0;
        }
        return n;
    }

    // Answers the page's reads from the lists a test sets and records the writes, so tests check
    // both what is shown and what was sent.
    FakeGuestAccessEnvironment guests;
    Game game;
    // Not owned: window holds the navigator. Null until openNavigator has run.
    AppNavigator *navigator = nullptr;
};

// Each case gives a remembered map and the keys that must come out true; every other catalogue key
// must come out false.
TEST_F(GuestScreensTest, TheStartSelectionTakesTheCatalogueKeysWithTheirOlderFallbacks) {
    struct Case {
        const char *what;
        GuestPermissions source;
        GuestPermissions expected; // keys not named here are false
    };
    const std::vector<Case> cases = {
        {"todos_edit alone", perms({{"todos_edit", true}}), perms({{"todos_edit", true}, {"todos_create", true}})},
        {"todos_create off wins", perms({{"todos_edit", true}, {"todos_create", false}}),
         perms({{"todos_edit", true}})},
        {"radio_manage", perms({{"radio_manage", true}}),
         perms({{"radio_manage", true}, {"radio_create", true}, {"radio_edit", true}})},
        {"unknown key", perms({{"beer_tap", true}, {"chat", true}}), perms({{"chat", true}})},
        {"nothing remembered", {}, {}},
    };
    for (const Case &c : cases) {
        const GuestPermissions selected = guest_permissions::initialPermissions(c.source);
        // The size is checked because value() below also answers false for a missing key. Only the
        // count of 18 shows that keys which are off are written out, even when nothing was
        // remembered.
        EXPECT_EQ(selected.size(), 18) << c.what;
        for (const QString &key : guest_permissions::gameGuestPermissionKeys()) {
            EXPECT_EQ(selected.value(key), c.expected.value(key, false)) << c.what << " " << key.toStdString();
        }
        EXPECT_FALSE(selected.contains(QStringLiteral("beer_tap"))) << c.what;
    }
}

// The order comes from the catalogue and not from the key names: "chat" sorts before
// "game_data_view", yet its label comes second.
TEST_F(GuestScreensTest, ASummaryListsOnlyGrantedCatalogueKeysInCatalogueOrder) {
    EXPECT_EQ(
        guest_permissions::permissionSummary(perms({{"chat", true}, {"game_data_view", true}, {"todos_view", false}})),
        QStringLiteral("View game data, Use chat"));
    // A map that is not empty still counts as no permissions when its entries are off or unknown
    // to the catalogue.
    EXPECT_EQ(guest_permissions::permissionSummary(perms({{"chat", false}, {"beer_tap", true}})),
              QStringLiteral("No permissions"));
    // Labels are looked up at the time of the call, so the same function answers in German from
    // here on.
    setLanguage(QStringLiteral("de"));
    EXPECT_EQ(guest_permissions::permissionSummary(perms({{"stadium_view", true}, {"protocol_edit", true}})),
              QStringLiteral("Funk-Protokoll eintragen, Zudariv ansehen"));
    EXPECT_EQ(guest_permissions::permissionSummary({}), QStringLiteral("Keine Berechtigungen"));
    // A key without a label is returned as it is, so an unknown permission stays recognisable
    // instead of turning into an empty text.
    EXPECT_EQ(guest_permissions::gameGuestPermissionLabel(QStringLiteral("beer_tap")), QStringLiteral("beer_tap"));
}

TEST_F(GuestScreensTest, AGuestRowReadsLenientlyButFailsOnAWrongRequiredField) {
    // Values of the wrong kind in lenient fields fall back instead of throwing: the text "true" is
    // not a boolean and reads as false, "yesterday" is no timestamp and leaves joinedAt unset.
    const GameGuestAccessEntry entry = GameGuestAccessEntry::fromJson(Json::parse(R"({
        "member_id": "m1", "invite_code_id": "c1", "member_number": "999",
        "is_direct_invitation": "true", "joined_at": "yesterday",
        "permissions": {"chat": 1, "todos_view": true}})"));
    EXPECT_EQ(entry.fullName(), QStringLiteral("Private account"));
    // The leading 999 is replaced by [PK] and the rest is kept: "999" becomes "[PK]", and "999-42"
    // below becomes "[PK]-42".
    EXPECT_EQ(entry.displayMemberNumber(), QStringLiteral("[PK]"));
    EXPECT_FALSE(entry.isDirectInvitation);
    EXPECT_FALSE(entry.joinedAt);
    EXPECT_FALSE(entry.email);
    // The 1 under chat reads as false, but its key stays in the map.
    EXPECT_EQ(entry.permissions, perms({{"chat", false}, {"todos_view", true}}));
    EXPECT_EQ(GameGuestAccessEntry::fromJson(Json::parse(R"({"member_id":"m","invite_code_id":"c",
        "member_number":"999-42","joined_at":"2026-03-01T18:30:00Z"})"))
                  .displayMemberNumber(),
              QStringLiteral("[PK]-42"));
    // One row lacks the member id, one has a number as the code id, and the last has both ids but
    // a number as first name. A missing name is accepted, as the first row of this test shows,
    // while one of the wrong type throws.
    for (const char *row : {R"({"invite_code_id": "c1"})", R"({"member_id": "m1", "invite_code_id": 7})",
                            R"({"member_id": "m1", "invite_code_id": "c1", "first_name": 3})"}) {
        EXPECT_ANY_THROW(GameGuestAccessEntry::fromJson(Json::parse(row))) << row;
    }
}

TEST_F(GuestScreensTest, TheNewCodeButtonGoesAtThreeCodesAndBadgesFollowTheCodesState) {
    // The second code is both used up and switched off, so its badge shows which state wins:
    // Inactive goes before Exhausted.
    guests.codeList = {inviteCode("c1", "AAAA-BBBB", 5, 5), inviteCode("c2", "CCCC-DDDD", 5, 5, false)};
    auto *screen = openCodes();
    EXPECT_TRUE(button("guestNewCode"));
    EXPECT_TRUE(shown().contains(QStringLiteral("Up to 3 codes per game.")));
    EXPECT_TRUE(shown().contains(QStringLiteral("Redemptions: 5/5")));
    EXPECT_EQ(GameInviteCodesScreen::codeBadge(guests.codeList[0]).first, QStringLiteral("Exhausted"));
    EXPECT_EQ(GameInviteCodesScreen::codeBadge(guests.codeList[1]).first, QStringLiteral("Inactive"));
    EXPECT_EQ(GameInviteCodesScreen::codeBadge(inviteCode("c", "x", 5, 4)).first, QStringLiteral("Active"));
    guests.codeList.push_back(inviteCode("c3", "EEEE-FFFF", 1, 0));
    // The third code was added after the page had loaded, so the page learns of it only through
    // another load.
    runTask(screen->state().load());
    drainEvents(40ms);
    EXPECT_FALSE(button("guestNewCode"));
    EXPECT_EQ(visibleCount("guestCodeCard"), 3);
    EXPECT_TRUE(shown().contains(QStringLiteral("Up to 3 codes per game.")));
    // The limit concerns codes alone; inviting a member directly stays possible with three codes
    // in place.
    EXPECT_TRUE(button("guestInviteMember"));
}

TEST_F(GuestScreensTest, InvitationsShowTheirEffectiveStatusAndOnlyOpenOrAcceptedOnesCanBeRemoved) {
    // Long past on purpose, so the lapsed row counts as expired whatever the day of the run. Its
    // stored status is still "pending", and the badge has to work out the expiry from the date.
    const auto past = Timestamp::parse(u"2020-01-01T00:00:00Z");
    struct Case {
        GameMemberInvitation row;
        const char *badge;
        bool removable;
    };
    std::vector<Case> cases = {
        {invitation("pending", "pending"), "Pending", true},
        {invitation("lapsed", "pending", past), "Expired", false},
        {invitation("accepted", "accepted"), "Accepted", true},
        {invitation("declined", "declined"), "Declined", false},
        {invitation("revoked", "revoked"), "Revoked", false},
        {invitation("expired", "expired"), "Expired", false},
    };
    for (const Case &c : cases) {
        guests.invitationList.push_back(c.row);
        EXPECT_EQ(GameInviteCodesScreen::invitationBadge(c.row).first, QString::fromLatin1(c.badge))
            << c.row.status.toStdString();
    }
    // The direct guest has no joining time and the other one has, so exactly one "Since" text may
    // appear on the page.
    guests.accessList = {access("direct", true, std::nullopt),
                         access("coded", false, Timestamp::parse(u"2026-03-02T09:05:00Z"))};
    openCodes();
    // Of the six rows, the pending one without an expiry and the accepted one carry the button.
    // The lapsed row does not, although its stored status is "pending".
    EXPECT_EQ(visibleCount("guestInvitationRemove"), 2);
    const QString text = shown();
    EXPECT_TRUE(text.contains(QStringLiteral("Direct invitation")));
    EXPECT_TRUE(text.contains(QStringLiteral("Code AbCd-EfGh")));
    EXPECT_EQ(text.count(QStringLiteral("Since ")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Since 02.03.2026 09:05")));
    EXPECT_TRUE(text.contains(QStringLiteral("Sent: 01.03.2026 18:30")));
    EXPECT_TRUE(text.contains(QStringLiteral("[PK]-42 • erika@example.com")));
    // invitation() sets no name for the sender, so the card falls back to this text, which is
    // German even in the English interface.
    EXPECT_TRUE(text.contains(QStringLiteral("From Unbekanntes Mitglied")));
}

TEST_F(GuestScreensTest, AFailedFirstLoadShowsItsTextAndALaterFailureKeepsTheLists) {
    // Set before the page opens so that it is the very first load that fails, with no lists yet to
    // fall back on.
    guests.readFailure = QStringLiteral("relation exploded");
    auto *screen = openCodes();
    EXPECT_TRUE(shown().contains(QStringLiteral("Invitation codes could not be loaded.")));
    EXPECT_TRUE(shown().contains(QStringLiteral("relation exploded")));
    // The header's reload after a failed first load is a full load: only the progress shows.
    guests.holdReads();
    window->findChild<QToolButton *>(QStringLiteral("guestCodesReload"))->click();
    drainEvents(20ms);
    EXPECT_TRUE(screen->state().loading());
    EXPECT_EQ(visibleCount("guestCodesProgress"), 1);
    // The failure is lifted while the read is still held, so the held read answers with the new
    // code list once it is released.
    guests.readFailure.reset();
    guests.codeList = {inviteCode("c1", "AAAA-BBBB", 2, 0)};
    guests.releaseReads();
    drainEvents(40ms);
    EXPECT_TRUE(screen->state().hasLoadedOnce());
    EXPECT_FALSE(shown().contains(QStringLiteral("could not be loaded")));
    // A failing refresh keeps the codes and shows the notice; the next success removes it.
    guests.readFailure = QStringLiteral("gone");
    // With true the load is the silent refresh: its failure goes to refreshFailed() and a notice,
    // and the cards already on the page stay.
    runTask(screen->state().load(true));
    drainEvents(40ms);
    EXPECT_TRUE(screen->state().refreshFailed());
    EXPECT_TRUE(shown().contains(QStringLiteral("Invitation data could not be refreshed.")));
    EXPECT_EQ(visibleCount("guestCodeCard"), 1);
    guests.readFailure.reset();
    button("guestCodesNoticeReload")->click();
    drainEvents(40ms);
    EXPECT_FALSE(screen->state().refreshFailed());
    EXPECT_FALSE(shown().contains(QStringLiteral("could not be refreshed")));
}

TEST_F(GuestScreensTest, AStalledReadEndsTheLoadAfterFifteenSecondsAndRetryLoadsAgain) {
    // With the read held, nothing but the time limit can end this load. The limit runs on the fake
    // clock, so the fifteen seconds cost no real time.
    guests.holdReads();
    auto *screen = openCodes();
    guests.fakeClock.advance(15s);
    drainEvents(40ms);
    ASSERT_TRUE(screen->state().error());
    // The error text gives the limit in milliseconds.
    EXPECT_TRUE(shown().contains(QStringLiteral("15000")));
    // Released before the retry, which would otherwise be held up as well.
    guests.releaseReads();
    const int reads = guests.codeReads.size();
    button("guestCodesRetry")->click();
    drainEvents(40ms);
    EXPECT_EQ(guests.codeReads.size(), reads + 1);
    EXPECT_FALSE(screen->state().error());
}

TEST_F(GuestScreensTest, TheRefreshRunsOnlyWhileTopmostForegroundedOnlineAndIdle) {
    auto *screen = openCodes();
    GameInviteCodesState &state = screen->state();
    // Moves the fake clock on by one refresh period of 30 seconds and returns how many code reads
    // that set off. The drain is needed because the refresh runs through the event loop.
    const auto readsAfterTick = [&] {
        const int before = guests.codeReads.size();
        guests.fakeClock.advance(30s);
        drainEvents(20ms);
        return guests.codeReads.size() - before;
    };
    // Shows that the timer fires when every condition holds. Without this the zeros below would
    // also pass with a timer that never started.
    EXPECT_EQ(readsAfterTick(), 1);
    // Each condition is broken alone and put right before the next one, so every zero has a single
    // cause. Being offline and having chosen offline mode are two separate conditions.
    guests.online = false;
    EXPECT_EQ(readsAfterTick(), 0);
    guests.online = true;
    guests.offlineMode = true;
    EXPECT_EQ(readsAfterTick(), 0);
    guests.offlineMode = false;
    guests.setLifecycle(AppLifecycleState::paused);
    EXPECT_EQ(readsAfterTick(), 0);
    // Back in the foreground: a refresh at once.
    const int before = guests.codeReads.size();
    guests.setLifecycle(AppLifecycleState::resumed);
    drainEvents(20ms);
    EXPECT_EQ(guests.codeReads.size(), before + 1);
    // A plain page on top is enough to stop the refresh, although the codes page still exists
    // beneath it.
    auto *cover = new QWidget;
    navigator->push(cover);
    drainEvents(20ms);
    EXPECT_EQ(readsAfterTick(), 0);
    navigator->pop();
    drainEvents(20ms);
    guests.holdReads();
    // The load starts at the call and stops at the held read, so the refreshing state can be seen
    // here before the task is run to its end.
    auto refreshing = state.load(true);
    EXPECT_TRUE(state.refreshing());
    EXPECT_FALSE(state.canAutoRefresh());
    guests.releaseReads();
    // Finishes the load while the screen still exists, so no half-run task is left at the end of
    // the test.
    runTask(std::move(refreshing));
}

TEST_F(GuestScreensTest, ALoadOfTheOldGameIsNeverShownAfterTheGameChanged) {
    guests.codesByGame[QStringLiteral("game-1")] = {inviteCode("old", "OLDC-ODE1", 1, 0)};
    guests.codesByGame[QStringLiteral("game-2")] = {};
    // Held before the page opens, so the load of game-1 is still waiting for its answer when the
    // game changes.
    guests.holdReads();
    auto *screen = openCodes();
    Game other = game;
    other.id = QStringLiteral("game-2");
    // Changing the game starts a load by itself: hasLoadedOnce() turns true below without a
    // further call to load().
    screen->state().setGame(other);
    EXPECT_TRUE(screen->state().codes().empty());
    // Lets the answer for the old game arrive after the change. Its code must be dropped, and the
    // empty list of game-2 must stand.
    guests.releaseReads();
    drainEvents(40ms);
    EXPECT_TRUE(screen->state().hasLoadedOnce());
    EXPECT_TRUE(screen->state().codes().empty());
    EXPECT_FALSE(shown().contains(QStringLiteral("OLDC-ODE1")));
    // The same game again changes nothing.
    const int generation = screen->state().loadGeneration();
    screen->state().setGame(other);
    // The load generation goes up with a new load, so an equal number shows that no load was
    // started.
    EXPECT_EQ(screen->state().loadGeneration(), generation);
}

TEST_F(GuestScreensTest, DeletingAndRevokingReloadOnlyAfterSuccess) {
    guests.codeList = {inviteCode("c1", "AAAA-BBBB", 2, 0)};
    guests.accessList = {access("guest", false, std::nullopt)};
    guests.invitationList = {invitation("invited", "pending")};
    auto *screen = openCodes();
    const auto reads = [&] { return guests.codeReads.size(); };

    guests.writeFailure = QStringLiteral("Zugangsänderungen benötigen eine Internetverbindung.");
    int before = reads();
    // The call runs up to its confirmation question and waits there. answer() replies to it and
    // runTask() then finishes the write, so the three steps have to stay in this order.
    auto deleting = screen->state().deleteCode(guests.codeList[0]);
    answer(true);
    runTask(std::move(deleting));
    EXPECT_TRUE(shown().contains(QStringLiteral("Delete failed: Zugangsänderungen")));
    EXPECT_EQ(reads(), before);
    guests.writeFailure.reset();
    deleting = screen->state().deleteCode(guests.codeList[0]);
    answer(true);
    runTask(std::move(deleting));
    // One entry after two attempts: the refused delete left no trace in the record.
    EXPECT_EQ(guests.deleted, QStringList{QStringLiteral("c1")});
    EXPECT_EQ(reads(), before + 1);

    // A refusal here arrives as a result with a text and false, not as a failure like the one
    // above. The page shows the text and has to judge by the flag whether to reload.
    guests.revokeResult = {QStringLiteral("Error: not allowed"), false};
    // Counted anew, because the successful delete has added a read. The refused revoke adds none,
    // so the same count still serves the withdrawal below.
    before = reads();
    auto revoking = screen->state().revokeAccess(guests.accessList[0]);
    answer(true);
    runTask(std::move(revoking));
    EXPECT_TRUE(shown().contains(QStringLiteral("not allowed")));
    EXPECT_EQ(reads(), before);
    guests.revokeResult = {QStringLiteral("Access removed."), true};
    revoking = screen->state().withdrawInvitation(guests.invitationList[0]);
    answer(true);
    runTask(std::move(revoking));
    EXPECT_TRUE(shown().contains(QStringLiteral("Access removed.")));
    EXPECT_EQ(reads(), before + 1);
    // Withdrawing is the same call, keyed by the invited member.
    EXPECT_EQ(guests.revoked, (QStringList{QStringLiteral("game-1/guest"), QStringLiteral("game-1/invited")}));
    // A cancelled question does nothing.
    revoking = screen->state().revokeAccess(guests.accessList[0]);
    answer(false);
    runTask(std::move(revoking));
    // Still the two calls from before, one refused and one successful; the question answered with
    // no did not reach the service.
    EXPECT_EQ(guests.revoked.size(), 2);

    // The fake goes on serving c1 after its delete, so a card is still there to copy from.
    screen->findChild<QToolButton *>(QStringLiteral("guestCodeCopy"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("AAAA-BBBB"));
    EXPECT_TRUE(shown().contains(QStringLiteral("Code copied")));
}

TEST_F(GuestScreensTest, TheCodeEditorRefusesFewerThanOneRedemptionAndSavesEveryKeyWithRadioOff) {
    // Holds an older radio key, an ordinary key and one outside the catalogue, to follow what
    // becomes of each on the way from the remembered map to the saved one.
    guests.lastUsed = perms({{"radio_manage", true}, {"chat", true}, {"beer_tap", true}});
    auto *editor = editorFromCodes<GameInviteCodeEditorScreen>("guestNewCode");
    ASSERT_TRUE(editor);
    // A new code has no text to show and no active state to switch, so both parts are left out of
    // the editor.
    EXPECT_FALSE(editor->findChild<QWidget *>(QStringLiteral("inviteCodeCard")));
    EXPECT_FALSE(editor->findChild<QWidget *>(QStringLiteral("inviteCodeActive")));
    auto *maxUses = editor->findChild<widgets::AppSheetField *>(QStringLiteral("inviteCodeMaxUses"));
    ASSERT_TRUE(maxUses);
    const auto save = [editor] {
        editor->findChild<QPushButton *>(QStringLiteral("inviteCodeSave"))->click();
        drainEvents(60ms);
    };
    EXPECT_EQ(maxUses->text(), QStringLiteral("1"));
    // The older radio key stands for the newer one; the save below still sends radio off.
    EXPECT_TRUE(guest_permissions::initialPermissions(guests.lastUsed).value(QStringLiteral("radio_edit")));
    // Empty, zero, negative and non-numeric input all end in the same message, and none of them
    // may reach the service.
    for (const char *typed : {"", "0", "-3", "abc"}) {
        maxUses->setText(QString::fromLatin1(typed));
        save();
        EXPECT_TRUE(shown().contains(QStringLiteral("At least 1 redemption is required."))) << typed;
    }
    EXPECT_TRUE(guests.created.empty());
    // A refused create keeps the page and its input.
    guests.writeFailure = QStringLiteral("Maximum of 3 invite codes already exists for this game.");
    // The spaces around the number are accepted and the saved limit is 7.
    maxUses->setText(QStringLiteral(" 7 "));
    save();
    EXPECT_TRUE(shown().contains(QStringLiteral("Failed to save: Maximum of 3")));
    EXPECT_EQ(top<GameInviteCodeEditorScreen>(), editor);
    guests.writeFailure.reset();
    const int reads = guests.codeReads.size();
    // Saves again without typing anything, so the 7 in the created code shows that the refused
    // attempt kept the input.
    save();
    ASSERT_EQ(guests.created.size(), 1u);
    EXPECT_EQ(guests.created[0].maxUses, 7);
    const GuestPermissions saved = guests.created[0].permissions;
    EXPECT_EQ(saved.size(), 18);
    EXPECT_TRUE(saved.value(QStringLiteral("chat")));
    EXPECT_FALSE(saved.contains(QStringLiteral("beer_tap")));
    for (const char *radio : {"radio_manage", "radio_create", "radio_edit"}) {
        // The default of true makes a missing key fail the check too: radio has to be sent as an
        // explicit false.
        EXPECT_FALSE(saved.value(QString::fromLatin1(radio), true)) << radio;
    }
    // Closed with true: the page below loads again.
    EXPECT_TRUE(top<GameInviteCodesScreen>());
    EXPECT_EQ(guests.codeReads.size(), reads + 1);
}

TEST_F(GuestScreensTest, EditingACodeStartsFromItsOwnMapAndSendsTheActiveSwitch) {
    guests.codeList = {inviteCode("c1", "AbCd-EfGh", 4, 1, true, perms({{"todos_edit", true}}))};
    guests.lastUsed = perms({{"chat", true}});
    auto *editor = editorFromCodes<GameInviteCodeEditorScreen>("guestCodeEdit");
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->findChild<QCheckBox *>(QStringLiteral("guestPermission_todos_create"))->isChecked());
    EXPECT_FALSE(editor->findChild<QCheckBox *>(QStringLiteral("guestPermission_chat"))->isChecked());
    EXPECT_EQ(editor->findChild<widgets::AppSheetField *>(QStringLiteral("inviteCodeMaxUses"))->text(),
              QStringLiteral("4"));
    auto *active = editor->findChild<QCheckBox *>(QStringLiteral("inviteCodeActive"));
    ASSERT_TRUE(active);
    // Clicks toggle: the code was active and goes off here, while chat below was off and goes on.
    active->click();
    editor->findChild<QCheckBox *>(QStringLiteral("guestPermission_chat"))->click();
    editor->findChild<QPushButton *>(QStringLiteral("inviteCodeSave"))->click();
    drainEvents(60ms);
    ASSERT_EQ(guests.updates.size(), 1u);
    EXPECT_EQ(guests.updates[0].codeId, QStringLiteral("c1"));
    EXPECT_FALSE(guests.updates[0].isActive);
    EXPECT_EQ(guests.updates[0].maxUses, 4);
    EXPECT_TRUE(guests.updates[0].permissions.value(QStringLiteral("chat")));
}

TEST_F(GuestScreensTest, ThePreviewShowsOnlyForPlainDigits) {
    openNavigator({1280, 720});
    auto *editor = new GameMemberInvitationEditorScreen(guests, {}, game, std::nullopt, {});
    navigator->push(editor);
    // Only digits with optional spaces around them give a preview: " 42 " becomes [PK]-42, while
    // "4 2" has a space inside and gives none. The row after the match also checks that a preview
    // already shown goes away again.
    const std::vector<std::pair<const char *, std::optional<QString>>> cases = {
        {" 42 ", QStringLiteral("[PK]-42")}, {"999-42", std::nullopt}, {"[PK]-42", std::nullopt},
        {"erika@example.com", std::nullopt}, {"4 2", std::nullopt},    {"", std::nullopt}};
    auto *identifier = editor->findChild<widgets::AppSheetField *>(QStringLiteral("memberInvitationIdentifier"));
    for (const auto &[typed, preview] : cases) {
        identifier->lineEdit()->setText(QString::fromUtf8(typed));
        // The function and the page are checked against the same expectation, so they cannot drift
        // apart.
        EXPECT_EQ(privateMemberNumberPreview(QString::fromUtf8(typed)), preview) << typed;
        EXPECT_EQ(visibleCount("memberInvitationPreview"), preview ? 1 : 0) << typed;
        if (preview) {
            EXPECT_TRUE(shown().contains(*preview)) << typed;
        }
    }
}

TEST_F(GuestScreensTest, AnInvitationIsResolvedConfirmedAndSentWithTrimmedInput) {
    // The remembered radio key must neither show up in the confirmation nor be sent as granted.
    guests.lastUsed = perms({{"radio_manage", true}});
    auto *editor = editorFromCodes<GameMemberInvitationEditorScreen>("guestInviteMember");
    ASSERT_TRUE(editor);
    auto *identifier = editor->findChild<widgets::AppSheetField *>(QStringLiteral("memberInvitationIdentifier"));
    auto *message = editor->findChild<widgets::AppSheetField *>(QStringLiteral("memberInvitationMessage"));
    const auto send = [editor] {
        editor->findChild<QPushButton *>(QStringLiteral("memberInvitationSend"))->click();
        drainEvents(100ms);
    };
    send();
    EXPECT_TRUE(shown().contains(QStringLiteral("Please enter an email or member number.")));
    // Empty input is refused before the service is asked to look anyone up.
    EXPECT_TRUE(guests.resolved.isEmpty());

    // The service's refusal of the input follows the editor's prefix.
    guests.resolveFailure =
        QStringLiteral("Bitte nur die Zahl der privaten Mitgliedsnummer ohne 999 oder [PK] eingeben.");
    identifier->lineEdit()->setText(QStringLiteral("999-42"));
    send();
    EXPECT_TRUE(shown().contains(QStringLiteral("Invitation failed: Bitte nur die Zahl")));
    guests.resolveFailure.reset();

    // A cancelled confirmation sends nothing and keeps the input.
    identifier->lineEdit()->setText(QStringLiteral("  42 "));
    message->setText(QStringLiteral("  Willkommen!  "));
    send();
    EXPECT_TRUE(shown().contains(QStringLiteral("Invite Erika Muster ([PK]-42) to game FC Nord vs SV Süd?")));
    // The question already lists what will be sent: radio is switched off by then, and nothing
    // else was granted.
    EXPECT_TRUE(shown().contains(QStringLiteral("Permissions: No permissions")));
    answer(false);
    EXPECT_TRUE(guests.sent.empty());
    // The field keeps the text as typed, spaces included; only the copy handed to the service is
    // trimmed to "42".
    EXPECT_EQ(identifier->text(), QStringLiteral("  42 "));
    EXPECT_EQ(guests.resolved.last(), QStringLiteral("game-1/42"));

    // Sends again with the input kept from the cancelled attempt, so the message below is also the
    // one typed before it.
    send();
    answer(true);
    drainEvents(60ms);
    ASSERT_EQ(guests.sent.size(), 1u);
    const auto &sent = guests.sent[0];
    EXPECT_EQ(sent.gameName, QStringLiteral("FC Nord vs SV Süd"));
    EXPECT_EQ(sent.invitedMemberId, QStringLiteral("member-guest"));
    EXPECT_EQ(sent.message, QStringLiteral("Willkommen!"));
    for (const char *radio : {"radio_manage", "radio_create", "radio_edit"}) {
        EXPECT_FALSE(sent.permissions.value(QString::fromLatin1(radio), true)) << radio;
    }
    EXPECT_TRUE(top<GameInviteCodesScreen>());
    // The editor has closed by now and the message appears on the page below it, possibly a little
    // later, hence the polling.
    EXPECT_TRUE(pollUntil([&] { return shown().contains(QStringLiteral("Invitation sent")); }, 2s));
}

TEST_F(GuestScreensTest, ABlankMessageIsSentAsNone) {
    openNavigator({1280, 720});
    auto *editor = new GameMemberInvitationEditorScreen(guests, {}, game, std::nullopt, {});
    // Gives the editor a page to return to when it closes itself after sending.
    navigator->push(new QWidget);
    navigator->push(editor);
    editor->findChild<widgets::AppSheetField *>(QStringLiteral("memberInvitationIdentifier"))
        ->lineEdit()
        ->setText(QStringLiteral("erika@example.com"));
    editor->findChild<widgets::AppSheetField *>(QStringLiteral("memberInvitationMessage"))
        ->setText(QStringLiteral("   "));
    editor->findChild<QPushButton *>(QStringLiteral("memberInvitationSend"))->click();
    answer(true);
    drainEvents(60ms);
    ASSERT_EQ(guests.sent.size(), 1u);
    // The three spaces trim to nothing, and the message is then left unset instead of being sent
    // as an empty text.
    EXPECT_FALSE(guests.sent[0].message);
    EXPECT_EQ(guests.resolved.last(), QStringLiteral("game-1/erika@example.com"));
}

TEST_F(GuestScreensTest, EveryPageIsNamedForReadersAndRendersInBothLanguages) {
    // Texts that come from the records and not from the interface, so they read the same in German
    // and English.
    const QStringList data = {QStringLiteral("AbCd-EfGh"), QStringLiteral("Erika"), QStringLiteral("Muster"),
                              QStringLiteral("FC Nord"), QStringLiteral("SV Süd")};
    // Faults are collected over all rounds and checked once at the end, so one run names every
    // page that needs work.
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            // Filled in again for each round before the page opens, and varied enough to draw a
            // usable and an exhausted code as well as a pending and an accepted invitation.
            guests.codeList = {
                inviteCode("c1", "AbCd-EfGh", 5, 2, true, perms({{"game_data_view", true}, {"chat", true}})),
                inviteCode("c2", "XyZa-2345", 3, 3)};
            guests.accessList = {access("Muster", false, Timestamp::parse(u"2026-03-02T09:05:00Z"))};
            guests.invitationList = {invitation("Muster", "pending"), invitation("Weber", "accepted")};
            guests.invitationList[1].acceptedAt = Timestamp::parse(u"2026-03-03T10:00:00Z");
            guests.invitationList[1].message = QStringLiteral("Bis Samstag!");
            openCodes(size);
            walkAndRender(language, QStringLiteral("guest_access_%1").arg(size.width()), data, faults);
            button("guestCodeEdit")->click();
            drainEvents(60ms);
            walkAndRender(language, QStringLiteral("guest_code_editor_%1").arg(size.width()), data, faults);
            // Leaves the editor without saving, so the lists stay as they were for the next page.
            navigator->pop();
            drainEvents(40ms);
            button("guestInviteMember")->click();
            drainEvents(60ms);
            top<GameMemberInvitationEditorScreen>()
                ->findChild<widgets::AppSheetField *>(QStringLiteral("memberInvitationIdentifier"))
                ->lineEdit()
                ->setText(QStringLiteral("42"));
            // The digits typed just before bring up the number preview, so it is part of what is
            // walked and rendered.
            walkAndRender(language, QStringLiteral("guest_member_invite_%1").arg(size.width()), data, faults);
            navigator->pop();
            drainEvents(40ms);
            // The page opened next is a new one, so its first load fails and the full error view
            // is drawn instead of a notice above old lists.
            guests.readFailure = QStringLiteral("Zugangsänderungen benötigen eine Internetverbindung.");
            openCodes(size);
            // Kept apart from faults so that the exception below is applied to the error page
            // alone.
            QStringList errorFaults;
            walkAndRender(language, QStringLiteral("guest_access_error_%1").arg(size.width()),
                          {QStringLiteral("Zugangsänderungen benötigen eine Internetverbindung.")}, errorFaults);
            // The retry button reads "Erneut versuchen" in both languages, by design.
            errorFaults.removeIf([](const QString &fault) {
                // Both conditions must hold: the same button in German, or another widget in
                // English, is still reported.
                return fault.startsWith(QStringLiteral("en ")) && fault.contains(QStringLiteral("(guestCodesRetry)"));
            });
            faults << errorFaults;
            // Without this the next size or language would begin with a failed load and have no
            // cards to click.
            guests.readFailure.reset();
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
