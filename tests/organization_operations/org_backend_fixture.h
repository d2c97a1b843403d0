/*
 * Gives the organisation tests a seeded club and devices signed in to the suite's gateway. SetUp
 * stores the club, its two roles and two members; a test then builds a Device from one of the
 * members and hands its gateway, with the fixture's preferences, session and clock, to the service
 * under test. Requests run under that member's rights, and the device's outbox shows whether a
 * service queued work instead of failing.
 */
#pragma once

#include "backend_harness.h"
#include "domain_seed.h"
#include "seeded_club_test.h"
#include "signed_in_client.h"

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "services/outbox/outbox_queue.h"
#include "services/supabase/supabase_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace quorvel::test {

// Records the type text of queued payloads and sends nothing. The pending count stays 0 even after
// an add, so tests look at added.
class NullOutbox final : public OutboxQueue {
public:
    QCoro::Task<void> add(outbox::QueuedPayload payload) override {
        added.push_back(payload.typeText());
        co_return;
    }
    QCoro::Task<int> pendingCount() override { co_return 0; }
    QStringList added;
};

// One signed-in device: a backend client on the suite's gateway and the application's gateway
// object over it.
struct Device {
    Device(BackendHarness &b, const SeededMember &member) {
        client = signedInClient(b, member);
        SupabaseService::Dependencies deps;
        deps.client = client.get();
        deps.offlineQueue = outbox;
        gateway = std::make_unique<SupabaseService>(deps);
    }
    // Fields are destroyed in reverse order, so the gateway goes before the client it points to.
    std::shared_ptr<NullOutbox> outbox = std::make_shared<NullOutbox>();
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<SupabaseService> gateway;
};

// A club with an administrator (role with "admin") and a steward without management rights.
class OrgBackendTest : public SeededClubTest {
protected:
    void SetUp() override {
        SeededClubTest::SetUp();
        org = seed.organization("FC Demo", "12345");
        adminRole = seed.role(org, "Admin", {"admin"});
        stewardRole = seed.role(org, "Steward", {"gameday_protocol_view"});
        admin = seed.member(org, "12345-1", {adminRole}, "Ada", "Admin");
        steward = seed.member(org, "12345-2", {stewardRole}, "Paul", "Steward");
        prefs = std::make_unique<PreferencesStore>(dir.filePath("prefs.json"));
        session = std::make_unique<AccountSession>(*prefs);
    }

    std::string org, adminRole, stewardRole;
    SeededMember admin, steward;
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<AccountSession> session;
    FakeClock clock;
};

} // namespace quorvel::test
