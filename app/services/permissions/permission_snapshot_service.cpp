/*
 * Remembers what the backend last confirmed about a member's rights and answers reads from memory,
 * then the local database, then the preferences, moving on when a source has nothing usable.
 * Stored database text is scanned so that its long key list is lifted out unparsed; texts the
 * scanner refuses go through the general JSON reading. Saves start from the snapshot already held,
 * so rights and ids they were not given survive, and they all end in persist, which fills memory
 * before it writes. A copy of the shared alive flag, taken before an await, tells the resumed code
 * whether the service still exists.
 */
#include "services/permissions/permission_snapshot_service.h"

#include "services/local_db/local_database_service.h"
#include "services/local_db/permission_snapshot_store.h"
#include "utils/trimmed_text.h"

#include <QDebug>

#include <algorithm>
#include <mutex>

namespace quorvel {

namespace {

// The v2 prefix is followed by a scope key, the v1 prefix by the bare member id. That is why
// migrateLegacy can look up its entry directly while getSnapshot has to walk the v2 keys.
const QString kV2Prefix = QStringLiteral("permission_snapshot_v2_");
const QString kV1Prefix = QStringLiteral("permission_snapshot_v1_");

// An absent value is written as null rather than left out, and textField reads null back as none.
Json optionalText(const std::optional<QString> &value) {
    return value ? Json(*value) : Json(nullptr);
}

// A text value trimmed, none for null or absent; throws for any other kind.
std::optional<QString> textField(const Json &json, const char *key) {
    return trimmedOrNone(json::optString(json, key));
}

// The wrong kind gives none here, where textField throws. A bad guest time therefore costs at most
// that one time, while a bad "capturedAt" makes the whole snapshot unreadable.
std::optional<Timestamp> timeOf(const Json &value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = value.get<QString>();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<Timestamp> parsed = Timestamp::tryParse(text);
    return parsed ? std::optional<Timestamp>(parsed->toUtc()) : std::nullopt;
}

// Blank and absent values both become "_", so they land in the same scope.
QString orUnderscore(const std::optional<QString> &value) {
    const std::optional<QString> cleaned = trimmedOrNone(value);
    return cleaned ? *cleaned : QStringLiteral("_");
}

// One permission key as the snapshot keeps it: trimmed, none when blank.
QString keptKey(QString key) {
    // front() and back() need a non-empty string, hence the first test. A key of spaces alone is
    // trimmed to an empty text, which the callers drop.
    if (!key.isEmpty() && (key.front().isSpace() || key.back().isSpace())) {
        key = key.trimmed();
    }
    return key;
}

// The keys of a list SnapshotTextScanner checked: texts without escapes or control characters,
// nulls, commas and spaces, nothing else.
PermissionSet decodeCheckedKeyList(const std::string &list) {
    PermissionSet keys;
    // The set at its full size at once (every key has two quotes): growing it key by key rehashed
    // it again and again.
    keys.reserve(qsizetype(std::count(list.begin(), list.end(), '"') / 2));
    std::size_t at = 0;
    // Quotes are paired from left to right, and nulls are passed over because they contain none.
    // In ["a","b"] the first pair is at 1 and 3, the search resumes at 4 and finds the next pair
    // at 5 and 7.
    while ((at = list.find('"', at)) != std::string::npos) {
        const std::size_t start = at + 1;
        const std::size_t close = list.find('"', start);
        if (close == std::string::npos) {
            break; // not a list the reader let through
        }
        const char *data = list.data() + start;
        const auto size = qsizetype(close - start);
        // Below 0x80 Latin-1 and UTF-8 agree, so the simpler conversion gives the same key.
        const bool ascii = std::all_of(data, data + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Bytes outside ASCII are read as Qt reads the whole text, bad sequences included.
        QString key = keptKey(ascii ? QString::fromLatin1(data, size) : QString::fromUtf8(data, size));
        if (!key.isEmpty()) {
            keys.insert(std::move(key));
        }
        at = close + 1;
    }
    return keys;
}

// Reads a stored snapshot's text with its top-level "permissions" list cut out: a member's
// snapshot holds thousands of keys, and a JSON parser, going through them character by character
// and handing each over as a string of its own, cost ten times the read of the row. The list is
// checked here and kept as it is written, its keys made into a set only when asked for; what is
// left of the text (a few hundred bytes) is parsed as a document. Anything unusual (a key with an
// escape or a control character, an entry that is not text, the list twice, a key written with an
// escape) stops this reader, and the text is read the general way.
class SnapshotTextScanner {
public:
    explicit SnapshotTextScanner(const std::string &text) : _text(text) {}

    // False when this reader stepped aside.
    bool read() {
        // One walk over the text, following only strings and nesting. expectKey is true where the
        // next string at depth 1 is a key: after the opening brace and after a comma at that
        // depth. In {"a":"b","permissions":["x"]} the key "a" clears it, "b" is passed over as a
        // value, and the comma sets it again for "permissions".
        _at = skipSpace(0);
        if (_at >= _text.size() || _text[_at] != '{') {
            return false;
        }
        ++_at;
        int depth = 1;
        bool expectKey = true;
        while (_at < _text.size() && depth > 0) {
            const char c = _text[_at];
            if (c == '"') {
                const std::size_t start = _at;
                bool escaped = false;
                if (!skipString(escaped)) {
                    return false;
                }
                if (depth == 1 && expectKey) {
                    expectKey = false;
                    if (escaped) {
                        return false; // a key with an escape might spell "permissions"
                    }
                    // The compared span includes both quotes, so only the exact name matches, and
                    // a "permissions" nested deeper is ignored. On success _at is already past the
                    // list's closing bracket, so depth stays at 1.
                    if (_text.compare(start, _at - start, "\"permissions\"") == 0 && !readListAfterKey()) {
                        return false;
                    }
                }
                // _at already stands past the string; the increment at the end of the loop would
                // skip a character that may be a comma or a bracket.
                continue;
            }
            // Braces and brackets are counted alike. Mismatched ones, and text after the outermost
            // object, are still in what json::tryParse gets below.
            if (c == '{' || c == '[') {
                ++depth;
                expectKey = false;
            } else if (c == '}' || c == ']') {
                --depth;
            } else if (c == ',' && depth == 1) {
                expectKey = true;
            }
            ++_at;
        }
        if (!_listFound) {
            // fromRawData does not copy, so the bytes must stay in place during the parse. Without
            // a list, keys keeps no shared data and reads as the empty set.
            document = json::tryParse(QByteArray::fromRawData(_text.data(), qsizetype(_text.size())));
        } else {
            std::string rest;
            // The 2 is for the "[]" put in place of the list. In {"permissions":["a"],"x":1} the
            // list spans 15 to 20, and what is parsed is {"permissions":[],"x":1}.
            rest.reserve(_text.size() - (_listEnd - _listBegin) + 2);
            rest.append(_text, 0, _listBegin).append("[]").append(_text, _listEnd, std::string::npos);
            document = json::tryParse(QByteArray::fromStdString(rest));
            keys = SnapshotPermissionKeys::fromCheckedList(_text.substr(_listBegin, _listEnd - _listBegin));
        }
        // None when the text is damaged somewhere: the general reading decides what that means.
        return document.has_value();
    }

    // Both results are meant to be used only after read() returned true; fromStoredText
    // dereferences document on that condition.
    std::optional<Json> document;
    SnapshotPermissionKeys keys;

private:
    // Returns the size of the text when nothing but spaces is left, so callers test the bound
    // before they index.
    std::size_t skipSpace(std::size_t at) const {
        while (at < _text.size() && (_text[at] == ' ' || _text[at] == '\n' || _text[at] == '\r' || _text[at] == '\t')) {
            ++at;
        }
        return at;
    }

    // From the opening quote to just past the closing one.
    bool skipString(bool &escaped) {
        ++_at;
        while (_at < _text.size()) {
            const char c = _text[_at];
            if (c == '"') {
                ++_at;
                return true;
            }
            if (c == '\\') {
                escaped = true;
                // Steps over the escaped character too, so \" does not end the string. A backslash
                // at the very end puts _at past the size, which ends the loop and reports an
                // unterminated string.
                _at += 2;
                continue;
            }
            ++_at;
        }
        return false;
    }

    // After the key "permissions": the colon and a list of texts and nulls, nothing else.
    bool readListAfterKey() {
        if (_listFound) {
            return false; // a later list replaces the earlier one
        }
        _listFound = true;
        _at = skipSpace(_at);
        if (_at >= _text.size() || _text[_at] != ':') {
            return false;
        }
        _at = skipSpace(_at + 1);
        if (_at >= _text.size() || _text[_at] != '[') {
            return false;
        }
        // From here to _listEnd, which is one past the closing bracket, the span includes both
        // brackets.
        _listBegin = _at;
        _at = skipSpace(_at + 1);
        if (_at < _text.size() && _text[_at] == ']') {
            _listEnd = ++_at;
            return true;
        }
        while (_at < _text.size()) {
            if (_text[_at] == '"') {
                if (!readKey()) {
                    return false;
                }
            } else if (_text.compare(_at, 4, "null") == 0) {
                _at += 4; // skipped, as the general reader skips it
            } else {
                return false;
            }
            _at = skipSpace(_at);
            if (_at < _text.size() && _text[_at] == ']') {
                _listEnd = ++_at;
                return true;
            }
            if (_at >= _text.size() || _text[_at] != ',') {
                return false;
            }
            // After a comma another entry must follow: in ["a",] the loop meets the bracket, which
            // is neither a quote nor null, and the scanner steps aside.
            _at = skipSpace(_at + 1);
        }
        return false;
    }

    // One key in plain text: no escape, no control character.
    bool readKey() {
        ++_at;
        while (_at < _text.size()) {
            // Plain char may be signed. Without the cast the bytes of non-ASCII letters could turn
            // negative and be taken for control characters below 0x20.
            const auto c = static_cast<unsigned char>(_text[_at]);
            if (c == '"') {
                ++_at;
                return true;
            }
            if (c == '\\' || c < 0x20) {
                return false;
            }
            ++_at;
        }
        return false;
    }

    // Borrowed, so the text must outlive the scanner.
    const std::string &_text;
    std::size_t _at = 0;
    // Serves twice: it makes a second list stop the scanner, and it tells read() whether there is
    // a span to cut out.
    bool _listFound = false;
    std::size_t _listBegin = 0;
    std::size_t _listEnd = 0;
};

} // namespace

// The content is in list until decoding has run and in keys afterwards. Copies of the handle point
// to one such object, so one decoding serves them all, even when several threads ask for the set
// at once.
struct SnapshotPermissionKeys::Shared {
    std::string list; // empty once decoded or when made from a set
    mutable std::once_flag decoding;
    mutable PermissionSet keys;
};

SnapshotPermissionKeys::SnapshotPermissionKeys(PermissionSet keys) : _shared(std::make_shared<Shared>()) {
    _shared->keys = std::move(keys);
    // Uses up the flag with an empty call. Otherwise the first set() would decode the empty list
    // and replace the given keys with an empty set.
    std::call_once(_shared->decoding, [] {});
}

// Leaves the flag unused, so the first set() decodes the list. The list must be one the scanner
// let through: decoding looks for quotes alone, and an escaped quote would end a key early.
SnapshotPermissionKeys SnapshotPermissionKeys::fromCheckedList(std::string list) {
    SnapshotPermissionKeys keys;
    keys._shared = std::make_shared<Shared>();
    keys._shared->list = std::move(list);
    return keys;
}

// The returned reference points into the shared data, so it is valid only while some handle keeps
// that data alive. A default-made handle has none and gets a static empty set instead.
const PermissionSet &SnapshotPermissionKeys::set() const {
    if (!_shared) {
        static const PermissionSet kNoSnapshotKeys;
        return kNoSnapshotKeys;
    }
    Shared &shared = *_shared;
    std::call_once(shared.decoding, [&shared] {
        shared.keys = decodeCheckedKeyList(shared.list);
        // Assigning a new string lets go of the old buffer, which clear() might keep, so the text
        // does not stay in memory beside the set.
        shared.list = std::string();
    });
    return shared.keys;
}

// A handle without shared data takes the copying branch as well, where set() yields the empty set,
// so _shared is not null when the key goes in.
void SnapshotPermissionKeys::insert(const QString &key) {
    // Copies share the keys: one that changes gets a set of its own first.
    if (!_shared || _shared.use_count() > 1) {
        *this = SnapshotPermissionKeys(PermissionSet(set()));
    }
    set();
    // The set() call just before matters for a list not yet decoded: a key inserted first would be
    // lost when the later decoding replaced the whole set.
    _shared->keys.insert(key);
}

Json EffectivePermissionSnapshot::toJson() const {
    QStringList sorted(permissions.begin(), permissions.end());
    // A QSet has no fixed order; sorting gives equal sets the same text. Reading the keys for this
    // also decodes a list that was still in its stored form.
    std::sort(sorted.begin(), sorted.end());
    Json guests = Json::object();
    for (auto game = guestPermissionsByGame.cbegin(); game != guestPermissionsByGame.cend(); ++game) {
        Json map = Json::object();
        for (auto entry = game->cbegin(); entry != game->cend(); ++entry) {
            map[entry.key().toStdString()] = entry.value();
        }
        guests[game.key().toStdString()] = map;
    }
    Json guestTimes = Json::object();
    for (auto time = guestCapturedAtByGame.cbegin(); time != guestCapturedAtByGame.cend(); ++time) {
        guestTimes[time.key().toStdString()] = time->toUtc().toIso8601();
    }
    // fromJsonWithKeys looks up these same names, and the scanner searches for "permissions". A
    // name changed on one side only reads back as absent, and for "memberId" or "capturedAt" that
    // makes the snapshot unreadable.
    return Json{{"schemaVersion", schemaVersion},
                {"memberId", memberId},
                {"authUserId", optionalText(authUserId)},
                {"organizationId", optionalText(organizationId)},
                {"memberNumber", optionalText(memberNumber)},
                {"serverRevision", optionalText(serverRevision)},
                {"permissions", sorted},
                {"guestPermissionsByGame", guests},
                {"guestCapturedAtByGame", guestTimes},
                {"capturedAt", capturedAt.toUtc().toIso8601()}};
}

std::optional<EffectivePermissionSnapshot> EffectivePermissionSnapshot::fromJson(const Json &json) {
    return fromJsonWithKeys(json, nullptr);
}

// The shared end of the general and the scanned reading. When keys is given, the document's own
// "permissions" is ignored, because the scanner may have left an empty list there. A missing
// member or capture time, or a text field of the wrong kind, refuses the whole snapshot, while a
// guest entry that is not an object is dropped alone.
std::optional<EffectivePermissionSnapshot>
EffectivePermissionSnapshot::fromJsonWithKeys(const Json &json, const SnapshotPermissionKeys *keys) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    try {
        EffectivePermissionSnapshot snapshot;
        const std::optional<QString> memberId = textField(json, "memberId");
        const Json *captured = json::find(json, "capturedAt");
        const std::optional<Timestamp> capturedAt = captured ? timeOf(*captured) : std::nullopt;
        if (!memberId || !capturedAt) {
            return std::nullopt;
        }
        snapshot.memberId = *memberId;
        snapshot.capturedAt = *capturedAt;
        const Json *schema = json::find(json, "schemaVersion");
        if (schema && !schema->is_null()) {
            if (!schema->is_number()) {
                return std::nullopt;
            }
            snapshot.schemaVersion = static_cast<int>(schema->get<double>());
        } else {
            // An absent or null version counts as 1, which lets the guest rights below borrow the
            // snapshot's capture time.
            snapshot.schemaVersion = 1;
        }
        snapshot.authUserId = textField(json, "authUserId");
        snapshot.organizationId = textField(json, "organizationId");
        snapshot.memberNumber = textField(json, "memberNumber");
        snapshot.serverRevision = textField(json, "serverRevision");
        if (keys) {
            // Copies the handle only, so the list stays undecoded.
            snapshot.permissions = *keys;
        } else if (const Json *list = json::find(json, "permissions"); list && list->is_array()) {
            for (const Json &key : *list) {
                if (key.is_null()) {
                    continue;
                }
                // An entry that is not text is kept as its JSON spelling: the number 12 becomes
                // the key "12".
                const QString text = keptKey(key.is_string() ? key.get<QString>() : QString::fromStdString(key.dump()));
                if (!text.isEmpty()) {
                    snapshot.permissions.insert(text);
                }
            }
        }
        const Json *guests = json::find(json, "guestPermissionsByGame");
        const Json *guestTimes = json::find(json, "guestCapturedAtByGame");
        if (guests && guests->is_object()) {
            for (const auto &[rawGame, map] : guests->items()) {
                const QString gameId = QString::fromStdString(rawGame).trimmed();
                if (gameId.isEmpty() || !map.is_object()) {
                    continue;
                }
                QMap<QString, bool> rights;
                for (const auto &[key, value] : map.items()) {
                    // Only the boolean true grants; "true" as text or 1 does not.
                    rights.insert(QString::fromStdString(key), value.is_boolean() && value.get<bool>());
                }
                snapshot.guestPermissionsByGame.insert(gameId, rights);
                std::optional<Timestamp> time;
                // The time is looked up under the game id as written, not the trimmed one, since
                // both maps of a text use the same spelling.
                if (guestTimes && guestTimes->is_object() && guestTimes->contains(rawGame)) {
                    time = timeOf((*guestTimes)[rawGame]);
                }
                // Up to version 3 a game without a time of its own takes the snapshot's. In a
                // version 4 text it stays without one: getGuestPermissions then answers none,
                // though removeGuestPermissions still finds the map.
                if (!time && snapshot.schemaVersion <= 3) {
                    time = snapshot.capturedAt;
                }
                if (time) {
                    snapshot.guestCapturedAtByGame.insert(gameId, *time);
                }
            }
        }
        return snapshot;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<EffectivePermissionSnapshot> EffectivePermissionSnapshot::fromText(const QString &text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<Json> json = json::tryParse(text.toUtf8());
    return json ? fromJson(*json) : std::nullopt;
}

std::optional<EffectivePermissionSnapshot> EffectivePermissionSnapshot::fromStoredText(const std::string &text) {
    if (text.empty()) {
        return std::nullopt;
    }
    SnapshotTextScanner scanner(text);
    if (scanner.read()) {
        return fromJsonWithKeys(*scanner.document, &scanner.keys);
    }
    // The scanner refuses unusual and damaged texts alike; the general reading tells them apart,
    // giving none for those it cannot parse.
    return fromText(QString::fromStdString(text));
}

// Without an authentication user, organisation "org1" and member "m5" give "__org1_m5". The same
// member under another account or organisation has an entry of its own in memory and in the
// preferences.
QString EffectivePermissionSnapshot::scopeKey() const {
    return orUnderscore(authUserId) + QLatin1Char('_') + orUnderscore(organizationId) + QLatin1Char('_') + memberId;
}

// The function is called again for each database read, write and clear, so a database that appears
// later is picked up. Preferences and clock are held by reference and must outlive the service.
PermissionSnapshotService::PermissionSnapshotService(std::function<LocalDatabaseService *()> database,
                                                     PreferencesStore &preferences, Clock &clock)
    : _database(std::move(database)), _preferences(preferences), _clock(clock) {}

// A filter that is none accepts any value, but a given one must be equal: asking for user "u1"
// does not match a snapshot stored without a user. memberId must already be trimmed.
bool PermissionSnapshotService::matches(const EffectivePermissionSnapshot &snapshot, const QString &memberId,
                                        const std::optional<QString> &authUserId,
                                        const std::optional<QString> &organizationId) const {
    return snapshot.memberId == memberId && (!authUserId || snapshot.authUserId == authUserId) &&
           (!organizationId || snapshot.organizationId == organizationId);
}

// The limit is 2,592,000,000,000 microseconds, beyond 32 bits, so the product relies on
// kMaxAgeSeconds being a qint64. An age of exactly 30 days still passes.
bool PermissionSnapshotService::usable(const EffectivePermissionSnapshot &snapshot, bool allowExpired) const {
    // A capture time in the future (a clock set back) counts as within age.
    return allowExpired || snapshot.capturedAt.microsTo(_clock.now()) <= kMaxAgeSeconds * 1000000;
}

// Scans all entries instead of looking up a scope key, because a missing filter can match several
// scopes. Age plays no part here; callers apply usable().
std::optional<EffectivePermissionSnapshot>
PermissionSnapshotService::newestInMemory(const QString &memberId, const std::optional<QString> &authUserId,
                                          const std::optional<QString> &organizationId) const {
    std::optional<EffectivePermissionSnapshot> newest;
    for (const EffectivePermissionSnapshot &snapshot : _memory) {
        if (matches(snapshot, memberId, authUserId, organizationId) &&
            (!newest || snapshot.capturedAt > newest->capturedAt)) {
            newest = snapshot;
        }
    }
    return newest;
}

// The arguments are taken by value because the coroutine still needs them after it has been
// suspended, when a caller's variables may be gone.
QCoro::Task<std::optional<EffectivePermissionSnapshot>>
PermissionSnapshotService::getSnapshot(QString memberId, std::optional<QString> authUserId,
                                       std::optional<QString> organizationId, bool allowExpired) {
    memberId = memberId.trimmed();
    if (memberId.isEmpty()) {
        co_return std::nullopt;
    }
    // A blank id becomes none and so filters nothing.
    authUserId = trimmedOrNone(authUserId);
    organizationId = trimmedOrNone(organizationId);
    std::optional<EffectivePermissionSnapshot> found = newestInMemory(memberId, authUserId, organizationId);
    // With allowExpired a match in memory ends the search, whatever its age. Without it, a match
    // that is too old sends the search on to the database.
    if (found && usable(*found, allowExpired)) {
        co_return found;
    }
    const auto alive = _alive;
    if (LocalDatabaseService *db = _database ? _database() : nullptr) {
        try {
            auto reading = db->permissionSnapshots().readPermissionSnapshots(memberId, organizationId, authUserId);
            const std::vector<Json> rows = co_await reading;
            // Must come before _memory is touched: the service may have been destroyed during the
            // await, and only the local copy of the flag still exists then.
            if (!*alive) {
                co_return std::nullopt;
            }
            for (const Json &row : rows) {
                const Json *text = row.is_object() ? json::find(row, "snapshot_json") : nullptr;
                if (!text || !text->is_string()) {
                    continue;
                }
                const std::optional<EffectivePermissionSnapshot> snapshot =
                    EffectivePermissionSnapshot::fromStoredText(text->get_ref<const std::string &>());
                // Each row is checked by the ids inside its text, and an unreadable one is passed
                // over without stopping the others.
                if (snapshot && matches(*snapshot, memberId, authUserId, organizationId)) {
                    _memory.insert(snapshot->scopeKey(), *snapshot);
                }
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "[PermissionSnapshot] SQLite read unavailable: " << e.what();
        }
        found = newestInMemory(memberId, authUserId, organizationId);
        if (found && usable(*found, allowExpired)) {
            co_return found;
        }
    }
    // Preferences hold a snapshot only when the database could not take it.
    std::optional<EffectivePermissionSnapshot> fromPreferences;
    for (const QString &key : _preferences.keys()) {
        if (!key.startsWith(kV2Prefix)) {
            continue;
        }
        const std::optional<EffectivePermissionSnapshot> snapshot =
            EffectivePermissionSnapshot::fromText(_preferences.getString(key).value_or(QString()));
        if (!snapshot) {
            continue;
        }
        // Stored before the match is tested, so readable snapshots of other members enter memory
        // too.
        _memory.insert(snapshot->scopeKey(), *snapshot);
        if (matches(*snapshot, memberId, authUserId, organizationId) &&
            (!fromPreferences || snapshot->capturedAt > fromPreferences->capturedAt)) {
            fromPreferences = snapshot;
        }
    }
    if (!fromPreferences) {
        auto migrating = migrateLegacy(memberId);
        fromPreferences = co_await migrating;
        if (!*alive) {
            co_return std::nullopt;
        }
    }
    found = newestInMemory(memberId, authUserId, organizationId);
    if (fromPreferences && (!found || fromPreferences->capturedAt > found->capturedAt)) {
        found = fromPreferences;
    }
    // migrateLegacy looks only at the member id, so its result must still pass the user and
    // organisation filters here, and the age limit as well.
    if (!found || !matches(*found, memberId, authUserId, organizationId) || !usable(*found, allowExpired)) {
        co_return std::nullopt;
    }
    co_return found;
}

QCoro::Task<std::optional<EffectivePermissionSnapshot>>
PermissionSnapshotService::getSnapshotForRead(QString memberId, std::optional<QString> authUserId,
                                              std::optional<QString> organizationId) {
    // The last argument allows expired snapshots, so one older than 30 days is still returned.
    auto reading = getSnapshot(memberId, authUserId, organizationId, true);
    co_return co_await reading;
}

QCoro::Task<std::optional<EffectivePermissionSnapshot>> PermissionSnapshotService::migrateLegacy(QString memberId) {
    const QString key = kV1Prefix + memberId;
    std::optional<EffectivePermissionSnapshot> legacy =
        EffectivePermissionSnapshot::fromText(_preferences.getString(key).value_or(QString()));
    if (!legacy) {
        co_return std::nullopt;
    }
    // Reading an older text has already given its guest maps a time, so raising the version loses
    // none: the times are now written out explicitly.
    legacy->schemaVersion = EffectivePermissionSnapshot::kSchemaVersion;
    const auto alive = _alive;
    auto persisting = persist(*legacy, {});
    co_await persisting;
    if (!*alive) {
        co_return std::nullopt;
    }
    // Removed only once persist has finished; if the service goes away earlier, the old entry
    // remains and can be migrated later.
    _preferences.remove(key);
    co_return legacy;
}

QCoro::Task<void> PermissionSnapshotService::saveSnapshot(std::optional<QString> authUserId, QString memberId,
                                                          std::optional<QString> memberNumber,
                                                          std::optional<QString> organizationId,
                                                          QStringList permissions,
                                                          std::optional<QString> serverRevision,
                                                          ShouldPersist shouldPersist) {
    memberId = memberId.trimmed();
    if (memberId.isEmpty()) {
        co_return;
    }
    const auto alive = _alive;
    // Expired snapshots are wanted too, since only their ids and guest rights are carried over.
    // The given user and organisation act as filters, so nothing is inherited from a snapshot of a
    // different one.
    auto reading = getSnapshot(memberId, authUserId, organizationId, true);
    const std::optional<EffectivePermissionSnapshot> existing = co_await reading;
    // The condition is asked after the await, as it may have changed meanwhile; persist asks it
    // again.
    if (!*alive || (shouldPersist && !shouldPersist())) {
        co_return;
    }
    EffectivePermissionSnapshot snapshot;
    snapshot.memberId = memberId;
    // A blank or absent value keeps the stored one: given "  " with "12-1" stored, the result is
    // "12-1". A caller therefore cannot erase a field this way.
    const auto pick = [](const std::optional<QString> &given, const std::optional<QString> &kept) {
        const std::optional<QString> cleaned = trimmedOrNone(given);
        return cleaned ? cleaned : kept;
    };
    snapshot.authUserId = pick(authUserId, existing ? existing->authUserId : std::nullopt);
    snapshot.organizationId = pick(organizationId, existing ? existing->organizationId : std::nullopt);
    snapshot.memberNumber = pick(memberNumber, existing ? existing->memberNumber : std::nullopt);
    snapshot.serverRevision = pick(serverRevision, existing ? existing->serverRevision : std::nullopt);
    // The keys replace the earlier ones instead of joining them, so a right the caller no longer
    // lists is gone.
    for (const QString &key : permissions) {
        if (!key.trimmed().isEmpty()) {
            snapshot.permissions.insert(key.trimmed());
        }
    }
    if (existing) {
        // This save says nothing about guest rights, so they are carried over with their own times
        // and do not become younger.
        snapshot.guestPermissionsByGame = existing->guestPermissionsByGame;
        snapshot.guestCapturedAtByGame = existing->guestCapturedAtByGame;
    }
    snapshot.capturedAt = _clock.now().toUtc();
    auto persisting = persist(snapshot, shouldPersist);
    co_await persisting;
}

QCoro::Task<void> PermissionSnapshotService::persist(EffectivePermissionSnapshot snapshot,
                                                     ShouldPersist shouldPersist) {
    if (shouldPersist && !shouldPersist()) {
        co_return;
    }
    const QString scope = snapshot.scopeKey();
    // Done before the database is awaited, so a read made while the write is pending already sees
    // the new snapshot.
    _memory.insert(scope, snapshot);
    const QString text = json::dumpString(snapshot.toJson());
    LocalDatabaseService *db = _database ? _database() : nullptr;
    const auto alive = _alive;
    bool written = false;
    if (db) {
        try {
            // The second time is the end of the 30 days. Absent ids are passed as "_", as in the
            // scope key.
            auto writing = db->permissionSnapshots().upsertPermissionSnapshot(
                snapshot.capturedAt, snapshot.capturedAt.addSeconds(kMaxAgeSeconds), snapshot.memberId,
                orUnderscore(snapshot.organizationId), text, orUnderscore(snapshot.authUserId));
            co_await writing;
            written = true;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[PermissionSnapshot] SQLite write unavailable: " << e.what();
        }
    }
    if (!*alive) {
        co_return;
    }
    if (written) {
        // With the snapshot in the database, a fallback copy left by an earlier failed write of
        // this scope is no longer needed.
        _preferences.remove(kV2Prefix + scope);
    } else if (!shouldPersist || shouldPersist()) {
        // The condition is asked once more because the failed write may have taken time. When it
        // refuses, the snapshot stays in memory only.
        _preferences.setString(kV2Prefix + scope, text);
    }
}

QCoro::Task<void> PermissionSnapshotService::clearAll() {
    _memory.clear();
    const auto alive = _alive;
    if (LocalDatabaseService *db = _database ? _database() : nullptr) {
        try {
            auto deleting = db->permissionSnapshots().deletePermissionSnapshots();
            co_await deleting;
            if (!*alive) {
                co_return;
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "[PermissionSnapshot] SQLite clear unavailable: " << e.what();
        }
    }
    // Runs even when the database could not be cleared, and covers both prefixes, so that no old
    // entry is left for migrateLegacy to bring back.
    for (const QString &key : _preferences.keys()) {
        if (key.startsWith(kV2Prefix) || key.startsWith(kV1Prefix)) {
            _preferences.remove(key);
        }
    }
}

QCoro::Task<void> PermissionSnapshotService::saveGuestPermissions(std::optional<QString> authUserId, QString gameId,
                                                                  QString memberId, GuestPermissionMap permissions,
                                                                  ShouldPersist shouldPersist) {
    gameId = gameId.trimmed();
    memberId = memberId.trimmed();
    if (gameId.isEmpty() || memberId.isEmpty()) {
        co_return;
    }
    const auto alive = _alive;
    // No organisation is given, so the member's newest snapshot for this user takes the guest
    // rights, whichever organisation it belongs to.
    auto reading = getSnapshot(memberId, authUserId, std::nullopt, true);
    std::optional<EffectivePermissionSnapshot> snapshot = co_await reading;
    if (!*alive) {
        co_return;
    }
    if (!snapshot) {
        // A guest without a member snapshot: one that never counts as a confirmation of rights.
        snapshot.emplace();
        snapshot->memberId = memberId;
        snapshot->authUserId = trimmedOrNone(authUserId);
        // The age limit for time zero ran out on 31 January 1970, so under a present-day clock
        // getSnapshot returns this one only with allowExpired, which the guest methods pass.
        snapshot->capturedAt = Timestamp::fromMillisSinceEpoch(0);
    }
    snapshot->schemaVersion = EffectivePermissionSnapshot::kSchemaVersion;
    // Replaces the whole map of this game and leaves the other games alone.
    snapshot->guestPermissionsByGame.insert(gameId, permissions);
    snapshot->guestCapturedAtByGame.insert(gameId, _clock.now().toUtc());
    auto persisting = persist(*snapshot, shouldPersist);
    co_await persisting;
}

QCoro::Task<std::optional<PermissionSnapshotService::GuestPermissionMap>>
PermissionSnapshotService::getGuestPermissions(std::optional<QString> authUserId, QString gameId, QString memberId) {
    gameId = gameId.trimmed();
    const auto alive = _alive;
    // Expired snapshots are allowed because the guest rights are judged below by their own time,
    // not by the snapshot's.
    auto reading = getSnapshot(memberId.trimmed(), authUserId, std::nullopt, true);
    const std::optional<EffectivePermissionSnapshot> snapshot = co_await reading;
    if (!*alive || !snapshot || !snapshot->guestPermissionsByGame.contains(gameId) ||
        !snapshot->guestCapturedAtByGame.contains(gameId)) {
        co_return std::nullopt;
    }
    const Timestamp captured = snapshot->guestCapturedAtByGame.value(gameId);
    const Timestamp now = _clock.now();
    // Stricter than usable(): a capture time ahead of the clock, even by a second, gives none.
    if (captured > now || captured.microsTo(now) > kMaxAgeSeconds * 1000000) {
        co_return std::nullopt;
    }
    co_return snapshot->guestPermissionsByGame.value(gameId);
}

QCoro::Task<bool> PermissionSnapshotService::removeGuestPermissions(std::optional<QString> authUserId, QString gameId,
                                                                    QString memberId, ShouldPersist shouldPersist) {
    gameId = gameId.trimmed();
    const auto alive = _alive;
    auto reading = getSnapshot(memberId.trimmed(), authUserId, std::nullopt, true);
    std::optional<EffectivePermissionSnapshot> snapshot = co_await reading;
    if (!*alive || !snapshot || !snapshot->guestPermissionsByGame.contains(gameId)) {
        co_return false;
    }
    snapshot->schemaVersion = EffectivePermissionSnapshot::kSchemaVersion;
    snapshot->guestPermissionsByGame.remove(gameId);
    snapshot->guestCapturedAtByGame.remove(gameId);
    auto persisting = persist(*snapshot, shouldPersist);
    co_await persisting;
    // True says that a map was found, also when shouldPersist kept persist from storing the
    // change.
    co_return true;
}

} // namespace quorvel
