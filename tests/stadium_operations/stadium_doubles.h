/*
 * Provides two in-memory doubles for tests of the stadium and catalogue services: one stores
 * objects, the other looks up organisations and keeps cached lists. Their state is public and
 * works in both directions. A test seeds entries or sets failure flags before a call and reads the
 * recorded uploads, removals, patches and lists after it. Nothing is locked, so a double belongs
 * to one test on one thread.
 */
#pragma once

#include "services/outbox/outbox_queue.h"
#include "services/supabase/catalogue_operations.h"
#include "services/supabase/stadium_position_operations.h"
#include "services/supabase/system_operations.h"
#include "support/recording_queue.h"
#include "utils/errors.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace quorvel::test {

// Object storage in memory; can be told to refuse signing or public addresses.
class MemoryStorage final : public ObjectStorage {
public:
    struct Upload {
        QString bucket;
        QString path;
        UploadOptions options;
    };
    QCoro::Task<void> upload(QString bucket, QString path, QByteArray bytes, UploadOptions options) override {
        const auto key = std::make_pair(bucket, path);
        // Without upsert an existing object makes the upload throw before anything is stored or
        // recorded, so uploads lists successful writes only.
        if (!options.upsert && objects.count(key)) {
            throw AppException(QStringLiteral("The resource already exists"));
        }
        objects[key] = bytes;
        uploads.push_back({bucket, path, options});
        co_return;
    }
    QCoro::Task<QByteArray> download(QString bucket, QString path) override {
        const auto it = objects.find({bucket, path});
        if (it == objects.end()) {
            throw AppException(QStringLiteral("Object not found"));
        }
        QByteArray copy = it->second;
        co_return copy;
    }
    QCoro::Task<void> remove(QString bucket, QStringList paths) override {
        // The request is recorded as asked, before erasing. A path without an object is simply
        // skipped, so removals can name more paths than were stored.
        removals.push_back({bucket, paths});
        for (const auto &path : paths) {
            objects.erase({bucket, path});
        }
        co_return;
    }
    // Does not look whether the object exists; failSigning alone makes it throw. The lifetime
    // becomes part of the address, ending in ttl=3600 for an hour, so a test can check which
    // expiry was requested.
    QCoro::Task<QString> createSignedUrl(QString bucket, QString path, int expiresInSeconds) override {
        if (failSigning) {
            throw AppException(QStringLiteral("Object not found"));
        }
        co_return QStringLiteral("https://files.test/sign/%1/%2?ttl=%3").arg(bucket, path).arg(expiresInSeconds);
    }
    QString getPublicUrl(QString bucket, QString path) override {
        if (failPublic) {
            throw AppException(QStringLiteral("no public address"));
        }
        return QStringLiteral("https://files.test/public/%1/%2").arg(bucket, path);
    }

    // Keyed by bucket and path together, so the same path in two buckets means two objects.
    std::map<std::pair<QString, QString>, QByteArray> objects;
    std::vector<Upload> uploads;
    std::vector<std::pair<QString, QStringList>> removals;
    bool failSigning = false;
    bool failPublic = false;
};

// Organisations come from a fixed list (or fail); the cache is a map whose entries can be aged.
class FakeCatalogueCollaborators final : public CatalogueCollaborators {
public:
    // A club the catalogue finds by either of its ids.
    void addOrganization(const QString &id, const QString &organizationId) {
        Organization organization;
        organization.id = id;
        organization.organizationId = organizationId;
        organizations.push_back(organization);
    }
    // Either id matches and the first organisation added wins; an unknown key throws instead of
    // returning an empty organisation.
    QCoro::Task<Organization> getOrganization(QString key) override {
        for (const auto &organization : organizations) {
            if (organization.id == key || organization.organizationId == key) {
                co_return organization;
            }
        }
        throw AppException(QStringLiteral("Organization mit ID ") + key + QStringLiteral(" nicht gefunden"));
    }
    QCoro::Task<Organization> getOrganizationByUuid(QString uuid) override {
        auto reading = getOrganization(uuid);
        Organization organization = co_await reading;
        co_return organization;
    }
    QCoro::Task<void> upsertCompetitionInCache(QString organizationId, Competition competition) override {
        // The three patch methods only note their arguments as text in call order. They leave the
        // cache map alone, so a test sees the requested patch and not its effect.
        patches.push_back(QStringLiteral("upsert ") + organizationId + QLatin1Char(' ') + competition.id);
        co_return;
    }
    QCoro::Task<void> removeCompetitionFromCache(QString organizationId, QString competitionId) override {
        patches.push_back(QStringLiteral("remove ") + organizationId + QLatin1Char(' ') + competitionId);
        co_return;
    }
    QCoro::Task<void> updateCompetitionNameInCache(QString organizationId, QString competitionId,
                                                   QString name) override {
        patches.push_back(QStringLiteral("rename ") + organizationId + QLatin1Char(' ') + competitionId +
                          QLatin1Char(' ') + name);
        co_return;
    }
    QCoro::Task<void> setCachedList(QString key, Json list) override {
        cache[key] = list;
        co_return;
    }
    // A key named in expired reads as absent although its entry stays in cache. Storing the list
    // again does not lift that; the test has to take the key out of expired itself.
    QCoro::Task<std::optional<Json>> getCachedList(QString key) override {
        const auto it = cache.find(key);
        if (it == cache.end() || expired.count(key)) {
            co_return std::nullopt;
        }
        Json copy = it->second;
        co_return copy;
    }

    std::vector<Organization> organizations;
    std::vector<QString> patches;
    std::map<QString, Json> cache;
    std::set<QString> expired; // entries older than the cache's 600 s
};

} // namespace quorvel::test
