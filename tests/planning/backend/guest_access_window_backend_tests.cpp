// The guest access page through the running application's window against the local backend: the
// demo club's lead goes from the dashboard's game card to the workspace's settings tab and opens
// the game's invitation codes, makes a new code in its editor, which the backend then holds, and
// the page's way back returns to the workspace.

#include "demo_window_test.h"
#include "window_steps.h"

#include "screens/planning/game_invite_codes_screen.h"
#include "screens/game_unified/game_unified_screen.h"
#include "support/coro_test.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class GuestAccessStaffWindowTest : public DemoWindowTest {
protected:
    GuestAccessStaffWindowTest() {
        language = QStringLiteral("en");
        closeAfter = std::chrono::milliseconds(500);
    }
};

TEST_F(GuestAccessStaffWindowTest, TheLeadMakesAnInvitationCodeFromAGamesWorkspace) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    auto *workspace = openFirstGameWorkspace(*app);
    ASSERT_TRUE(workspace) << app->topName().toStdString();
    const QString gameId = workspace->state().current().id;
    workspace->state().switchToTabKey(kTabSettings);
    // The settings tab's third segment holds the invitations.
    workspace->state().setSettingsSegment(2);
    QPushButton *invites = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        invites = workspace->findChild<QPushButton *>(QStringLiteral("settings_manage_invites"));
        return invites && invites->isVisible();
    }));
    const auto codeCount = [&] {
        return b.sql("SELECT count(*) FROM public.game_invite_codes WHERE game_id = $1", {gameId.toStdString()})
            .at(0)
            .at(0)
            .value_or("?");
    };
    const std::string codesBefore = codeCount();
    invites->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameInviteCodesScreen"); }))
        << app->topName().toStdString();
    auto *page = qobject_cast<GameInviteCodesScreen *>(app->top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->state().game().id, gameId);
    // The page lists the game's codes; a new code made in its editor is on the backend and in the list.
    ASSERT_TRUE(pollUntil([&] { return !page->state().loading() && !page->state().error().has_value(); },
                          std::chrono::seconds(20)));
    const size_t listed = page->state().codes().size();
    QPushButton *add = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        add = page->findChild<QPushButton *>(QStringLiteral("guestNewCode"));
        return add && add->isVisible();
    }));
    add->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("inviteCodeEditorScreen"); }))
        << app->topName().toStdString();
    auto *save = app->top()->findChild<QPushButton *>(QStringLiteral("inviteCodeSave"));
    ASSERT_TRUE(save);
    save->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameInviteCodesScreen"); },
                          std::chrono::seconds(20)))
        << app->topName().toStdString();
    ASSERT_TRUE(pollUntil([&] { return page->state().codes().size() == listed + 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(codeCount(), std::to_string(std::stoi(codesBefore) + 1));
    page->findChild<QToolButton *>(QStringLiteral("guestCodesBack"))->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameUnifiedScreen"); }))
        << app->topName().toStdString();
}

} // namespace
