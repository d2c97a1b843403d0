/*
 * Answers the settings screens' calls from public fields: a test sets the fields, runs the screen
 * and then reads the lists of recorded calls. The environment fake feeds the hub rights, consent
 * times, preferences and language, the navigation fake records where the hub wants to go, and the
 * backend fake serves the legal document screen. Where a call is both recorded and able to fail,
 * it is recorded first, so a refused call leaves its trace too. Work the screens post has to be
 * run with settleSettingsScreen before a test checks its result.
 */
#pragma once

// In-memory stand-ins for what the settings hub and the legal document screen reach: rights,
// consent times, published versions and the consent calls, each with a switch to fail.

#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "platform/preferences_store.h"
#include "screens/settings/legal_document_screen.h"
#include "screens/settings/settings_screen.h"
#include "services/accounts/account_session.h"
#include "services/permissions/rulebook.h"
#include "support/fake_clock.h"
#include "support/render_shots.h"

#include <supabase/errors.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

namespace quorvel::test {

inline supabase::TransportException settingsOffline() {
    return supabase::TransportException(supabase::TransportException::Kind::ConnectionRefused,
                                        QStringLiteral("connection refused"));
}

// Lets a shown settings screen run its posted work and deferred deletions, ten rounds of them.
inline void settleSettingsScreen() {
    // One round is not enough when the work it runs posts more work or deletions. Deferred
    // deletions are sent explicitly because processEvents, called outside a running event loop,
    // leaves them waiting.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Saves the navigator's screen at both window sizes into $QUORVEL_RENDER_DIR, settled after each.
inline void renderSettingsScreen(QWidget &navigator, const QString &name) {
    // The settling step is handed over as a callback, so that it runs for each of the two sizes
    // and the picture is not taken of a layout still changing.
    renderAtBothSizes(navigator, name, ShotNaming::widthAndHeight, [] { settleSettingsScreen(); });
}

// Fills the columns from consentColumns rather than from a list of its own, so a column added
// there counts as accepted here too. Tests then clear the one they need missing.
inline LegalConsentTimes allAccepted(const char *at = "2026-01-01T09:00:00Z") {
    LegalConsentTimes times = LegalConsentTimes::allNone();
    for (const QString &column : LegalConsentOperations::consentColumns()) {
        times.set(column, Timestamp::parse(QString::fromLatin1(at)));
    }
    return times;
}

class FakeSettingsEnvironment final : public SettingsHubEnvironment {
public:
    // The preferences file lies in the temporary directory, so each environment starts without
    // stored values and leaves none behind.
    FakeSettingsEnvironment() : prefs(dir.filePath(QStringLiteral("prefs.json"))) {}

    PreferencesStore &preferences() override { return prefs; }
    const AccountSession &account() override { return accountSession; }
    // As the permission service answers: the rulebook over the member's keys.
    QCoro::Task<bool> mayDo(QString memberId, QString action) override {
        // Recorded as "member:action", for example "m1:createUnit", and before the failure switch,
        // so tests can tell a refused question from one never asked.
        permissionQueries << memberId + QLatin1Char(':') + action;
        if (permissionsFail) {
            throw settingsOffline();
        }
        rights::Subject subject;
        subject.keys = granted;
        // Membership follows from holding at least one key, while ownership is a switch of its
        // own. With the defaults, no keys and owner true, the rulebook is asked about an owner who
        // is not a member.
        subject.member = !granted.isEmpty();
        subject.owner = owner;
        co_return rights::allows(action, subject);
    }
    QCoro::Task<void> initializeForMember(QString memberId, QString) override {
        // Only records the member: no rights change and no listener is told. A test that needs a
        // change signalled has to use the broadcaster itself.
        initialized << memberId;
        co_return;
    }
    ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) override {
        return broadcaster.subscribe([listener](const QString &) { listener(); });
    }
    bool connectionUnrestricted() const override { return online; }
    bool appResumed() const override { return true; }
    QCoro::Task<LegalConsentTimes> organizationConsentTimes(QString organizationId, QString languageCode) override {
        // Not a coroutine itself: it passes on the task of consentRead. The times are copied when
        // the call is made, so a later change to orgTimes shows only in the next read. Recorded as
        // "org:o1:de".
        return consentRead(QStringLiteral("org:") + organizationId + QLatin1Char(':') + languageCode, orgTimes);
    }
    QCoro::Task<LegalConsentTimes> memberConsentTimes(QString memberId, QString languageCode) override {
        return consentRead(QStringLiteral("member:") + memberId + QLatin1Char(':') + languageCode, memberTimes);
    }
    QString languageCode() const override { return language; }
    QCoro::Task<void> setLanguage(QString code) override {
        languageSwitches << code;
        // The switch takes effect at once, so languageCode answers with the new code as soon as
        // the call is made.
        language = code;
        co_return;
    }
    // A fixed local time, so nothing shown or computed from it depends on the day the tests run.
    QDateTime localNow() const override { return QDateTime(QDate(2026, 3, 1), QTime(10, 0)); }

    // The order of these three fields matters: prefs is built from a path in dir, and
    // accountSession from prefs. C++ initializes members in the order they are declared, so moving
    // one up would use another before it exists.
    QTemporaryDir dir;
    PreferencesStore prefs;
    AccountSession accountSession{prefs};
    ChangeKeyBroadcaster broadcaster;
    QSet<QString> granted;
    bool owner = true; // the club's owner, who alone holds the legal documents
    bool permissionsFail = false;
    bool consentsFail = false;
    bool online = true;
    QString language = QStringLiteral("de");
    // Both sets start fully accepted, so a test on consents removes what it needs and other tests
    // are not held back.
    LegalConsentTimes orgTimes = allAccepted();
    LegalConsentTimes memberTimes = allAccepted();
    QStringList permissionQueries;
    QStringList consentReads;
    QStringList initialized;
    QStringList languageSwitches;

private:
    // A consent read, recorded as read; refused while consentsFail, else the times as they are now
    // (a copy, since GCC 12 moves from a member named in co_return).
    QCoro::Task<LegalConsentTimes> consentRead(QString read, LegalConsentTimes times) {
        consentReads << read;
        if (consentsFail) {
            throw settingsOffline();
        }
        co_return times;
    }
};

// Opens nothing and keeps what was asked for. Tile and document requests are listed in order,
// repeats included; the drawer is only counted.
class FakeSettingsNavigation final : public SettingsHubNavigation {
public:
    void openTile(QWidget *, SettingsTileId tile, const SettingsScreenArguments &) override { opened << tile; }
    QCoro::Task<void> openLegalDocument(QWidget *, LegalDocumentArguments arguments) override {
        documents << arguments.consentColumn;
        lastDocument = arguments;
        // The callback runs before the task completes, so whatever it changes, such as consents
        // given on the document screen, is already in place when the hub goes on after its await.
        if (onDocument) {
            onDocument(arguments);
        }
        co_return;
    }
    void openDrawer(QWidget *, const SettingsScreenArguments &) override { ++drawers; }

    QList<SettingsTileId> opened;
    QStringList documents;
    std::optional<LegalDocumentArguments> lastDocument;
    std::function<void(const LegalDocumentArguments &)> onDocument;
    int drawers = 0;
};

// Draws nothing: the screens under test only need the bytes to be taken.
class NullRasterizer final : public PdfRasterizer {
public:
    class Stream final : public PdfPageStream {
    public:
        // The very first request already answers that there is no page, so reading a document ends
        // at once.
        QCoro::Task<std::optional<QImage>> nextPage() override { co_return std::nullopt; }
        void cancel() override {}
    };
    std::unique_ptr<PdfPageStream> open(QByteArray, double) override { return std::make_unique<Stream>(); }
};

// Serves assets, versions, files and consent answers from its fields. Each kind of failure has its
// own cause: a missing entry for assets and files, remoteFails for the consent times, writesFail
// for the organization's acceptance.
class FakeLegalDocumentBackend final : public LegalDocumentBackend {
public:
    QByteArray loadAsset(const QString &assetPath) override {
        assetLoads << assetPath;
        // An asset the test did not put in assets is an error rather than empty bytes, so an
        // unexpected path shows itself.
        if (!assets.contains(assetPath)) {
            throw AppException(QStringLiteral("missing ") + assetPath, QStringLiteral("legal_asset_missing"));
        }
        return assets.value(assetPath);
    }
    bool reachesPublishedDocuments() const override { return bulk; }
    QCoro::Task<std::optional<LegalDocumentVersion>> currentVersion(QString documentKey,
                                                                    QString languageCode) override {
        // Versions are kept per document and language under "key:language". One stored for German
        // is therefore not found when English is asked for; the answer is then nullopt, not an
        // error.
        versionReads << documentKey + QLatin1Char(':') + languageCode;
        co_return versions.contains(documentKey + QLatin1Char(':') + languageCode)
            ? std::optional<LegalDocumentVersion>(versions.value(documentKey + QLatin1Char(':') + languageCode))
            : std::nullopt;
    }
    QCoro::Task<QByteArray> download(LegalDocumentVersion version) override {
        // A version without a storage path is recorded as an empty string, so the list still has
        // one entry for each attempt.
        downloads << version.storagePath.value_or(QString());
        if (!files.contains(version.storagePath.value_or(QString()))) {
            throw AppException(QStringLiteral("Object not found"), QStringLiteral("not_found"));
        }
        co_return files.value(*version.storagePath);
    }
    // The organization and the member get the same times, whichever ids are passed. The two
    // histories share one field as well, and remoteFails does not touch them.
    QCoro::Task<LegalConsentTimes> organizationConsentTimes(QString, QString) override {
        if (remoteFails) {
            throw settingsOffline();
        }
        // A copy: GCC 12 moves from a member named in co_return.
        LegalConsentTimes answer = times;
        co_return answer;
    }
    QCoro::Task<LegalConsentTimes> memberConsentTimes(QString, QString) override {
        if (remoteFails) {
            throw settingsOffline();
        }
        // A copy: GCC 12 moves from a member named in co_return.
        LegalConsentTimes answer = times;
        co_return answer;
    }
    QCoro::Task<Json> organizationHistory(QString, QString) override {
        Json answer = history;
        co_return answer;
    }
    QCoro::Task<Json> memberHistory(QString, QString) override {
        Json answer = history;
        co_return answer;
    }
    QCoro::Task<LegalConsentWrite> acceptOrganization(QString column, QString language, QString organization,
                                                      std::optional<QString>) override {
        // Recorded as "acceptOrg:column:language:organization". The optional last argument is left
        // out of the record.
        calls << QStringLiteral("acceptOrg:") + column + QLatin1Char(':') + language + QLatin1Char(':') + organization;
        if (writesFail) {
            throw settingsOffline();
        }
        // A copy: GCC 12 moves from a member named in co_return.
        LegalConsentWrite answer = acceptAnswer;
        co_return answer;
    }
    QCoro::Task<LegalConsentWrite> revokeOrganization(QString column, QString language, std::optional<QString>,
                                                      QString organization) override {
        // The organization comes last among the parameters here, unlike in acceptOrganization, yet
        // the record keeps the same order for both. Revoking succeeds whatever the switches say.
        calls << QStringLiteral("revokeOrg:") + column + QLatin1Char(':') + language + QLatin1Char(':') + organization;
        co_return LegalConsentWrite{true, std::nullopt};
    }
    QCoro::Task<LegalConsentWrite> acceptMember(QString column, QString language, QString member) override {
        calls << QStringLiteral("acceptMember:") + column + QLatin1Char(':') + language + QLatin1Char(':') + member;
        // Looks the column's document up in versions by the same "key:language" as currentVersion,
        // so a member can accept only what the test has published in that language. writesFail has
        // no effect here.
        if (!versions.contains(LegalConsentOperations::documentKeyForColumn(column) + QLatin1Char(':') + language)) {
            // As the consent operations answer an acceptance without a current version.
            throw AppException(QStringLiteral("No current version to consent to"), legalConsentNotStoredCode);
        }
        // A copy: GCC 12 moves from a member named in co_return.
        LegalConsentWrite answer = acceptAnswer;
        co_return answer;
    }
    QCoro::Task<LegalConsentWrite> revokeMember(QString column, QString language, QString member) override {
        calls << QStringLiteral("revokeMember:") + column + QLatin1Char(':') + language + QLatin1Char(':') + member;
        co_return LegalConsentWrite{true, std::nullopt};
    }
    PdfRasterizer &rasterizer() override { return _rasterizer; }
    // Null stands for a platform without sharing.
    PdfDocumentShare *share() override { return nullptr; }
    Clock &clock() override { return _clock; }

    QHash<QString, QByteArray> assets;
    QHash<QString, LegalDocumentVersion> versions; // by "key:language"
    QHash<QString, QByteArray> files;              // by storage path
    bool bulk = true;
    bool remoteFails = false;
    bool writesFail = false;
    LegalConsentTimes times = LegalConsentTimes::allNone();
    Json history = Json::array();
    LegalConsentWrite acceptAnswer{true, std::nullopt};
    QStringList assetLoads, versionReads, downloads, calls;
    FakeClock _clock{Timestamp::parse(u"2026-05-05T08:30:00Z")};
    NullRasterizer _rasterizer;
};

} // namespace quorvel::test
