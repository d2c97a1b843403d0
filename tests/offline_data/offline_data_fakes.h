/*
 * Stands in for the session, object storage, HTTP client, download backend and local database with
 * objects that keep their answers in public fields. A test fills these fields, runs the code that
 * uses the interfaces, and then compares the calls lists. Each list belongs to one fake, so it
 * shows the order within that fake but not between two of them. Failures come from a missing key
 * or a flag, and are thrown after the call was logged. Replies arrive without delay, except for
 * HTTP addresses a test chooses to hold back.
 */
#pragma once

#include "services/offline_data/offline_data_service.h"
#include "services/offline_data/signed_in_session.h"
#include "utils/completion.h"

#include <supabase/errors.h>

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

namespace quorvel::test {

// Starts with a token but no user, so a test that needs a signed-in user must set one. The fields
// are read on each call, which lets a test sign out midway.
struct FakeSession final : SignedInSession {
    std::optional<QString> user;
    std::optional<QString> token = QStringLiteral("token-1");
    std::optional<QString> userId() const override { return user; }
    std::optional<QString> accessToken() const override { return token; }
};

// Objects by "bucket/path"; signed addresses by the same key. Every call is logged in order.
struct FakeStorage final : ObjectStorage {
    QHash<QString, QByteArray> objects;
    QHash<QString, QString> signedUrls;
    QStringList calls;

    // Succeeds without keeping the bytes: a later download does not find them, and calls gets no
    // entry. The same goes for remove.
    QCoro::Task<void> upload(QString, QString, QByteArray, UploadOptions) override { co_return; }
    QCoro::Task<QByteArray> download(QString bucket, QString path) override {
        const QString key = bucket + QLatin1Char('/') + path;
        // Logged before the lookup, so a failed attempt is visible too.
        calls << QStringLiteral("storage ") + key;
        // Asking contains() keeps a missing object apart from an empty one, which is returned as
        // normal content.
        if (!objects.contains(key)) {
            throw supabase::BackendException(supabase::ErrorSource::Storage, 400, QStringLiteral("not_found"),
                                             QStringLiteral("Object not found"));
        }
        co_return objects.value(key);
    }
    QCoro::Task<void> remove(QString, QStringList) override { co_return; }
    // The lifetime is part of the log entry, so "sign logos/a.png 60" pins it down as well.
    // Signing looks in signedUrls and not in objects: a test that wants both must fill both.
    QCoro::Task<QString> createSignedUrl(QString bucket, QString path, int expiresInSeconds) override {
        const QString key = bucket + QLatin1Char('/') + path;
        calls << QStringLiteral("sign %1 %2").arg(key).arg(expiresInSeconds);
        if (!signedUrls.contains(key)) {
            throw supabase::BackendException(supabase::ErrorSource::Storage, 400, QStringLiteral("not_found"),
                                             QStringLiteral("Object not found"));
        }
        co_return signedUrls.value(key);
    }
    QString getPublicUrl(QString, QString) override { return {}; }
};

// Answers by address; an address in hanging waits until released (at the latest when the fake
// goes away).
struct FakeHttp final : supabase::HttpClient {
    // The key is the full text of the requested URL, query included, so it must be spelled just as
    // QUrl prints it.
    QHash<QString, supabase::HttpResponse> answers;
    QStringList hanging;
    QStringList calls;
    // Shared between this list and the suspended send, so the state lasts until both are done with
    // it.
    std::vector<std::shared_ptr<Completion<supabase::HttpResponse>>> waiting;

    ~FakeHttp() override { release(); }
    // The list is moved out first, so a caller that resumes and sends again adds to a fresh list
    // and not to the one being walked. Those released get a default response, not the entry in
    // answers.
    void release() {
        auto all = std::move(waiting);
        for (auto &state : all) {
            state->setValue(supabase::HttpResponse{});
        }
    }
    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        const QString url = request.url.toString();
        calls << url;
        // Checked before answers, so an address in both lists waits.
        if (hanging.contains(url)) {
            auto state = std::make_shared<Completion<supabase::HttpResponse>>();
            waiting.push_back(state);
            co_return co_await Completion<supabase::HttpResponse>::wait(state);
        }
        if (!answers.contains(url)) {
            // An address nobody prepared behaves like a machine without a network, not like a
            // server that answers 404.
            throw supabase::TransportException::hostLookup(request.url.host());
        }
        co_return answers.value(url);
    }

    static supabase::HttpResponse ok(QByteArray body) { return supabase::HttpResponse{200, {}, std::move(body)}; }
};

// Unlike the session fake, it starts with a user signed in. Flags appear in the log as 0 or 1, as
// in "mirror org-1 viewer-1 1" for a forced full scope.
struct FakeDownloadBackend final : OfflineDownloadBackend {
    std::optional<QString> user = QStringLiteral("viewer-1");
    std::optional<QString> logoUrl;
    QHash<QString, std::vector<Json>> rows; // by table
    std::vector<OrganizationMirrorProgress> mirrorReports;
    bool mirrorFails = false;
    QStringList calls;

    std::optional<QString> currentUserId() const override { return user; }
    QCoro::Task<void> mirrorOrganization(QString organizationUuid, QString viewerId, bool forceFullGameScope,
                                         OrganizationMirrorService::ProgressCallback onProgress) override {
        calls << QStringLiteral("mirror %1 %2 %3").arg(organizationUuid, viewerId).arg(forceFullGameScope);
        // The reports go out before the failure is raised, so a test can have a mirror that makes
        // progress and then breaks off.
        for (const auto &report : mirrorReports) {
            onProgress(report);
        }
        if (mirrorFails) {
            throw AppException(QStringLiteral("mirror failed"));
        }
        co_return;
    }
    QCoro::Task<std::optional<QString>> organizationLogoUrl(QString key, bool byUuid) override {
        calls << QStringLiteral("organization %1 %2").arg(key).arg(byUuid);
        // The same address comes back for any key. Whether the id or the uuid was used shows in
        // the log alone.
        co_return std::optional<QString>(logoUrl);
    }
    QCoro::Task<std::vector<Json>> organizationRows(QString table, QString columns, QString uuid) override {
        calls << QStringLiteral("rows %1 [%2] %3").arg(table, columns, uuid);
        // The table name picks the rows. Columns and uuid are logged but filter nothing, and an
        // unknown table gives an empty list.
        co_return rows.value(table);
    }
    QCoro::Task<void> prefetchPublishedLogos() override {
        calls << QStringLiteral("club logos");
        co_return;
    }
};

struct FakeLocalData final : OfflineLocalData {
    QHash<QString, QString> uuidByTextId;
    bool clearFails = false;
    QStringList calls;

    QCoro::Task<std::optional<QString>> organizationUuidForTextId(QString id) override {
        // An unknown id gives an empty answer, not an error, and the lookup is not logged.
        if (!uuidByTextId.contains(id)) {
            co_return std::nullopt;
        }
        co_return uuidByTextId.value(id);
    }
    QCoro::Task<void> clearOrganizationData(QString id, std::optional<QString> second) override {
        // A dash marks a missing second id, as in "clear org-1 -". The entry is written before
        // clearFails is looked at, so a refused attempt counts as well.
        calls << QStringLiteral("clear %1 %2").arg(id, second.value_or(QStringLiteral("-")));
        if (clearFails) {
            throw AppException(QStringLiteral("database locked"));
        }
        co_return;
    }
};

} // namespace quorvel::test
