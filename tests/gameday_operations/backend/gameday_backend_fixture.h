#pragma once

#include "backend_harness.h"
#include "domain_seed.h"
#include "seeded_club_test.h"
#include "signed_in_client.h"

#include "services/supabase/supabase_service.h"
#include "support/coro_test.h"
#include "support/qt_text.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvel::test {

// One club with a lead who may do everything, a steward who may only look, a second club, one
// season, one cup and one game; the lead and the steward, signed in, talk to the suite's gateway
// through their own backend client and gateway object.
class GamedayBackendTest : public SeededClubTest {
protected:
    struct Actor {
        std::unique_ptr<supabase::SupabaseClient> client;
        std::unique_ptr<SupabaseService> gateway;
        SeededMember member;
    };

    void SetUp() override {
        SeededClubTest::SetUp();
        b.emptyTables("public.game_logs");
        org = seed.organization("FC Test", "12");
        const auto adminRole = seed.role(org, "Lead", {"admin"});
        const auto viewRole = seed.role(org, "Steward", {"gameday_protocol_view"});
        leadMember = seed.member(org, "12-1", {adminRole}, "Lena", "Lead");
        stewardMember = seed.member(org, "12-2", {viewRole}, "Stefan", "Steward");
        season = seed.season(org, "2026/27");
        game = seed.game(org, season);
        cup = one("INSERT INTO public.competitions (organization_id, name, competition_type, tie_break_mode) "
                  "VALUES ($1, 'Pokal', 'cup', 'direct_penalties') RETURNING id",
                  {org});
        lead = signIn(leadMember);
        steward = signIn(stewardMember);
    }

    Actor signIn(const SeededMember &member) {
        Actor actor;
        actor.member = member;
        actor.client = signedInClient(b, member);
        SupabaseService::Dependencies deps;
        deps.client = actor.client.get();
        actor.gateway = std::make_unique<SupabaseService>(deps);
        return actor;
    }

    // The backend error code of a failed call, "" when it succeeded.
    template <typename T> static std::string codeOf(QCoro::Task<T> task) {
        try {
            runTask(std::move(task));
            return "";
        } catch (const supabase::BackendException &e) {
            return e.code().toStdString();
        }
    }

    std::string org;
    SeededMember leadMember;
    SeededMember stewardMember;
    std::string season;
    std::string game;
    std::string cup;
    Actor lead;
    Actor steward;
};

} // namespace quorvel::test
