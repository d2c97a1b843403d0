/*
 * Canned JSON goes into the public fields of the backend fake, a BetaService reads it through the
 * BetaBackend calls, and the lists filled by the write calls are checked afterwards. The
 * environment fake hands that service and a clock to the beta screens, together with a connection
 * switch and a map for resolving organizations. Writes are recorded but never change the canned
 * answers, so a reload shows a change only if the test has put it there. The failure fields are
 * looked at on each call and can be flipped between two steps of one test.
 */
#pragma once

// An in-memory beta backend: set answers and failures, and a record of what was written.

#include "screens/beta/beta_environment.h"
#include "services/beta/beta_service.h"

#include <supabase/errors.h>

#include <QStringList>

#include <vector>

namespace quorvel::test {

// Returns the exception, so each caller writes the throw itself. Thrown inside a QCoro task, it
// reaches the code that awaits the task.
inline supabase::TransportException connectionRefused() {
    return supabase::TransportException(supabase::TransportException::Kind::ConnectionRefused,
                                        QStringLiteral("connection refused"));
}

class FakeBetaBackend final : public BetaBackend {
public:
    QCoro::Task<Json> featureFlags(QString organizationId) override {
        // Counted before the failure check, so reads that end in a refused connection are in the
        // record too.
        ++flagReads;
        flagReadOrganizations.push_back(organizationId);
        if (unreachable) {
            throw connectionRefused();
        }
        // A club without an entry answers an empty array, which means no features and is not an
        // error.
        Json copy = flags.value(organizationId, Json::array());
        co_return copy;
    }
    QCoro::Task<Json> organizationFeatures(QString organizationId) override {
        if (unreachable) {
            throw connectionRefused();
        }
        // Reads the same map as featureFlags, so one assignment to `flags` serves both, but this
        // read is not counted.
        Json copy = flags.value(organizationId, Json::array());
        co_return copy;
    }
    QCoro::Task<Json> requestForOrganization(QString) override {
        if (unreachable) {
            throw connectionRefused();
        }
        Json copy = request;
        co_return copy;
    }
    QCoro::Task<Json> insertRequest(Json values) override {
        // Recorded before the connection check: an empty list proves that the call was never made,
        // not merely that it failed.
        insertedRequests.push_back(values);
        if (unreachable) {
            throw connectionRefused();
        }
        Json row = values;
        // The new row goes back to the caller only. `request` keeps its value, so a later
        // requestForOrganization does not find the insert.
        row["id"] = "req1";
        co_return row;
    }
    QCoro::Task<Json> redeem(QString code, QString organizationId) override {
        // Code and club are joined into one string, such as "654321@o1", so a test that cannot
        // know a drawn code can still check the club by the ending.
        redeemed.push_back(code + QLatin1Char('@') + organizationId);
        if (unreachable) {
            throw connectionRefused();
        }
        Json copy = redeemAnswer;
        co_return copy;
    }
    QCoro::Task<void> updateFeature(QString organizationId, QString featureKey, Json values) override {
        // Refused before recording, unlike insertRequest: featureUpdates holds accepted writes
        // only.
        if (refuseWrites) {
            throw supabase::BackendException(supabase::ErrorSource::Rest, 403, QStringLiteral("42501"),
                                             QStringLiteral("filtered"));
        }
        featureUpdates.push_back(Json{{"org", organizationId}, {"key", featureKey}, {"values", values}});
        co_return;
    }
    QCoro::Task<void> notifyBetaEvent(QString body, QString organizationId, QString title,
                                      std::optional<QString> member) override {
        pushes.push_back(Json{{"body", body}, {"org", organizationId}, {"title", title}, {"member", member}});
        co_return;
    }
    QCoro::Task<Json> listCodes() override {
        Json copy = codes; // GCC 12 moves from a member named in co_return
        co_return copy;
    }
    QCoro::Task<Json> insertCode(Json values) override {
        insertedCodes.push_back(values);
        // Counts down the refusals: with 2, the first two inserts fail as duplicates and the third
        // succeeds. All three are in insertedCodes.
        if (takenCodes > 0) {
            --takenCodes;
            throw supabase::BackendException(supabase::ErrorSource::Rest, 409, QStringLiteral("23505"),
                                             QStringLiteral("duplicate key"));
        }
        Json row = values;
        // Numbered by attempts, not by accepted rows: after one refusal the first accepted row is
        // "code2".
        row["id"] = "code" + std::to_string(insertedCodes.size());
        co_return row;
    }
    QCoro::Task<void> updateCode(QString id, Json values) override {
        updatedCodes.push_back(Json{{"id", id}, {"values", values}});
        co_return;
    }
    QCoro::Task<void> deleteCode(QString id) override {
        // `codes` stays as it is, so a deleted code is listed again after a reload.
        deletedCodes.push_back(id);
        co_return;
    }
    QCoro::Task<Json> listRequests() override {
        Json copy = requests; // GCC 12 moves from a member named in co_return
        co_return copy;
    }
    QCoro::Task<void> updateRequest(QString id, Json values) override {
        updatedRequests.push_back(Json{{"id", id}, {"values", values}});
        co_return;
    }
    QCoro::Task<Json> listRedemptions() override {
        Json copy = redemptions; // GCC 12 moves from a member named in co_return
        co_return copy;
    }
    QCoro::Task<Json> listOrganizations() override {
        Json copy = organizations; // GCC 12 moves from a member named in co_return
        co_return copy;
    }

    // Concerns the flag, feature and request reads, insertRequest and redeem; the other calls
    // answer regardless.
    bool unreachable = false;
    bool refuseWrites = false;
    int takenCodes = 0;
    int flagReads = 0;
    QStringList flagReadOrganizations;
    QHash<QString, Json> flags;
    Json request = nullptr;
    Json redeemAnswer = Json::object();
    Json codes = Json::array();
    Json requests = Json::array();
    Json redemptions = Json::array();
    Json organizations = Json::array();
    QStringList redeemed;
    std::vector<Json> insertedRequests, featureUpdates, pushes, insertedCodes, updatedCodes, updatedRequests;
    QStringList deletedCodes;
};

class FakeBetaEnvironment final : public beta::BetaScreenEnvironment {
public:
    explicit FakeBetaEnvironment(BetaService &service, Clock &clock) : _service(service), _clock(clock) {}
    BetaService &service() override { return _service; }
    bool allowsBulkTransfers() const override { return online; }
    QCoro::Task<std::optional<QString>> resolveOrganizationUuid(QString route) override {
        // An unknown route gives nullopt. The optional is spelled out because QString and nullopt
        // have no common type for the conditional.
        co_return uuids.contains(route) ? std::optional<QString>(uuids.value(route)) : std::nullopt;
    }
    Clock &clock() override { return _clock; }
    bool offersDrawer() const override { return false; }
    void openDrawer(QWidget *, QString, std::optional<QString>) override {}
    void openAppBackground(QWidget *) override { ++backgroundOpened; }

    bool online = true;
    QHash<QString, QString> uuids;
    int backgroundOpened = 0;

private:
    // Both are borrowed, so the service and the clock must outlive the environment.
    BetaService &_service;
    Clock &_clock;
};

} // namespace quorvel::test
