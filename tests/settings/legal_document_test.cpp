// The legal document screen and preview over an in-memory backend: the bundled PDF first and the
// published version behind it, accept and revoke in organisation and member mode, what a failure
// shows, and the screen as a screen reader meets it. With $QUORVEL_RENDER_DIR set, the screens are
// saved there as PNG files.

#include "settings_fakes.h"

#include "screens/core/app_navigator.h"
#include "screens/export/pdf_preview_screen.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/render_shots.h"
#include "support/still_navigator.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The screen takes this path for the key "terms" by itself. The fixture files "%PDF-asset" under
// it, so a test can tell the bundled PDF from the published "%PDF-published" by its bytes.
const QString kTermsAsset = QStringLiteral("assets/docs/5_AGB's.pdf");

// Builds a current version 3 of the terms; the number reappears in texts such as "Version 3 ·
// Keine aktive Zustimmung vorhanden.". For storagePath, std::nullopt and an engaged optional
// holding a null QString are two different inputs that both stand for "no file": the table test
// and the preview test pass QString(), the consent tests pass nullopt.
LegalDocumentVersion termsVersion(const QString &language, std::optional<QString> storagePath) {
    LegalDocumentVersion version;
    version.id = QStringLiteral("v-") + language;
    version.documentKey = QStringLiteral("terms");
    version.languageCode = language;
    version.versionNumber = 3;
    version.storagePath = std::move(storagePath);
    version.isCurrent = true;
    return version;
}

// Drives a real LegalDocumentScreen inside an AppNavigator against the fake backend. A test first
// fills the backend, then calls show(), then waits with pollUntil for what arrives later, because
// the published version and the consent come in behind the bundled PDF. The backend is declared
// before the navigator, so it is destroyed after it and outlives the navigator that shows screens
// built on it.
class LegalDocumentTest : public ::testing::Test {
protected:
    // German is the starting language, so the published version is looked up as "terms:de". A test
    // that wants English sets its own provider before it opens a screen.
    void SetUp() override {
        stillNavigator(navigator);
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
        backend.assets.insert(kTermsAsset, QByteArray("%PDF-asset"));
    }
    // The language provider is installed through a static function and would otherwise outlast
    // this fixture object and reach the next test.
    void TearDown() override { resetKitProviders(); }
    // The defaults give organisation mode: consent calls then end in the organisation id, as in
    // "acceptOrg:terms_accepted_at:de:4711". Member mode needs both a private account and a member
    // id; pass std::nullopt explicitly to drop the id, since leaving the argument out means "m1".
    static LegalDocumentArguments arguments(bool privateAccount = false,
                                            std::optional<QString> member = QString("m1")) {
        LegalDocumentArguments a;
        a.organizationId = QStringLiteral("4711");
        a.memberId = std::move(member);
        // This path is never put into the backend's assets. A screen that preferred the argument
        // over the document's own asset would find no bytes here and the tests would notice.
        a.fallbackAssetPath = QStringLiteral("assets/docs/unused.pdf");
        a.title = QStringLiteral("Allgemeine Geschäftsbedingungen");
        a.consentColumn = QStringLiteral("terms_accepted_at");
        a.isPrivateAccount = privateAccount;
        return a;
    }
    // Opens the screen as the sole page and returns once the first load has ended. That covers the
    // bundled PDF, not the remote answers, so callers still poll for currentVersion() or
    // acceptedTime(). The two signals are connected after the load, so successes and failures hold
    // messages from later actions; a second show() in the same test does not clear them.
    LegalDocumentScreen *show(LegalDocumentArguments a) {
        auto *screen = new LegalDocumentScreen(backend, std::move(a));
        navigator.resetTo(screen);
        navigator.show();
        // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function
        // returning a pointer cannot do.
        EXPECT_TRUE(pollUntil([&] { return !screen->state().loading(); }));
        settle();
        QObject::connect(&screen->state(), &LegalDocumentState::succeeded,
                         [this](const QString &m) { successes << m; });
        QObject::connect(&screen->state(), &LegalDocumentState::failed, [this](const QString &m) { failures << m; });
        return screen;
    }
    void settle() { settleSettingsScreen(); }
    // Searches the whole subtree by object name and type, and yields null when either does not
    // match.
    template <typename Control> static Control *control(QWidget *screen, const char *name) {
        return screen->findChild<Control *>(QString::fromLatin1(name));
    }
    // The content of the open consent dialog, or null.
    QWidget *consentDialog() const {
        // The search starts at the navigator's window and not at the screen, and skips hidden
        // content of the same name, so a dialog that was closed but still exists is not taken for
        // the open one. With several visible, the last one found wins.
        QWidget *shown = nullptr;
        for (QWidget *content :
             navigator.window()->findChildren<QWidget *>(QStringLiteral("legal_document_consent_content"))) {
            if (content->isVisible()) {
                shown = content;
            }
        }
        return shown;
    }
    void render(const QString &name) { renderSettingsScreen(navigator, name); }

    FakeLegalDocumentBackend backend;
    AppNavigator navigator;
    QStringList successes, failures;
};

// The rows run one after another on the same backend, each with a new screen. Inserting under
// "terms:de" replaces the version of the row before, so rows do not build on each other.
TEST_F(LegalDocumentTest, TheBundledPdfComesFirstAndThePublishedVersionReplacesIt) {
    // versionKnown and consentKnown are separate because the two are read separately: in the last
    // row the version arrives and the consent does not.
    struct Row {
        const char *name;
        bool bulk;
        std::optional<QString> storagePath;
        bool remoteFails;
        QByteArray shown;
        bool versionKnown;
        bool consentKnown;
    };
    const Row rows[] = {
        {"published with a file", true, QStringLiteral("terms/de/v3/1_agb.pdf"), false, "%PDF-published", true, true},
        {"published without a file", true, QString(), false, "%PDF-asset", true, true},
        {"slow or no connection", false, QStringLiteral("terms/de/v3/1_agb.pdf"), false, "%PDF-asset", false, false},
        // The document in force shows although the consent could not be read.
        {"consent reads fail", true, QStringLiteral("terms/de/v3/1_agb.pdf"), true, "%PDF-published", true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        backend.bulk = row.bulk;
        backend.remoteFails = row.remoteFails;
        backend.versions.insert(QStringLiteral("terms:de"), termsVersion(QStringLiteral("de"), row.storagePath));
        backend.files.insert(QStringLiteral("terms/de/v3/1_agb.pdf"), QByteArray("%PDF-published"));
        // Consent is on record in each row. Where a row expects none, the cause is therefore its
        // connection setting and not missing data.
        backend.times = allAccepted();
        LegalDocumentScreen *screen = show(arguments());
        // The bundled PDF shows first, so the published bytes have to be waited for. In rows that
        // expect "%PDF-asset" this wait can end at once; the settling after it comes before the
        // checks on version and consent.
        ASSERT_TRUE(pollUntil([&] { return screen->state().pdfBytes() == row.shown; }));
        settle();
        EXPECT_EQ(screen->state().currentVersion().has_value(), row.versionKnown);
        EXPECT_EQ(screen->state().acceptedTime().has_value(), row.consentKnown);
        // The mark on the info button stands for "no consent known". It is also set when the
        // consent could not be read, as in the last two rows, although the backend holds an
        // acceptance.
        EXPECT_EQ(control<QToolButton>(screen, "legal_document_consent_info")->property("consentMissing").toBool(),
                  !row.consentKnown);
        EXPECT_TRUE(control<QToolButton>(screen, "legal_document_share")->isEnabled());
        EXPECT_EQ(backend.assetLoads.last(), kTermsAsset) << "the document's own asset wins over the argument";
    }
}

// The bundled PDF is the precondition for the rest of the load: when it is missing, the version is
// not even asked for. The reload button then has to bring the same screen back to a working state.
TEST_F(LegalDocumentTest, AMissingAssetShowsTheErrorAndTriesNothingRemote) {
    backend.assets.clear();
    LegalDocumentScreen *screen = show(arguments());
    EXPECT_EQ(screen->state().errorText(), QStringLiteral("Dokument konnte nicht geöffnet werden."));
    EXPECT_TRUE(backend.versionReads.isEmpty());
    EXPECT_FALSE(control<QToolButton>(screen, "legal_document_share")->isEnabled());
    auto *reload = screen->findChild<QPushButton *>(QStringLiteral("legal_document_reload"));
    ASSERT_TRUE(reload && reload->isVisible());
    backend.assets.insert(kTermsAsset, QByteArray("%PDF-asset"));
    reload->click();
    // Both conditions are awaited, because an error that has gone does not yet mean that the new
    // load has finished.
    ASSERT_TRUE(pollUntil([&] { return !screen->state().errorText() && !screen->state().loading(); }));
    EXPECT_EQ(screen->state().pdfBytes(), QByteArray("%PDF-asset"));
}

// Walks one consent through its whole life: none at first, since no accepted times are set, then
// accepted in the dialog, then revoked after a confirmation. The order matters, as each half
// starts from the state the half before it left behind.
TEST_F(LegalDocumentTest, AcceptAndRevokeInOrganisationMode) {
    backend.versions.insert(QStringLiteral("terms:de"), termsVersion(QStringLiteral("de"), std::nullopt));
    LegalDocumentScreen *screen = show(arguments());
    // The dialog's heading carries the version number, so the version must have arrived before the
    // dialog is opened.
    ASSERT_TRUE(pollUntil([&] { return screen->state().currentVersion().has_value(); }));
    control<QToolButton>(screen, "legal_document_consent_info")->click();
    settle();
    ASSERT_TRUE(consentDialog());
    auto *heading = consentDialog()->findChild<QLabel *>(QStringLiteral("legal_document_consent_heading"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->text(), QStringLiteral("Allgemeine Geschäftsbedingungen · Version 3"));
    const QStringList faults = AccessibilityWalk{QStringLiteral("de"), {}}.faults(&navigator);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    render(QStringLiteral("legal_document_dialog_de"));

    // The backend keeps the time of an earlier acceptance of this version; that is what shows.
    backend.acceptAnswer = {false, Timestamp::parse(u"2026-04-01T07:00:00Z")};
    // Set after the screen has loaded, so the one entry expected further down can only come from a
    // read of the history that follows the acceptance.
    backend.history = Json::array(
        {Json{{"action", "accepted"}, {"member_name", "Dana Lead"}, {"created_at", "2026-04-01T07:00:00Z"}}});
    auto *action = consentDialog()->findChild<QPushButton *>(QStringLiteral("legal_document_consent_action"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), QStringLiteral("Zustimmen"));
    action->click();
    // Waiting for either list lets a failed acceptance end the wait too. The comparison after it
    // then shows the missing success instead of a mere timeout.
    ASSERT_TRUE(pollUntil([&] { return !successes.isEmpty() || !failures.isEmpty(); }));
    EXPECT_EQ(successes, QStringList{QStringLiteral("Zustimmung wurde erteilt.")});
    // Comparing the whole list, not just its last entry, also proves that one click made exactly
    // one backend call. The parts are the action, the consent column, the language and the
    // organisation.
    EXPECT_EQ(backend.calls, QStringList{QStringLiteral("acceptOrg:terms_accepted_at:de:4711")});
    ASSERT_TRUE(screen->state().acceptedTime());
    EXPECT_EQ(screen->state().acceptedTime()->toIso8601(), QStringLiteral("2026-04-01T07:00:00.000Z"));
    EXPECT_EQ(screen->state().history().size(), 1u);
    EXPECT_FALSE(control<QToolButton>(screen, "legal_document_consent_info")->property("consentMissing").toBool());

    // Revoking asks first; only a confirmation revokes.
    settle();
    control<QToolButton>(screen, "legal_document_consent_info")->click();
    settle();
    // The button is looked up again in the reopened dialog; the earlier pointer belongs to the
    // dialog in which the consent was given.
    action = consentDialog()->findChild<QPushButton *>(QStringLiteral("legal_document_consent_action"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), QStringLiteral("Zustimmung widerrufen"));
    const auto details = consentDialog()->findChildren<QLabel *>(QStringLiteral("legal_document_history_detail"));
    ASSERT_EQ(details.size(), 1);
    EXPECT_TRUE(details[0]->text().startsWith(QStringLiteral("Dana Lead • "))) << details[0]->text().toStdString();
    // The message from the acceptance is still in the list. Without clearing it, the wait for the
    // revocation would end at once on the old entry.
    successes.clear();
    action->click();
    settle();
    // The confirmation button is found by its text. The comparison is exact, so the dialog's own
    // "Zustimmung widerrufen" does not match "Widerrufen". The search is repeated inside the poll
    // because the question may open some time after the click.
    QPushButton *confirm = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        for (auto *button : navigator.window()->findChildren<QPushButton *>()) {
            if (button->isVisible() && button->text() == QStringLiteral("Widerrufen")) {
                confirm = button;
            }
        }
        return confirm != nullptr;
    }));
    confirm->click();
    ASSERT_TRUE(pollUntil([&] { return !successes.isEmpty(); }));
    EXPECT_EQ(successes, QStringList{QStringLiteral("Zustimmung wurde widerrufen.")});
    EXPECT_FALSE(screen->state().acceptedTime());
    EXPECT_EQ(backend.calls.last(), QStringLiteral("revokeOrg:terms_accepted_at:de:4711"));
}

// The consent is given on the page itself, beside its state, without the header's info.
TEST_F(LegalDocumentTest, ThePageCarriesTheConsentAction) {
    // A version without a file is enough here: the consent belongs to the version, not to its PDF.
    // No accepted times are set, so the page starts without consent.
    backend.versions.insert(QStringLiteral("terms:de"), termsVersion(QStringLiteral("de"), std::nullopt));
    LegalDocumentScreen *screen = show(arguments());
    ASSERT_TRUE(pollUntil([&] { return screen->state().currentVersion().has_value(); }));
    settle();
    // The line and the button stay on the page throughout. The same pointers are checked again
    // after the acceptance and must show the new state in place.
    auto *line = screen->findChild<QLabel *>(QStringLiteral("legal_document_consent_line"));
    ASSERT_TRUE(line && line->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("Version 3 · Keine aktive Zustimmung vorhanden."));
    QPushButton *action = control<QPushButton>(screen, "legal_document_page_action");
    ASSERT_TRUE(action->isVisible());
    EXPECT_EQ(action->text(), QStringLiteral("Zustimmen"));
    render(QStringLiteral("legal_document_page_de"));
    backend.acceptAnswer = {true, Timestamp::parse(u"2026-04-01T07:00:00Z")};
    action->click();
    ASSERT_TRUE(pollUntil([&] { return !successes.isEmpty() || !failures.isEmpty(); }));
    EXPECT_EQ(successes, QStringList{QStringLiteral("Zustimmung wurde erteilt.")});
    EXPECT_EQ(backend.calls, QStringList{QStringLiteral("acceptOrg:terms_accepted_at:de:4711")});
    settle();
    EXPECT_EQ(action->text(), QStringLiteral("Zustimmung widerrufen"));
    // Only the fixed beginning is compared, which leaves the format of the time open.
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("Version 3 · Zugestimmt am: "))) << line->text().toStdString();
}

// Nothing is published, so the member's acceptance finds no version to store against. The result
// must be false, with one failure message made of a fixed beginning and the reason, and no
// accepted time. The recorded acceptMember call shows that the backend was asked and that the
// refusal was not decided beforehand.
TEST_F(LegalDocumentTest, MemberModeWithoutACurrentVersionShowsNoSuccess) {
    LegalDocumentScreen *screen = show(arguments(true));
    ASSERT_TRUE(screen->state().isMemberMode());
    EXPECT_FALSE(runTask(screen->state().acceptConsent()));
    EXPECT_TRUE(successes.isEmpty());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("Zustimmung fehlgeschlagen: ")));
    EXPECT_TRUE(failures[0].contains(QStringLiteral("Es wurde nichts gespeichert.")));
    EXPECT_FALSE(screen->state().acceptedTime());
    EXPECT_EQ(backend.calls, QStringList{QStringLiteral("acceptMember:terms_accepted_at:de:m1")});

    // A private account without a member id consents for the organisation.
    LegalDocumentScreen *withoutMember = show(arguments(true, std::nullopt));
    EXPECT_FALSE(withoutMember->state().isMemberMode());
}

// Order of choice for the preview: the published file, else the asset the version names, else the
// document's own asset. A file that is named but cannot be fetched ends in the error message, so
// that an outdated PDF is not shown as the one in force.
TEST_F(LegalDocumentTest, ThePreviewPrefersThePublishedFileAndNeverFallsBackAfterAFailedDownload) {
    struct Row {
        const char *name;
        QString key;
        std::optional<LegalDocumentVersion> version;
        QByteArray opened; // empty: the error message and no preview
    };
    LegalDocumentVersion withFile = termsVersion(QStringLiteral("en"), QStringLiteral("terms/en/v3/1.pdf"));
    LegalDocumentVersion withOtherAsset = termsVersion(QStringLiteral("en"), QString());
    withOtherAsset.fallbackAssetPath = QStringLiteral("assets/docs/other.pdf");
    // No file is stored under this path, so the download fails although the version exists.
    LegalDocumentVersion removedFile = termsVersion(QStringLiteral("en"), QStringLiteral("terms/en/v3/gone.pdf"));
    const Row rows[] = {
        {"nothing published (or offline): the asset", QStringLiteral("terms"), std::nullopt, "%PDF-asset"},
        {"published with a file", QStringLiteral("terms"), withFile, "%PDF-published"},
        {"the version names another asset", QStringLiteral("terms"), withOtherAsset, "%PDF-other"},
        {"the file was removed", QStringLiteral("terms"), removedFile, ""},
        {"an unknown key with nothing published", QStringLiteral("imprint"), std::nullopt, ""},
    };
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    backend.assets.insert(QStringLiteral("assets/docs/other.pdf"), QByteArray("%PDF-other"));
    backend.files.insert(QStringLiteral("terms/en/v3/1.pdf"), QByteArray("%PDF-published"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with nothing published, so a row without a version cannot pick up the
        // one from the row before.
        backend.versions.clear();
        if (row.version) {
            backend.versions.insert(row.key + QStringLiteral(":en"), *row.version);
        }
        // A new host for each row keeps results apart: the snack bar is looked up for this host,
        // and the preview counts only if it is the page on top of it.
        auto *host = new QWidget;
        host->setObjectName(QStringLiteral("previewHost"));
        navigator.resetTo(host);
        navigator.show();
        settle();
        runTask(openLatestLegalDocumentPreview(QPointer<QWidget>(host), backend, row.key, QStringLiteral("Terms")));
        settle();
        // The cast gives null while the host is still the top page, which is what the rows with an
        // empty "opened" expect.
        auto *preview = qobject_cast<PdfPreviewScreen *>(navigator.topPage());
        if (row.opened.isEmpty()) {
            EXPECT_FALSE(preview);
            auto *snack = widgets::CustomSnackBar::current(host);
            ASSERT_TRUE(snack);
            EXPECT_EQ(snack->text(), QStringLiteral("Document could not be opened."));
        } else {
            ASSERT_TRUE(preview);
            EXPECT_EQ(preview->title(), QStringLiteral("Terms"));
        }
        // The version is looked up in the rows that end in an asset or an error too, even for the
        // unknown key: "imprint:en".
        EXPECT_EQ(backend.versionReads.last(), row.key + QStringLiteral(":en"));
    }
    // A failed download does not fall back to the asset.
    EXPECT_EQ(backend.assetLoads, (QStringList{kTermsAsset, QStringLiteral("assets/docs/other.pdf")}));
}

} // namespace

namespace {

// The same screen and dialog in English, starting from a consent already given, so the dialog
// offers to revoke it. The history entry lacks a member name and has an unreadable time on
// purpose, to test what the detail line puts in their place.
TEST_F(LegalDocumentTest, TheScreenAndItsDialogReadInEnglishToo) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    backend.versions.insert(QStringLiteral("terms:en"), termsVersion(QStringLiteral("en"), std::nullopt));
    backend.times = allAccepted();
    backend.history = Json::array({Json{{"action", "revoked"}, {"created_at", "not a time"}}});
    LegalDocumentArguments a = arguments();
    a.title = QStringLiteral("Terms & Conditions");
    LegalDocumentScreen *screen = show(a);
    // The English document, with the consent the club gave.
    ASSERT_TRUE(pollUntil([&] { return screen->state().acceptedTime().has_value(); }));
    EXPECT_EQ(backend.versionReads.last(), QStringLiteral("terms:en"));
    control<QToolButton>(screen, "legal_document_consent_info")->click();
    settle();
    auto *action = consentDialog()->findChild<QPushButton *>(QStringLiteral("legal_document_consent_action"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), QStringLiteral("Revoke consent"));
    // An entry without a name or a readable time shows dashes.
    const auto details = consentDialog()->findChildren<QLabel *>(QStringLiteral("legal_document_history_detail"));
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details[0]->text(), QStringLiteral("– • –"));
    const QStringList faults = AccessibilityWalk{QStringLiteral("en"), {}}.faults(&navigator);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    render(QStringLiteral("legal_document_dialog_en"));
}

} // namespace
