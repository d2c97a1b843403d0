// Invite codes, their redemption and the private account's direct invitations, against a
// scripted backend.

#include "platform/preferences_store.h"
#include "services/accounts/auth_facade.h"
#include "services/core/service_errors.h"
#include "services/planning/game_invite_code_format.h"
#include "services/planning/game_invite_code_service.h"
#include "services/planning/game_member_invitation_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "utils/completion.h"

#include <supabase/errors.h>

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace quorvel::test {
namespace {

const QString kGuestGame = QStringLiteral("33333333-3333-4333-8333-333333333333");
const QString kGuestMember = QStringLiteral("11111111-1111-4111-8111-111111111111");

// The source and the status 409 are the same for each failure built here, so the tests vary only
// the code and the text. The result is meant for fail(), and next() throws it when its turn comes.
std::exception_ptr restError(const char *code, const char *message = "refused") {
    return std::make_exception_ptr(supabase::BackendException(supabase::ErrorSource::Rest, 409,
                                                              QString::fromLatin1(code), QString::fromLatin1(message)));
}

// Answers each call from a queue per operation (a failure or a value); records what was sent.
class ScriptedGuestBackend final : public GuestAccessBackend {
public:
    // A set failure wins over the value; a null failure means that the value is returned, even if
    // it is an empty object.
    struct Answer {
        Json value;
        std::exception_ptr failure;
    };
    // Only rpc() fills this record. Inserts, updates, table reads and pushes have lists of their
    // own below.
    struct Call {
        QString name;
        Json params;
    };

    // Reads the member at each call, so a test can sign the account out midway with user.reset().
    std::optional<QString> currentUserId() const override { return user; }
    // The call is recorded before its answer is taken, so a call that ends in a scripted failure
    // still counts in calls. The procedure's own name is the key of its queue, while the table
    // operations below use short fixed keys such as "codes" or "insert".
    QCoro::Task<Json> rpc(QString name, Json params) override {
        calls.push_back({name, params});
        co_return next(name);
    }
    // Without a script this gives an empty array and not the empty object of the other reads, so
    // create() finds no existing codes and a test need not script them.
    QCoro::Task<Json> inviteCodesOfGame(QString) override { co_return next(QStringLiteral("codes"), Json::array()); }
    // Recording comes first here too: the retry test counts its attempts by the size of inserted,
    // and refused attempts must be part of that count.
    QCoro::Task<Json> insertInviteCode(Json values) override {
        inserted.push_back(values);
        co_return next(QStringLiteral("insert"));
    }
    // Keeps only the values, not the id, and cannot be scripted to fail.
    QCoro::Task<void> updateInviteCode(QString, Json values) override {
        updated.push_back(values);
        co_return;
    }
    QCoro::Task<void> deleteInviteCode(QString) override { co_return; }
    QCoro::Task<Json> joinedGameRows(QString) override { co_return next(QStringLiteral("joined")); }
    // Column and value are joined as "column=value", so one string shows which filter a service
    // chose, for example "invited_member_id=" followed by the id.
    QCoro::Task<Json> invitationRows(QString column, QString value) override {
        tableReads.push_back(column + QLatin1Char('=') + value);
        co_return next(QStringLiteral("table"));
    }
    QCoro::Task<void> notifyGameInvitation(QString, QString, QString invitationId, QString, QString) override {
        pushes.push_back(invitationId);
        co_return;
    }

    // Answers and failures for one operation share a queue and are used up in the order they were
    // added. Different operations do not affect each other's order.
    void answer(const QString &operation, Json value) { script[operation].push_back({std::move(value), nullptr}); }
    void fail(const QString &operation, std::exception_ptr failure) { script[operation].push_back({{}, failure}); }

    std::optional<QString> user = QStringLiteral("user-a");
    std::vector<Call> calls;
    std::vector<Json> inserted, updated;
    QStringList tableReads, pushes;

private:
    // Takes the oldest scripted answer for the operation. With an empty queue it returns the
    // fallback and does not fail, so a test sees an unexpected extra call only through the
    // recorded lists.
    Json next(const QString &operation, const Json &unscripted = Json::object()) {
        auto &queue = script[operation];
        if (queue.empty()) {
            return unscripted;
        }
        // The answer is copied out before pop_front() destroys it. It is also removed before a
        // failure is thrown, so a retry meets the next answer and not the same failure again.
        Answer a = queue.front();
        queue.pop_front();
        if (a.failure) {
            std::rethrow_exception(a.failure);
        }
        return a.value;
    }
    std::map<QString, std::deque<Answer>> script;
};

// Both services work on the same backend, clock, list hooks and online switch. The hooks write to
// loads, captured and events, and the tests read the order and number of effects from there.
class GuestServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        // Stands in for the list reads: it notes "key/member", always runs the remote read and
        // hands on the elements of an array. A reply that is not an array becomes an empty list,
        // not an error.
        lists.load = [this](QString key, QString member,
                            PrivateListReads::Remote remote) -> QCoro::Task<std::vector<Json>> {
            loads << key + QLatin1Char('/') + member;
            auto reading = remote();
            const Json rows = co_await reading;
            std::vector<Json> out;
            if (rows.is_array()) {
                out.assign(rows.begin(), rows.end());
            }
            co_return out;
        };
        // Invalidation has two stages. The member is noted when the invalidation is captured, but
        // "invalidated" appears in events only when the returned function is run. An absent member
        // is noted as "<stored>", to keep it apart from an id that was passed.
        lists.captureInvalidation = [this](std::optional<QString> member) -> PrivateListReads::Invalidation {
            captured << member.value_or(QStringLiteral("<stored>"));
            return [this]() -> QCoro::Task<void> {
                events << QStringLiteral("invalidated");
                co_return;
            };
        };
        GameInviteCodeService::Dependencies deps;
        deps.backend = &backend;
        deps.preferences = prefs.get();
        deps.lists = lists;
        // The lambda reads the fixture's flag at each call, so setting online to false in a test
        // takes effect on services that already exist.
        deps.online = [this] { return online; };
        // Writes to the same list as the invalidation, which lets a test check which of the two
        // came first.
        deps.clearGameMedia = [this](QString gameId) -> QCoro::Task<void> {
            events << QStringLiteral("media ") + gameId;
            co_return;
        };
        deps.clock = &clock;
        // Numbered codes make each draw visible: the first is CODE-1, the next CODE-2. The counter
        // runs on through a whole test, also across several create() calls.
        deps.generateCode = [this] { return QStringLiteral("CODE-%1").arg(++drawn); };
        codes = std::make_unique<GameInviteCodeService>(std::move(deps));
        GameMemberInvitationService::Dependencies inv;
        inv.backend = &backend;
        inv.lists = lists;
        inv.online = [this] { return online; };
        inv.clock = &clock;
        invitations = std::make_unique<GameMemberInvitationService>(std::move(inv));
    }

    static Json codeRow(const char *id) { return {{"id", id}, {"game_id", kGuestGame.toStdString()}, {"code", "x"}}; }

    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    FakeClock clock;
    ScriptedGuestBackend backend;
    PrivateListReads lists;
    bool online = true;
    int drawn = 0;
    QStringList loads, captured, events;
    // The services are declared last and so destroyed first. They were given plain pointers to
    // backend, prefs and clock, which must still exist as long as the services do.
    std::unique_ptr<GameInviteCodeService> codes;
    std::unique_ptr<GameMemberInvitationService> invitations;
};

// Blanks of several kinds go, typographic dashes become a plain hyphen, and letter case is kept.
// Exactly eight remaining characters are then regrouped as four and four: "ab-cd-efgh" is
// "abcdefgh" without its dashes and ends as "abcd-efgh".
TEST(AccessCodeFormatTest, TypedCodesAreNormalisedAndRegrouped) {
    const QChar nbsp(0x00A0);
    struct Case {
        QString typed;
        QString sent; // what a redemption sends
    } cases[] = {
        {QStringLiteral(" ab cd\u2013ef gh "), QStringLiteral("abcd-efgh")},
        {QStringLiteral("ABCD\u2014EFGH"), QStringLiteral("ABCD-EFGH")},
        {QStringLiteral("ABCD\u2212efgh"), QStringLiteral("ABCD-efgh")},
        {QStringLiteral("ab-cd-efgh"), QStringLiteral("abcd-efgh")},
        {QStringLiteral("ab") + nbsp + QStringLiteral("cd\tefgh"), QStringLiteral("abcd-efgh")},
        {QStringLiteral("abcdefgh"), QStringLiteral("abcd-efgh")},
        {QStringLiteral(" 123 456 "), QStringLiteral("123456")},           // not eight: normalised only
        {QStringLiteral("abc-defg"), QStringLiteral("abc-defg")},          // seven
        {QStringLiteral("abcde\u2013fghi"), QStringLiteral("abcde-fghi")}, // nine
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GameInviteCodeService::redemptionCode(c.typed), c.sent) << c.typed.toStdString();
    }
    // Four characters in two groups need exactly eight once the dashes are out. "abc-defg" has
    // seven and "abcde-fghi" nine, so there is no grouped form, and redemptionCode() above keeps
    // the normalised text for both.
    EXPECT_EQ(AccessCodeUtils::groupedFromCompact(QStringLiteral("abc-defg"), 4, 2), std::nullopt);
    EXPECT_EQ(AccessCodeUtils::groupedFromCompact(QStringLiteral("abcde-fghi"), 4, 2), std::nullopt);
    // Nothing but blanks and dashes is touched.
    EXPECT_EQ(AccessCodeUtils::normalizeTyped(QStringLiteral("a_b.c\u2013D")), QStringLiteral("a_b.c-D"));
}

TEST(AccessCodeFormatTest, GeneratedCodesHaveTheShapeAndUseTheWholeAlphabetOnly) {
    const QString alphabet = AccessCodeUtils::kAlphabet;
    // The size fits 26 capitals, 26 small letters and 10 digits less the five look-alikes checked
    // below: 62 - 5 = 57. The bound expected further down depends on it.
    ASSERT_EQ(alphabet.size(), 57);
    for (const QChar lookAlike : QStringLiteral("IOl01")) {
        EXPECT_FALSE(alphabet.contains(lookAlike));
    }
    QSet<QChar> seen;
    // 2000 codes of eight drawn characters make 16000 draws, about 280 for each of the 57
    // characters. With an even draw it is practically impossible that one is missing, so the final
    // comparison of sizes does not fail by chance.
    for (int i = 0; i < 2000; ++i) {
        const QString code = AccessCodeUtils::generateGameInviteCode();
        ASSERT_EQ(code.size(), 9) << code.toStdString();
        ASSERT_EQ(code.at(4), QLatin1Char('-')) << code.toStdString();
        for (qsizetype k = 0; k < code.size(); ++k) {
            // Index 4 holds the hyphen, which is not in the alphabet and was checked above.
            if (k != 4) {
                ASSERT_TRUE(alphabet.contains(code.at(k))) << code.toStdString();
                seen.insert(code.at(k));
            }
        }
    }
    EXPECT_EQ(seen.size(), alphabet.size());
    // Each drawn position picks that character of the alphabet.
    quint32 position = 0;
    // The generator asks for a position below the given bound. This source answers 0 and 56 in
    // turn, the first and last index, which are "A" and "9". Eight draws fill two groups of four;
    // the hyphen uses up no draw, or the second group would begin with "9".
    const QString firstAndLast = AccessCodeUtils::generateGrouped(2, [&](quint32 bound) {
        EXPECT_EQ(bound, 57u);
        return (position++ % 2) ? bound - 1 : 0;
    });
    EXPECT_EQ(firstAndLast, QStringLiteral("A9A9-A9A9"));
}

TEST_F(GuestServicesTest, CreatingAFourthCodeIsRefusedBeforeAnyInsert) {
    // Three rows already reach the limit. The refusal has to come from this read alone, which is
    // why the test ends by checking that no insert was sent.
    backend.answer(QStringLiteral("codes"), Json::array({codeRow("a"), codeRow("b"), codeRow("c")}));
    try {
        runTask(codes->create(kGuestGame, 2, {}));
        // FAIL() returns from the test and does not throw, so the catch below cannot swallow it.
        FAIL() << "a fourth code was created";
    } catch (const AppException &e) {
        EXPECT_EQ(e.code(), GameInviteCodeService::kLimitCode);
        EXPECT_EQ(e.message(), GameInviteCodeService::kLimitMessage);
    }
    EXPECT_TRUE(backend.inserted.empty());
}

TEST_F(GuestServicesTest, ATakenCodeIsDrawnAgainAndAnyOtherFailureEndsAtOnce) {
    // Taken once, then stored: the second draw is the one inserted and the selection remembered.
    backend.fail(QStringLiteral("insert"), restError("23505", "duplicate key value violates unique constraint"));
    // Second in the queue after the failure above, so the first attempt is refused and the second
    // gets this row.
    backend.answer(QStringLiteral("insert"), codeRow("new"));
    const GameInviteCode created =
        runTask(codes->create(kGuestGame, 3, {{QStringLiteral("chat"), true}, {QStringLiteral("todos_view"), false}}));
    EXPECT_EQ(created.id, QStringLiteral("new"));
    ASSERT_EQ(backend.inserted.size(), 2u);
    // Both attempts were recorded, and each has a code of its own: a retry draws anew and does not
    // send the refused code again.
    EXPECT_EQ(backend.inserted[0]["code"], "CODE-1");
    EXPECT_EQ(backend.inserted[1]["code"], "CODE-2");
    EXPECT_EQ(backend.inserted[1]["max_uses"], 3);
    // The permission that was switched off is remembered as false and not dropped from the
    // selection.
    EXPECT_EQ(codes->lastUsedPermissions(),
              (GuestPermissions{{QStringLiteral("chat"), true}, {QStringLiteral("todos_view"), false}}));

    // Five taken codes in a row give up with the last failure's text.
    backend.inserted.clear();
    // Exactly as many failures as there are attempts. The draws go on from the first part, so
    // these attempts use CODE-3 to CODE-7.
    for (int i = 0; i < 5; ++i) {
        backend.fail(QStringLiteral("insert"), restError("23505", "duplicate key value violates unique constraint"));
    }
    try {
        runTask(codes->create(kGuestGame, 1, {}));
        FAIL() << "created without a unique code";
    } catch (const AppException &e) {
        EXPECT_EQ(e.code(), GameInviteCodeService::kNotUniqueCode);
        // The message is a fixed beginning followed by the backend's own text, so the two parts
        // are checked separately.
        EXPECT_TRUE(e.message().startsWith(GameInviteCodeService::kNotUniqueMessage));
        EXPECT_TRUE(e.message().contains(QStringLiteral("duplicate key"))) << e.message().toStdString();
    }
    EXPECT_EQ(backend.inserted.size(), 5u);

    // A refusal by the rules is not retried.
    backend.inserted.clear();
    // This failure has the same status as the duplicate ones, so the status cannot decide about a
    // retry. It leaves create() as the original BackendException, not wrapped in an AppException.
    backend.fail(QStringLiteral("insert"), restError("42501"));
    EXPECT_THROW(runTask(codes->create(kGuestGame, 1, {})), supabase::BackendException);
    EXPECT_EQ(backend.inserted.size(), 1u);
}

TEST_F(GuestServicesTest, ChangesOfCodesAreRefusedOfflineAndTheUpdateSendsAMoment) {
    online = false;
    // The unary plus turns each lambda without captures into a plain function pointer. Lambdas
    // have distinct types, and the braced list needs one common type for the loop.
    for (auto *run : {+[](GameInviteCodeService &s) { runTask(s.create(kGuestGame, 1, {})); },
                      +[](GameInviteCodeService &s) { runTask(s.update(QStringLiteral("c"), true, 1, {})); },
                      +[](GameInviteCodeService &s) { runTask(s.delete_(QStringLiteral("c"))); }}) {
        try {
            run(*codes);
            FAIL() << "sent offline";
        } catch (const StateError &e) {
            // Only a StateError is caught, so an exception of another kind would fail the test,
            // even with the same text.
            EXPECT_EQ(e.message(), GameInviteCodeService::kOfflineMessage);
        }
    }
    EXPECT_TRUE(backend.inserted.empty());
    EXPECT_TRUE(backend.updated.empty());

    online = true;
    // Back online, the same service sends the change without being rebuilt. An update stores its
    // permissions as the last selection, just as create() does.
    runTask(codes->update(QStringLiteral("c"), false, 4, {{QStringLiteral("chat"), false}}));
    ASSERT_EQ(backend.updated.size(), 1u);
    EXPECT_EQ(backend.updated[0]["is_active"], false);
    // The final Z marks the moment as UTC. Only this ending is checked, not the time itself.
    EXPECT_TRUE(QString::fromStdString(backend.updated[0]["updated_at"].get<std::string>()).endsWith(QLatin1Char('Z')));
    EXPECT_EQ(codes->lastUsedPermissions(), (GuestPermissions{{QStringLiteral("chat"), false}}));
}

TEST_F(GuestServicesTest, RedeemingSendsTheGroupedCodeAndInvalidatesOnlyOnSuccess) {
    backend.answer(QStringLiteral("redeem_game_invite_code"),
                   {{"success", true}, {"game_id", kGuestGame.toStdString()}});
    const GameInviteRedemption joined = runTask(codes->redeem(QStringLiteral(" ab cd\u2013ef gh "), kGuestMember));
    ASSERT_EQ(backend.calls.size(), 1u);
    EXPECT_EQ(backend.calls[0].params["p_code"], "abcd-efgh");
    EXPECT_EQ(backend.calls[0].params["p_member_id"], kGuestMember.toStdString());
    EXPECT_TRUE(joined.success);
    // The reply carried no message, so this text is the service's default for a success.
    EXPECT_EQ(joined.message, QStringLiteral("Joined."));
    EXPECT_EQ(joined.gameId, kGuestGame);
    EXPECT_EQ(captured, QStringList{kGuestMember});
    EXPECT_EQ(events, QStringList{QStringLiteral("invalidated")});

    // Each reply must count as refused. Only a boolean true is a success, so the text "true" is
    // not enough, and a reply without a usable message gets the general error text.
    struct Refusal {
        const char *what;
        Json reply;
        QString message;
    } refusals[] = {
        {"success as text", {{"success", "true"}}, QStringLiteral("Unknown error.")},
        {"not an object", Json::array(), QStringLiteral("Unknown error.")},
        {"refused with reason",
         {{"success", false}, {"message", "Invalid or expired invite code."}},
         QStringLiteral("Invalid or expired invite code.")},
    };
    for (const Refusal &r : refusals) {
        // The successful redemption before the loop left an entry here; without clearing it the
        // check for no invalidation would fail.
        events.clear();
        backend.answer(QStringLiteral("redeem_game_invite_code"), r.reply);
        const GameInviteRedemption refused = runTask(codes->redeem(QStringLiteral("abcdefgh"), kGuestMember));
        EXPECT_FALSE(refused.success) << r.what;
        EXPECT_EQ(refused.message, r.message) << r.what;
        EXPECT_TRUE(events.isEmpty()) << r.what;
    }

    // A message of another kind is a malformed answer; offline nothing is sent.
    backend.answer(QStringLiteral("redeem_game_invite_code"), {{"success", true}, {"message", 7}});
    // Although success is true, the number in place of the message turns the whole reply into a
    // failure. It comes back as a result with the prefix "Error: " and is not thrown.
    const GameInviteRedemption malformed = runTask(codes->redeem(QStringLiteral("abcdefgh"), kGuestMember));
    EXPECT_FALSE(malformed.success);
    EXPECT_TRUE(malformed.message.startsWith(QStringLiteral("Error: ")));
    online = false;
    const std::size_t sent = backend.calls.size();
    // create(), update() and delete_() throw when offline, whereas redeem() puts the same text
    // into its result. The unchanged number of calls shows that it stopped before the backend.
    const GameInviteRedemption offline = runTask(codes->redeem(QStringLiteral("abcdefgh"), kGuestMember));
    EXPECT_FALSE(offline.success);
    EXPECT_EQ(offline.message, QStringLiteral("Error: ") + GameInviteCodeService::kOfflineMessage);
    EXPECT_EQ(backend.calls.size(), sent);
}

TEST_F(GuestServicesTest, RedeemingWithoutAConfirmationTimesOut) {
    // The call that never answers: the redemption ends after 15 s with the German time-out text.
    class Silent final : public GuestAccessBackend {
    public:
        std::optional<QString> currentUserId() const override { return std::nullopt; }
        QCoro::Task<Json> rpc(QString, Json) override {
            // Suspends until the test sets the completion, so the service gets neither an answer
            // nor a failure and only its own time limit can end the wait.
            co_await Completion<void>::wait(never);
            co_return Json();
        }
        QCoro::Task<Json> inviteCodesOfGame(QString) override { co_return Json(); }
        QCoro::Task<Json> insertInviteCode(Json) override { co_return Json(); }
        QCoro::Task<void> updateInviteCode(QString, Json) override { co_return; }
        QCoro::Task<void> deleteInviteCode(QString) override { co_return; }
        QCoro::Task<Json> joinedGameRows(QString) override { co_return Json(); }
        QCoro::Task<Json> invitationRows(QString, QString) override { co_return Json(); }
        QCoro::Task<void> notifyGameInvitation(QString, QString, QString, QString, QString) override { co_return; }
        std::shared_ptr<Completion<void>> never = std::make_shared<Completion<void>>();
    } silent;
    GameInviteCodeService::Dependencies deps;
    deps.backend = &silent;
    deps.preferences = prefs.get();
    deps.lists = lists;
    deps.online = [] { return true; };
    deps.clock = &clock;
    GameInviteCodeService service(std::move(deps));
    std::optional<GameInviteRedemption> result;
    // The lambda has a name because a coroutine lambda reads its captures from the closure object,
    // which therefore has to live until the task has finished.
    auto waiting = [&]() -> QCoro::Task<void> {
        result = co_await service.redeem(QStringLiteral("abcdefgh"), kGuestMember);
    };
    // The task runs up to its first suspension as soon as it is created, so the service is already
    // waiting on the fake clock when the time moves. Awaiting the task first would hang, because
    // nothing else advances the clock.
    auto task = waiting();
    clock.advance(std::chrono::milliseconds(15000));
    runTask(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->message, QStringLiteral("Error: ") + kAccessConfirmationTimeoutMessage);
    EXPECT_TRUE(events.isEmpty());
    // Releases the call that is still suspended while silent and service exist, so that its
    // coroutine can run to its end.
    silent.never->setValue();
}

TEST_F(GuestServicesTest, LeavingCleansTheDeviceBeforeTheListsAndOnlyForAKnownAccount) {
    backend.answer(QStringLiteral("leave_game_guest_access"), {{"success", true}});
    const GameGuestAccessResult left = runTask(codes->leaveJoinedGame(kGuestGame, kGuestMember));
    EXPECT_TRUE(left.success);
    EXPECT_EQ(left.message, QStringLiteral("Game removed."));
    EXPECT_EQ(backend.calls.back().params,
              (Json{{"p_game_id", kGuestGame.toStdString()}, {"p_member_id", kGuestMember.toStdString()}}));
    // The order matters in this comparison: the game's media are cleared first, then the lists are
    // invalidated.
    EXPECT_EQ(events, (QStringList{QStringLiteral("media ") + kGuestGame, QStringLiteral("invalidated")}));

    events.clear();
    // Without a signed-in account the call is still sent and the lists are still invalidated; only
    // the clearing of media is left out. The reply's own text "Bye" replaces the default message.
    backend.user.reset();
    backend.answer(QStringLiteral("leave_game_guest_access"), {{"success", true}, {"message", "Bye"}});
    EXPECT_EQ(runTask(codes->leaveJoinedGame(kGuestGame, kGuestMember)).message, QStringLiteral("Bye"));
    EXPECT_EQ(events, QStringList{QStringLiteral("invalidated")});

    // Removing a guest cleans nothing on this device.
    events.clear();
    // The account is known again, so the missing media entry below comes from the kind of call and
    // not from an absent user.
    backend.user = QStringLiteral("user-a");
    backend.answer(QStringLiteral("revoke_game_guest_access"), {{"success", true}});
    const GameGuestAccessResult revoked = runTask(codes->revokeGuestAccess(kGuestGame, kGuestMember));
    EXPECT_EQ(revoked.message, QStringLiteral("Access removed."));
    EXPECT_EQ(events, QStringList{QStringLiteral("invalidated")});
}

TEST_F(GuestServicesTest, JoinedGamesSkipRowsWithoutAGameAndGuestsNeedTheirIds) {
    const Json game = {
        {"id", kGuestGame.toStdString()}, {"organization_id", "o"},   {"season_id", "s"},
        {"home_team", "FC Home"},         {"guest_team", "SV Guest"}, {"created_at", "2026-01-01T00:00:00Z"}};
    // The second row has a membership but a null game. It is skipped without failing the list, so
    // one game remains.
    backend.answer(QStringLiteral("joined"),
                   Json::array({{{"is_active", true}, {"games", game}}, {{"is_active", true}, {"games", nullptr}}}));
    const std::vector<Game> games = runTask(codes->listJoinedGames(kGuestMember));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].homeTeam, QStringLiteral("FC Home"));
    EXPECT_EQ(loads, QStringList{QStringLiteral("games/") + kGuestMember});

    // An object where an array is expected counts as no guests.
    backend.answer(QStringLiteral("list_game_guest_accesses"), Json::object());
    EXPECT_TRUE(runTask(codes->listGuestAccessForGame(kGuestGame)).empty());
    // The second row lacks invite_code_id. Unlike a joined row without its game, this fails the
    // whole list, so one incomplete guest is not silently left out.
    backend.answer(QStringLiteral("list_game_guest_accesses"),
                   Json::array({{{"member_id", "m"}, {"invite_code_id", "c"}}, {{"member_id", "m2"}}}));
    EXPECT_THROW(runTask(codes->listGuestAccessForGame(kGuestGame)), std::exception);
}

TEST(GuestAccessEntryTest, NamesAndNumbersOfGuests) {
    // The first three fields go into the entry and the last two are expected from it. Blank names
    // give the general name. A number beginning with 999 shows "[PK]" in place of those digits, so
    // "999-42" becomes "[PK]-42", but a blank in front of them prevents the replacement.
    struct Case {
        const char *first, *last, *number, *name, *shown;
    } cases[] = {
        {"", "", "999", "Private account", "[PK]"},
        {"Ana", "", "999-42", "Ana", "[PK]-42"},
        {" ", " ", " 999-7", "Private account", " 999-7"}, // no trimming of the number
        {"Max", "Muster", "4711-3", "Max Muster", "4711-3"},
    };
    for (const Case &c : cases) {
        const GameGuestAccessEntry entry = GameGuestAccessEntry::fromJson({{"member_id", "m"},
                                                                           {"invite_code_id", "c"},
                                                                           {"first_name", c.first},
                                                                           {"last_name", c.last},
                                                                           {"member_number", c.number},
                                                                           {"is_direct_invitation", 1},
                                                                           {"joined_at", "not a time"}});
        EXPECT_EQ(entry.fullName(), QString::fromUtf8(c.name));
        EXPECT_EQ(entry.displayMemberNumber(), QString::fromUtf8(c.shown));
        // The entry was given the number 1, and only a boolean counts here. The unreadable time
        // likewise leaves joinedAt empty and does not make fromJson() throw.
        EXPECT_FALSE(entry.isDirectInvitation);
        EXPECT_FALSE(entry.joinedAt);
    }
}

TEST_F(GuestServicesTest, TheRememberedSelectionCountsOnlyTheBooleanTrue) {
    // The key ends in the account's id, here user-a, so accounts on one device keep separate
    // selections.
    prefs->setString(QStringLiteral("last_invite_code_permissions_user-a"),
                     QStringLiteral(R"({"chat": 1, "todos_view": true, "radio_edit": "true"})"));
    // The number 1 and the text "true" are read as false, but their keys stay in the selection.
    EXPECT_EQ(codes->lastUsedPermissions(), (GuestPermissions{{QStringLiteral("chat"), false},
                                                              {QStringLiteral("todos_view"), true},
                                                              {QStringLiteral("radio_edit"), false}}));
    // Valid JSON that is not an object gives an empty selection, not an error.
    prefs->setString(QStringLiteral("last_invite_code_permissions_user-a"), QStringLiteral("[1]"));
    EXPECT_TRUE(codes->lastUsedPermissions().isEmpty());
    backend.user.reset();
    EXPECT_TRUE(codes->lastUsedPermissions().isEmpty());
}

TEST(MemberInvitationIdentifierTest, AddressesPassAndOnlyTheDigitsOfAPrivateNumber) {
    // An empty sent means that the input is refused. Outer blanks are trimmed; after that an @ is
    // enough to pass, even with a blank inside as in "x y@z". Anything else must consist of digits
    // alone, so "17" passes while "1 7" and "999-17" do not.
    struct Case {
        const char *typed;
        std::optional<QString> sent;
    } cases[] = {
        {"  ana@example.org ", QStringLiteral("ana@example.org")},
        {" x y@z ", QStringLiteral("x y@z")},
        {" 17 ", QStringLiteral("17")},
        {"999-17", std::nullopt},
        {"[PK]-17", std::nullopt},
        {"1 7", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GameMemberInvitationService::normalizeIdentifier(QString::fromUtf8(c.typed)), c.sent) << c.typed;
    }
}

TEST_F(GuestServicesTest, InvitationsAreSentResolvedAndAnswered) {
    // A refused number never reaches the backend.
    try {
        runTask(invitations->resolveTarget(kGuestGame, QStringLiteral("999-17")));
        FAIL();
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), GameMemberInvitationService::kIdentifierHint);
    }
    EXPECT_TRUE(backend.calls.empty());
    backend.answer(QStringLiteral("resolve_private_game_invite_target"), {{"success", false}});
    // The call itself went through; the service turns the reply's false into an exception.
    EXPECT_THROW(runTask(invitations->resolveTarget(kGuestGame, QStringLiteral("17"))), AppException);

    // A push only with a club to send it for.
    for (const Json &reply : {Json{{"success", true}, {"invitation_id", "i1"}},
                              Json{{"success", true}, {"invitation_id", "i2"}, {"organization_id", ""}},
                              Json{{"success", true}, {"invitation_id", "i3"}, {"organization_id", "o"}}}) {
        // The three replies differ in the club: missing, empty and "o". Missing and empty are
        // treated alike, so only i3 leads to a push.
        backend.answer(QStringLiteral("send_game_member_invitation"), reply);
        runTask(invitations->sendInvitation(kGuestGame, QStringLiteral("A vs B"), kGuestMember, std::nullopt, {}));
    }
    EXPECT_EQ(backend.pushes, QStringList{QStringLiteral("i3")});
    EXPECT_TRUE(backend.calls.back().params["p_message"].is_null());
    EXPECT_TRUE(backend.calls.back().params["p_expires_at"].is_null());
    backend.answer(QStringLiteral("send_game_member_invitation"), {{"success", false}});
    try {
        runTask(invitations->sendInvitation(kGuestGame, QStringLiteral("A vs B"), kGuestMember, std::nullopt, {}));
        FAIL();
    } catch (const AppException &e) {
        // The refusal gave no message, so the default text is used.
        EXPECT_EQ(e.message(), QStringLiteral("Invitation could not be sent."));
    }

    // A refused answer comes back; the lists go only after a success.
    backend.answer(QStringLiteral("respond_game_member_invitation"), {{"success", false}});
    // Unlike sendInvitation(), respond() returns a refusal as a result, so the caller has to look
    // at success.
    const GameInvitationAnswer refused = runTask(invitations->respond(true, QStringLiteral("i3")));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, QStringLiteral("Unknown error."));
    EXPECT_TRUE(events.isEmpty());
    backend.answer(QStringLiteral("respond_game_member_invitation"),
                   {{"success", true}, {"game_id", kGuestGame.toStdString()}});
    const GameInvitationAnswer accepted = runTask(invitations->respond(true, QStringLiteral("i3")));
    EXPECT_TRUE(accepted.success);
    EXPECT_EQ(accepted.gameId, kGuestGame);
    // respond() is given no member id and captures the invalidation without one, which the fixture
    // notes as "<stored>".
    EXPECT_EQ(captured.back(), QStringLiteral("<stored>"));
    EXPECT_EQ(events, QStringList{QStringLiteral("invalidated")});

    online = false;
    // Both methods have to throw before reaching the backend, so one count taken here covers the
    // two calls.
    const std::size_t sent = backend.calls.size();
    EXPECT_THROW(runTask(invitations->respond(false, QStringLiteral("i3"))), StateError);
    EXPECT_THROW(runTask(invitations->sendInvitation(kGuestGame, {}, kGuestMember, std::nullopt, {})), StateError);
    EXPECT_EQ(backend.calls.size(), sent);
}

TEST_F(GuestServicesTest, InvitationListsFallBackToTheTableOnlyWhenTheProcedureIsMissing) {
    const Json row = {
        {"id", "i1"}, {"game_id", "g"}, {"invite_code_id", "c"}, {"invited_member_id", "m"}, {"organization_id", "o"}};
    backend.fail(QStringLiteral("list_game_member_invitations"), restError("PGRST202"));
    // The 5 is not an object and is skipped, so the list has one entry.
    backend.answer(QStringLiteral("table"), Json::array({row, 5}));
    EXPECT_EQ(runTask(invitations->listForGame(kGuestGame)).size(), 1u);
    // A second error code also counts as a missing procedure. Each list then filters by its own
    // column: the game's list by game_id, the member's by invited_member_id.
    backend.fail(QStringLiteral("list_my_game_member_invitations"), restError("42883"));
    backend.answer(QStringLiteral("table"), Json::array({row}));
    EXPECT_EQ(runTask(invitations->listForMember(kGuestMember)).size(), 1u);
    EXPECT_EQ(backend.tableReads, (QStringList{QStringLiteral("game_id=") + kGuestGame,
                                               QStringLiteral("invited_member_id=") + kGuestMember}));

    // Another error code is passed on and does not lead to the table, since a refusal must not be
    // answered by a different route.
    backend.fail(QStringLiteral("list_game_member_invitations"), restError("42501"));
    EXPECT_THROW(runTask(invitations->listForGame(kGuestGame)), supabase::BackendException);
    backend.answer(QStringLiteral("list_game_member_invitations"), Json::object());
    EXPECT_TRUE(runTask(invitations->listForGame(kGuestGame)).empty());
    // Still the two reads from the start: neither the refusal nor the reply that was not an array
    // caused a third.
    EXPECT_EQ(backend.tableReads.size(), 2);
}

} // namespace
} // namespace quorvel::test
