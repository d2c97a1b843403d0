// A desktop without a keychain (no Secret Service): every request to it fails. The sign-in must
// not hang on a saved account it cannot read, must not remember an account half, and says once
// why nothing is remembered.

#include "signin_fixture.h"

#include "screens/auth/club_login_screen.h"
#include "startup/gateway_core.h"
#include "support/fake_clock.h"
#include "utils/clock.h"
#include "widgets/kit_environment.h"

#include <QCheckBox>
#include <QHash>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A keychain that answers a write only when its user answers the password prompt of a new keyring,
// here after an hour on the clock.
class PromptingSecureStore final : public SecureStore {
public:
    explicit PromptingSecureStore(Clock &clock) : _clock(clock) {}
    QCoro::Task<std::optional<QString>> read(QString key) override { co_return values.value(key); }
    QCoro::Task<void> write(QString key, QString value) override {
        co_await sleepFor(_clock, std::chrono::hours(1));
        values.insert(key, value);
    }
    QCoro::Task<void> remove(QString key) override {
        values.remove(key);
        co_return;
    }
    QHash<QString, QString> values;

private:
    Clock &_clock;
};

SavedAccount steward() {
    SavedAccount a;
    a.identifier = QStringLiteral("4711-2");
    a.memberName = QStringLiteral("Sam Steward");
    a.memberNumber = QStringLiteral("4711-2");
    a.organizationName = QStringLiteral("FC Demo");
    a.organizationId = QStringLiteral("4711");
    a.organizationUuid = QStringLiteral("d0000000-0000-4000-8000-000000000001");
    a.memberId = QStringLiteral("d0000000-0000-4000-8000-000000000102");
    a.accountType = QStringLiteral("club");
    return a;
}

} // namespace

TEST(WatchedKeychain, ASessionWriteWaitingOnAKeyringPromptHoldsTheSignInOnlyBriefly) {
    FakeClock clock;
    PromptingSecureStore keyring(clock);
    const std::shared_ptr<supabase::SessionStore> sessions = secureSessionStore(keyring, clock);
    bool written = false;
    auto writing = [](std::shared_ptr<supabase::SessionStore> store, bool &done) -> QCoro::Task<void> {
        co_await store->write(QStringLiteral("session"), QStringLiteral("token"));
        done = true;
    };
    QCoro::Task<void> task = writing(sessions, written);
    QCoreApplication::processEvents();
    EXPECT_FALSE(written);
    clock.advance(kSessionWriteWait);
    runTask(std::move(task));
    EXPECT_TRUE(written) << "the sign-in goes on";
    EXPECT_FALSE(keyring.values.contains(QStringLiteral("session")));
    // The write itself goes on and lands once the prompt is answered.
    clock.advance(std::chrono::hours(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(keyring.values.value(QStringLiteral("session")), QStringLiteral("token"));
}

TEST(WatchedKeychain, TheFirstRefusalIsToldOnceAndTurnsWritesOff) {
    auto owned = std::make_unique<InMemorySecureStore>();
    InMemorySecureStore &inner = *owned;
    WatchedSecureStore store(std::move(owned));
    int told = 0;
    store.setUnavailableListener([&told] { ++told; });
    runTask(store.write("k", "v"));
    EXPECT_TRUE(store.available());
    EXPECT_EQ(told, 0);
    inner.setBroken(true);
    EXPECT_THROW(runTask(store.read("k")), SecureStoreException);
    EXPECT_THROW(runTask(store.remove("k")), SecureStoreException);
    EXPECT_FALSE(store.available());
    EXPECT_EQ(told, 1);
    // Off for the rest of the run, even when the keychain answers again: no request reaches it,
    // so a cancelled keyring prompt is not asked again and nothing waits on it.
    inner.setBroken(false);
    EXPECT_THROW(runTask(store.write("k", "w")), SecureStoreException);
    EXPECT_THROW(runTask(store.read("k")), SecureStoreException);
    EXPECT_THROW(runTask(store.remove("k")), SecureStoreException);
    EXPECT_EQ(inner.values().value("k"), QString("v"));
    // A listener that arrives later (the window opens after the refusal) hears of it at once,
    // but only once in all.
    int late = 0;
    auto refusing = std::make_unique<InMemorySecureStore>();
    refusing->setBroken(true);
    WatchedSecureStore early(std::move(refusing));
    EXPECT_THROW(runTask(early.read("k")), SecureStoreException);
    early.setUnavailableListener([&late] { ++late; });
    early.setUnavailableListener([&late] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(KeychainMissing, SavingAnAccountIsOffAndLeavesTheListAsItWas) {
    SignInWorld world;
    SavedAccountsService saved = world.auth->savedAccounts();
    SavedAccount kept = steward();
    runTask(saved.saveAccount(kept, "demo-steward-2024"));
    const auto before = world.prefs.getString(SavedAccountsService::listKey);
    ASSERT_TRUE(before);
    EXPECT_TRUE(saved.canSaveAccounts());

    world.keychain.setBroken(true);
    SavedAccount other = steward();
    other.identifier = other.memberNumber.emplace("4711-3");
    other.memberId = QStringLiteral("d0000000-0000-4000-8000-000000000103");
    EXPECT_THROW(runTask(saved.saveAccount(other, "another-password")), SecureStoreException);
    EXPECT_EQ(world.prefs.getString(SavedAccountsService::listKey), before) << "no account without its password";
    EXPECT_FALSE(saved.canSaveAccounts());
    // Even an account without a password is not remembered now.
    EXPECT_THROW(runTask(saved.saveAccount(other, QString())), SecureStoreException);
    EXPECT_EQ(world.prefs.getString(SavedAccountsService::listKey), before);
}

// The saved card whose password cannot be read: its check ends, a tap frees the page again and
// hands over to the form, and the box that would save details is off and says why.
TEST(KeychainMissing, ASavedAccountThatCannotBeReadNeverHangsTheSignIn) {
    SignInWorld world;
    SavedAccount account = steward();
    SavedAccountsService saved = world.auth->savedAccounts();
    runTask(saved.saveAccount(account, "demo-steward-2024"));
    world.keychain.setBroken(true);

    auto *screen = new ClubLoginScreen(world.context(), std::nullopt);
    world.navigator.push(screen);
    world.settle(10);
    const QString key = SavedAccountValidationService::accountKey(account);
    ClubLoginState &state = *screen->state();
    ASSERT_EQ(state.savedAccountStatuses().count(key), 1u);
    EXPECT_EQ(state.savedAccountStatuses().at(key).status, SavedAccountValidationStatus::needsRelogin);

    runTask(state.loginWithSavedAccount(account));
    world.settle();
    EXPECT_FALSE(state.busyAccountKey().has_value());
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(world.topName(), "clubLoginScreen");
    EXPECT_EQ(screen->findChild<QLineEdit *>("clubLoginIdentifier")->text(), "4711-2");
    EXPECT_EQ(world.backend.count("signIn"), 0);

    auto *box = screen->findChild<QCheckBox *>("clubLoginSaveDetails");
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(box->isEnabled());
    auto *why = screen->findChild<QLabel *>("clubLoginSaveDetailsSubtitle");
    ASSERT_TRUE(why);
    EXPECT_EQ(why->text(), widgets::kitText("secureStoreUnavailable"));
}
