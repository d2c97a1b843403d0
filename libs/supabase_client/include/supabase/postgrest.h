#pragma once

// The REST layer (PostgREST dialect) with a query builder shaped like the service's official
// clients:
//
//   auto query = client.from("games").select("id,home_team", Count::Exact).eq("season_id", id)
//                    .order("game_date", false).range(0, 19);
//   PostgrestResponse page = co_await query.execute();
//
// Build the query into a named local before co_await (GCC 12 may destroy temporaries of the
// awaiting statement twice). Failures are thrown: BackendException for refusals,
// TransportException / TimeoutException when no answer came.

#include "supabase/errors.h"
#include "supabase/http_client.h"
#include "supabase/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace supabase {

// A filter operand: text, number, boolean, null or JSON (arrays and objects for contains,
// containedBy and in).
class FilterValue {
public:
    FilterValue(const QString &value) : _value(toStd(value)) {}
    FilterValue(const char *value) : _value(value) {}
    FilterValue(const std::string &value) : _value(value) {}
    FilterValue(std::nullptr_t) : _value(nullptr) {}
    FilterValue(const Json &value) : _value(value) {}
    template <typename T>
    requires std::is_arithmetic_v<T> FilterValue(T value) : _value(value) {}

    const Json &json() const { return _value; }
    // The value as it appears after "op." in a filter (strings unquoted, JSON printed).
    QString text() const;

private:
    Json _value;
};

enum class Count { None, Exact, Planned, Estimated };

struct PostgrestResponse {
    Json data;                   // array, object (single), scalar (rpc) or null (no body)
    std::optional<qint64> count; // the total of Content-Range, when the server gave one
    int status = 0;
    HeaderList headers;
};

namespace detail {
struct RestContext;
}

// One request under construction. Copyable; execute() may run more than once.
class PostgrestQuery {
public:
    // A read (GET, or HEAD when head) or, after a write, the columns to return
    // (Prefer: return=representation).
    PostgrestQuery &select(const QString &columns = QStringLiteral("*"), Count count = Count::None, bool head = false);
    // values: one object or an array of objects. An array also sends columns=... (the union of
    // keys); defaultToNull false sends Prefer missing=default.
    PostgrestQuery &insert(const Json &values, Count count = Count::None, bool defaultToNull = true);
    PostgrestQuery &update(const Json &values, Count count = Count::None);
    PostgrestQuery &upsert(const Json &values, const QString &onConflict = {}, bool ignoreDuplicates = false,
                           Count count = Count::None, bool defaultToNull = true);
    // DELETE (named with a trailing underscore: delete is a C++ keyword).
    PostgrestQuery &delete_(Count count = Count::None);

    PostgrestQuery &eq(const QString &column, const FilterValue &value);
    PostgrestQuery &neq(const QString &column, const FilterValue &value);
    PostgrestQuery &gt(const QString &column, const FilterValue &value);
    PostgrestQuery &gte(const QString &column, const FilterValue &value);
    PostgrestQuery &lt(const QString &column, const FilterValue &value);
    PostgrestQuery &lte(const QString &column, const FilterValue &value);
    PostgrestQuery &like(const QString &column, const QString &pattern);
    PostgrestQuery &ilike(const QString &column, const QString &pattern);
    // value: null, true, false or "unknown".
    PostgrestQuery &is(const QString &column, const FilterValue &value);
    PostgrestQuery &in(const QString &column, const QList<FilterValue> &values);
    PostgrestQuery &in(const QString &column, const QStringList &values);
    // Text is sent as written ("{a,b}", "[1,5)"); a JSON array becomes {a,b}, an object its JSON.
    PostgrestQuery &contains(const QString &column, const FilterValue &value);
    PostgrestQuery &containedBy(const QString &column, const FilterValue &value);
    // column=not.op.value; for "in" a JSON array becomes the (a,b) list.
    PostgrestQuery &not_(const QString &column, const QString &op, const FilterValue &value);
    // or=(filters), filters written as "a.eq.1,b.gt.2" (see quoteListValue); on an embedded
    // resource when referencedTable is given.
    PostgrestQuery &or_(const QString &filters, const QString &referencedTable = {});
    // Any operator: column=op.value.
    PostgrestQuery &filter(const QString &column, const QString &op, const FilterValue &value);

    PostgrestQuery &order(const QString &column, bool ascending = true, std::optional<bool> nullsFirst = std::nullopt,
                          const QString &referencedTable = {});
    PostgrestQuery &limit(qint64 count, const QString &referencedTable = {});
    // Rows from..to, both inclusive and zero-based (offset and limit).
    PostgrestQuery &range(qint64 from, qint64 to, const QString &referencedTable = {});
    // Exactly one row as an object; otherwise the server's 406 PGRST116.
    PostgrestQuery &single();
    // Zero rows give null data, one row the object, several a PGRST116 error.
    PostgrestQuery &maybeSingle();

    // Sends this request with this bearer token instead of the client's current session, so work
    // bound to a session cannot drift to another one.
    PostgrestQuery &withAccessToken(const QString &accessToken);
    PostgrestQuery &withTimeout(std::chrono::milliseconds timeout);
    PostgrestQuery &withHeader(const QByteArray &name, const QByteArray &value);

    QCoro::Task<PostgrestResponse> execute() const;

    // The request as it would be sent with this bearer token (for logs and transports).
    HttpRequest buildRequest(const QString &bearer) const;

private:
    friend class PostgrestClient;
    enum class Single { No, One, Maybe };
    enum class Write { None, Insert, Update, Upsert, Delete };

    PostgrestQuery(std::shared_ptr<const detail::RestContext> context, QString path);
    PostgrestQuery &addParam(const QString &key, const QString &value);
    PostgrestQuery &setParam(const QString &key, const QString &value);
    static QCoro::Task<PostgrestResponse> run(PostgrestQuery query);

    std::shared_ptr<const detail::RestContext> _context;
    QString _path;
    QByteArray _method = "GET";
    QList<QPair<QString, QString>> _params;
    HeaderList _headers;
    std::optional<Json> _body;
    Write _write = Write::None;
    bool _returning = false;
    Count _count = Count::None;
    QString _resolution;
    bool _missingDefault = false;
    Single _single = Single::No;
    std::optional<QString> _accessToken;
    std::chrono::milliseconds _timeout{0};
};

struct PostgrestOptions {
    QUrl restUrl; // ".../rest/v1"
    QString apiKey;
    std::shared_ptr<HttpClient> http;
    HeaderList headers; // sent with every request (X-Client-Info, ...)
    QString schema;     // Accept-Profile / Content-Profile when not empty
    std::chrono::milliseconds timeout{0};
    // The bearer of the current session; empty text or no provider sends the key as bearer.
    std::function<QCoro::Task<QString>()> accessToken;
};

struct RpcOptions {
    bool head = false;
    bool get = false; // read-only functions: arguments become query parameters
    Count count = Count::None;
};

class PostgrestClient {
public:
    explicit PostgrestClient(PostgrestOptions options);

    PostgrestQuery from(const QString &table) const;
    PostgrestQuery rpc(const QString &function, const Json &params = Json::object(), RpcOptions options = {}) const;

    // A client for another schema on the same connection settings.
    PostgrestClient schema(const QString &schema) const;
    // A fixed bearer token for every later request of this client (empty: back to the session).
    void setAuth(const QString &accessToken);
    QUrl restUrl() const;
    HttpClient &http() const;

    // A value quoted for use inside in.(...) and or=(...) lists where it holds , . : ( ) " \ or
    // spaces.
    static QString quoteListValue(const QString &value);

private:
    std::shared_ptr<detail::RestContext> _context;
};

} // namespace supabase
