// The stadium screen's dashboard panel: the PIN rules and the QR size, the edit/cancel/save
// states against a fake backend, a panel closed while its load runs, and the panel as a reader
// and an eye meet it in both languages. With $QUORVEL_RENDER_DIR set, it is saved as PNG.
#include "screens/home/stadium_dashboard_panel.h"
#include "services/home/stadium_dashboard.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "utils/completion.h"
#include "utils/errors.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Drives the stadium dashboard panel against an in-memory source that records its calls, and
// checks the plain PIN, QR and link functions directly. A test sets the fake's switches first and
// then opens the panel, since opening starts a load through the source. Buttons are then pressed
// on the real widgets, found by object name, and the outcome is read from the panel's state, the
// PIN field, the snack bar and the fake's records. The fixture and the panel share the fake, so
// its behaviour can change while a panel is open.
const QString kStadiumOrg = QStringLiteral("6f1c2a9e-2b7d-4c3e-9a51-0d4e8b7f1a23");

// Holds one club in memory. The switches are read while a call runs, so a test must set them
// before the action that triggers the call.
class FakeDashboardSource final : public StadiumDashboardSource {
public:
    // The id is taken by value, so the coroutine frame owns it while the load is suspended. The
    // outcomes are tried in a fixed order: wait, fail, no club, club.
    QCoro::Task<std::optional<Organization>> organization(QString organizationUuid) override {
        // Counts loads that were started, before any wait or failure, so a load that is held or
        // fails counts too.
        ++loads;
        if (pendingLoad) {
            // The local copy keeps the completion alive across the suspension, even if the test
            // resets pendingLoad meanwhile.
            auto waiting = pendingLoad;
            co_await Completion<void>::wait(waiting);
        }
        if (loadFails) {
            throw AppException(QStringLiteral("backend down"), QStringLiteral("unavailable"));
        }
        if (!stored) {
            co_return std::nullopt;
        }
        // Answers with a copy that carries the requested id, because stadiumClub sets none; the
        // stored club stays as the test left it.
        Organization org = *stored;
        org.id = organizationUuid;
        co_return org;
    }
    QCoro::Task<void> saveDashboardCode(QString organizationUuid, QString code) override {
        // Recorded before the refusal, so a failed save still shows up as one attempt.
        saved.push_back({organizationUuid, code});
        if (saveFails) {
            throw AppException(QStringLiteral("refused"), QStringLiteral("42501"));
        }
        // Needs a stored club, which open() provides. A refused save does not get here, so the old
        // code stays.
        stored->dashboardCode = code;
        co_return;
    }
    QString webBase() const override { return QStringLiteral("https://web.example/"); }
    Timestamp now() const override { return Timestamp::parse(u"2026-12-17T10:00:00Z"); }
    bool openExternally(const QString &link) override {
        opened << link;
        return canOpen;
    }

    std::optional<Organization> stored;
    std::shared_ptr<Completion<void>> pendingLoad;
    bool loadFails = false;
    bool saveFails = false;
    bool canOpen = true;
    int loads = 0;
    std::vector<std::pair<QString, QString>> saved;
    QStringList opened;
};

Organization stadiumClub(std::optional<QString> code) {
    Organization org;
    org.name = QStringLiteral("FC Demo Quorvel");
    org.organizationId = QStringLiteral("4711");
    org.dashboardCode = std::move(code);
    return org;
}

// Without a snack bar the result is an empty string, so a missing notice fails the comparison
// instead of dereferencing null.
QString panelNotice(QWidget *panel) {
    auto *snack = widgets::CustomSnackBar::current(panel);
    return snack ? snack->text() : QString();
}

class StadiumDashboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The provider is shared beyond this fixture, so TearDown has to put it back.
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    }
    void TearDown() override {
        // The panel goes first, while the language provider it was built with is still installed.
        panel.reset();
        widgets::KitEnvironment::setLanguageProvider({});
    }

    // Replaces the stored club but leaves the fake's switches alone. A second call destroys the
    // previous panel, so a reference returned earlier must not be used afterwards.
    home::StadiumDashboardPanel &open(std::optional<QString> code) {
        source->stored = stadiumClub(std::move(code));
        panel = std::make_unique<home::StadiumDashboardPanel>(source, kStadiumOrg);
        panel->resize(520, 900);
        panel->show();
        // Lets the load finish before the test looks at the panel, unless pendingLoad holds it
        // back.
        drainEvents();
        return *panel;
    }

    QLineEdit *pinField() const { return panel->findChild<QLineEdit *>(QStringLiteral("stadiumDashPin")); }
    QString pin() const { return pinField()->text(); }
    void press(const char *button) const {
        auto *found = panel->findChild<QPushButton *>(QString::fromLatin1(button));
        // A failed assertion here leaves this helper, not the calling test, which goes on with its
        // next step.
        ASSERT_NE(found, nullptr) << button;
        found->click();
    }

    std::shared_ptr<FakeDashboardSource> source = std::make_shared<FakeDashboardSource>();
    std::unique_ptr<home::StadiumDashboardPanel> panel;
};

} // namespace

TEST(StadiumDashboardRules, PinProblemsQrEdgesAndCounter) {
    using P = DashboardPinProblem;
    // Surrounding blanks don't count, so " 0042 " passes and "   " is empty. The Arabic-Indic
    // digits have the right length but are refused, because a PIN takes 0 to 9 alone.
    const std::vector<std::pair<QString, std::optional<P>>> pins{
        {"", P::empty},           {"   ", P::empty},
        {"123", P::wrongLength},  {"12345", P::wrongLength},
        {"12a4", P::notDigits},   {QString::fromUtf8("١٢٣٤"), P::notDigits},
        {" 0042 ", std::nullopt}, {"9999", std::nullopt},
    };
    for (const auto &[text, problem] : pins) {
        EXPECT_EQ(dashboardPinProblem(text), problem) << text.toStdString();
    }
    // The edge does not simply grow with the width: 500 gives 200, while 560 and 600 give 180.
    for (const auto &[width, edge] : std::vector<std::pair<int, int>>{{500, 200}, {200, 140}, {600, 180}, {560, 180}}) {
        EXPECT_EQ(dashboardQrEdge(width), edge) << width;
    }
    EXPECT_EQ(dashboardPinCounter(QString()), QStringLiteral("0/4"));
    // The counter ignores surrounding blanks too: four characters typed, two counted.
    EXPECT_EQ(dashboardPinCounter(QStringLiteral(" 12 ")), QStringLiteral("2/4"));
    EXPECT_EQ(stadiumDashboardLink(QStringLiteral("https://web.example/"), kStadiumOrg),
              QStringLiteral("https://web.example/dashboard.php?org=") + kStadiumOrg);
    const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    // A generated PIN has to keep its leading zeros, so 42 would have to read "0042"; many draws
    // give such a case a chance to appear.
    for (int i = 0; i < 200; ++i) {
        const QString pin = generateDashboardPin();
        ASSERT_TRUE(fourDigits.match(pin).hasMatch()) << pin.toStdString();
    }
}

TEST_F(StadiumDashboardTest, EditCancelAndSaveOnlyAfterAValidPin) {
    home::StadiumDashboardPanel &shown = open(QStringLiteral("0042"));
    using Phase = home::StadiumDashboardState::Phase;
    ASSERT_EQ(shown.state().phase(), Phase::viewing);
    EXPECT_EQ(pin(), QStringLiteral("0042"));
    EXPECT_TRUE(pinField()->isReadOnly());
    EXPECT_EQ(shown.state().link(), QStringLiteral("https://web.example/dashboard.php?org=") + kStadiumOrg);

    // Cancel drops what was typed.
    press("stadiumDashEdit");
    pinField()->setText(QStringLiteral("77"));
    // The same button starts and cancels editing, so this second press restores the stored PIN.
    press("stadiumDashEdit");
    EXPECT_EQ(pin(), QStringLiteral("0042"));

    press("stadiumDashEdit");
    pinField()->setText(QStringLiteral("123"));
    // The refusal comes before the source is called and leaves the panel editing, so the next
    // attempts need no new press on edit.
    press("stadiumDashSave");
    EXPECT_EQ(panelNotice(&shown), QStringLiteral("PIN must be exactly 4 digits"));
    EXPECT_TRUE(source->saved.empty());
    pinField()->clear();
    press("stadiumDashSave");
    EXPECT_EQ(panelNotice(&shown), QStringLiteral("Please enter a 4-digit PIN"));

    press("stadiumDashGenerate");
    const QString generated = pin();
    ASSERT_EQ(generated.size(), 4);
    press("stadiumDashSave");
    // A successful save loads the club again: open() made the first load, this is the second.
    // Waiting for both conditions keeps the checks below from running too early.
    ASSERT_TRUE(pollUntil([&] { return shown.state().phase() == Phase::viewing && source->loads == 2; }));
    ASSERT_EQ(source->saved.size(), 1u);
    EXPECT_EQ(source->saved[0], std::make_pair(kStadiumOrg, generated));
    EXPECT_EQ(shown.state().organization()->dashboardCode, generated);
    EXPECT_EQ(panelNotice(&shown), QStringLiteral("Dashboard PIN saved"));
}

TEST_F(StadiumDashboardTest, ARefusedSaveKeepsTheTypedPinAndAMissingCodeCancelsToEmpty) {
    home::StadiumDashboardPanel &shown = open(std::nullopt);
    EXPECT_EQ(pin(), QString());
    press("stadiumDashEdit");
    pinField()->setText(QStringLiteral("2468"));
    source->saveFails = true;
    press("stadiumDashSave");
    ASSERT_TRUE(pollUntil([&] {
        // The panel was already editing before the press, so the phase alone would not prove that
        // the save was tried.
        return source->saved.size() == 1 && shown.state().phase() == home::StadiumDashboardState::Phase::editing;
    }));
    EXPECT_EQ(pin(), QStringLiteral("2468"));
    EXPECT_TRUE(panelNotice(&shown).startsWith(QStringLiteral("Failed to save: ")))
        << panelNotice(&shown).toStdString();
    EXPECT_FALSE(shown.state().organization()->dashboardCode.has_value());
    // Cancelling goes back to the stored code, and a missing one shows as an empty field.
    press("stadiumDashEdit");
    EXPECT_EQ(pin(), QString());
}

TEST_F(StadiumDashboardTest, LoadFailuresAndAClosedPanel) {
    source->loadFails = true;
    home::StadiumDashboardPanel &failed = open(QStringLiteral("1111"));
    EXPECT_EQ(failed.state().phase(), home::StadiumDashboardState::Phase::notFound);
    EXPECT_TRUE(panelNotice(&failed).startsWith(QStringLiteral("Failed to load: ")));
    press("stadiumDashCopy");
    press("stadiumDashOpen");
    EXPECT_TRUE(source->opened.isEmpty()) << "no link without an organisation";

    // An answer arriving after the panel closed changes nothing and does not crash.
    source->loadFails = false;
    // Must be set before open(), so that the load is still suspended when the panel is looked at
    // and then destroyed.
    source->pendingLoad = std::make_shared<Completion<void>>();
    open(QStringLiteral("1111"));
    EXPECT_EQ(panel->state().phase(), home::StadiumDashboardState::Phase::loading);
    panel.reset();
    // Resumes the load with its panel gone; draining the events then runs whatever was waiting on
    // the answer.
    source->pendingLoad->setValue();
    drainEvents();

    source->pendingLoad.reset();
    source->canOpen = false;
    home::StadiumDashboardPanel &shown = open(QStringLiteral("1111"));
    press("stadiumDashOpen");
    EXPECT_EQ(source->opened.size(), 1);
    EXPECT_EQ(panelNotice(&shown), QStringLiteral("Link cannot be opened"));
}

TEST_F(StadiumDashboardTest, AReaderAndAnEyeInBothLanguages) {
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Captured by value, because the provider stays installed after the loop variable is gone.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            open(QStringLiteral("0042"));
            press("stadiumDashEdit");
            auto host = std::make_unique<QScrollArea>();
            host->setWidgetResizable(true);
            host->resize(size);
            panel->setParent(nullptr);
            // The scroll area takes ownership and deletes the panel with itself at the end of the
            // round. The fixture's pointer is null from here on, so press() and pin() must wait
            // for the next open().
            host->setWidget(panel.release());
            host->show();
            drainEvents();
            // Faults are gathered over both languages and sizes and checked once at the end, so
            // one run reports them together.
            for (const QString &fault : AccessibilityWalk{language, {}}.faults(host.get())) {
                faults << language + QStringLiteral(": ") + fault;
            }
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                host->grab().save(QStringLiteral("%1/stadium_dashboard_%2_%3x%4.png")
                                      .arg(folder, language)
                                      .arg(size.width())
                                      .arg(size.height()));
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}
