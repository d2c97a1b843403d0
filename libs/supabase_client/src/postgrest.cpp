/*
 * Builds PostgREST requests step by step and runs them as coroutines. PostgrestClient makes a
 * query for a table or a procedure; the chained methods only collect parameters, method, body and
 * flags, and nothing is sent before execute(). run() then picks the token, has buildRequest()
 * produce the request, and turns the answer into data, a count or an exception. Client and queries
 * share one context, so a token set on the client also reaches queries that were built earlier but
 * have not started.
 */
#include "supabase/postgrest.h"

#include <QSet>

namespace supabase {

namespace detail {
// Held through shared pointers by the client and its queries, so a query can outlive the client
// that made it. Queries see it as const; setAuth() changes it through the client.
struct RestContext {
    QUrl restUrl;
    QString apiKey;
    std::shared_ptr<HttpClient> http;
    HeaderList headers;
    QString schema;
    // Zero sets no limit of its own and lets QtHttpClient apply its default.
    std::chrono::milliseconds timeout{0};
    std::function<QCoro::Task<QString>()> accessToken;
    // When set, it takes precedence over the accessToken provider.
    std::optional<QString> fixedToken;
};
} // namespace detail

namespace {

// As the Accept value, this asks the server for one bare object instead of an array and makes any
// other number of rows an error.
const QByteArray singleObjectType = "application/vnd.pgrst.object+json";

QString countName(Count count) {
    switch (count) {
    case Count::Exact:
        return QStringLiteral("exact");
    case Count::Planned:
        return QStringLiteral("planned");
    case Count::Estimated:
        return QStringLiteral("estimated");
    case Count::None:
        break;
    }
    return {};
}

// Keeps the PostgREST operators readable in logs; everything else is percent-encoded, "+" included
// (the server decodes "+" as a space).
QByteArray encodeComponent(const QString &text) {
    // Encoding "&" and "=" keeps a value from splitting the query: "a&b=c" becomes "a%26b%3Dc".
    return QUrl::toPercentEncoding(text, "*,():!");
}

// Only text may need quotes in a list; numbers, booleans and null go in as their plain text.
QString listItem(const Json &item) {
    if (item.is_string()) {
        return PostgrestClient::quoteListValue(fromStd(item.get<std::string>()));
    }
    return FilterValue(item).text();
}

// Arrays as PostgreSQL array literals; elements with special characters are quoted.
QString arrayLiteral(const Json &array) {
    QStringList parts;
    for (const auto &item : array) {
        if (item.is_string()) {
            const QString text = fromStd(item.get<std::string>());
            static const QString special = QStringLiteral(",{}\"\\ ()");
            // An empty element would vanish without quotes, and an unquoted null would mean SQL
            // NULL instead of the word. So ["a","b c","null",3] becomes {a,"b c","null",3}.
            bool quote = text.isEmpty() || text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
            for (const QChar c : text) {
                quote = quote || special.contains(c);
            }
            if (quote) {
                QString escaped = text;
                // Backslashes are doubled first. In the other order, the backslash just added
                // before a quote would be doubled as well and the quote would end the element.
                escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                    .replace(QLatin1Char('"'), QLatin1String("\\\""));
                parts << QLatin1Char('"') + escaped + QLatin1Char('"');
            } else {
                parts << text;
            }
        } else {
            parts << FilterValue(item).text();
        }
    }
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Only arrays are rewritten. An object stays JSON, and a string passes unchanged, so a caller can
// hand over a ready literal.
QString containmentText(const FilterValue &value) {
    const Json &json = value.json();
    if (json.is_array()) {
        return arrayLiteral(json);
    }
    return value.text();
}

std::optional<qint64> totalOf(const HttpResponse &response) {
    const auto header = response.header("Content-Range");
    if (!header) {
        return std::nullopt;
    }
    const int slash = header->lastIndexOf('/');
    if (slash < 0) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 total = header->mid(slash + 1).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(total) : std::nullopt;
}

} // namespace

// A string is returned as it is, because dump() would put JSON quotes around it and they would
// become part of the compared value.
QString FilterValue::text() const {
    if (_value.is_string()) {
        return fromStd(_value.get<std::string>());
    }
    if (_value.is_null()) {
        return QStringLiteral("null");
    }
    return fromStd(_value.dump());
}

PostgrestQuery::PostgrestQuery(std::shared_ptr<const detail::RestContext> context, QString path)
    : _context(std::move(context)), _path(std::move(path)) {}

// Appends even if the key exists, so two filters on one column both count: age=gte.18 and
// age=lt.65.
PostgrestQuery &PostgrestQuery::addParam(const QString &key, const QString &value) {
    _params.append({key, value});
    return *this;
}

// For parameters that may occur once, such as select or limit: the last call wins.
PostgrestQuery &PostgrestQuery::setParam(const QString &key, const QString &value) {
    for (auto &param : _params) {
        if (param.first == key) {
            param.second = value;
            return *this;
        }
    }
    return addParam(key, value);
}

// On a write this asks for the written rows back, so it belongs after insert(), update(), upsert()
// or delete_(). Called earlier, it takes the branch for reads and the write does not return its
// rows.
PostgrestQuery &PostgrestQuery::select(const QString &columns, Count count, bool head) {
    // Whitespace outside quotes means nothing to the server; official clients strip it.
    QString cleaned;
    bool quoted = false;
    for (const QChar c : columns) {
        // Spaces inside double quotes belong to the column name: id, "full name" becomes id,"full
        // name".
        if (c.isSpace() && !quoted) {
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        }
        cleaned += c;
    }
    setParam(QStringLiteral("select"), cleaned.isEmpty() ? QStringLiteral("*") : cleaned);
    if (_write == Write::None) {
        // A procedure keeps its POST; select() then only picks the columns of its result.
        if (head) {
            _method = "HEAD";
        } else if (_method != "POST") {
            _method = "GET";
        }
    } else {
        _returning = true;
    }
    // None leaves a count chosen earlier by a write or by rpc() in place.
    if (count != Count::None) {
        _count = count;
    }
    return *this;
}

namespace {
// Collects the union of the keys over the rows, each once and in the order first met:
// [{"a":1},{"a":2,"b":3}] gives "a","b". The quotes keep names with commas or capitals intact.
QString columnsOf(const Json &values) {
    QStringList columns;
    QSet<QString> seen;
    for (const auto &row : values) {
        if (!row.is_object()) {
            continue;
        }
        for (auto it = row.begin(); it != row.end(); ++it) {
            const QString key = fromStd(it.key());
            if (!seen.contains(key)) {
                seen.insert(key);
                columns << QLatin1Char('"') + key + QLatin1Char('"');
            }
        }
    }
    return columns.join(QLatin1Char(','));
}
} // namespace

PostgrestQuery &PostgrestQuery::insert(const Json &values, Count count, bool defaultToNull) {
    _write = Write::Insert;
    _method = "POST";
    _body = values;
    _count = count;
    // Leads to the preference missing=default, under which a key absent from a row takes the
    // column's default instead of null.
    _missingDefault = !defaultToNull;
    // Rows of an array may differ in their keys, so the columns parameter names the full set. A
    // single object needs none.
    if (values.is_array()) {
        const QString columns = columnsOf(values);
        if (!columns.isEmpty()) {
            setParam(QStringLiteral("columns"), columns);
        }
    }
    return *this;
}

PostgrestQuery &PostgrestQuery::update(const Json &values, Count count) {
    _write = Write::Update;
    _method = "PATCH";
    _body = values;
    _count = count;
    return *this;
}

PostgrestQuery &PostgrestQuery::upsert(const Json &values, const QString &onConflict, bool ignoreDuplicates,
                                       Count count, bool defaultToNull) {
    // insert() sets the method, body, columns and count, but also marks the query as a plain
    // insert, so _write has to be set again after it.
    insert(values, count, defaultToNull);
    _write = Write::Upsert;
    _resolution = ignoreDuplicates ? QStringLiteral("ignore-duplicates") : QStringLiteral("merge-duplicates");
    if (!onConflict.isEmpty()) {
        QString cleaned = onConflict;
        // "org_id, email" becomes "org_id,email".
        cleaned.remove(QLatin1Char(' '));
        setParam(QStringLiteral("on_conflict"), cleaned);
    }
    return *this;
}

PostgrestQuery &PostgrestQuery::delete_(Count count) {
    _write = Write::Delete;
    _method = "DELETE";
    // Drops a body left by an earlier write on the same query, which would otherwise be sent
    // along.
    _body.reset();
    _count = count;
    return *this;
}

// Gives column=op.value, for example age=eq.5. The value runs to the end of the parameter, so
// commas in it need no quotes here, unlike in a list.
PostgrestQuery &PostgrestQuery::filter(const QString &column, const QString &op, const FilterValue &value) {
    return addParam(column, op + QLatin1Char('.') + value.text());
}

PostgrestQuery &PostgrestQuery::eq(const QString &column, const FilterValue &value) {
    return filter(column, QStringLiteral("eq"), value);
}
PostgrestQuery &PostgrestQuery::neq(const QString &column, const FilterValue &value) {
    return filter(column, QStringLiteral("neq"), value);
}
PostgrestQuery &PostgrestQuery::gt(const QString &column, const FilterValue &value) {
    return filter(column, QStringLiteral("gt"), value);
}
PostgrestQuery &PostgrestQuery::gte(const QString &column, const FilterValue &value) {
    return filter(column, QStringLiteral("gte"), value);
}
PostgrestQuery &PostgrestQuery::lt(const QString &column, const FilterValue &value) {
    return filter(column, QStringLiteral("lt"), value);
}
PostgrestQuery &PostgrestQuery::lte(const QString &column, const FilterValue &value) {
    return filter(column, QStringLiteral("lte"), value);
}
// The wildcard % is encoded as %25 on the way out and reaches the server as %.
PostgrestQuery &PostgrestQuery::like(const QString &column, const QString &pattern) {
    return filter(column, QStringLiteral("like"), pattern);
}
PostgrestQuery &PostgrestQuery::ilike(const QString &column, const QString &pattern) {
    return filter(column, QStringLiteral("ilike"), pattern);
}
// Null becomes is.null and true becomes is.true, the tests that eq cannot express for null.
PostgrestQuery &PostgrestQuery::is(const QString &column, const FilterValue &value) {
    return filter(column, QStringLiteral("is"), value);
}

// The values 1 and "a,b" give in.(1,"a,b"); listItem adds the quotes that keep the comma from
// starting a new item. An empty list gives in.().
PostgrestQuery &PostgrestQuery::in(const QString &column, const QList<FilterValue> &values) {
    QStringList items;
    for (const auto &value : values) {
        items << listItem(value.json());
    }
    return addParam(column, QStringLiteral("in.(") + items.join(QLatin1Char(',')) + QLatin1Char(')'));
}

PostgrestQuery &PostgrestQuery::in(const QString &column, const QStringList &values) {
    QList<FilterValue> list;
    for (const auto &value : values) {
        list.append(FilterValue(value));
    }
    return in(column, list);
}

// The JSON array ["a","b"] is sent as cs.{a,b}.
PostgrestQuery &PostgrestQuery::contains(const QString &column, const FilterValue &value) {
    return addParam(column, QStringLiteral("cs.") + containmentText(value));
}

PostgrestQuery &PostgrestQuery::containedBy(const QString &column, const FilterValue &value) {
    return addParam(column, QStringLiteral("cd.") + containmentText(value));
}

// Picks the notation by operator, because an array sent through text() would be JSON. With op
// "in", [1,2] gives not.in.(1,2); with "cs" it gives not.cs.{1,2}.
PostgrestQuery &PostgrestQuery::not_(const QString &column, const QString &op, const FilterValue &value) {
    QString text;
    const Json &json = value.json();
    if (json.is_array() && op == QLatin1String("in")) {
        QStringList items;
        for (const auto &item : json) {
            items << listItem(item);
        }
        text = QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')');
    } else if (json.is_array() &&
               (op == QLatin1String("cs") || op == QLatin1String("cd") || op == QLatin1String("ov"))) {
        text = arrayLiteral(json);
    } else {
        // Covers scalars, as in not.eq.5, and lists the caller has already written as text, such
        // as "(1,2)".
        text = value.text();
    }
    return addParam(column, QStringLiteral("not.") + op + QLatin1Char('.') + text);
}

// The filter text goes in unchanged between the parentheses, so the caller must quote values that
// hold commas or parentheses; quoteListValue() does that.
PostgrestQuery &PostgrestQuery::or_(const QString &filters, const QString &referencedTable) {
    const QString key = referencedTable.isEmpty() ? QStringLiteral("or") : referencedTable + QStringLiteral(".or");
    return addParam(key, QLatin1Char('(') + filters + QLatin1Char(')'));
}

PostgrestQuery &PostgrestQuery::order(const QString &column, bool ascending, std::optional<bool> nullsFirst,
                                      const QString &referencedTable) {
    const QString key =
        referencedTable.isEmpty() ? QStringLiteral("order") : referencedTable + QStringLiteral(".order");
    QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    // Without a choice no suffix is sent and the placement of nulls is left to the server.
    if (nullsFirst) {
        term += *nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
    }
    // Later calls extend the existing parameter, so order("name") followed by order("id", false)
    // gives name.asc,id.desc: the first call stays the main sort key.
    for (auto &param : _params) {
        if (param.first == key) {
            param.second += QLatin1Char(',') + term;
            return *this;
        }
    }
    return addParam(key, term);
}

PostgrestQuery &PostgrestQuery::limit(qint64 count, const QString &referencedTable) {
    const QString key =
        referencedTable.isEmpty() ? QStringLiteral("limit") : referencedTable + QStringLiteral(".limit");
    return setParam(key, QString::number(count));
}

// Both ends are inclusive, hence the + 1: range(10, 19) gives offset 10 and limit 10. It writes
// the same limit parameter as limit(), so the later of the two calls decides.
PostgrestQuery &PostgrestQuery::range(qint64 from, qint64 to, const QString &referencedTable) {
    const QString prefix = referencedTable.isEmpty() ? QString() : referencedTable + QLatin1Char('.');
    setParam(prefix + QStringLiteral("offset"), QString::number(from));
    return setParam(prefix + QStringLiteral("limit"), QString::number(to - from + 1));
}

// Only sets a flag; buildRequest() turns it into the Accept header and the server checks the
// number of rows.
PostgrestQuery &PostgrestQuery::single() {
    _single = Single::One;
    return *this;
}

// Allows no row as well as one. Reads are checked in run() after the answer, writes by the server.
PostgrestQuery &PostgrestQuery::maybeSingle() {
    _single = Single::Maybe;
    return *this;
}

// Applies to this query alone and comes before the client's tokens. An empty text falls back to
// the API key, not to the client's provider.
PostgrestQuery &PostgrestQuery::withAccessToken(const QString &accessToken) {
    _accessToken = accessToken;
    return *this;
}

PostgrestQuery &PostgrestQuery::withTimeout(std::chrono::milliseconds timeout) {
    _timeout = timeout;
    return *this;
}

PostgrestQuery &PostgrestQuery::withHeader(const QByteArray &name, const QByteArray &value) {
    for (auto &entry : _headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return *this;
        }
    }
    _headers.append({name, value});
    return *this;
}

// Headers are laid down from general to specific, and a later one replaces an earlier one of the
// same name: client headers, then those derived from the query, then those from withHeader(). The
// query itself is not changed, so it can be run again.
HttpRequest PostgrestQuery::buildRequest(const QString &bearer) const {
    HttpRequest request;
    request.method = _method;
    QByteArray query;
    for (const auto &[key, value] : _params) {
        if (!query.isEmpty()) {
            query += '&';
        }
        query += encodeComponent(key) + '=' + encodeComponent(value);
    }
    QUrl url = _context->restUrl;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    // _path arrives percent-encoded. Tolerant mode keeps a %2F in a table name as it is, where
    // decoded mode would encode the percent sign again.
    url.setPath(path + _path, QUrl::TolerantMode);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    request.url = url;
    request.timeout = _timeout.count() > 0 ? _timeout : _context->timeout;

    for (const auto &header : _context->headers) {
        request.setHeader(header.first, header.second);
    }
    request.setHeader("apikey", _context->apiKey.toUtf8());
    request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
    const bool reading = _method == "GET" || _method == "HEAD";
    if (!_context->schema.isEmpty()) {
        // The schema travels in a header whose name depends on the direction: Accept-Profile for
        // GET and HEAD, Content-Profile for the rest.
        request.setHeader(reading ? "Accept-Profile" : "Content-Profile", _context->schema.toUtf8());
    }
    // maybeSingle on a read asks for the array and decides here, as the official client does.
    const bool objectWanted = _single == Single::One || (_single == Single::Maybe && !reading);
    request.setHeader("Accept", objectWanted ? singleObjectType : QByteArray("application/json"));

    // The wishes are joined into one header, as a second setHeader("Prefer") would replace the
    // first. An upsert with select() and an exact count gives
    // return=representation,count=exact,resolution=merge-duplicates.
    QStringList prefer;
    if (_write != Write::None) {
        prefer << (_returning ? QStringLiteral("return=representation") : QStringLiteral("return=minimal"));
    }
    if (_count != Count::None) {
        prefer << QStringLiteral("count=") + countName(_count);
    }
    if (!_resolution.isEmpty()) {
        prefer << QStringLiteral("resolution=") + _resolution;
    }
    if (_missingDefault) {
        prefer << QStringLiteral("missing=default");
    }
    if (!prefer.isEmpty()) {
        request.setHeader("Prefer", prefer.join(QLatin1Char(',')).toUtf8());
    }
    if (_body) {
        request.setHeader("Content-Type", "application/json");
        request.body = QByteArray::fromStdString(_body->dump());
    }
    // Comes last, so a Prefer header given here replaces the whole list built above.
    for (const auto &header : _headers) {
        request.setHeader(header.first, header.second);
    }
    return request;
}

QCoro::Task<PostgrestResponse> PostgrestQuery::execute() const {
    // Passes a copy into the coroutine, so a query built as a temporary in one chained expression
    // may be gone before the answer arrives.
    return run(*this);
}

QCoro::Task<PostgrestResponse> PostgrestQuery::run(PostgrestQuery query) {
    const auto context = query._context;
    QString bearer;
    // Order of the tokens: the one of this query, the one from setAuth(), the provider, and at
    // last the API key if the result is empty.
    if (query._accessToken) {
        bearer = *query._accessToken;
    } else if (context->fixedToken) {
        bearer = *context->fixedToken;
    } else if (context->accessToken) {
        // The copy keeps the provider's captures alive while its coroutine is awaited.
        const auto provider = context->accessToken;
        auto token = provider();
        bearer = co_await token;
    }
    if (bearer.isEmpty()) {
        bearer = context->apiKey;
    }
    HttpRequest request = query.buildRequest(bearer);
    const std::shared_ptr<HttpClient> http = context->http;
    auto sending = http->send(std::move(request));
    HttpResponse response = co_await sending;

    // On a write, the request asked for a single object, so no matching row comes back as an error
    // instead of an empty array.
    const bool singleOnWrite = query._single == Single::Maybe && query._method != "GET" && query._method != "HEAD";
    if (response.status < 200 || response.status > 299) {
        BackendException error =
            parseErrorResponse(ErrorSource::Rest, response.status, response.headers, response.body);
        // Only the case of 0 rows becomes a success with null data and status 200. Several rows
        // carry the same code but another number in the details, and go on to the throw.
        if (singleOnWrite && error.code() == QLatin1String("PGRST116") &&
            error.details().contains(QLatin1String("0 rows"))) {
            co_return PostgrestResponse{nullptr, std::nullopt, 200, response.headers};
        }
        // Goes through throwErrorResponse() rather than throwing error, so that a refused API key
        // leaves as ConfigurationException.
        throwErrorResponse(ErrorSource::Rest, response.status, response.headers, response.body);
    }

    PostgrestResponse result;
    result.status = response.status;
    result.headers = response.headers;
    result.count = totalOf(response);
    // A HEAD answer or an empty body, as after a write with return=minimal, leaves data as it was
    // created.
    if (query._method != "HEAD" && !response.body.trimmed().isEmpty()) {
        Json parsed =
            Json::parse(response.body.constData(), response.body.constData() + response.body.size(), nullptr, false);
        if (parsed.is_discarded()) {
            // Text answers (e.g. a function returning text as text/plain) pass through as a string.
            parsed = toStd(QString::fromUtf8(response.body));
        }
        result.data = std::move(parsed);
    }
    // The server sent an array here, so the rows are counted on this side: none gives null, one
    // gives that row, and more raise PGRST116 with status 406, the code that single() gets from
    // the server.
    if (query._single == Single::Maybe && !singleOnWrite && result.data.is_array()) {
        const auto rows = result.data.size();
        if (rows > 1) {
            throw BackendException(
                ErrorSource::Rest, 406, QStringLiteral("PGRST116"),
                QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json requires 1 row").arg(rows));
        }
        // The row lives inside result.data, so it is copied out before the assignment replaces the
        // array.
        result.data = rows == 1 ? Json(result.data[0]) : Json(nullptr);
    }
    co_return result;
}

PostgrestClient::PostgrestClient(PostgrestOptions options) : _context(std::make_shared<detail::RestContext>()) {
    _context->restUrl = std::move(options.restUrl);
    _context->apiKey = std::move(options.apiKey);
    _context->http = options.http ? std::move(options.http) : std::make_shared<QtHttpClient>();
    _context->headers = std::move(options.headers);
    _context->schema = std::move(options.schema);
    _context->timeout = options.timeout;
    _context->accessToken = std::move(options.accessToken);
}

PostgrestQuery PostgrestClient::from(const QString &table) const {
    // Encoded here, "/" included, so a name can never reach another path.
    PostgrestQuery query(_context, QString::fromLatin1(QUrl::toPercentEncoding(table)));
    return query;
}

// Arguments go into the query string for GET and HEAD and into a JSON body for POST. If both
// options are set, head wins.
PostgrestQuery PostgrestClient::rpc(const QString &function, const Json &params, RpcOptions options) const {
    // The slash after rpc stays outside the encoding; one inside the function name becomes %2F.
    PostgrestQuery query(_context, QStringLiteral("rpc/") + QString::fromLatin1(QUrl::toPercentEncoding(function)));
    if (options.head || options.get) {
        query._method = options.head ? "HEAD" : "GET";
        if (params.is_object()) {
            for (auto it = params.begin(); it != params.end(); ++it) {
                const Json &value = it.value();
                // An array argument is written as a PostgreSQL literal, so [1,2] is sent as {1,2}.
                query.addParam(fromStd(it.key()), value.is_array() ? arrayLiteral(value) : FilterValue(value).text());
            }
        }
    } else {
        query._method = "POST";
        // A procedure without arguments still gets an empty object as its body, not the JSON word
        // null.
        query._body = params.is_null() ? Json::object() : params;
    }
    query._count = options.count;
    return query;
}

// Copying the client alone would share the context and change the schema for both, so the context
// is copied too. From then on setAuth() on one does not reach the other, while the HTTP client
// stays shared.
PostgrestClient PostgrestClient::schema(const QString &schema) const {
    PostgrestClient copy(*this);
    copy._context = std::make_shared<detail::RestContext>(*_context);
    copy._context->schema = schema;
    return copy;
}

void PostgrestClient::setAuth(const QString &accessToken) {
    if (accessToken.isEmpty()) {
        // An empty token removes the fixed one, so the provider, or else the API key, is used
        // again.
        _context->fixedToken.reset();
    } else {
        _context->fixedToken = accessToken;
    }
}

QUrl PostgrestClient::restUrl() const {
    return _context->restUrl;
}

// The reference is good only as long as a client or query still holds the context.
HttpClient &PostgrestClient::http() const {
    return *_context->http;
}

// Quotes a value when a comma, dot, colon, parenthesis, quote, backslash or space in it could be
// read as syntax: abc stays abc, while a.b becomes "a.b". An empty value becomes a pair of quotes,
// so it still counts as an item.
QString PostgrestClient::quoteListValue(const QString &value) {
    static const QString reserved = QStringLiteral(",.:()\"\\");
    bool quote = value.isEmpty() || value.trimmed() != value;
    for (const QChar c : value) {
        quote = quote || reserved.contains(c) || c.isSpace();
    }
    if (!quote) {
        return value;
    }
    QString escaped = value;
    // Backslashes first, for the same reason as in arrayLiteral().
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace supabase
