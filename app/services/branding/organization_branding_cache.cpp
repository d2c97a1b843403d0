/*
 * Keeps organisation logos decoded in memory and copied on disk, and fills both from a local file
 * or a download. ensureLoaded() is the way in: it shares one running load per key and hands over
 * to load(), which shows the disk copy first and then lets fetch() get the bytes. Fetched bytes
 * pass through updateFromBytes(), which decodes them with install() before it writes the store.
 * _loaded remembers which key and reference pairs are settled, so a failed download stays open for
 * another try. Coroutines that use members after a wait on a load or the network first check a
 * lifetime token there.
 */
#include "services/branding/organization_branding_cache.h"

#include "platform/app_folders.h"

#include "services/accounts/account_session.h"
#include "services/supabase/organization_logo_operations.h"
#include "services/supabase/own_storage_address.h"
#include "services/supabase/stadium_map_operations.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/time_limit.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace quorvel {

namespace {

const QString kBrandingTag = QStringLiteral("OrganizationBrandingCache");

void logBranding(const QString &line) {
    appLog(QStringLiteral("[OrganizationBrandingCache] ") + line);
}

// The newline marks where the key ends. remove() relies on it to drop the pairs of "abc" without
// touching those of "abcd".
QString loadedLogoPair(const QString &key, const QString &identity) {
    return key + QLatin1Char('\n') + identity;
}

// A reference that names a file on this device: a file address, or an absolute path that is no
// network address. Network shares are not read (opening one would contact another host).
std::optional<QString> localLogoFile(const QString &reference) {
    const QUrl url(reference);
    QString path;
    if (url.isLocalFile()) {
        path = url.toLocalFile();
    } else {
        // The two network schemes are tested by name because a Windows path such as "C:/logo.png"
        // parses as a URL with the scheme "c".
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || !QDir::isAbsolutePath(reference)) {
            return std::nullopt;
        }
        path = reference;
    }
    if (path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\"))) {
        return QString();
    }
    return path;
}

// A read that throws counts as an unset preference, so preloadLastUsed() still goes on with an
// empty reference.
QString brandingPreference(PreferencesStore &prefs, const QString &key) {
    try {
        return prefs.getString(key).value_or(QString()).trimmed();
    } catch (...) {
        return {};
    }
}

} // namespace

// Without a resolved address the trimmed reference itself is answered. An exception from the
// resolution is not caught here and ends in load(), which leaves the pair open.
QCoro::Task<std::optional<QString>> GatewayOrganizationLogoResolver::networkUrl(QString reference) {
    const QString trimmed = reference.trimmed();
    if (trimmed.isEmpty()) {
        co_return std::nullopt;
    }
    auto resolving = _maps.resolveImageRenderUrl(trimmed);
    const std::optional<QString> resolved = co_await resolving;
    co_return resolved && !resolved->isEmpty() ? resolved : std::optional<QString>(trimmed);
}

OrganizationBrandingCache::OrganizationBrandingCache(PreferencesStore &preferences, const AccountSession &account,
                                                     QString folder, Clock &clock)
    : _preferences(preferences), _account(account), _store(preferences, std::move(folder)), _clock(clock) {}

OrganizationBrandingCache::~OrganizationBrandingCache() = default;

void OrganizationBrandingCache::setNetwork(std::optional<Network> network) {
    _network = std::move(network);
}

QString OrganizationBrandingCache::normalizeKey(const QString &key) {
    return OrganizationBrandingStore::normalizeKey(key);
}

QString OrganizationBrandingCache::referenceIdentity(const QString &reference) {
    // A signed address changes with every resolution; the storage path it names does not.
    return OrganizationLogoOperations::imagesStoragePath(reference).value_or(reference);
}

std::optional<QImage> OrganizationBrandingCache::providerFor(const QString &organizationKey) const {
    const auto found = _images.constFind(normalizeKey(organizationKey));
    if (found == _images.constEnd()) {
        return std::nullopt;
    }
    return found->image;
}

QCoro::Task<void> OrganizationBrandingCache::ensureLoaded(QString organizationKey,
                                                          std::optional<QString> logoReference) {
    const QString key = normalizeKey(organizationKey);
    if (key.isEmpty()) {
        co_return;
    }
    const QString reference = logoReference.value_or(QString()).trimmed();
    // Settled state hangs on the pair, not on the key alone: a new storage path for the same
    // organisation loads again, while a freshly signed address of the same path does not.
    const QString pair = loadedLogoPair(key, referenceIdentity(reference));
    const LifetimeGuard::Token alive = _lifetime.token();
    // A caller that joined another reference's load goes on with its own once that ends.
    for (int round = 0; round < 2; ++round) {
        if (_loaded.contains(pair)) {
            co_return;
        }
        // A finished run can still sit in the map until one of its waiters resumes, so isDone()
        // decides between joining it and starting a new one.
        std::shared_ptr<SharedTask<void>> run = _inFlight.value(key);
        const bool joined = run && !run->isDone();
        if (!joined) {
            run = std::make_shared<SharedTask<void>>(load(key, reference), kBrandingTag);
            _inFlight.insert(key, run);
        }
        // The failure comes back as a value, so the map entry is removed before the exception goes
        // on to the caller.
        auto watched = caughtFailure([run] { return run->result(); });
        const std::exception_ptr failure = co_await watched;
        if (!alive) {
            co_return;
        }
        // Several callers may wait on one run, and the first to resume may already have started
        // the next. Comparing the pointers keeps a late one from removing that newer run.
        if (_inFlight.value(key) == run) {
            _inFlight.remove(key);
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        // The caller that started the run is finished with it. One that joined goes round again:
        // it returns at once if its pair is now settled, otherwise it loads its own reference.
        if (!joined) {
            co_return;
        }
    }
}

QCoro::Task<void> OrganizationBrandingCache::load(QString key, QString reference) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString identity = referenceIdentity(reference);
    // The disk copy is used only while memory holds nothing for the key, so it cannot replace an
    // image that is already shown.
    if (!_images.contains(key)) {
        if (const std::optional<StoredOrganizationLogo> stored = _store.read(key)) {
            try {
                install(key, stored->bytes, stored->revision, true);
            } catch (...) {
                // A stored copy that does not decode is only logged, and the reference below still
                // gets its chance to supply a new one.
                logBranding(QStringLiteral("stored logo unreadable: ") + errorText(std::current_exception()));
            }
        }
    }
    // With no reference the disk copy is the only source, so the pair is settled whether or not
    // one was found.
    if (reference.isEmpty()) {
        _loaded.insert(loadedLogoPair(key, identity));
        co_return;
    }
    bool answered = false;
    try {
        auto fetching = fetch(key, reference, identity);
        answered = co_await fetching;
    } catch (...) {
        // Offline or too slow: nothing changes, and the next showing tries again.
        logBranding(QStringLiteral("logo download failed: ") + errorText(std::current_exception()));
    }
    if (alive && answered) {
        _loaded.insert(loadedLogoPair(key, identity));
    }
}

// The result decides whether load() marks the pair as settled. A missing network gives false and a
// timeout throws, and both are tried again later; a missing file or a 404 gives true and is not
// asked again until remove() clears the pair.
QCoro::Task<bool> OrganizationBrandingCache::fetch(QString key, QString reference, QString identity) {
    const LifetimeGuard::Token alive = _lifetime.token();
    QByteArray bytes;
    if (const std::optional<QString> local = localLogoFile(reference)) {
        const QFileInfo info(*local);
        if (local->isEmpty() || !info.isFile() || info.size() < 1 || info.size() > kMaxLogoBytes) {
            co_return true;
        }
        QFile file(*local);
        if (!file.open(QIODevice::ReadOnly)) {
            co_return true;
        }
        // Reading one byte past the limit lets the size check below catch a file that grew after
        // its size was taken: 8388609 bytes are refused, 8388608 pass.
        bytes = file.read(kMaxLogoBytes + 1);
    } else {
        if (!_network || !_network->resolver || !_network->http) {
            co_return false;
        }
        // The copy keeps the HTTP client alive across the waits even if setNetwork() replaces it
        // meanwhile. The resolver is a bare pointer, so its owner must keep it alive that long.
        const Network network = *_network;
        auto resolving = network.resolver->networkUrl(reference);
        const std::optional<QString> resolved = co_await resolving;
        if (!alive) {
            co_return false;
        }
        if (!resolved || resolved->trimmed().isEmpty()) {
            co_return true;
        }
        const QUrl address(resolved->trimmed());
        // The reference is member-written: only our own storage is fetched, never another host.
        if (!isOwnStorageAddress(address, network.backendUrl)) {
            logBranding(QStringLiteral("logo address refused for ") + OrganizationBrandingStore::safeKey(key));
            co_return true;
        }
        supabase::HttpRequest request;
        request.url = address;
        request.timeout = kDownloadLimit;
        auto limited = withTimeLimit(network.http->send(request), kDownloadLimit, _clock, kBrandingTag,
                                     QStringLiteral("Logo download timeout"));
        const supabase::HttpResponse response = co_await limited;
        if (!alive) {
            co_return false;
        }
        if (response.status < 200 || response.status > 299) {
            co_return true;
        }
        bytes = response.body;
    }
    if (bytes.isEmpty() || bytes.size() > kMaxLogoBytes) {
        co_return true;
    }
    try {
        auto updating = updateFromBytes(bytes, key, identity);
        co_await updating;
    } catch (...) {
        // Bytes that do not decode or cannot be stored still count as an answer, so they are not
        // downloaded again on each showing.
        logBranding(QStringLiteral("logo not kept: ") + errorText(std::current_exception()));
    }
    co_return true;
}

QCoro::Task<void> OrganizationBrandingCache::updateFromBytes(QByteArray bytes, QString organizationKey,
                                                             QString source) {
    const QString key = normalizeKey(organizationKey);
    if (key.isEmpty() || bytes.isEmpty()) {
        co_return;
    }
    // The SHA-256 of the bytes serves as the revision, so equal content is recognised under any
    // reference and skips decoding, writing and the signal.
    const QString revision = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const auto held = _images.constFind(key);
    if (held != _images.constEnd() && held->revision == revision) {
        co_return;
    }
    // Decoding comes first: if it throws, both the held image and the disk copy stay as they were.
    // The signal is held back here because it is sent once below.
    install(key, bytes, revision, false);
    std::exception_ptr writeFailure;
    try {
        _store.write(key, bytes, revision, referenceIdentity(source.trimmed()));
    } catch (...) {
        writeFailure = std::current_exception();
    }
    // The new image is held either way, so its viewers hear of it before a write failure surfaces.
    emit changed(key);
    if (writeFailure) {
        std::rethrow_exception(writeFailure);
    }
}

void OrganizationBrandingCache::install(const QString &key, const QByteArray &bytes, const QString &revision,
                                        bool notify) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked before decoding so that the reader can scale while it decodes; 4096 x 2048
    // becomes 1024 x 512. If the format does not tell its size, the image is decoded unscaled.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxHeldSide || size.height() > kMaxHeldSide)) {
        reader.setScaledSize(size.scaled(kMaxHeldSide, kMaxHeldSide, Qt::KeepAspectRatio));
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        throw AppException(QStringLiteral("Logo bytes are no image: ") + reader.errorString(),
                           QStringLiteral("branding_not_an_image"));
    }
    _images.insert(key, Held{image, revision});
    if (notify) {
        emit changed(key);
    }
}

QCoro::Task<void> OrganizationBrandingCache::remove(QString organizationKey) {
    const QString key = normalizeKey(organizationKey);
    if (key.isEmpty()) {
        co_return;
    }
    // Memory and the settled pairs are cleared before the disk, so even when the store fails the
    // logo is gone from view and a later ensureLoaded() loads again.
    _images.remove(key);
    const QString prefix = key + QLatin1Char('\n');
    for (auto it = _loaded.begin(); it != _loaded.end();) {
        it = it->startsWith(prefix) ? _loaded.erase(it) : std::next(it);
    }
    std::exception_ptr failure;
    try {
        _store.remove(key);
    } catch (...) {
        failure = std::current_exception();
    }
    emit changed(key);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> OrganizationBrandingCache::preloadLastUsed() {
    const SignedInMember signedIn = _account.member();
    QString key = signedIn.organizationUuid();
    if (key.isEmpty()) {
        key = signedIn.organizationId();
    }
    if (key.isEmpty()) {
        co_return;
    }
    const QString memberId = signedIn.memberId();
    // Without a member the reference stays empty, and load() then uses the disk copy alone.
    const QString reference = memberId.isEmpty()
                                  ? QString()
                                  : brandingPreference(_preferences, QStringLiteral("org_logo_member_") + memberId);
    auto loading = ensureLoaded(key, reference);
    co_await loading;
}

QCoro::Task<std::optional<QString>>
OrganizationBrandingCache::saveMemberLogoFile(QString organizationUuid, QString memberId, QString storagePath) {
    auto loading = ensureLoaded(organizationUuid, storagePath);
    co_await loading;
    // load() swallows download failures, so an image from memory or the disk copy can still be
    // written as the PNG when offline.
    const std::optional<QImage> image = providerFor(normalizeKey(organizationUuid));
    if (!image || image->isNull()) {
        co_return std::nullopt;
    }
    const QString folder = applicationDocumentsFolder();
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("org_logo_") + memberId + QStringLiteral(".png"));
    if (!image->save(file, "PNG")) {
        co_return std::nullopt;
    }
    co_return file;
}

} // namespace quorvel
