/*
 * Serves an organisation's competitions, units and roles from the local cache and renews them from
 * the backend sources. A cached read answers at once and starts a refresh whose result is written
 * for the next read; without a usable entry the caller waits for the fetch. The upsert, remove and
 * rename methods patch the cached list in place, without asking the backend. Lists are stored as
 * JSON arrays under one key per organisation and kind, and a failed cache write is logged, not
 * passed on.
 */
#include "services/supabase/cached_catalogue_lists.h"

#include "utils/app_log.h"
#include "utils/fire_and_forget.h"

#include <algorithm>

namespace quorvel {

namespace {

template <typename T> Json toJsonList(const QList<T> &records) {
    Json list = Json::array();
    for (const auto &record : records) {
        list.push_back(record.toJson());
    }
    return list;
}

// The cached list as records; an element that no longer decodes makes the whole entry count as
// absent, so the read goes to the backend instead of showing half a list.
template <typename T> std::optional<QList<T>> decodeList(const std::optional<Json> &cached) {
    // Absent and empty differ: nullopt sends the reader to the backend, while a cached empty array
    // is a valid answer with no records.
    if (!cached) {
        return std::nullopt;
    }
    QList<T> records;
    try {
        for (const auto &element : *cached) {
            records.push_back(T::fromJson(Json(element)));
        }
    } catch (...) {
        return std::nullopt;
    }
    return records;
}

// Gives an empty string for an element that is no object or has no text id, so callers can compare
// ids without checking the shape first.
QString idOf(const Json &element) {
    if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) {
        return {};
    }
    return QString::fromStdString(element["id"].get<std::string>());
}

QStringList permissionKeys(const Role &role) {
    QStringList keys;
    for (const auto &permission : role.permissions) {
        keys.push_back(permission.key);
    }
    return keys;
}

QString keyList(const QStringList &keys) {
    return QStringLiteral("[") + keys.join(QStringLiteral(", ")) + QStringLiteral("]");
}

// A cached list with record in place of the one of its id, kept in the list's order.
template <typename T, typename Less>
QList<T> withRecordSorted(const std::optional<Json> &cached, const T &record, Less less) {
    auto records = decodeList<T>(cached).value_or(QList<T>());
    records.removeIf([&](const T &r) { return r.id == record.id; });
    records.push_back(record);
    // The record was appended last and the sort is stable, so it lands behind entries that compare
    // equal to it.
    std::stable_sort(records.begin(), records.end(), less);
    return records;
}

// The cached list at once, fetched again in the background; without one, the fetch itself.
template <typename T>
QCoro::Task<QList<T>> cachedThenRefreshed(std::optional<QList<T>> cached, std::function<QCoro::Task<QList<T>>()> fetch,
                                          QString refreshTag) {
    // Nothing can be shown yet, so the fetch is awaited and its failure reaches the caller.
    if (!cached) {
        auto fetching = fetch();
        QList<T> fresh = co_await fetching;
        co_return fresh;
    }
    // The caller gets the old list, and the refreshed one shows only at the next read. The refresh
    // can outlive this coroutine because the fetch methods hold their own copy of the organisation
    // id, but they still use the service, which must exist until they finish.
    fireAndForget(fetch(), QStringLiteral("SupabaseCacheService"), refreshTag);
    co_return *cached;
}

} // namespace

SupabaseCacheService::SupabaseCacheService(CacheService &cache, Sources sources)
    : _cache(cache), _sources(std::move(sources)) {}

void SupabaseCacheService::write(const QString &key, const Json &list) {
    // The cache is only a copy of what the backend holds, so a failure here must not cost the
    // caller the records already fetched.
    try {
        _cache.setData(key, list);
    } catch (...) {
        appLog(QStringLiteral("[SupabaseCacheService] cache write failed key=") + key + QStringLiteral(": ") +
               errorText(std::current_exception()));
    }
}

QCoro::Task<QList<Competition>> SupabaseCacheService::fetchAndCacheCompetitions(QString organizationId) {
    auto reading = _sources.competitions(organizationId);
    // A failed read throws here, before the write, so the entry cached earlier stays as it was.
    const QList<Competition> records = co_await reading;
    write(competitionsKey(organizationId), toJsonList(records));
    co_return records;
}

QCoro::Task<QList<Unit>> SupabaseCacheService::fetchAndCacheUnits(QString organizationId) {
    auto reading = _sources.units(organizationId);
    const QList<Unit> records = co_await reading;
    write(unitsKey(organizationId), toJsonList(records));
    co_return records;
}

QCoro::Task<QList<Role>> SupabaseCacheService::fetchAndCacheRoles(QString organizationId) {
    auto reading = _sources.roles(organizationId);
    const QList<Role> roles = co_await reading;
    appLog(QStringLiteral("[fetchAndCacheRoles] fetched %1 roles").arg(roles.size()));
    for (const auto &role : roles) {
        appLog(QStringLiteral("[fetchAndCacheRoles] role=%1 perms=%2 keys=%3")
                   .arg(role.name)
                   .arg(role.permissions.size())
                   .arg(keyList(permissionKeys(role))));
    }
    // Conversion and the log sample sit inside the try as well, so a failure in either is logged
    // and the fetched roles are still returned.
    try {
        const Json list = toJsonList(roles);
        // The sample is the first role's permissions as stored, or N/A for an empty list, since
        // front() needs at least one element.
        const QString sample = list.empty() ? QStringLiteral("N/A")
                                            : QString::fromStdString(list.front().value("permissions", Json()).dump());
        appLog(QStringLiteral("[fetchAndCacheRoles] caching %1 roles, samplePerms=%2").arg(roles.size()).arg(sample));
        _cache.setData(rolesKey(organizationId), list);
    } catch (...) {
        appLog(QStringLiteral("[fetchAndCacheRoles] CACHE ERROR: ") + errorText(std::current_exception()));
    }
    co_return roles;
}

QCoro::Task<QList<Competition>> SupabaseCacheService::getCompetitionsCached(QString organizationId) {
    auto answering = cachedThenRefreshed<Competition>(
        decodeList<Competition>(_cache.getData(competitionsKey(organizationId))),
        [this, organizationId]() { return fetchAndCacheCompetitions(organizationId); },
        QStringLiteral("competitions refresh"));
    co_return co_await answering;
}

QCoro::Task<QList<Unit>> SupabaseCacheService::getUnitsCached(QString organizationId) {
    auto answering = cachedThenRefreshed<Unit>(
        decodeList<Unit>(_cache.getData(unitsKey(organizationId))),
        [this, organizationId]() { return fetchAndCacheUnits(organizationId); }, QStringLiteral("units refresh"));
    co_return co_await answering;
}

// Follows the same path as cachedThenRefreshed, written out so that each step can be logged.
QCoro::Task<QList<Role>> SupabaseCacheService::getRolesCached(QString organizationId) {
    const QString key = rolesKey(organizationId);
    const auto raw = _cache.getData(key);
    appLog(QStringLiteral("[getRolesCached] cacheKey=%1 hasCached=%2 cachedLen=%3")
               .arg(key, raw ? QStringLiteral("true") : QStringLiteral("false"),
                    raw ? QString::number(raw->size()) : QStringLiteral("null")));
    // An entry that exists but no longer decodes also gives nullopt, so the log can show
    // hasCached=true followed by NO CACHE.
    auto cached = decodeList<Role>(raw);
    if (!cached) {
        appLog(QStringLiteral("[getRolesCached] NO CACHE -> calling fetchAndCacheRoles"));
        auto fetching = fetchAndCacheRoles(organizationId);
        QList<Role> fresh = co_await fetching;
        co_return fresh;
    }
    for (const auto &role : *cached) {
        appLog(QStringLiteral("[getRolesCached] CACHED role=%1 perms=%2 keys=%3")
                   .arg(role.name)
                   .arg(role.permissions.size())
                   .arg(keyList(permissionKeys(role))));
    }
    fireAndForget(fetchAndCacheRoles(organizationId), QStringLiteral("SupabaseCacheService"),
                  QStringLiteral("roles refresh"));
    co_return *cached;
}

QCoro::Task<void> SupabaseCacheService::upsertCompetitionInCache(QString organizationId, Competition competition) {
    const QString key = competitionsKey(organizationId);
    write(key,
          toJsonList(withRecordSorted(_cache.getData(key), competition, [](const Competition &a, const Competition &b) {
              // Oldest first, compared in microseconds.
              return a.createdAt.microsSinceEpoch() < b.createdAt.microsSinceEpoch();
          })));
    co_return;
}

QCoro::Task<void> SupabaseCacheService::removeCompetitionFromCache(QString organizationId, QString competitionId) {
    removeFromCachedList(competitionsKey(organizationId), competitionId);
    co_return;
}

QCoro::Task<void> SupabaseCacheService::updateCompetitionNameInCache(QString organizationId, QString competitionId,
                                                                     QString name) {
    const QString key = competitionsKey(organizationId);
    auto cached = _cache.getData(key);
    // Without a cached list there is nothing to rename; the next read fetches the current name
    // anyway.
    if (!cached) {
        co_return;
    }
    // Edits the raw JSON instead of decoding it, so the other fields and elements stay exactly as
    // stored. The change is made on a copy that is written only when the id is found.
    Json list = *cached;
    for (auto &element : list) {
        if (idOf(element) == competitionId) {
            element["name"] = name;
            write(key, list);
            co_return;
        }
    }
}

QCoro::Task<void> SupabaseCacheService::upsertRoleInCache(QString organizationId, Role role) {
    // Code-unit order of the lower-cased names, as the role list shows them.
    const QString key = rolesKey(organizationId);
    write(key, toJsonList(withRecordSorted(_cache.getData(key), role, [](const Role &a, const Role &b) {
              // Comparing code units places umlauts after z: "ärzte" follows "zeugwart", because ä
              // is 0xE4 and z is 0x7A.
              return QString::compare(a.name.toLower(), b.name.toLower(), Qt::CaseSensitive) < 0;
          })));
    co_return;
}

QCoro::Task<void> SupabaseCacheService::removeRoleFromCache(QString organizationId, QString roleId) {
    removeFromCachedList(rolesKey(organizationId), roleId);
    co_return;
}

// Works on the raw elements for any kind of list, so entries that would not decode as records
// survive the removal.
void SupabaseCacheService::removeFromCachedList(const QString &key, const QString &id) {
    auto cached = _cache.getData(key);
    if (!cached) {
        return;
    }
    Json kept = Json::array();
    for (const auto &element : *cached) {
        // For a non-empty id, elements without a text id never match and are kept.
        if (idOf(element) != id) {
            kept.push_back(element);
        }
    }
    // Written back even when no element matched, in which case the content is the same as before.
    write(key, kept);
}

} // namespace quorvel
