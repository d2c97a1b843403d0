#pragma once

// A signed-in device against the local backend: the backend client over a transport that records
// (and can fail or intercept) every request, the gateway, a local database in a temporary folder
// and the organisation mirror over them.
#include "backend_harness.h"
#include "seed_file.h"

#include "platform/preferences_store.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/sync_state_store.h"
#include "services/mirror/organization_mirror_service.h"
#include "services/supabase/supabase_service.h"
#include "support/coro_test.h"

#include <supabase/client.h>
#include <supabase/http_client.h>

#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <string>

namespace quorvel::test {

struct RecordedRequest {
    QString table; // the path segment after /rest/v1/
    QUrlQuery query;

    // A page of changes since a watermark. A page after a key bounds the time by the key as well,
    // so a delta's has one bound more than a full copy's.
    bool isDelta() const {
        return query.allQueryItemValues(QStringLiteral("sync_updated_at")).size() > (continuesAfterKey() ? 1 : 0);
    }
    // A page after the last row of the one before, by (sync_updated_at, id).
    bool continuesAfterKey() const { return query.hasQueryItem(QStringLiteral("or")); }
    // A call of a remote procedure (the run's question for the server time) rather than a table read.
    bool isProcedure() const { return table.startsWith(QLatin1String("rpc/")); }
    qint64 offset() const { return query.queryItemValue(QStringLiteral("offset")).toLongLong(); }
};

class RecordingHttp final : public supabase::HttpClient {
public:
    // Runs before a request is sent; throwing ends it as the transport would.
    std::function<void(const RecordedRequest &)> before;
    // Runs after an answer came.
    std::function<void(const RecordedRequest &)> after;
    std::vector<RecordedRequest> rest;
    // The REST requests as sent, kept while keepRequests is set (to replay them bare).
    bool keepRequests = false;
    std::vector<supabase::HttpRequest> sent;

    supabase::HttpClient &inner() { return _inner; }

    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        RecordedRequest recorded;
        const QString path = request.url.path();
        const qsizetype at = path.indexOf(QStringLiteral("/rest/v1/"));
        if (at >= 0) {
            recorded.table = path.mid(at + 9);
            recorded.query = QUrlQuery(request.url);
            rest.push_back(recorded);
            if (keepRequests) {
                sent.push_back(request);
            }
            if (before) {
                before(recorded);
            }
        }
        auto sending = _inner.send(std::move(request));
        supabase::HttpResponse response = co_await sending;
        if (at >= 0 && after) {
            after(recorded);
        }
        co_return response;
    }

private:
    supabase::QtHttpClient _inner;
};

struct MirrorDevice {
    MirrorDevice(const std::string &email, const std::string &password) {
        auto &b = BackendHarness::instance();
        http = std::make_shared<RecordingHttp>();
        supabase::ClientOptions options;
        options.url = QUrl(b.url());
        options.anonKey = QString::fromLatin1(b.anonKey());
        options.autoRefreshToken = false;
        options.http = http;
        client = std::make_unique<supabase::SupabaseClient>(options);
        const auto session = runTask(
            client->auth().signInWithPassword({QString::fromStdString(email), {}, QString::fromStdString(password)}));
        viewerId = session.userId();
        SupabaseService::Dependencies deps;
        deps.client = client.get();
        gateway = std::make_unique<SupabaseService>(deps);
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        prefs->setString(QStringLiteral("auth_user_id"), viewerId);
        LocalDatabaseService::Options dbOptions;
        dbOptions.folder = dir.path();
        localDb = std::make_unique<LocalDatabaseService>(*prefs, dbOptions);
        mirror = std::make_unique<OrganizationMirrorService>(*gateway, *localDb, Clock::system());
    }

    void mirrorOrganization(const QString &organizationId, bool forceFullGameScope = false) {
        runTask(mirror->mirrorOrganization(organizationId, viewerId, forceFullGameScope), std::chrono::minutes(5));
    }

    std::vector<Json> cached(const QString &organizationId, const QString &table) {
        return runTask(localDb->entityCache().readCachedEntities(organizationId, table, viewerId));
    }

    std::optional<Json> cursor(const QString &organizationId, const QString &table) {
        return runTask(localDb->syncState().readSyncCursor(organizationId, table, viewerId));
    }

    QTemporaryDir dir;
    std::shared_ptr<RecordingHttp> http;
    std::unique_ptr<supabase::SupabaseClient> client;
    QString viewerId;
    std::unique_ptr<SupabaseService> gateway;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<LocalDatabaseService> localDb;
    std::unique_ptr<OrganizationMirrorService> mirror;
};

} // namespace quorvel::test
