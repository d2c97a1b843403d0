#pragma once

#include "backend_harness.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::test {

// Asks a write to answer with the rows it wrote.
inline const QList<QPair<QByteArray, QByteArray>> kRepresentation = {{"Prefer", "return=representation"}};

// Whether the gateway answered with status and the error code in the body.
inline ::testing::AssertionResult answeredWith(const HttpReply &r, int status, const char *code) {
    if (r.status == status && r.json()["code"] == code) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "answered " << r.status << " " << r.body.toStdString();
}

// Base of the backend conformance tests: empties the test tables and offers clients as anon,
// as service role, and as signed-up users.
class BackendTest : public ::testing::Test {
protected:
    BackendTest() : b(BackendHarness::instance()), anon(b.url(), b.anonKey()), service(b.url(), b.serviceKey()) {
        service.setBearer(b.serviceKey());
    }

    void SetUp() override {
        b.emptyTables("public.teams, public.players, public.team_profiles, public.fixtures, public.notes, "
                      "public.vault, auth.users, auth.password_attempts, quorvel.applied_mutations");
    }

    // Four teams, three players, one profile.
    void seedTeams() {
        b.sql("INSERT INTO public.teams (name, city, founded, rank, tags, info) VALUES "
              "('Rovers', 'Leeds', 1900, 2, '{red,blue}', '{\"colors\":{\"home\":\"red\"}}'),"
              "('United', 'Leeds', 1878, 1, '{red}', NULL),"
              "('City', 'York', NULL, NULL, '{}', NULL),"
              "('Athletic', 'Hull', 1920, 3, '{green}', NULL)");
        b.sql("INSERT INTO public.players (team_id, name, number, rating) SELECT id, 'Ann', 1, 7.5 FROM public.teams "
              "WHERE name = 'Rovers'");
        b.sql("INSERT INTO public.players (team_id, name, number, rating) SELECT id, 'Bob', 2, 6 FROM public.teams "
              "WHERE name = 'Rovers'");
        b.sql("INSERT INTO public.players (team_id, name, number, rating) SELECT id, 'Cid', 9, NULL FROM public.teams "
              "WHERE name = 'United'");
        b.sql("INSERT INTO public.team_profiles (team_id, motto) SELECT id, 'Onwards' FROM public.teams WHERE name = "
              "'Rovers'");
    }

    struct Session {
        std::string accessToken;
        std::string refreshToken;
        std::string userId;
    };

    // A gateway of the test's own on the suite's settings as tune changes them; url gets its address.
    std::unique_ptr<gateway::Gateway> startOwnGateway(const std::function<void(gateway::GatewayConfig &)> &tune,
                                                      QString &url) {
        auto config = b.config();
        tune(config);
        return b.startGateway(config, &url);
    }

    Session signUp(const std::string &email, const std::string &password = "secret-pass-1") {
        auto r = anon.sendJson("POST", "/auth/v1/signup", {{"email", email}, {"password", password}});
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        auto j = r.json();
        return {j["access_token"], j["refresh_token"], j["user"]["id"]};
    }

    BackendHttp userClient(const Session &s) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(QByteArray::fromStdString(s.accessToken));
        return c;
    }

    // Values of one field of a JSON array, in order.
    static std::vector<std::string> names(const HttpReply &r, const char *field = "name") {
        std::vector<std::string> out;
        auto j = r.json();
        for (const auto &row : j)
            out.push_back(row[field].is_null() ? "null" : row[field].get<std::string>());
        return out;
    }

    static QString enc(const std::string &s) {
        return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(s)));
    }

    BackendHarness &b;
    BackendHttp anon;
    BackendHttp service;
};

} // namespace quorvel::test
