// The radio log hub's state: what starts a recording.
#include "radio_protocol_screen_fixture.h"
#include "screens/radio_protocol/radio_protocol_hub_state.h"

namespace quorvel {
namespace {

// Answers the hub's questions as a table row says, and counts the recording notices shown.
class ScriptedRadioPrompts final : public RadioProtocolPrompts {
public:
    // The answer to the duration dialog: none when it is dismissed, 0 for no time limit, otherwise
    // the seconds until the automatic stop.
    std::optional<int> seconds;
    bool confirm = true;
    int notices = 0;

    QCoro::Task<bool> confirmRecording() override {
        // Counted before the answer is given, so a cancelled notice counts as shown too.
        ++notices;
        co_return confirm;
    }
    QCoro::Task<std::optional<int>> chooseTestSeconds() override { co_return seconds; }
    // This prompt and those below are not part of starting a recording; they answer as if the user
    // had dismissed them.
    QCoro::Task<std::optional<RadioProtocolCorrection>> correctEntry(RadioProtocolEntry) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<RadioProtocolAliasValues>> editAlias(std::optional<RadioProtocolAlias>) override {
        co_return std::nullopt;
    }
    QCoro::Task<bool> confirmDeletion() override { co_return false; }
    void error(const QString &) override {}
};

using RadioLogHubTest = RadioLogScreensTest;

// Each row gets its own prompts and hub, so neither notices nor requests carry over. The duration
// is asked before the notice: a dismissed duration leaves notices at 0, while a cancelled notice
// leaves it at 1, and both start nothing.
TEST_F(RadioLogHubTest, ARecordingStartsOnlyAfterItsDurationAndTheRecordingNotice) {
    struct Case {
        const char *name;
        bool test;
        std::optional<int> seconds; // the duration dialog's answer, none when dismissed
        bool confirm;
        int notices;
        bool started;
        // The 900 seconds chosen arrive as 900s, but the answer 0 arrives as no value, not as a
        // stop after zero seconds.
        std::optional<std::chrono::milliseconds> autoStop;
    };
    const Case cases[] = {
        {"match day, notice confirmed", false, std::nullopt, true, 1, true, std::nullopt},
        {"match day, notice cancelled", false, std::nullopt, false, 1, false, std::nullopt},
        {"a test of 15 minutes", true, 900, true, 1, true, 900s},
        {"a test without a time limit", true, 0, true, 1, true, std::nullopt},
        {"the duration dismissed", true, std::nullopt, true, 0, false, std::nullopt},
        {"a test whose notice is cancelled", true, 300, false, 1, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRadioPrompts prompts;
        prompts.seconds = c.seconds;
        prompts.confirm = c.confirm;
        RadioProtocolHubState hub(context, QStringLiteral("org-1"), QStringLiteral("member-1"), true, prompts);
        ASSERT_TRUE(pollUntil([&] { return !hub.loading(); }));
        // The match day rows take front() of this list, so it must hold its one game before they
        // run.
        ASSERT_EQ(hub.activeGames().size(), 1u);
        std::vector<RadioProtocolRecordingArguments> started;
        // Connected before the start is run, as a signal emitted earlier would be lost.
        QObject::connect(
            &hub, &RadioProtocolHubState::recordingRequested,
            [&started](const RadioProtocolRecordingArguments &arguments) { started.push_back(arguments); });
        runTask(c.test ? hub.startTest() : hub.startGame(hub.activeGames().front()));
        EXPECT_EQ(prompts.notices, c.notices);
        ASSERT_EQ(started.size(), c.started ? 1u : 0u);
        // Without a request there is no front() to look at.
        if (!c.started) {
            continue;
        }
        const RadioProtocolRecordingArguments &arguments = started.front();
        EXPECT_EQ(arguments.organizationId, QStringLiteral("org-1"));
        EXPECT_EQ(arguments.memberId, QStringLiteral("member-1"));
        EXPECT_EQ(arguments.autoStopAfter, c.autoStop);
        EXPECT_FALSE(arguments.attachOnly);
        // A test belongs to no game and is titled by its date, of which only the fixed beginning
        // is compared; a match day takes its title from the two teams.
        if (c.test) {
            EXPECT_EQ(arguments.gameId, std::nullopt);
            EXPECT_TRUE(arguments.title.value_or(QString()).startsWith(QStringLiteral("Testaufnahme vom ")));
        } else {
            EXPECT_EQ(arguments.gameId, QStringLiteral("g-1"));
            EXPECT_EQ(arguments.title, QStringLiteral("FC Demo \u2013 SV Gast"));
        }
    }
}

} // namespace
} // namespace quorvel
