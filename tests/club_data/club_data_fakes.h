/*
 * Lets the state objects and screens of the club data and the offline data run without a server or
 * a local database. A test sets plain fields on an environment before it runs a state, and reads
 * the recorded lists afterwards. The club environment keeps real preferences and a real branding
 * cache in a temporary folder, so logo tests can look at actual keys and files, and a successful
 * update changes the club that the next load returns. The offline environment plays a download by
 * calling the listeners that are attached at that moment.
 */
#pragma once

// In-memory stand-ins for what the club data screen and the offline data screen reach, each
// recording its calls, with switches to fail.

#include "platform/preferences_store.h"
#include "screens/settings/offline_mode_state.h"
#include "screens/settings/organization_settings_state.h"
#include "services/accounts/account_session.h"
#include "services/branding/organization_branding_cache.h"
#include "services/local_db/change_key_broadcaster.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/served_bytes.h"
#include "support/solid_png.h"

#include <supabase/errors.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

namespace quorvel::test {

// Spins the event loop until done holds, at most deadlineMs of real time.
inline bool spinUntil(const std::function<bool()> &done, int deadlineMs = 10000) {
    // The condition is tested before the clock, so one that already holds returns true without
    // handling an event. A condition that never holds turns the function into a fixed wait: with a
    // deadline of 200 it handles events for about 200 ms and returns false.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > deadlineMs) {
            return false;
        }
        // Handles what is pending for at most about 20 ms at a time, so that a busy event queue
        // cannot keep the condition and the deadline from being tested.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline QByteArray clubPng(QColor color, QSize size = QSize(32, 32)) {
    return solidPng(color, size);
}

// The club goes by two ids. The UUID identifies its row, and the text id appears in storage paths
// such as org_icons/4711/4711_1.png. States and screens are given either, so tests use both.
inline const QString kClubUuid = QStringLiteral("6f1c2a7e-0000-4000-8000-0000000000c1");
inline const QString kClubTextId = QStringLiteral("4711");
inline const QString kClubMember = QStringLiteral("6f1c2a7e-0000-4000-8000-0000000000d1");

// The club that the tests start from. It has no logo, and its colours are written in lower case,
// the way organizationColorToHex writes them, so a form built from it counts as unchanged.
inline Organization heldClub() {
    Organization club;
    club.id = kClubUuid;
    club.organizationId = kClubTextId;
    club.name = QStringLiteral("FC Demo");
    club.abbreviation = QStringLiteral("FCD");
    club.responsiblePerson = QStringLiteral("Ada Admin");
    club.email = QStringLiteral("club@example.org");
    club.stadiumName = QStringLiteral("Demo-Arena");
    club.primaryColor = QStringLiteral("#001a4d");
    club.secondaryColor = QStringLiteral("#ffffff");
    return club;
}

class FakeOrganizationSettingsEnvironment final : public OrganizationSettingsEnvironment {
public:
    FakeOrganizationSettingsEnvironment()
        : prefs(dir.filePath(QStringLiteral("prefs.json"))),
          cache(prefs, accountSession, dir.filePath(QStringLiteral("branding")), clock) {
        // Makes the held club the active one and stores a member for it. A state created without a
        // member id then has one to fall back on.
        prefs.setString(QStringLiteral("organization_uuid"), kClubUuid);
        prefs.setString(QStringLiteral("organization_id"), kClubTextId);
        prefs.setString(QStringLiteral("member_id"), kClubMember);
    }

    PreferencesStore &preferences() override { return prefs; }
    const AccountSession &account() override { return accountSession; }
    // Records who was asked about, so a test can tell a refusal after a question from one that was
    // given without asking.
    QCoro::Task<bool> mayManage(QString memberId) override {
        rightQueries << memberId;
        co_return granted;
    }
    // The broadcast key is dropped: whatever key is published through broadcaster, the listener is
    // called.
    ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) override {
        return broadcaster.subscribe([listener](const QString &) { listener(); });
    }
    // Returns the stored club whatever id is asked for. A state created with the wrong route
    // therefore still loads this club and has to notice the mismatch itself.
    QCoro::Task<std::optional<Organization>> organization(QString, std::optional<QString>, bool,
                                                          std::function<void(Organization)>) override {
        std::optional<Organization> copy = stored;
        co_return copy;
    }
    QCoro::Task<void> updateOrganization(QString uuid, outbox_org::OrganizationChanges changes) override {
        // The failure comes before the recording, so updates lists successful writes only and a
        // refused save leaves it empty.
        if (updateFails) {
            throw supabase::BackendException(supabase::ErrorSource::Rest, 403, QStringLiteral("42501"),
                                             QStringLiteral("permission denied"));
        }
        updates.push_back({uuid, changes});
        // Applies the change to the stored club as the backend would, so a later load returns the
        // saved values.
        if (stored) {
            stored = applyOrganizationChanges(*stored, changes);
        }
        co_return;
    }
    QCoro::Task<QString> uploadLogo(QByteArray bytes, QString fileName, QString textId) override {
        // The counter makes each path unique: the first upload for club 4711 becomes
        // org_icons/4711/4711_1.png, the second ends in _2.png. The ending stays .png whatever the
        // picked file was called.
        const QString path = QStringLiteral("org_icons/%1/%1_%2.png").arg(textId).arg(++uploadCount);
        objects.insert(path, bytes);
        log << QStringLiteral("upload ") + fileName;
        co_return path;
    }
    QCoro::Task<void> deleteLogo(QString reference) override {
        // Logged even if no object is stored under the reference, in which case the removal from
        // objects changes nothing.
        log << QStringLiteral("delete ") + reference;
        objects.remove(reference);
        co_return;
    }
    QCoro::Task<std::optional<QString>> renderUrl(QString reference) override {
        // The address is made by putting a fixed prefix before the reference, so a test can work
        // out the same text and use it as a key in images.
        co_return QStringLiteral("http://127.0.0.1:1/signed/") + reference;
    }
    QCoro::Task<std::optional<QByteArray>> fetchImage(QString url) override {
        co_return servedBytes(images, url, fetched);
    }
    // Keyed by the full render address, not by the storage path. An address without an entry plays
    // a picture that cannot be loaded.
    QHash<QString, QByteArray> images;
    QStringList fetched;
    QCoro::Task<void> installLogo(QByteArray bytes, QString key, QString source) override {
        // Goes to the real cache, so installing a logo leaves the same files and preferences
        // behind as in the application.
        auto installing = cache.updateFromBytes(bytes, key, source);
        co_await installing;
    }
    QCoro::Task<void> forgetLogo(QString key) override {
        auto removing = cache.remove(key);
        co_await removing;
    }
    QCoro::Task<std::optional<PickedLogo>> pickLogo(QWidget *) override {
        // An empty picked stands for a cancelled file dialog.
        std::optional<PickedLogo> copy = picked;
        co_return copy;
    }
    QString documentsFolder() const override { return dir.filePath(QStringLiteral("documents")); }
    bool offersDrawer() const override { return false; }
    void openDrawer(QWidget *, QString, std::optional<QString>) override {}

    struct Update {
        QString uuid;
        outbox_org::OrganizationChanges changes;
    };

    // The order of these fields matters, since C++ initialises them in the order of declaration:
    // the preferences need the folder, the session needs the preferences, and the cache needs all
    // of these and the clock. Moving cache further up would hand it objects that do not exist yet.
    QTemporaryDir dir;
    FakeClock clock;
    PreferencesStore prefs;
    AccountSession accountSession{prefs};
    OrganizationBrandingCache cache;
    ChangeKeyBroadcaster broadcaster;
    bool granted = true;
    bool updateFails = false;
    std::optional<Organization> stored = heldClub();
    std::optional<PickedLogo> picked;
    std::vector<Update> updates;
    // The storage bucket in small: storage path to bytes. What is left in it shows which uploads
    // were kept and which were removed.
    QHash<QString, QByteArray> objects;
    QStringList rightQueries;
    // Uploads and deletions in the order they came, so a test can check that the new logo was
    // stored before the old one went. Row updates are recorded in updates instead.
    QStringList log;
    int uploadCount = 0;
};

class FakeOfflineModeEnvironment final : public OfflineModeEnvironment {
public:
    QCoro::Task<Json> counts(QString organizationId, QString organizationUuid) override {
        // Written before the failure switch is looked at, so a failed read shows up in the list as
        // well.
        reads << QStringLiteral("counts ") + organizationId + QLatin1Char(' ') + organizationUuid;
        if (readFails) {
            throw std::runtime_error("database closed");
        }
        Json copy = countMap;
        co_return copy;
    }
    QCoro::Task<std::optional<Timestamp>> lastSync(QString key) override {
        // Each key that is asked for is recorded, so the order in which the two ids are tried can
        // be checked.
        reads << QStringLiteral("sync ") + key;
        co_return syncs.contains(key) ? std::optional<Timestamp>(syncs.value(key)) : std::nullopt;
    }
    QCoro::Task<qint64> dataSize(QString) override { co_return size; }
    QCoro::Task<OfflineMediaStats> mediaStats(QString) override { co_return stats; }
    QCoro::Task<void> downloadAllData(QString organizationId, QString organizationUuid) override {
        downloads << organizationId + QLatin1Char(' ') + organizationUuid;
        // Plays one status and one progress report. Completed is 3 and the total 2 on purpose, so
        // that a consumer has to cope with more finished than announced.
        if (onStatus) {
            onStatus(QStringLiteral("Mitglieder"));
        }
        if (onProgress) {
            onProgress(OfflineDownloadProgress{QStringLiteral("Spiele"), 3, 2});
        }
        // Noted in the middle of the download, because the listeners are detached again by the
        // time a test can look.
        observedWhileDownloading = attachedOwner != nullptr;
        if (downloadFails) {
            throw std::runtime_error("Für den Offline-Download ist eine Anmeldung erforderlich.");
        }
        co_return;
    }
    QCoro::Task<qint64> unsentChanges(QString, QString) override { co_return unsent; }
    QCoro::Task<void> clearData(QString organizationId) override {
        clears << organizationId;
        // A count read after the clearing then finds nothing, as it would with an emptied
        // database.
        countMap = Json::object();
        co_return;
    }
    void attachListeners(const QObject *owner, OfflineDataService::StatusCallback status,
                         OfflineDataService::ProgressCallback progress) override {
        // A later owner replaces an earlier one; there is one set of listeners at a time.
        attachedOwner = owner;
        onStatus = std::move(status);
        onProgress = std::move(progress);
    }
    void detachListeners(const QObject *owner) override {
        // Just the current owner can detach. An owner that leaves late, after another has
        // attached, does not take the newer one's callbacks away.
        if (owner == attachedOwner) {
            attachedOwner = nullptr;
            onStatus = {};
            onProgress = {};
        }
    }
    bool isOnline() const override { return online; }
    bool isRestricted() const override { return restricted; }
    bool allowsBulkTransfers() const override { return bulk; }
    bool offersDrawer() const override { return false; }
    void openDrawer(QWidget *, QString, std::optional<QString>) override {}

    Json countMap = Json::object();
    QHash<QString, Timestamp> syncs;
    qint64 size = 0;
    OfflineMediaStats stats;
    bool online = true;
    bool restricted = false;
    bool bulk = true;
    bool readFails = false;
    bool downloadFails = false;
    bool observedWhileDownloading = false;
    // Used as an identity to compare with, and never dereferenced, so it does no harm if the owner
    // is already gone.
    const QObject *attachedOwner = nullptr;
    OfflineDataService::StatusCallback onStatus;
    OfflineDataService::ProgressCallback onProgress;
    QStringList reads;
    QStringList downloads;
    QStringList clears;
    qint64 unsent = 0;
};

} // namespace quorvel::test
