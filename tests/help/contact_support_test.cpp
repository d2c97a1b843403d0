// The support form over an in-memory environment: whose identity the page may fill in, which of
// the local and the backend member wins, what the form check refuses, what is sent, and the
// screen as a screen reader meets it. With $QUORVEL_RENDER_DIR set, the form is saved there.

#include "screens/core/app_navigator.h"
#include "screens/help/contact_support_screen.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/render_shots.h"
#include "support/sample_records.h"
#include "support/still_navigator.h"
#include "theme/app_theme.h"
#include "utils/completion.h"
#include "widgets/kit_environment.h"

#include <supabase/errors.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Kept as a plain C string as well, because the identity table stores its values as char pointers,
// where a null pointer can stand for a missing value.
constexpr const char *kOrgUuidText = "3f2b6c1e-9a4d-4e2f-8b7a-1c2d3e4f5a6b";
const QString kOrgUuid = QString::fromLatin1(kOrgUuidText);
const QString kOtherUuid = QStringLiteral("7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d");

// A null pointer becomes "nothing stored", while "" becomes a stored but empty text. The identity
// table uses both for the organisation's uuid.
std::optional<QString> opt(const char *text) {
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

// The stored values describe who is signed in, the route values what the page was opened with; the
// expected identity follows from comparing the two.
struct IdentityCase {
    const char *what;
    const char *storedMember;
    const char *storedOrgId;
    const char *storedOrgName;
    const char *storedOrgUuid;
    const char *routeMember;
    QString routeOrg;
    SupportRouteIdentity expected;
};

} // namespace

// The route may name the signed-in organisation by uuid or by text id, with spaces ignored: " 4711
// " against a stored " 4711 " gives "FC Nord", m1 and the stored uuid. A member is expected only
// when that organisation matches and its uuid is stored. With the uuid missing, "4711" still shows
// the name "FC Nord" but no member. For another organisation even a member given by the route is
// dropped, and the reference itself stands in for the name.
TEST(SupportRouteIdentityTest, FillsAMemberOnlyForTheSignedInOrganisation) {
    const QString uuid = kOrgUuid;
    const std::vector<IdentityCase> cases{
        {"the signed-in organisation by its uuid",
         "m1",
         "4711",
         "FC Nord",
         kOrgUuidText,
         nullptr,
         uuid,
         {QStringLiteral("FC Nord"), QStringLiteral("m1"), uuid}},
        {"the signed-in organisation by its text id, spaces around",
         " m1 ",
         " 4711 ",
         " FC Nord ",
         kOrgUuidText,
         nullptr,
         QStringLiteral(" 4711 "),
         {QStringLiteral("FC Nord"), QStringLiteral("m1"), uuid}},
        {"the route's member wins over the stored one",
         "m1",
         "4711",
         "FC Nord",
         kOrgUuidText,
         " m2 ",
         uuid,
         {QStringLiteral("FC Nord"), QStringLiteral("m2"), uuid}},
        {"a blank route member falls back to the stored one",
         "m1",
         "4711",
         "FC Nord",
         kOrgUuidText,
         "  ",
         uuid,
         {QStringLiteral("FC Nord"), QStringLiteral("m1"), uuid}},
        {"another organisation: its reference, no member",
         "m1",
         "4711",
         "FC Nord",
         kOrgUuidText,
         "m1",
         kOtherUuid,
         {kOtherUuid, QString(), kOtherUuid}},
        {"another organisation by text id: no uuid at all",
         "m1",
         "4711",
         "FC Nord",
         kOrgUuidText,
         "m1",
         QStringLiteral("0815"),
         {QStringLiteral("0815"), QString(), std::nullopt}},
        {"the own text id without a stored uuid: no member",
         "m1",
         "4711",
         "FC Nord",
         nullptr,
         nullptr,
         QStringLiteral("4711"),
         {QStringLiteral("FC Nord"), QString(), std::nullopt}},
        {"the own uuid without a stored uuid is not active",
         "m1",
         "4711",
         "FC Nord",
         "",
         nullptr,
         uuid,
         {uuid, QString(), uuid}},
        {"no stored name: the route reference is shown",
         "m1",
         "4711",
         "  ",
         kOrgUuidText,
         nullptr,
         uuid,
         {uuid, QStringLiteral("m1"), uuid}},
        {"nothing stored",
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         "m9",
         QStringLiteral("abc"),
         {QStringLiteral("abc"), QString(), std::nullopt}},
        {"an empty route matches nothing",
         "m1",
         "",
         "FC Nord",
         kOrgUuidText,
         nullptr,
         QString(),
         {QString(), QString(), std::nullopt}},
        {"a uuid inside a longer text is no uuid",
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         QStringLiteral("x") + kOtherUuid,
         {QStringLiteral("x") + kOtherUuid, QString(), std::nullopt}},
    };
    for (const IdentityCase &c : cases) {
        const SupportRouteIdentity identity =
            resolveSupportRouteIdentity(opt(c.storedMember), opt(c.storedOrgId), opt(c.storedOrgName),
                                        opt(c.storedOrgUuid), opt(c.routeMember), c.routeOrg);
        // The three parts are checked one by one, so a failure names the case and the part that
        // differs.
        EXPECT_EQ(identity.organizationName, c.expected.organizationName) << c.what;
        EXPECT_EQ(identity.memberId, c.expected.memberId) << c.what;
        EXPECT_EQ(identity.organizationUuid, c.expected.organizationUuid) << c.what;
    }
}

// Each row gives the three inputs and the message expected for each field, where an empty text
// means the field is accepted. The address needs an at sign and a dot: "a@b" lacks the dot and
// "a.b" the at sign, so both are refused, while ".@" passes. Input of nothing but spaces, tabs or
// line breaks gets the same message as an empty field.
TEST(SupportFormCheckTest, RefusesWhatTheOperatorsCouldNotAnswer) {
    // The expected messages are English. The provider is static and outlives the test, so it is
    // taken back at the end.
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    struct Case {
        const char *name;
        const char *email;
        const char *message;
        const char *nameError;
        const char *emailError;
        const char *messageError;
    };
    const std::vector<Case> cases{
        {"Jane", "jane@club.org", "Hello", "", "", ""},
        {"Jane", "a@b", "Hello", "", "Please enter a valid email", ""},
        {"Jane", "a.b", "Hello", "", "Please enter a valid email", ""},
        // Where the at sign and the dot stand does not matter.
        {"Jane", ".@", "Hello", "", "", ""},
        {"Jane", "first.last@host", "Hello", "", "", ""},
        {"   ", "   ", "\n\t ", "Please enter your name", "Please enter your email", "Please enter your message"},
        {"", "", "", "Please enter your name", "Please enter your email", "Please enter your message"},
    };
    for (const Case &c : cases) {
        const ContactSupportFieldErrors errors = validateContactSupportForm(
            QString::fromUtf8(c.name), QString::fromUtf8(c.email), QString::fromUtf8(c.message));
        EXPECT_EQ(errors.name, QString::fromUtf8(c.nameError)) << c.email;
        EXPECT_EQ(errors.email, QString::fromUtf8(c.emailError)) << c.email;
        EXPECT_EQ(errors.message, QString::fromUtf8(c.messageError)) << c.email;
    }
    widgets::KitEnvironment::setLanguageProvider({});
}

namespace {

// Stands in for storage, member lookups, connection, sending and clock. A test fills the public
// fields, lets the state or the screen run against them, and reads the counters and lists
// afterwards.
class FakeSupportEnvironment final : public ContactSupportEnvironment {
public:
    // Built from the same map as the organisation's name, so a test changes the whole signed-in
    // identity in one place.
    SignedInMember signedIn() override {
        return SignedInMember(storedValue(QStringLiteral("member_id")), storedValue(QStringLiteral("organization_id")),
                              storedValue(QStringLiteral("organization_uuid")));
    }
    std::optional<QString> storedOrganizationName() override {
        return storedValue(QStringLiteral("organization_name"));
    }
    // A key that is not in the map gives no value at all, which differs from a key stored with an
    // empty text.
    std::optional<QString> storedValue(const QString &key) const {
        return stored.contains(key) ? std::optional<QString>(stored.value(key)) : std::nullopt;
    }
    std::optional<QString> currentAuthUserEmail() override { return authEmail; }
    // The read is counted before the gate, so a lookup that is still being held already shows in
    // the counter.
    QCoro::Task<std::optional<Member>> localMember(QString memberId) override {
        ++localReads;
        if (localGate) {
            co_await Completion<void>::wait(localGate);
        }
        co_return locals.contains(memberId) ? std::optional<Member>(locals.value(memberId)) : std::nullopt;
    }
    QCoro::Task<std::optional<Json>> remoteMember(QString memberId) override {
        ++remoteReads;
        // Without a gate the call runs straight through; with one it stays suspended until the
        // test sets the value, which is how a slow or silent backend is played.
        if (remoteGate) {
            co_await Completion<void>::wait(remoteGate);
        }
        const auto it = remotes.find(memberId);
        co_return it == remotes.end() ? std::nullopt : std::optional<Json>(it->second);
    }
    bool hasStableConnection() override { return stable; }
    QCoro::Task<int> sendSupportRequest(Json body) override {
        // Recorded before the gate and before the failure, so this list counts attempts, not
        // successes: a send that throws is in it too.
        sent.push_back(body);
        if (sendGate) {
            co_await Completion<void>::wait(sendGate);
        }
        if (sendFailure) {
            // Thrown inside the coroutine, so the caller meets the error where it awaits the task,
            // as it would with a failed request.
            std::rethrow_exception(sendFailure);
        }
        co_return 200;
    }
    QString appVersion() override { return QStringLiteral("1.4.9+9"); }
    Clock &clock() override { return fakeClock; }
    bool offersDrawer() const override { return drawer; }
    void openDrawer(QWidget *, QString organizationId, std::optional<QString> memberId) override {
        // Written as organisation, slash, member, with "-" when no member is given, so one text
        // comparison covers both arguments.
        drawerOpenedFor << organizationId + QLatin1Char('/') + memberId.value_or(QStringLiteral("-"));
    }

    QHash<QString, QString> stored;
    std::optional<QString> authEmail;
    QHash<QString, Member> locals;
    std::map<QString, Json> remotes;
    bool stable = true;
    int localReads = 0;
    int remoteReads = 0;
    // An empty gate means no waiting. A gate that has been set stays open, so a test that wants to
    // hold a second call needs a new one.
    std::shared_ptr<Completion<void>> localGate;
    std::shared_ptr<Completion<void>> remoteGate;
    std::shared_ptr<Completion<void>> sendGate;
    std::exception_ptr sendFailure;
    std::vector<Json> sent;
    // Time moves only when a test advances it, so a limit of seconds costs no real waiting.
    FakeClock fakeClock;
    bool drawer = false;
    QStringList drawerOpenedFor;
};

// Takes the texts as they are, spaces included, so the cases can show that the prefill trims them.
Member member(const QString &id, const QString &organization, const QString &first, const QString &last,
              const QString &number) {
    Member m = namedMember(id, first, last);
    m.organizationId = organization;
    m.memberNumber = number;
    return m;
}

// The same member data in the form of a backend row, with its snake_case keys. The organisation is
// part of it because a row of another club has to be recognised and dropped.
Json remoteRow(const QString &organization, const char *first, const char *last, const char *number) {
    return Json{{"first_name", first},
                {"last_name", last},
                {"member_number", number},
                {"organization_id", organization.toStdString()}};
}

class ContactSupportStateTest : public ::testing::Test {
protected:
    // The starting point for the tests below: m1 is signed in to "FC Nord", known as 4711 and by
    // kOrgUuid, with an address of its own. No member record exists yet, neither local nor remote;
    // a test adds those it needs.
    void SetUp() override {
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
        env->stored = {{QStringLiteral("member_id"), QStringLiteral("m1")},
                       {QStringLiteral("organization_id"), QStringLiteral("4711")},
                       {QStringLiteral("organization_name"), QStringLiteral("FC Nord")},
                       {QStringLiteral("organization_uuid"), kOrgUuid}};
        env->authEmail = QStringLiteral("jane@club.org");
    }
    void TearDown() override { widgets::KitEnvironment::setLanguageProvider({}); }

    // Connects both signals before anything runs, so no message can be missed. The lists belong to
    // the fixture and collect from every state it opens, so a test with several rounds has to
    // clear them in between.
    std::unique_ptr<ContactSupportState> open(const QString &route, std::optional<QString> memberId = {}) {
        auto state = std::make_unique<ContactSupportState>(env, route, memberId);
        QObject::connect(state.get(), &ContactSupportState::refused, [this](const QString &text) { refusals << text; });
        QObject::connect(state.get(), &ContactSupportState::sent, [this](const QString &text) { sent << text; });
        return state;
    }

    // Shared between the fixture and the states or screens it opens, so a test can go on changing
    // it while they run. GoogleTest builds a new fixture for each test, so nothing carries over.
    std::shared_ptr<FakeSupportEnvironment> env = std::make_shared<FakeSupportEnvironment>();
    QStringList refusals;
    QStringList sent;
};

} // namespace

// Pins the order of the sources. A local member of the route's club wins without a backend read; a
// missing or foreign one leads to the backend, but only on a stable connection, and a row of
// another club is dropped there as well. For "local first", " Jane ", " Doe " and " 4711-3 "
// become "Jane Doe" and "4711-3" with 0 remote reads. With only a last name the result is "Doe",
// without a space in front.
TEST_F(ContactSupportStateTest, PrefillTakesTheLocalMemberThenTheBackendAndDropsMembersOfOtherClubs) {
    struct Case {
        const char *what;
        std::optional<Member> local;
        std::optional<Json> remote;
        bool stable;
        QString route;
        QString name;
        QString number;
        int remoteReads;
    };
    const std::vector<Case> cases{
        {"local first", member("m1", kOrgUuid, " Jane ", " Doe ", " 4711-3 "),
         remoteRow(kOrgUuid, "Remote", "Row", "4711-9"), true, kOrgUuid, "Jane Doe", "4711-3", 0},
        {"backend when there is no local member", std::nullopt, remoteRow(kOrgUuid, " Max ", "Muster", " 4711-7 "),
         true, kOrgUuid, "Max Muster", "4711-7", 1},
        {"a local member of another club falls to the backend", member("m1", kOtherUuid, "Wrong", "Club", "1-1"),
         remoteRow(kOrgUuid, "Max", "Muster", "4711-7"), true, kOrgUuid, "Max Muster", "4711-7", 1},
        {"a backend member of another club is dropped", std::nullopt, remoteRow(kOtherUuid, "Max", "Muster", "9-9"),
         true, kOrgUuid, "", "", 1},
        {"no backend read without a stable connection", std::nullopt, remoteRow(kOrgUuid, "Max", "Muster", "4711-7"),
         false, kOrgUuid, "", "", 0},
        {"only a last name", member("m1", kOrgUuid, "", "Doe", ""), std::nullopt, true, kOrgUuid, "Doe", "", 0},
        {"another organisation fills no member", member("m1", kOrgUuid, "Jane", "Doe", "4711-3"), std::nullopt, true,
         kOtherUuid, "", "", 0},
    };
    for (const Case &c : cases) {
        // All cases share one environment, so records and the counter start afresh; otherwise the
        // member of one case would answer the next.
        env->locals.clear();
        env->remotes.clear();
        env->remoteReads = 0;
        if (c.local) {
            env->locals.insert(QStringLiteral("m1"), *c.local);
        }
        if (c.remote) {
            env->remotes[QStringLiteral("m1")] = *c.remote;
        }
        env->stable = c.stable;
        auto state = open(c.route);
        runTask(state->prefill());
        EXPECT_EQ(state->name(), c.name) << c.what;
        EXPECT_EQ(state->memberNumber(), c.number) << c.what;
        // The count tells apart what the empty fields cannot: a foreign backend row costs 1 read,
        // while a missing connection or another organisation's page costs 0.
        EXPECT_EQ(env->remoteReads, c.remoteReads) << c.what;
        // The signed-in address goes in whoever the page is for.
        EXPECT_EQ(state->email(), QStringLiteral("jane@club.org")) << c.what;
        EXPECT_TRUE(state->prefillFinished()) << c.what;
    }
}

// Two rounds on separate states: first a backend that answers late, then one that does not answer
// before the limit.
TEST_F(ContactSupportStateTest, PrefillKeepsWhatWasTypedAndEndsQuietlyAfterSixSeconds) {
    env->remoteGate = std::make_shared<Completion<void>>();
    env->remotes[QStringLiteral("m1")] = remoteRow(kOrgUuid, "Max", "Muster", "4711-7");
    auto state = open(kOrgUuid);
    state->setEmail(QStringLiteral("typed@club.org"));
    // The task starts at once and runs until the gated backend read, as there is no local member.
    // The lines that follow therefore happen in the middle of the prefill.
    auto running = state->prefill();
    // While the backend read waits, the user types a name: the prefill must not replace it.
    state->setName(QStringLiteral("Typed Name"));
    env->remoteGate->setValue();
    runTask(std::move(running));
    // Both typed texts survive, while the number, which nobody typed, is still filled from the
    // late answer.
    EXPECT_EQ(state->name(), QStringLiteral("Typed Name"));
    EXPECT_EQ(state->email(), QStringLiteral("typed@club.org"));
    EXPECT_EQ(state->memberNumber(), QStringLiteral("4711-7"));
    EXPECT_EQ(state->organizationName(), QStringLiteral("FC Nord"));

    // A backend that never answers: after the six seconds the prefill ends, says nothing, and
    // what it had filled in (the address) stays.
    env->remoteGate = std::make_shared<Completion<void>>();
    // The gate renewed above is needed because the first one is already open and would let this
    // read pass.
    auto stalled = open(kOrgUuid);
    auto waiting = stalled->prefill();
    EXPECT_FALSE(stalled->prefillFinished());
    // Moves the fake clock by exactly the limit that the state itself declares, so the test
    // follows if that constant changes.
    env->fakeClock.advance(ContactSupportState::remoteMemberLimit);
    runTask(std::move(waiting));
    EXPECT_TRUE(stalled->prefillFinished());
    EXPECT_EQ(stalled->email(), QStringLiteral("jane@club.org"));
    EXPECT_TRUE(stalled->name().isEmpty());
    EXPECT_TRUE(refusals.isEmpty());
    // The backend read may still be waiting although the prefill has ended. Opening the gate and
    // draining lets it finish while the environment and the state are alive.
    env->remoteGate->setValue();
    drainEvents();
}

// The same input goes out twice, once for the signed-in club and once for another. For the other
// club the body carries the route's uuid as the organisation's name and an empty member number,
// although m1 was passed to both pages.
TEST_F(ContactSupportStateTest, SendsTrimmedTextsAndTheMemberOnlyForItsOwnClub) {
    env->locals.insert(QStringLiteral("m1"), member("m1", kOrgUuid, "Jane", "Doe", "4711-3"));
    for (const QString &route : {kOrgUuid, kOtherUuid}) {
        // Both lists would otherwise still hold the first round, and the checks for exactly one
        // request and one message would fail.
        env->sent.clear();
        sent.clear();
        auto state = open(route, QStringLiteral("m1"));
        runTask(state->prefill());
        state->setRequestType(SupportRequestType::support);
        state->setName(QStringLiteral("  Jane Doe  "));
        state->setEmail(QStringLiteral(" jane@club.org\t"));
        state->setMessage(QStringLiteral("\n  The tablet shows no map.  \n"));
        runTask(state->submit());
        ASSERT_EQ(env->sent.size(), 1u);
        const Json &body = env->sent.front();
        EXPECT_EQ(body["requestType"], "support");
        EXPECT_EQ(body["organizationId"], route.toStdString());
        EXPECT_EQ(body["contactName"], "Jane Doe");
        EXPECT_EQ(body["contactEmail"], "jane@club.org");
        EXPECT_EQ(body["message"], "The tablet shows no map.");
        EXPECT_EQ(body["appVersion"], "1.4.9+9");
        EXPECT_EQ(body["platform"], "windows");
        for (const auto &[key, value] : body.items()) {
            // A value that is not known must travel as an empty text, not as null; the member
            // number of the other club is such a case.
            EXPECT_TRUE(value.is_string()) << key;
        }
        if (route == kOrgUuid) {
            EXPECT_EQ(body["organizationName"], "FC Nord");
            EXPECT_EQ(body["memberNumber"], "4711-3");
        } else {
            EXPECT_EQ(body["organizationName"], kOtherUuid.toStdString());
            EXPECT_EQ(body["memberNumber"], "") << "no number for a page of another club";
        }
        EXPECT_EQ(sent, QStringList{QStringLiteral("Request sent successfully.")});
    }
}

// One state goes through all refusals in turn: no connection, a failed form check, then four
// errors from the send. What was typed has to last through them.
TEST_F(ContactSupportStateTest, RefusesOfflineAndKeepsEverythingTypedWhenTheSendFails) {
    auto state = open(kOrgUuid);
    // The prefill supplies the address, so with name and message typed the form is complete and
    // only the missing connection can stop the first send.
    runTask(state->prefill());
    state->setName(QStringLiteral("Jane"));
    state->setMessage(QStringLiteral("Help"));

    // Offline mode on (or no stable connection): refused before anything is sent.
    env->stable = false;
    runTask(state->submit());
    EXPECT_TRUE(env->sent.empty());
    EXPECT_EQ(refusals, QStringList{QStringLiteral("No Internet Connection")});

    // A failed form check sends nothing and says nothing besides the field messages.
    env->stable = true;
    refusals.clear();
    // Stays empty until the state reports a check, so the assertion further down also proves that
    // the signal was sent.
    std::optional<ContactSupportFieldErrors> shown;
    QObject::connect(state.get(), &ContactSupportState::validated,
                     [&](const ContactSupportFieldErrors &errors) { shown = errors; });
    state->setEmail(QStringLiteral("a@b"));
    runTask(state->submit());
    EXPECT_TRUE(env->sent.empty());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->email, QStringLiteral("Please enter a valid email"));
    EXPECT_TRUE(refusals.isEmpty());

    struct Failure {
        std::exception_ptr error;
        const char *reason;
    };
    // Pairs each kind of error with the sentence the user reads. The 429 row, for instance, must
    // end as "Could not send request: Too many requests in a short time. Please try again later."
    const std::vector<Failure> failures{
        {std::make_exception_ptr(supabase::TransportException::connectionRefused(QStringLiteral("gateway"))),
         "The server could not be reached."},
        {std::make_exception_ptr(supabase::BackendException(supabase::ErrorSource::Functions, 429,
                                                            QStringLiteral("TOO_MANY_REQUESTS"),
                                                            QStringLiteral("TOO_MANY_REQUESTS"))),
         "Too many requests in a short time. Please try again later."},
        {std::make_exception_ptr(supabase::BackendException(supabase::ErrorSource::Functions, 400,
                                                            QStringLiteral("Invalid request: message"),
                                                            QStringLiteral("Invalid request: message"))),
         "The request is incomplete or too long."},
        {std::make_exception_ptr(supabase::BackendException(
             supabase::ErrorSource::Functions, 401, QStringLiteral("Unauthorized"), QStringLiteral("Unauthorized"))),
         "Please sign in again."},
    };
    // The address must be valid again, or the form check would stop every round before it reached
    // the send.
    state->setEmail(QStringLiteral("jane@club.org"));
    for (const Failure &failure : failures) {
        refusals.clear();
        env->sendFailure = failure.error;
        runTask(state->submit());
        EXPECT_EQ(refusals,
                  QStringList{QStringLiteral("Could not send request: ") + QString::fromUtf8(failure.reason)});
        // The state has to leave its sending phase after an error too; if it did not, the next
        // round could not send and its message would be missing.
        EXPECT_FALSE(state->submitting());
        EXPECT_EQ(state->name(), QStringLiteral("Jane"));
        EXPECT_EQ(state->message(), QStringLiteral("Help"));
    }
    // The fixture's list holds success messages, not requests, so it stays empty although the
    // failed attempts were recorded by the environment.
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(ContactSupportStateTest, ASecondPressWhileSendingSendsNothingMore) {
    env->sendGate = std::make_shared<Completion<void>>();
    auto state = open(kOrgUuid);
    runTask(state->prefill());
    state->setName(QStringLiteral("Jane"));
    state->setMessage(QStringLiteral("Help"));
    // Runs as far as the closed send gate and stays there, so the state is in the middle of
    // sending when the second press comes.
    auto first = state->submit();
    EXPECT_TRUE(state->submitting());
    // This call has to finish while the gate is still closed, which it can only do by ending
    // before the send.
    runTask(state->submit());
    env->sendGate->setValue();
    runTask(std::move(first));
    EXPECT_EQ(env->sent.size(), 1u);
    EXPECT_FALSE(state->submitting());
}

namespace {

// Shows the real screen in a navigator over the same fake environment, so the tests work through
// fields and buttons instead of calling the state.
class ContactSupportScreenTest : public ContactSupportStateTest {
protected:
    void SetUp() override {
        ContactSupportStateTest::SetUp();
        stillNavigator(navigator);
    }
    void TearDown() override {
        // The animations provider is static like the language provider, so it is put back before
        // the next test can inherit it.
        widgets::KitEnvironment::setAnimationsEnabledProvider({});
        ContactSupportStateTest::TearDown();
    }
    ContactSupportScreen *show(const QString &route) {
        auto *screen = new ContactSupportScreen(env, route, QStringLiteral("m1"));
        // Replaces whatever pages are there, so the form is the only page and each language round
        // starts from a new one.
        navigator.resetTo(screen);
        navigator.show();
        // The function returns a value, and GoogleTest's ASSERT macros work only in functions that
        // return void, so this is an EXPECT. The drain that follows lets the fields take over the
        // prefilled values.
        EXPECT_TRUE(pollUntil([&] { return screen->state().prefillFinished(); }));
        drainEvents();
        return screen;
    }
    void render(const QString &name) {
        renderAtBothSizes(navigator, name, ShotNaming::width, [] { drainEvents(std::chrono::milliseconds(100)); });
    }

    AppNavigator navigator;
};

} // namespace

TEST_F(ContactSupportScreenTest, ShowsThePrefilledFormAndItsMessagesInBothLanguages) {
    env->locals.insert(QStringLiteral("m1"), member("m1", kOrgUuid, "Jane", "Doe", "4711-3"));
    // Set before the screen is built, so that the page can learn from offersDrawer() that it may
    // open one.
    env->drawer = true;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // The language is chosen before the screen is made, so its texts are in that language from
        // the start. The lambda copies the name because the provider is kept beyond this line.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        ContactSupportScreen *screen = show(kOrgUuid);
        EXPECT_EQ(screen->nameField()->text(), QStringLiteral("Jane Doe"));
        EXPECT_EQ(screen->emailField()->text(), QStringLiteral("jane@club.org"));
        EXPECT_TRUE(screen->organizationField()->isVisible());
        EXPECT_EQ(screen->organizationField()->text(), QStringLiteral("FC Nord"));
        // Compares the data behind the choice, which is the same in both languages, rather than
        // its translated label.
        EXPECT_EQ(screen->requestTypeField()->currentData().toString(), QStringLiteral("contact"));
        const QStringList data{QStringLiteral("FC Nord"), QStringLiteral("Jane Doe"), QStringLiteral("jane@club.org")};
        // The walk is told the language and the texts that are data, such as names and the
        // address, which read the same in German and English. An empty list means it found no
        // faults.
        EXPECT_EQ(AccessibilityWalk({language, data}).faults(&navigator), QStringList()) << language.toStdString();
        render(QStringLiteral("contact_support_") + language);

        // Sending with an empty message and a wrong address shows both messages under their fields.
        screen->emailField()->setText(QStringLiteral("a@b"));
        screen->sendButton()->click();
        drainEvents();
        EXPECT_TRUE(env->sent.empty());
        auto *emailError = screen->findChild<QLabel *>(QStringLiteral("contactSupportEmailError"));
        auto *messageError = screen->findChild<QLabel *>(QStringLiteral("contactSupportMessageError"));
        ASSERT_TRUE(emailError && messageError);
        EXPECT_TRUE(emailError->isVisible());
        EXPECT_TRUE(messageError->isVisible());
        // The expected text comes from the same translation table, so this check holds for both
        // rounds of the loop.
        EXPECT_EQ(emailError->text(), widgets::kitText("supportEmailInvalid"));
        render(QStringLiteral("contact_support_errors_") + language);
    }
    // The menu opens the drawer for the page's organisation and member.
    auto *menu = navigator.topPage()->findChild<QToolButton *>(QStringLiteral("contactSupportMenu"));
    ASSERT_TRUE(menu);
    menu->click();
    // Exactly one entry, so neither of the two rounds before opened a drawer by itself.
    EXPECT_EQ(env->drawerOpenedFor, QStringList{kOrgUuid + QStringLiteral("/m1")});
}

TEST_F(ContactSupportScreenTest, SendsWhatIsTypedAndClosesTheForm) {
    auto *first = new QWidget;
    // The name marks the page below the form; seeing it on top again is how the test knows that
    // the form has closed.
    first->setObjectName(QStringLiteral("beneath"));
    navigator.resetTo(first);
    navigator.show();
    // The page is for another club, so the prefill gives only the address and the club's uuid. The
    // name has to be typed before the form passes its check.
    auto *screen = new ContactSupportScreen(env, kOtherUuid, QStringLiteral("m1"));
    navigator.push(screen);
    ASSERT_TRUE(pollUntil([&] { return screen->state().prefillFinished(); }));
    EXPECT_EQ(screen->organizationField()->text(), kOtherUuid);
    EXPECT_TRUE(screen->nameField()->text().isEmpty());
    // The second entry is the support request, as the body checked below confirms; the first,
    // "contact", is preselected.
    screen->requestTypeField()->setCurrentIndex(1);
    screen->nameField()->setText(QStringLiteral("Jane Doe"));
    screen->messageField()->setPlainText(QStringLiteral("Please call back."));
    screen->sendButton()->click();
    // From here on the test reads only the environment, because the form has been closed and its
    // pointer should not be used any more.
    ASSERT_TRUE(pollUntil([&] { return navigator.topPage() && navigator.topPage()->objectName() == "beneath"; }));
    ASSERT_EQ(env->sent.size(), 1u);
    EXPECT_EQ(env->sent.front()["requestType"], "support");
    EXPECT_EQ(env->sent.front()["message"], "Please call back.");
    // A typed name does not bring a member number with it: the page belongs to another club, so
    // the number is sent empty.
    EXPECT_EQ(env->sent.front()["memberNumber"], "");
}
