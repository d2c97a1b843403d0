// The editing screens closed while their network action waits: the workspace, the game editor, the
// role list and editor, and the guest codes. Nothing crashes (the tests run under
// AddressSanitizer), the screen writes and reads nothing after the close, and a write that was
// already sent, with the text typed for it, still reaches the store.

#include "screens/core/app_navigator.h"
#include "screens/game_unified/game_unified_game_data_state.h"
#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/planning/game_editor_screen.h"
#include "screens/planning/game_invite_codes_screen.h"
#include "screens/settings/role_editor_state.h"
#include "screens/settings/role_management_state.h"
#include "services/game_unified/game_unified_rights.h"
#include "theme/app_theme.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include "../game_unified/fake_game_unified_environment.h"
#include "../planning/fake_guest_access_environment.h"
#include "../planning/fake_planning_environment.h"
#include "../roles/role_fakes.h"
#include "../support/coro_test.h"
#include "../support/held_gate.h"
#include "club_game.h"
#include "held_action.h"
#include "support/screen_in_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The same constant is typed into the form and expected in the result list, so the saving case
// compares the stored text in full, umlauts included.
const QString kTypedComment = QStringLiteral("Pyrotechnik im Gästeblock angekündigt");

// The planning reads and writes, with the game's creation held at a gate.
class HeldCreationPlanning final : public FakePlanningEnvironment {
public:
    // The gate is passed before the base class sees the call, so the creation goes on to the
    // fake's own createGame only once the gate opens. The arguments arrive by value and stay in
    // the coroutine while it waits; they do not depend on the editor that sent them.
    QCoro::Task<Game> createGame(GameCreateArgs args) override {
        auto holding = passHeldGate(createGate);
        co_await holding;
        auto creating = FakePlanningEnvironment::createGame(std::move(args));
        co_return co_await creating;
    }
    // Put in place just before the click that saves. The release step keeps its own shared pointer
    // to the same gate.
    std::shared_ptr<Completion<void>> createGate;
};

// Each HeldAction builder sets up fakes, starts one action, lets it run up to its gate or delay,
// and returns three steps: close the screen, release the wait, and list what happened since. The
// fakes belong to the fixture and not to the screens, because the released action still writes
// into them after the close and the last step reads them. All cases run in one fixture, so a
// builder replaces the fakes that an earlier case left.
class ClosingEditorsTest : public ::testing::Test {
protected:
    void SetUp() override { useLightGermanLook(); }
    // The order matters: the workspace state refers to the workspace environment and the window's
    // screens refer to the fakes, so both go while those still exist.
    void TearDown() override {
        workspaceState.reset();
        window.reset();
        if (workspace) {
            // Ten minutes is far beyond the five-second delay used here, so anything still waiting
            // on the fake clock comes due now and not during destruction.
            workspace->fakeClock.advance(10min);
        }
        // Resumed work gets its turn while the fixture's members are still alive.
        drainEvents(20ms);
        // The provider is set through a static call and would otherwise outlast this fixture.
        widgets::KitEnvironment::setLanguageProvider({});
    }
    // Searches the whole window tree and yields an empty list once the window is gone. No expected
    // list holds an entry starting with "shown: ", so a single snack bar left in the window fails
    // its case.
    QStringList snacks() const {
        QStringList texts;
        if (window) {
            for (auto *bar : window->findChildren<widgets::SnackBarWidget *>()) {
                texts << QStringLiteral("shown: ") + bar->text();
            }
        }
        return texts;
    }

    // --- the workspace

    void prepareWorkspace() {
        // Assigning here destroys the environment of an earlier case, so workspaceState must
        // already be gone; the close step of both workspace cases resets it.
        workspace = std::make_unique<FakeGameUnifiedEnvironment>(dir.filePath(QStringLiteral("workspace.json")));
        workspace->prefs.setString(QStringLiteral("organization_uuid"), kWsOrg);
        workspace->prefs.setString(QStringLiteral("member_id"), kWsMember);
        workspace->permissions = {QStringLiteral("can_see_game_data"), QStringLiteral("can_edit_game_data"),
                                  QStringLiteral("can_read_protocol")};
        Game game = clubGame(kWsGame, kWsOrg, QStringLiteral("Rot Weiss"), QStringLiteral("Eintracht"));
        game.homeAbbreviation = QStringLiteral("RW");
        game.guestAbbreviation = QStringLiteral("EIN");
        game.gameDate = Timestamp::parse(u"2026-05-01T00:00:00Z");
        game.gameTime = QStringLiteral("18:30:00");
        game.ownTeamSide = QStringLiteral("home");
        game.competitionId = QStringLiteral("liga");
        game.status = QStringLiteral("scheduled");
        workspace->game = game;
    }
    // Needs prepareWorkspace first, since the game is dereferenced here. The snack signal is
    // connected before start so that messages raised while opening are recorded too; the
    // connection ends with the state, which is its own context object.
    void openWorkspace() {
        workspaceState = std::make_unique<GameUnifiedScreenState>(*workspace, *workspace->game, std::nullopt, kTabGame);
        QObject::connect(workspaceState.get(), &GameUnifiedScreenState::snack, workspaceState.get(),
                         [this](GameUnifiedScreenState::SnackKind, const QString &text) { workspaceSnacks << text; });
        workspaceState->start();
    }
    // What the workspace read after the close.
    QStringList workspaceReadsAfter(int gameReads, int logReads, int todoReads) const {
        // Snacks come first, then one entry for each counter that moved, however far: with
        // gameReads at 2 before the close and 4 now, the list gains a single "game read".
        QStringList after = workspaceSnacks;
        if (workspace->gameReads != gameReads) {
            after << QStringLiteral("game read");
        }
        if (workspace->logReads != logReads) {
            after << QStringLiteral("protocol read");
        }
        if (workspace->todoReads != todoReads) {
            after << QStringLiteral("tasks read");
        }
        return after;
    }

    // The delay runs on the fake clock, which draining events does not advance, so the opening
    // stays held for as long as the test likes. Release moves the clock 6 seconds, past the
    // 5-second delay, when the state is already gone.
    HeldAction workspaceOpening() {
        prepareWorkspace();
        // The rights take five seconds; everything else waits for them.
        workspace->permissionDelay = 5s;
        openWorkspace();
        drainEvents(5ms);
        // Counted before the close, so reads made while opening are not held against the closed
        // screen.
        const int gameReads = workspace->gameReads, logReads = workspace->logReads, todos = workspace->todoReads;
        return heldAction(
            [this] { workspaceState.reset(); }, [this] { workspace->fakeClock.advance(6s); },
            [this, gameReads, logReads, todos] { return workspaceReadsAfter(gameReads, logReads, todos); });
    }

    // The workspace opens fully before the gate is set, so only the save is held. The fresh
    // environment does not carry over the five-second delay of the opening case.
    HeldAction workspaceSave() {
        prepareWorkspace();
        openWorkspace();
        drainEvents(20ms);
        GameUnifiedGameDataState &part = workspaceState->gameData();
        part.edit([](workspace_edit::GameDataForm &form) { form.comment = kTypedComment; });
        workspace->writeGate = std::make_shared<Completion<void>>();
        auto gate = workspace->writeGate;
        // The save runs detached, as this function returns while it is still waiting at the gate.
        fireAndForget(part.save(), QStringLiteral("test"));
        drainEvents(5ms);
        // The save passed the form's checks and waits at the store.
        EXPECT_TRUE(part.fieldErrors().isEmpty());
        EXPECT_TRUE(workspaceState->isSaving()) << workspaceSnacks.join(QLatin1Char('|')).toStdString();
        // Messages from before the close are dropped here, after the check above has had the
        // chance to print them.
        workspaceSnacks.clear();
        const int gameReads = workspace->gameReads, logReads = workspace->logReads, todos = workspace->todoReads;
        return heldAction([this] { workspaceState.reset(); }, [gate] { gate->setValue(); },
                          [this, gameReads, logReads, todos] {
                              QStringList after = workspaceReadsAfter(gameReads, logReads, todos);
                              // Read from the environment, because the form that held the comment
                              // went with the state.
                              for (const QString &comment : workspace->savedComments) {
                                  after << QStringLiteral("stored: ") + comment;
                              }
                              return after;
                          });
    }

    // --- the game editor

    HeldAction gameEditorSave() {
        // The form is filled and the gate set before the click. Release then lets the creation
        // finish with the editor deleted, while the window stays so that its snack bars can still
        // be searched.
        planning = std::make_unique<HeldCreationPlanning>();
        planningNavigation = std::make_unique<FakePlanningNavigation>();
        GameEditorPrefill prefill;
        prefill.organizationId = QStringLiteral("org-1");
        prefill.seasonId = QStringLiteral("season-1");
        // A layout: after the creation the editor would apply it, a second write.
        prefill.layoutId = QStringLiteral("home");
        // The window's tree holds the editor as well; should it be deleted there first, the
        // pointer turns null and the delete in the close step does nothing.
        QPointer<GameEditorScreen> editor =
            placeInWindow<GameEditorScreen>(window, QSize(1280, 720), *planning, *planningNavigation, prefill,
                                            QDateTime(QDate(2026, 8, 3), QTime(9, 41)));
        window->show();
        drainEvents(60ms);
        editor->field("home")->setText(QStringLiteral("FC Demo"));
        editor->field("homeAbbr")->setText(QStringLiteral("FCD"));
        editor->field("guest")->setText(QStringLiteral("SV Gast"));
        editor->field("guestAbbr")->setText(QStringLiteral("SVG"));
        planning->createGate = std::make_shared<Completion<void>>();
        auto gate = planning->createGate;
        editor->findChild<QPushButton *>(QStringLiteral("gameEditorSave"))->click();
        drainEvents(5ms);
        return heldAction([editor] { delete editor.data(); }, [gate] { gate->setValue(); },
                          [this] {
                              // A page opened by the editor after its close would show up here as
                              // an unexpected entry.
                              QStringList after = planningNavigation->opened + snacks();
                              for (const GameCreateArgs &args : planning->created) {
                                  after << QStringLiteral("stored: ") + args.homeTeam + QStringLiteral(" / ") +
                                               args.guestTeam;
                              }
                              // The expected list has no such entry: the creation already sent is
                              // stored, but the closed editor must not go on to its second write.
                              for (const QString &layout : planning->appliedLayouts) {
                                  after << QStringLiteral("layout applied: ") + layout;
                              }
                              return after;
                          });
    }

    // --- the roles

    std::shared_ptr<FakeRoleDirectory> roleDirectory() {
        // Shared between the fixture and the role state, so the recorded writes can be read after
        // the state is deleted. Its single role, r2, is the one both role cases act on.
        auto directory = std::make_shared<FakeRoleDirectory>();
        directory->backendPermissions =
            rolePermissions({QStringLiteral("standard_access"), QStringLiteral("gameday_protocol_view"),
                             QStringLiteral("gameday_chat")});
        directory->backendRoles = {
            roleWith(QStringLiteral("r2"), QStringLiteral("Ordner"), {QStringLiteral("gameday_protocol_view")})};
        return directory;
    }
    static QStringList roleWrites(const FakeRoleDirectory &directory) {
        QStringList writes;
        for (const auto &write : directory.writes) {
            // The space before the name stays when a write carries none, which is why the expected
            // deletion entry ends in a space. Filling all three places in one call keeps a percent
            // sign in a name from being taken for a placeholder.
            writes << QStringLiteral("stored: %1 %2 %3").arg(write.what, write.target, write.name);
        }
        return writes;
    }

    // A role write held at the directory's gate: close drops the state that started it, release
    // opens the gate, and after names what reached the directory, a fresh read of the roles too.
    HeldAction heldRoleWrite(std::shared_ptr<Completion<void>> gate, std::function<void()> close) {
        // The caller must have set roles, placed the gate and started the write. Draining brings
        // the write to the gate, and only then are the fetches counted, so the list's first load
        // is not taken for a read after the close.
        drainEvents(5ms);
        const int fetches = roles->fetches;
        return {std::move(close),
                [gate] {
                    gate->setValue();
                    // Drains here so that the write, and any reload it sets off, is done before
                    // the list is made.
                    drainEvents(20ms);
                },
                [this, fetches] {
                    QStringList after = roleWrites(*roles);
                    if (roles->fetches != fetches) {
                        after << QStringLiteral("roles read");
                    }
                    return after;
                }};
    }

    // The callback answers true without waiting, which leaves the gate as the hold on the save.
    // The close lambda is the editor's only owner, so it must run exactly once.
    HeldAction roleEditorSave() {
        roles = roleDirectory();
        auto *editor =
            new roles::RoleEditorState(roles, QStringLiteral("org1"), roles->backendRoles[0], roles->backendPermissions,
                                       []() -> QCoro::Task<bool> { co_return true; });
        editor->setName(QStringLiteral("Ordner Nordtribüne"));
        roles->writeGate = std::make_shared<Completion<void>>();
        auto gate = roles->writeGate;
        fireAndForget(editor->save(), QStringLiteral("test"));
        return heldRoleWrite(gate, [editor] { delete editor; });
    }

    // The list is loaded to the end before the gate is set, so its deletion starts from a loaded
    // state. As in the editor case, the close lambda owns the object.
    HeldAction roleListDelete() {
        roles = roleDirectory();
        auto *list = new roles::RoleManagementState(roles, QStringLiteral("org1"));
        runTask(list->loadData());
        roles->writeGate = std::make_shared<Completion<void>>();
        auto gate = roles->writeGate;
        fireAndForget(list->deleteRole(roles->backendRoles[0]), QStringLiteral("test"));
        return heldRoleWrite(gate, [list] { delete list; });
    }

    // --- the guest codes

    GameInviteCodesScreen *openCodes() {
        Game game = clubGame(QStringLiteral("game-1"), QStringLiteral("org-1"), QStringLiteral("FC Nord"),
                             QStringLiteral("SV Süd"));
        auto owned = std::make_unique<AppNavigator>();
        owned->setAnimationsEnabled(false);
        owned->resize(1280, 720);
        // Kept before ownership moves to window; the object stays the same, so the pointer holds
        // until the window is reset.
        navigator = owned.get();
        // An empty page at the bottom gives pop a page to return to when the codes screen closes.
        navigator->push(new QWidget);
        auto *screen = new GameInviteCodesScreen(*guests, {}, game);
        navigator->push(screen);
        window = std::move(owned);
        window->show();
        drainEvents(60ms);
        return screen;
    }
    // Returns void because ASSERT_TRUE needs that; a missing button marks the test failed, but the
    // calling builder still carries on. The first drain lets the dialog appear, the second lets
    // the accepted write reach its hold.
    void confirmDialog() {
        drainEvents(300ms);
        auto *accept = window->findChild<QPushButton *>(QStringLiteral("app_confirm_accept"));
        ASSERT_TRUE(accept);
        accept->click();
        drainEvents(300ms);
    }
    // Takes the read count from before the close; a different count means the list was fetched
    // again.
    QStringList codesAfter(qsizetype reads) const {
        QStringList after = snacks();
        for (const QString &id : guests->deleted) {
            after << QStringLiteral("stored: deleted ") + id;
        }
        for (const QString &revoked : guests->revoked) {
            after << QStringLiteral("stored: revoked ") + revoked;
        }
        if (guests->codeReads.size() != reads) {
            after << QStringLiteral("codes read");
        }
        return after;
    }
    // The ids return in the expected entries: "c1" for the deleted code, and "game-1/guest" for
    // the removed access, made of the game's id and the member's.
    void prepareGuests() {
        guests = std::make_unique<FakeGuestAccessEnvironment>();
        GameInviteCode code;
        code.id = QStringLiteral("c1");
        code.code = QStringLiteral("AAAA-BBBB");
        code.maxUses = 5;
        code.isActive = true;
        guests->codeList = {code};
        GameGuestAccessEntry entry;
        entry.memberId = QStringLiteral("guest");
        entry.firstName = QStringLiteral("Erika");
        entry.lastName = QStringLiteral("Muster");
        guests->accessList = {entry};
    }

    HeldAction codesLoading() {
        prepareGuests();
        // Set before the screen opens, because opening it starts the load. The count below is
        // taken with that load under way, so only a further read would be reported.
        guests->holdReads();
        openCodes();
        const qsizetype reads = guests->codeReads.size();
        return heldAction([this] { navigator->pop(); }, [this] { guests->releaseReads(); },
                          [this, reads] { return codesAfter(reads); });
    }

    // Both actions ask for confirmation first, so the task is started detached and the dialog
    // accepted afterwards; awaiting the task here would block before the click. Writes are held
    // before the action starts.
    HeldAction codesWrite(bool revoke) {
        prepareGuests();
        QPointer<GameInviteCodesScreen> screen = openCodes();
        guests->holdWrites();
        if (revoke) {
            fireAndForget(screen->state().revokeAccess(guests->accessList[0]), QStringLiteral("test"));
        } else {
            fireAndForget(screen->state().deleteCode(guests->codeList[0]), QStringLiteral("test"));
        }
        confirmDialog();
        const qsizetype reads = guests->codeReads.size();
        return heldAction([this] { navigator->pop(); }, [this] { guests->releaseWrites(); },
                          [this, reads] { return codesAfter(reads); });
    }

    QTemporaryDir dir;
    // Declared before the fakes, so left to itself it would be destroyed after them; TearDown and
    // the test's loop reset it earlier.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<FakeGameUnifiedEnvironment> workspace;
    std::unique_ptr<GameUnifiedScreenState> workspaceState;
    // Collects across cases and is cleared at the start of each.
    QStringList workspaceSnacks;
    std::unique_ptr<HeldCreationPlanning> planning;
    std::unique_ptr<FakePlanningNavigation> planningNavigation;
    std::shared_ptr<FakeRoleDirectory> roles;
    std::unique_ptr<FakeGuestAccessEnvironment> guests;
    // Not owning: it points at the navigator that window holds and is valid only until window is
    // reset.
    AppNavigator *navigator = nullptr;
};

TEST_F(ClosingEditorsTest, ClosedWhileTheActionWaits) {
    // The expected lists are compared whole and in order, so an empty one demands that nothing was
    // stored, read or shown, and a stored entry must stand alone.
    const HeldCase cases[] = {
        {"workspace", "opening while the rights are read", [this] { return workspaceOpening(); }, {}},
        {"workspace",
         "saving a typed comment",
         [this] { return workspaceSave(); },
         {QStringLiteral("stored: ") + kTypedComment}},
        {"game editor",
         "creating a game with a layout",
         [this] { return gameEditorSave(); },
         {QStringLiteral("stored: FC Demo / SV Gast")}},
        {"role editor",
         "saving a renamed role",
         [this] { return roleEditorSave(); },
         {QStringLiteral("stored: update r2 Ordner Nordtribüne")}},
        {"role list", "deleting a role", [this] { return roleListDelete(); }, {QStringLiteral("stored: delete r2 ")}},
        {"guest codes", "loading the codes", [this] { return codesLoading(); }, {}},
        {"guest codes",
         "deleting a code",
         [this] { return codesWrite(false); },
         {QStringLiteral("stored: deleted c1")}},
        {"guest codes",
         "removing a guest's access",
         [this] { return codesWrite(true); },
         {QStringLiteral("stored: revoked game-1/guest")}},
    };
    for (const HeldCase &c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " / " + c.action);
        workspaceSnacks.clear();
        EXPECT_EQ(afterClosingWhileHeld(c.start()), c.expected);
        // The next case may replace the fakes this window's screens were built on, so the window
        // goes first.
        window.reset();
        drainEvents(5ms);
    }
}

} // namespace
} // namespace quorvel::test
