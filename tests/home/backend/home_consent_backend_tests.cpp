// The dashboard's legal consent gate in the running application against the local backend: the
// demo club has not accepted the newer terms, so the lead's dashboard is blocked by the gate that
// lists exactly them; the settings opened from it (not accepting anything) bring it back,
// accepting the terms in the settings lifts it and revoking them brings it back, and signing out
// from it ends on the start screen. In English there is no newer version, so no gate. With $QUORVEL_RENDER_DIR set, the
// gate is saved.

#include "demo_window_test.h"
#include "window_steps.h"

#include "main_entry.h"
#include "platform/preferences_store.h"
#include "screens/core/app_navigator.h"
#include "screens/home/home_frame.h"
#include "screens/home/home_screen.h"
#include "services/connectivity/connectivity_service.h"
#include "services/settings/localization_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"
#include "widgets/app_dialog.h"
#include "widgets/keyboard_access.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class ConsentGateWindowTest : public DemoWindowTest {
protected:
    ConsentGateWindowTest() { closeAfter = std::chrono::milliseconds(2000); }

    // Signs the lead in from the start screen; the dashboard opens then.
    void signInAsLead() {
        ASSERT_TRUE(pollUntil([&] { return top() && top()->findChild<QWidget *>("startScreenSignIn"); },
                              std::chrono::seconds(30)));
        top()->findChild<QPushButton *>("startScreenSignIn")->click();
        ASSERT_TRUE(pollUntil([&] { return top() && top()->findChild<QLineEdit *>("clubLoginIdentifier"); },
                              std::chrono::seconds(20)));
        top()->findChild<QLineEdit *>("clubLoginIdentifier")->setText(QStringLiteral("lead@demo.quorvel.test"));
        top()->findChild<QLineEdit *>("clubLoginPassword")->setText(QStringLiteral("demo-lead-2024"));
        top()->findChild<QPushButton *>("clubLoginSubmit")->click();
    }

    QWidget *top() const { return app ? app->top() : nullptr; }
    QWidget *window() const { return app ? app->window() : nullptr; }
    template <typename W> W *inWindow(const char *name) const {
        return window() ? window()->findChild<W *>(QString::fromLatin1(name)) : nullptr;
    }
    // The open gate (an overlay over the window), or none.
    widgets::DialogOverlay *gate() const {
        auto *overlay = inWindow<widgets::DialogOverlay>("homeConsentGate");
        return overlay && overlay->isVisible() && !overlay->isClosing() ? overlay : nullptr;
    }
    QStringList gateRows() const {
        QStringList rows;
        if (widgets::DialogOverlay *open = gate()) {
            for (QLabel *label : open->findChildren<QLabel *>(QStringLiteral("homeConsentRowText"))) {
                rows << label->text();
            }
        }
        return rows;
    }
    void shot(const QString &name) {
        drainEvents(std::chrono::milliseconds(400));
        if (!folder.isEmpty() && window()) {
            QDir().mkpath(folder);
            window()->grab().save(QStringLiteral("%1/%2.png").arg(folder, name));
        }
    }

    QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
};

} // namespace

TEST_F(ConsentGateWindowTest, TheLeadIsAskedForTheNewTermsUntilTheyAreAcceptedOrSignsOut) {
    signInAsLead();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pollUntil([&] { return top() && top()->findChild<HomeScreen *>(); }, std::chrono::seconds(40)));

    // Two seconds after the dashboard opened: the gate, listing only the terms.
    ASSERT_TRUE(pollUntil([&] { return gate() != nullptr; }, std::chrono::seconds(40)));
    ASSERT_TRUE(pollUntil([&] { return !gateRows().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(gateRows(), QStringList{QString::fromUtf8("Allgemeine Geschäfts\u00adbedingungen")});
    shot(QStringLiteral("home_consent_gate_de"));
    // A screen reader reaches only the gate: the menu, the notifications and the QR scan it covers
    // are out of the tree, so they can neither be heard nor pressed through their actions.
    {
        QStringList reached;
        QStringList covered;
        std::function<void(QAccessibleInterface *, int)> visit = [&](QAccessibleInterface *node, int depth) {
            if (!node || !node->isValid() || depth > 100) {
                return;
            }
            auto *widget = qobject_cast<QWidget *>(node->object());
            const bool control = node->role() == QAccessible::PushButton || node->role() == QAccessible::CheckBox ||
                                 node->role() == QAccessible::ButtonMenu || node->role() == QAccessible::EditableText ||
                                 node->role() == QAccessible::Link;
            if (control && widget && !node->state().invisible) {
                const bool inGate = widget == gate() || gate()->isAncestorOf(widget);
                (inGate ? reached : covered)
                    << node->text(QAccessible::Name) + QStringLiteral(" (") + widget->objectName() + QLatin1Char(')');
            }
            for (int i = 0; i < node->childCount(); ++i) {
                visit(node->child(i), depth + 1);
            }
        };
        QAccessible::setActive(true);
        visit(QAccessible::queryAccessibleInterface(window()), 0);
        EXPECT_TRUE(reached.join(u' ').contains(QStringLiteral("homeConsentOpenSettings")))
            << reached.join(u',').toStdString();
        EXPECT_TRUE(covered.isEmpty()) << covered.join(u',').toStdString();
    }
    // Escape does not close it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(gate(), &escape);
    drainEvents(std::chrono::milliseconds(600));
    ASSERT_TRUE(gate());

    // The settings (not accepting anything) and back: the gate is there again at once.
    gate()->findChild<QPushButton *>("homeConsentOpenSettings")->click();
    ASSERT_TRUE(pollUntil([&] { return top() && top()->objectName() == u"settingsScreen"; }, std::chrono::seconds(10)));
    ASSERT_TRUE(pollUntil([&] { return gate() == nullptr; }, std::chrono::seconds(5)));
    top()->findChild<QToolButton *>("settings_back")->click();
    ASSERT_TRUE(pollUntil([&] { return gate() != nullptr && !gateRows().isEmpty(); }, std::chrono::seconds(20)));

    // Accepted by the club meanwhile (as the settings will do): the next forced check passes.
    b.sql("INSERT INTO public.organization_legal_document_acceptances (organization_id, document_version_id, "
          "document_key, version_number) VALUES ('d0000000-0000-4000-8000-000000000001', "
          "'d0000000-0000-4000-8000-000000000981', 'terms', 2) ON CONFLICT DO NOTHING");
    gate()->findChild<QPushButton *>("homeConsentOpenSettings")->click();
    ASSERT_TRUE(pollUntil([&] { return top() && top()->objectName() == u"settingsScreen"; }, std::chrono::seconds(10)));
    top()->findChild<QToolButton *>("settings_back")->click();
    drainEvents(std::chrono::milliseconds(3000));
    EXPECT_FALSE(gate());
    b.sql("DELETE FROM public.organization_legal_document_acceptances WHERE document_key = 'terms' AND "
          "version_number = 2");
}

TEST_F(ConsentGateWindowTest, SigningOutFromTheGateEndsOnTheStartScreen) {
    signInAsLead();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pollUntil([&] { return gate() != nullptr; }, std::chrono::seconds(60)));
    gate()->findChild<QPushButton *>("homeConsentLogout")->click();
    ASSERT_TRUE(
        pollUntil([&] { return top() && top()->findChild<QWidget *>("startScreenSignIn"); }, std::chrono::seconds(30)))
        << (top() ? top()->objectName().toStdString() : "no page");
    EXPECT_FALSE(top()->findChild<HomeScreen *>());
    EXPECT_FALSE(app->services().preferences().getString(QStringLiteral("member_id")).has_value());
}

namespace {

// The gate's way through, as the lead takes it: the settings restricted to the legal documents,
// the terms opened and accepted there, and back to a dashboard without the gate.
class ConsentRoadTest : public ConsentGateWindowTest {
protected:
    QWidget *onTop(const char *objectName, std::chrono::seconds limit = std::chrono::seconds(20)) {
        if (!pollUntil([&] { return top() && top()->objectName() == QLatin1String(objectName); }, limit)) {
            return nullptr;
        }
        return top();
    }
    static QPushButton *visibleChild(QWidget *parent, const QString &name) {
        for (auto *button : parent->findChildren<QPushButton *>(name)) {
            if (button->isVisible()) {
                return button;
            }
        }
        return nullptr;
    }
    QPushButton *visibleButtonWithText(const QString &text) const {
        for (auto *button : window()->findChildren<QPushButton *>()) {
            if (button->isVisible() && button->isEnabled() && button->text() == text) {
                return button;
            }
        }
        return nullptr;
    }
    // Opens the terms from the restricted settings and runs the consent dialog's action.
    void acceptOrRevokeTerms(const QString &action, const QString &confirm = {}) {
        QWidget *settings = onTop("settingsScreen");
        ASSERT_TRUE(settings);
        const QString termsTile = QStringLiteral("settings_tile_Allgemeine Geschäftsbedingungen");
        ASSERT_TRUE(pollUntil([&] { return visibleChild(settings, termsTile) != nullptr; }));
        shot(QStringLiteral("consent_road_settings_") + (confirm.isEmpty() ? "restricted" : "open"));
        // The document loads its consent state only over a connection good for large transfers: a
        // few answered health checks in a row.
        ConnectivityService &connectivity = app->services().backendServices().core().connectivity();
        for (int i = 0; i < 5 && !connectivity.allowsBulkTransfers(); ++i) {
            runTask(connectivity.checkBackend());
        }
        ASSERT_TRUE(connectivity.allowsBulkTransfers());
        // The hub rebuilds its tiles as its checks come in: the tile is taken when it is pressed.
        QPushButton *terms = nullptr;
        ASSERT_TRUE(pollUntil([&] { return (terms = visibleChild(settings, termsTile)) != nullptr; }));
        terms->click();
        QWidget *document = onTop("legalDocumentScreen");
        ASSERT_TRUE(document);
        auto *info = document->findChild<QToolButton *>(QStringLiteral("legal_document_consent_info"));
        ASSERT_TRUE(info);
        // The consent state is loaded behind the bundled PDF.
        ASSERT_TRUE(pollUntil([&] { return info->property("consentMissing").toBool() == confirm.isEmpty(); },
                              std::chrono::seconds(20)));
        info->click();
        QPushButton *button = nullptr;
        ASSERT_TRUE(pollUntil([&] {
            button = window()->findChild<QPushButton *>(QStringLiteral("legal_document_consent_action"));
            return button && button->isVisible() && button->text() == action;
        }));
        shot(QStringLiteral("consent_road_dialog_") + (confirm.isEmpty() ? "accept" : "revoke"));
        button->click();
        if (!confirm.isEmpty()) {
            QPushButton *yes = nullptr;
            ASSERT_TRUE(pollUntil([&] { return (yes = visibleButtonWithText(confirm)) != nullptr; }));
            yes->click();
        }
        ASSERT_TRUE(pollUntil([&] { return info->property("consentMissing").toBool() != confirm.isEmpty(); },
                              std::chrono::seconds(20)));
        drainEvents(std::chrono::milliseconds(800));
        document->findChild<QToolButton *>(QStringLiteral("legal_document_back"))->click();
    }
};

} // namespace

TEST_F(ConsentRoadTest, AcceptingTheTermsInTheSettingsLiftsTheGateAndRevokingBringsItBack) {
    signInAsLead();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pollUntil([&] { return gate() != nullptr; }, std::chrono::seconds(60)));
    gate()->findChild<QPushButton *>("homeConsentOpenSettings")->click();
    acceptOrRevokeTerms(QStringLiteral("Zustimmen"));
    ASSERT_FALSE(HasFatalFailure());

    // Back on the settings, restricted mode has ended: the other categories and the menu return.
    QWidget *settings = onTop("settingsScreen");
    ASSERT_TRUE(settings);
    ASSERT_TRUE(pollUntil(
        [&] { return visibleChild(settings, QStringLiteral("settings_category_header_general")) != nullptr; }));
    EXPECT_TRUE(settings->findChild<QToolButton *>(QStringLiteral("settings_menu"))->isVisible());
    EXPECT_EQ(b.sql("SELECT member_name FROM public.organization_legal_document_acceptances WHERE document_key = "
                    "'terms' AND version_number = 2 AND sync_deleted_at IS NULL")[0][0],
              std::optional<std::string>("Dana Lead"));
    shot(QStringLiteral("consent_road_settings_after_accept"));
    settings->findChild<QToolButton *>(QStringLiteral("settings_back"))->click();
    ASSERT_TRUE(pollUntil([&] { return top() && top()->findChild<HomeScreen *>(); }, std::chrono::seconds(20)));
    drainEvents(std::chrono::milliseconds(3000));
    EXPECT_FALSE(gate()) << "the dashboard is free";
    shot(QStringLiteral("consent_road_dashboard"));

    // Revoked from the drawer's general settings: the gate comes back.
    auto *frame = qobject_cast<home::HomeFrame *>(top());
    ASSERT_TRUE(frame) << app->topName().toStdString();
    ASSERT_TRUE(pressDrawerEntry(*frame, QStringLiteral("drawer_general_settings")));
    settings = onTop("settingsScreen");
    ASSERT_TRUE(settings);
    QPushButton *legal = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] { return (legal = visibleChild(settings, QStringLiteral("settings_category_header_legal"))) != nullptr; }));
    legal->click();
    acceptOrRevokeTerms(QStringLiteral("Zustimmung widerrufen"), QStringLiteral("Widerrufen"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(b.sql("SELECT string_agg(action, ',' ORDER BY created_at) FROM public.organization_legal_consent_log "
                    "WHERE consent_type = 'terms' AND created_at > now() - interval '10 minutes'")[0][0],
              std::optional<std::string>("accepted,revoked"));
    settings = onTop("settingsScreen");
    ASSERT_TRUE(settings);
    settings->findChild<QToolButton *>(QStringLiteral("settings_back"))->click();
    ASSERT_TRUE(pollUntil([&] { return gate() != nullptr && !gateRows().isEmpty(); }, std::chrono::seconds(30)));
    shot(QStringLiteral("consent_road_gate_again"));
}

namespace {

class EnglishConsentGateTest : public ConsentGateWindowTest {
protected:
    EnglishConsentGateTest() { language = QStringLiteral("en"); }
};

} // namespace

TEST_F(EnglishConsentGateTest, InEnglishThereIsNoNewerVersionAndSoNoGate) {
    signInAsLead();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pollUntil([&] { return top() && top()->findChild<HomeScreen *>(); }, std::chrono::seconds(40)));
    drainEvents(std::chrono::milliseconds(5000));
    EXPECT_FALSE(gate());
    shot(QStringLiteral("consent_road_english_dashboard"));
}
