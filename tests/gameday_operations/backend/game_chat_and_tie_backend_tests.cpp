/*
 * Runs the game chat and two-leg tie operations as several signed-in members and checks what each
 * call answers and which rows it leaves. A chat call goes through the operations object of one
 * actor, so the choice of object decides whose rights the backend applies. runTask unwraps a
 * result, codeOf turns a refusal into its error code, and the count and one queries read the
 * tables directly, past the operations being tested. Resends are played by passing the same id
 * twice, which is why ids are drawn first and kept in variables.
 */
#include "gameday_backend_fixture.h"

#include "services/supabase/game_chat_operations.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "support/raised_by.h"

#include <QUuid>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Adds two members who hold only the chat role, next to the lead and the steward of the base
// fixture. As the operations objects are members of the derived class, they are destroyed before
// the base's actors, so each gateway outlives the object built on it.
class ChatAndTieBackendTest : public GamedayBackendTest {
protected:
    void SetUp() override {
        // Must run first: it creates the club, the game and the two signed-in actors whose
        // gateways are used below.
        GamedayBackendTest::SetUp();
        const auto chatRole = seed.role(org, "Chat", {"gameday_chat"});
        chatterMember = seed.member(org, "12-3", {chatRole}, "Clara", "Chat");
        readerMember = seed.member(org, "12-4", {chatRole}, "Rita", "Reader");
        chatter = signIn(chatterMember);
        reader = signIn(readerMember);
        leadChat = std::make_unique<GameChatOperations>(*lead.gateway, GameChatOperations::Dependencies{});
        stewardChat = std::make_unique<GameChatOperations>(*steward.gateway, GameChatOperations::Dependencies{});
        chatterChat = std::make_unique<GameChatOperations>(*chatter.gateway, GameChatOperations::Dependencies{});
        readerChat = std::make_unique<GameChatOperations>(*reader.gateway, GameChatOperations::Dependencies{});
    }

    SeededMember chatterMember;
    SeededMember readerMember; // reads and writes the chat, and is neither sender nor manager
    Actor chatter;
    Actor reader;
    std::unique_ptr<GameChatOperations> leadChat;
    std::unique_ptr<GameChatOperations> stewardChat;
    std::unique_ptr<GameChatOperations> chatterChat;
    std::unique_ptr<GameChatOperations> readerChat;
};

} // namespace

TEST_F(ChatAndTieBackendTest, MessagesAreStoredUnderTheSendersOwnMemberAndName) {
    const QString id = newId();
    // The call goes out on Clara's session but names the lead's member id and a made-up name. The
    // stored message has to show neither, so the sender comes from the session and not from the
    // arguments.
    const auto sent = runTask(chatterChat->sendChatMessage(q(game), id, q(leadMember.memberId), "Chefin", "Hallo"));
    EXPECT_EQ(sent.memberId, q(chatterMember.memberId));
    EXPECT_EQ(sent.memberName, "Clara Chat");
    // Without the chat right nothing is stored, and nothing read.
    EXPECT_EQ(codeOf(stewardChat->sendChatMessage(q(game), newId(), q(stewardMember.memberId), "Stefan", "Hi")),
              "42501");
    // A read without the right gives an empty list and no error. The reader's count of one below
    // shows that the message exists and was merely withheld.
    EXPECT_EQ(runTask(stewardChat->getChatMessages(q(game))).size(), 0);
    EXPECT_EQ(runTask(readerChat->getChatMessages(q(game))).size(), 1);
}

TEST_F(ChatAndTieBackendTest, ResentMessageIdFromTheSameMemberIsDoneFromAnotherItFails) {
    const QString id = newId();
    const auto first = runTask(chatterChat->sendChatMessage(q(game), id, q(chatterMember.memberId), "Clara", "Hallo"));
    const auto again = runTask(chatterChat->sendChatMessage(q(game), id, q(chatterMember.memberId), "Clara", "Hallo"));
    // Compares the whole message, so a resend that rewrote a field would show here.
    EXPECT_EQ(again, first);
    // The id is taken by another member's message, so the unique violation 23505 comes back
    // instead of the answer for a completed resend.
    EXPECT_EQ(codeOf(leadChat->sendChatMessage(q(game), id, q(leadMember.memberId), "Lena", "Hallo")), "23505");
    EXPECT_EQ(count("SELECT count(*) FROM public.game_chat_messages WHERE game_id = $1", {game}), 1);
    EXPECT_TRUE(runTask(leadChat->gameChatMessageExists(id)));
}

TEST_F(ChatAndTieBackendTest, EditAndDeleteBelongToTheSenderOrTheGameDayManagers) {
    const QString id = newId();
    runTask(chatterChat->sendChatMessage(q(game), id, q(chatterMember.memberId), "Clara", "Hallo"));
    EXPECT_EQ(runTask(chatterChat->updateChatMessage(id, "Hallo zusammen")).message, "Hallo zusammen");
    // PGRST116 is PostgREST's code for a single row requested and none returned: the reader's
    // update matches no row it may change.
    EXPECT_EQ(codeOf(readerChat->updateChatMessage(id, "Gekapert")), "PGRST116");
    // A delete that matches no row is no error for PostgREST, so the operation itself has to
    // report that the message is still there.
    const auto e = raisedBy<supabase::BackendException>(readerChat->deleteChatMessage(id));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Delete chat message was not applied completely");
    // Leaves a read mark behind, so that the count of live marks after the delete has something to
    // lose; without it, zero would prove nothing.
    runTask(chatterChat->markMessageAsRead(q(chatterMember.memberId), id));
    runTask(leadChat->deleteChatMessage(id));
    EXPECT_FALSE(runTask(chatterChat->gameChatMessageExists(id)));
    EXPECT_EQ(count("SELECT count(*) FROM public.game_chat_read_status WHERE message_id = $1 AND sync_deleted_at IS "
                    "NULL",
                    {id.toStdString()}),
              0);

    runTask(chatterChat->sendChatMessage(q(game), newId(), q(chatterMember.memberId), "Clara", "Noch da?"));
    // The lead did not send this message, so clearing it rests on the manager's right.
    runTask(leadChat->clearChatMessages(q(game)));
    EXPECT_TRUE(runTask(chatterChat->getChatMessages(q(game))).isEmpty());
}

TEST_F(ChatAndTieBackendTest, ReadMarksAreOnePerMemberAndOnlyTheMembersOwn) {
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        ids << newId();
        runTask(chatterChat->sendChatMessage(q(game), ids.back(), q(chatterMember.memberId), "Clara", "Nachricht"));
    }
    // Marks one of three messages, which leaves 3 - 1 = 2 unread.
    runTask(readerChat->markMessageAsRead(q(readerMember.memberId), ids[0]));
    EXPECT_EQ(runTask(readerChat->getUnreadMessageCount(q(game), q(readerMember.memberId))), 2);
    EXPECT_EQ(runTask(readerChat->getReadStatusForMessages(q(readerMember.memberId), ids)), QStringList{ids[0]});

    runTask(readerChat->markAllMessagesAsRead(q(game), q(readerMember.memberId)));
    // Joins the read times into one text, ordered by message id so that two readings can be
    // compared. If the second mark-all or a repeated single mark wrote new rows or new times, the
    // text or the count of 3 would change.
    const std::string firstMarks =
        one("SELECT string_agg(read_at::text, ',' ORDER BY message_id) FROM public.game_chat_read_status "
            "WHERE member_id = $1",
            {readerMember.memberId});
    runTask(readerChat->markAllMessagesAsRead(q(game), q(readerMember.memberId)));
    EXPECT_EQ(count("SELECT count(*) FROM public.game_chat_read_status WHERE member_id = $1", {readerMember.memberId}),
              3);
    EXPECT_EQ(one("SELECT string_agg(read_at::text, ',' ORDER BY message_id) FROM public.game_chat_read_status "
                  "WHERE member_id = $1",
                  {readerMember.memberId}),
              firstMarks);
    runTask(readerChat->markMessageAsRead(q(readerMember.memberId), ids[0]));
    EXPECT_EQ(count("SELECT count(*) FROM public.game_chat_read_status WHERE member_id = $1", {readerMember.memberId}),
              3);
    EXPECT_EQ(runTask(readerChat->getUnreadMessageCount(q(game), q(readerMember.memberId))), 0);

    // A mark in another member's name is refused.
    EXPECT_EQ(codeOf(readerChat->markMessageAsRead(q(leadMember.memberId), ids[1])), "42501");
    EXPECT_EQ(count("SELECT count(*) FROM public.game_chat_read_status WHERE member_id = $1", {leadMember.memberId}),
              0);
}

TEST_F(ChatAndTieBackendTest, TwoLegTieIsCreatedOncePerRequestIdWithLegsOneAndTwo) {
    TwoLegTieOperations ties(*lead.gateway);
    // The spectators go in as the text "1200" and are expected back as the number 1200. The second
    // leg swaps home and guest and leaves the optional-looking fields out, which the call accepts.
    const Json first{{"game_date", "2026-08-01"}, {"game_time", "15:30"},     {"home_team", "FC Test"},
                     {"guest_team", "SV Gast"},   {"security_category", "2"}, {"total_spectators", "1200"}};
    const Json second{{"game_date", "2026-08-08"}, {"home_team", "SV Gast"}, {"guest_team", "FC Test"}};
    const QString request = newId();
    // The club's text code resolves to its UUID.
    const auto created = runTask(ties.createTwoLegGameTie(q(cup), first, second, "12", q(season), request));
    EXPECT_EQ(created.firstLeg.legNumber, 1);
    EXPECT_EQ(created.secondLeg.legNumber, 2);
    EXPECT_EQ(created.firstLeg.gameTieId, created.tie.id);
    EXPECT_EQ(created.firstLeg.totalSpectators, 1200);
    EXPECT_EQ(created.tie.tieBreakMode, "direct_penalties");
    EXPECT_EQ(created.tie.firstLegId, created.firstLeg.id);

    // Same request id, but the club is now given by its UUID instead of "12". The answer is the
    // first tie, and the tables still hold one tie and two legs.
    const auto again = runTask(ties.createTwoLegGameTie(q(cup), first, second, q(org), q(season), request));
    EXPECT_EQ(again.tie.id, created.tie.id);
    EXPECT_EQ(count("SELECT count(*) FROM public.game_ties"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM public.games WHERE game_tie_id IS NOT NULL"), 2);

    const auto read = runTask(ties.getTwoLegGameTie(created.tie.id));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->secondLeg.id, created.secondLeg.id);

    // This competition is created without the type 'cup', so the tie is refused with P0001,
    // PostgreSQL's code for an exception raised in a procedure.
    const auto league =
        one("INSERT INTO public.competitions (organization_id, name) VALUES ($1, 'Liga') RETURNING id", {org});
    EXPECT_EQ(codeOf(ties.createTwoLegGameTie(q(league), first, second, q(org), q(season), newId())), "P0001");
    TwoLegTieOperations stewardTies(*steward.gateway);
    // Uses the valid cup and a fresh request id, so the steward's missing right is what remains to
    // refuse the call.
    EXPECT_EQ(codeOf(stewardTies.createTwoLegGameTie(q(cup), first, second, q(org), q(season), newId())), "42501");
    EXPECT_EQ(count("SELECT count(*) FROM public.game_ties"), 1);
}
