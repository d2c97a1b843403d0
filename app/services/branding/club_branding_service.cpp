/*
 * Finds a club's logo, abbreviation and colour by its name, however the name is spelled, and keeps
 * them usable offline. Names are reduced to a normalized key, which indexes both the bundled
 * directory's colours and the publications read from the backend. Start-up loads the directory,
 * then the publications cached in the preferences, then refreshes them from the backend; each
 * refresh rebuilds the index and rewrites the cache. Logos are downloaded on demand into a device
 * folder, one file per club and revision, and decoded images are held in memory. The changed
 * signal tells views to ask again, since image lookups answer at once and load in the background.
 */
#include "services/branding/club_branding_service.h"

#include "services/core/service_errors.h"
#include "services/supabase/supabase_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace quorvel {

namespace {

const QString kClubBrandingTag = QStringLiteral("ClubBranding");

void clubBrandingLog(const QString &line) {
    appLog(QStringLiteral("[ClubBranding] ") + line);
}

ClubBrandingService *gClubBrandingInstance = nullptr;

// Each character outside letters, digits, underscore and hyphen becomes one underscore, so a slash
// in a key cannot turn the file name into a path: "a/b" gives "a_b".
QString clubSanitized(const QString &text) {
    static const QRegularExpression unsafe(QStringLiteral("[^a-zA-Z0-9_-]"));
    return QString(text).replace(unsafe, QStringLiteral("_"));
}

QString clubImageKey(const ClubBrandPublication &publication) {
    // The line break keeps the two parts apart: without it, key "ab" with revision "c" and key "a"
    // with revision "bc" would share one image.
    return publication.clubKey + QLatin1Char('\n') + publication.logoRevision;
}

} // namespace

// ---- GermanClubDirectoryService ----

QString GermanClubDirectoryService::normalizedName(const QString &name) {
    // Lower-casing comes first, because the replacements and the filter below know only small
    // letters. "SV Grün-Weiß 05" becomes "svgrunweiss05". A name without any Latin letter or digit
    // ends up empty, and callers must treat an empty key as no match.
    QString text = name.trimmed().toLower();
    text.replace(QChar(0x00E4), QLatin1Char('a'));
    text.replace(QChar(0x00F6), QLatin1Char('o'));
    text.replace(QChar(0x00FC), QLatin1Char('u'));
    text.replace(QChar(0x00DF), QStringLiteral("ss"));
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            kept.append(c);
        }
    }
    return kept;
}

QList<ClubSuggestion> GermanClubDirectoryService::parse(const QByteArray &text) {
    // With exceptions switched off, broken text yields a discarded value, which is no array, so
    // bad JSON and a wrong top level both end in the same JsonTypeError.
    const Json list = Json::parse(text.toStdString(), nullptr, false);
    if (!list.is_array()) {
        throw JsonTypeError(QStringLiteral("The club directory is no JSON list"));
    }
    QList<ClubSuggestion> clubs;
    for (const Json &entry : list) {
        if (!entry.is_object()) {
            continue;
        }
        ClubSuggestion club = ClubSuggestion::fromJson(entry);
        if (!club.name.isEmpty() && !club.abbreviation.isEmpty()) {
            clubs.push_back(std::move(club));
        }
    }
    return clubs;
}

QList<ClubSuggestion> GermanClubDirectoryService::mergeWithCustom(const QList<ClubSuggestion> &directory,
                                                                  const QList<ClubSuggestion> &custom) {
    // The hash has no order of its own, so the list remembers in which order the keys first
    // appeared.
    QStringList order;
    QHash<QString, ClubSuggestion> byName;
    for (const ClubSuggestion &club : directory) {
        const QString key = normalizedName(club.name);
        if (!key.isEmpty() && !byName.contains(key)) {
            order.push_back(key);
            byName.insert(key, club);
        }
    }
    for (const ClubSuggestion &club : custom) {
        const QString key = normalizedName(club.name);
        if (key.isEmpty()) {
            continue;
        }
        if (!byName.contains(key)) {
            order.push_back(key);
            byName.insert(key, club);
        } else if (!club.abbreviation.isEmpty()) {
            ClubSuggestion &held = byName[key];
            // A custom entry for a known club changes only the abbreviation; name and colour stay
            // as first held. With "SV Grün 05" / "SVG" in the directory and "sv grun 05" / "SG5"
            // as custom, both have the key "svgrun05" and the result is "SV Grün 05" / "SG5".
            held = ClubSuggestion{held.name, club.abbreviation, held.primaryColor};
        }
    }
    QList<ClubSuggestion> merged;
    for (const QString &key : order) {
        merged.push_back(byName.value(key));
    }
    // The stable sort leaves clubs whose names differ only in case in the order they were
    // collected, so the result is the same on each run.
    std::stable_sort(merged.begin(), merged.end(), [](const ClubSuggestion &a, const ClubSuggestion &b) {
        return a.name.toLower() < b.name.toLower();
    });
    return merged;
}

// ---- GatewayClubBrandPublicationSource ----

QCoro::Task<Json> GatewayClubBrandPublicationSource::selectPublications() {
    auto query = _gateway.rest()
                     .from(QStringLiteral("club_brand_publications"))
                     .select(QStringLiteral("club_key,display_name,abbreviation,aliases,logo_path,logo_revision,"
                                            "official_website_url,attribution_label,is_partner"))
                     .order(QStringLiteral("display_name"), false, false);
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    co_return response.data;
}

QUrl GatewayClubBrandPublicationSource::publicUrl(const QString &logoPath) const {
    return QUrl(_gateway.storage().from(ClubBrandingService::bucket).getPublicUrl(logoPath));
}

// ---- ClubBrandingService ----

ClubBrandingService::ClubBrandingService(Dependencies deps, QObject *parent) : QObject(parent), _deps(std::move(deps)) {
    if (!_deps.clock) {
        // download() dereferences the clock for its time limit, so it must not stay null.
        _deps.clock = &Clock::system();
    }
}

ClubBrandingService::~ClubBrandingService() {
    // A service that has since been replaced as the instance must not clear its successor.
    if (gClubBrandingInstance == this) {
        gClubBrandingInstance = nullptr;
    }
}

ClubBrandingService *ClubBrandingService::instance() {
    return gClubBrandingInstance;
}

void ClubBrandingService::setInstance(ClubBrandingService *service) {
    gClubBrandingInstance = service;
}

void ClubBrandingService::setSource(ClubBrandPublicationSource *source, std::shared_ptr<supabase::HttpClient> http) {
    // The source is held as a plain pointer without ownership, so it has to live as long as this
    // service may use it. Until one is set, refresh() throws and the logo URLs and downloads
    // answer nothing.
    _source = source;
    _http = std::move(http);
}

bool ClubBrandingService::isValid(const ClubBrandPublication &publication) {
    // The logo must lie in the club's own folder, and the slash makes the match exact: for key
    // "sv-05" the path "sv-05/logo.png" passes, "sv-055/logo.png" does not.
    return !publication.clubKey.isEmpty() && !publication.displayName.isEmpty() &&
           !publication.logoRevision.isEmpty() && publication.logoPath.startsWith(publication.clubKey + u'/');
}

// The revision is part of the name, so a new logo leads to a path that does not exist yet and is
// downloaded without any further check. Key "sv.05" with revision "r 2" gives "sv_05_r_2.img".
QString ClubBrandingService::deviceFilePath(const QString &folder, const ClubBrandPublication &publication) {
    return folder + u'/' + clubSanitized(publication.clubKey) + u'_' + clubSanitized(publication.logoRevision) +
           QStringLiteral(".img");
}

QCoro::Task<void> ClubBrandingService::initialize() {
    // The first call starts the run and later calls wait for the same one. A refresh that failed
    // in it is therefore not repeated here; that takes a call of refresh().
    if (!_initialization) {
        _initialization.emplace(runInitialize(), kClubBrandingTag);
    }
    auto waiting = _initialization->result();
    co_await waiting;
}

// The three steps catch their own errors, so an unreadable directory or cache does not keep the
// later steps from running. The cache is read before the refresh so that clubs resolve while the
// backend is still being asked.
QCoro::Task<void> ClubBrandingService::runInitialize() {
    auto alive = _lifetime.token();
    try {
        if (_deps.directoryAsset) {
            const QList<ClubSuggestion> clubs = GermanClubDirectoryService::parse(_deps.directoryAsset());
            for (const ClubSuggestion &club : clubs) {
                const QString key = GermanClubDirectoryService::normalizedName(club.name);
                if (!key.isEmpty() && club.primaryColor && !club.primaryColor->isEmpty()) {
                    _colours.insert(key, *club.primaryColor);
                }
            }
            emit changed();
        }
    } catch (...) {
        clubBrandingLog(QStringLiteral("club directory unreadable: ") + errorText(std::current_exception()));
    }
    try {
        const std::optional<QString> cached =
            _deps.preferences ? _deps.preferences->getString(preferenceKey) : std::nullopt;
        if (cached && !cached->isEmpty()) {
            const Json list = Json::parse(cached->toStdString());
            QList<ClubBrandPublication> kept;
            for (const Json &entry : list) {
                if (entry.is_object()) {
                    ClubBrandPublication publication = ClubBrandPublication::fromJson(entry);
                    if (isValid(publication)) {
                        kept.push_back(std::move(publication));
                    }
                }
            }
            // Reached only when the whole cached list was read; an entry that throws on the way
            // leaves the publications as they were.
            replace(kept);
        }
    } catch (...) {
        clubBrandingLog(QStringLiteral("cached publications ignored: ") + errorText(std::current_exception()));
    }
    try {
        auto refreshing = guarded(alive, refresh());
        co_await refreshing;
    } catch (const CancelledException &) {
        // A cancellation is passed on instead of being logged like a failure, because the members
        // must not be touched after it.
        throw;
    } catch (...) {
        // Offline or refused: the cached publications serve until the backend answers.
        clubBrandingLog(QStringLiteral("refresh failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> ClubBrandingService::refresh() {
    auto alive = _lifetime.token();
    if (!_source) {
        throw StateError(QStringLiteral("Club brand publications have no backend"));
    }
    auto selecting = guarded(alive, _source->selectPublications());
    // When the read fails, the exception leaves before anything is replaced, so the publications
    // and the stored copy stay in use.
    const Json rows = co_await selecting;
    QList<ClubBrandPublication> kept;
    Json stored = Json::array();
    if (rows.is_array()) {
        for (const Json &row : rows) {
            if (!row.is_object()) {
                continue;
            }
            try {
                ClubBrandPublication publication = ClubBrandPublication::fromJson(row);
                if (isValid(publication)) {
                    // The JSON has to be taken before the next line moves the publication away.
                    stored.push_back(publication.toJson());
                    kept.push_back(std::move(publication));
                }
            } catch (const JsonTypeError &) {
                // A malformed row is skipped; the others still serve.
            }
        }
    }
    replace(kept);
    if (_deps.preferences) {
        _deps.preferences->setString(preferenceKey, QString::fromStdString(stored.dump()));
    }
}

// Rebuilds the index from scratch, so names dropped by the backend stop resolving. When two
// publications share a normalized name or alias, the later one in the list wins.
void ClubBrandingService::replace(const QList<ClubBrandPublication> &publications) {
    _publications = publications;
    _index.clear();
    for (const ClubBrandPublication &publication : _publications) {
        QStringList names{publication.displayName};
        names << publication.aliases;
        names.removeDuplicates();
        for (const QString &name : names) {
            const QString key = GermanClubDirectoryService::normalizedName(name);
            if (!key.isEmpty()) {
                _index.insert(key, publication);
            }
        }
    }
    emit changed();
}

std::optional<ClubBrandPublication> ClubBrandingService::resolve(const QString &clubName) const {
    const QString key = GermanClubDirectoryService::normalizedName(clubName);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    const auto found = _index.constFind(key);
    if (found == _index.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<QUrl> ClubBrandingService::logoUrlFor(const QString &clubName) const {
    const std::optional<ClubBrandPublication> publication = resolve(clubName);
    if (!publication || publication->logoPath.isEmpty() || !_source) {
        return std::nullopt;
    }
    return _source->publicUrl(publication->logoPath);
}

// Colours come from the bundled directory, not from the publications, so a club can have a colour
// without a published logo and the other way round.
std::optional<QString> ClubBrandingService::primaryColorHexFor(const QString &clubName) const {
    const QString key = GermanClubDirectoryService::normalizedName(clubName);
    const auto found = _colours.constFind(key);
    if (key.isEmpty() || found == _colours.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

// Gives null when there is no backend or the answer is unusable; errors of the transfer and the
// time limit are thrown and left to the caller.
QCoro::Task<std::optional<QByteArray>> ClubBrandingService::download(QString logoPath) {
    auto alive = _lifetime.token();
    if (!_source || !_http) {
        co_return std::nullopt;
    }
    supabase::HttpRequest request;
    request.url = _source->publicUrl(logoPath);
    request.timeout = kDownloadLimit;
    auto sending = guarded(alive, withTimeLimit(_http->send(request), kDownloadLimit, *_deps.clock, kClubBrandingTag,
                                                QStringLiteral("Club logo download timeout")));
    const supabase::HttpResponse response = co_await sending;
    // Only a whole image counts: an empty answer (204) or one over the limit keeps what was there.
    if (response.status < 200 || response.status > 299 || response.body.isEmpty() ||
        response.body.size() > kMaxLogoBytes) {
        clubBrandingLog(
            QStringLiteral("logo answer ignored status=%1 bytes=%2").arg(response.status).arg(response.body.size()));
        co_return std::nullopt;
    }
    // Decoded only to prove that the bytes are an image; the original bytes are returned and
    // stored.
    QImage probe;
    if (!probe.loadFromData(response.body)) {
        clubBrandingLog(QStringLiteral("logo answer is no image: ") + logoPath);
        co_return std::nullopt;
    }
    co_return response.body;
}

QCoro::Task<std::optional<QString>> ClubBrandingService::localLogoFileFor(QString clubName) {
    auto alive = _lifetime.token();
    // This is a copy, so it stays valid when a refresh rebuilds the index during the download.
    const std::optional<ClubBrandPublication> publication = resolve(clubName);
    if (!publication || publication->logoPath.isEmpty()) {
        co_return std::nullopt;
    }
    if (!QDir().mkpath(_deps.logoFolder)) {
        throw AppException(QStringLiteral("Club logo folder cannot be created: ") + _deps.logoFolder);
    }
    const QString file = deviceFilePath(_deps.logoFolder, *publication);
    const QFileInfo info(file);
    // A file with content is taken as it is, without asking the backend. An empty one counts as
    // missing and is fetched again.
    if (info.exists() && info.size() > 0) {
        co_return file;
    }
    try {
        auto downloading = guarded(alive, download(publication->logoPath));
        const std::optional<QByteArray> bytes = co_await downloading;
        if (bytes) {
            // QSaveFile writes to a temporary file and puts it in place only on commit, so a write
            // that breaks off leaves no half image under the final name.
            QSaveFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit()) {
                throw AppException(QStringLiteral("Club logo not written: ") + out.errorString());
            }
            // A new revision replaces the club's older copies; the current copies of other clubs
            // whose key starts alike stay.
            QSet<QString> current;
            for (const ClubBrandPublication &held : std::as_const(_publications)) {
                current.insert(QFileInfo(deviceFilePath(_deps.logoFolder, held)).fileName());
            }
            // A refresh during the download may have changed the publications, so the file just
            // written is protected by name as well.
            current.insert(QFileInfo(file).fileName());
            const QString prefix = clubSanitized(publication->clubKey) + u'_';
            // The pattern can match other clubs too: for key "sv" it is "sv_*.img", which also
            // fits "sv_05_r1.img" of the club "sv_05". That is why each match is checked against
            // the current names before it is removed.
            for (const QFileInfo &older :
                 QDir(_deps.logoFolder).entryInfoList({prefix + QStringLiteral("*.img")}, QDir::Files)) {
                if (!current.contains(older.fileName())) {
                    QFile::remove(older.absoluteFilePath());
                }
            }
            co_return file;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        clubBrandingLog(QStringLiteral("logo download failed: ") + errorText(std::current_exception()));
    }
    if (QFileInfo::exists(file)) {
        co_return file;
    }
    co_return std::nullopt;
}

QCoro::Task<void> ClubBrandingService::prefetchPublishedLogos() {
    auto alive = _lifetime.token();
    auto initializing = guarded(alive, initialize());
    co_await initializing;
    // Works on a copy, since a refresh during one of the waits below may replace the member list.
    // The logos are fetched one after the other, and a download that fails is logged in
    // localLogoFileFor without ending the loop.
    const QList<ClubBrandPublication> held = _publications;
    for (const ClubBrandPublication &publication : held) {
        auto fetching = guarded(alive, localLogoFileFor(publication.displayName));
        co_await fetching;
    }
}

// Never waits: an image not yet in memory gives null and starts a load, whose changed signal is
// the cue to ask again. The key includes the revision, so a new logo is loaded even though the old
// image is still held.
std::optional<QImage> ClubBrandingService::logoImageFor(const QString &clubName) {
    const std::optional<ClubBrandPublication> publication = resolve(clubName);
    if (!publication) {
        return std::nullopt;
    }
    const QString key = clubImageKey(*publication);
    const auto held = _images.constFind(key);
    if (held != _images.constEnd()) {
        return *held;
    }
    if (!_imageLoads.contains(key)) {
        // Marked before the load starts, so repeated calls, as from repainting, do not start a
        // second one, and a load that ends at once finds its mark to remove.
        _imageLoads.insert(key);
        fireAndForget(loadImage(key, clubName), kClubBrandingTag, QStringLiteral("club logo"));
    }
    return std::nullopt;
}

QCoro::Task<void> ClubBrandingService::loadImage(QString key, QString clubName) {
    auto alive = _lifetime.token();
    std::optional<QString> file;
    try {
        auto locating = guarded(alive, localLogoFileFor(clubName));
        file = co_await locating;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        clubBrandingLog(QStringLiteral("logo not found: ") + errorText(std::current_exception()));
    }
    // The mark goes whether or not a file was found, so a later call can try again. No signal
    // follows a failure, as views that ask on each change would otherwise keep starting new loads.
    _imageLoads.remove(key);
    QImage image;
    if (!file || !image.load(*file)) {
        co_return;
    }
    _images.insert(key, image);
    emit changed();
}

} // namespace quorvel
