#pragma once

// Sample data and builders the sign-in screens' render and accessibility tests share.

#include "signin_fixture.h"

#include "screens/auth/registration_screens.h"
#include "screens/auth/saved_account_selection_screen.h"

#include <QLineEdit>
#include <QPushButton>

namespace quorvel::test {

// A lead and a steward of the demo club and a private account, as saved on a device.
inline std::vector<SavedAccount> demoAccounts() {
    SavedAccount lead;
    lead.identifier = "lead@demo.quorvel.test";
    lead.memberName = "Dana Lead";
    lead.memberNumber = "4711-1";
    lead.organizationName = "FC Demo 1911";
    lead.organizationId = "demo";
    lead.memberId = "m1";
    SavedAccount steward = lead;
    steward.identifier = "4711-2";
    steward.memberName = "Sam Steward";
    steward.memberNumber = "4711-2";
    steward.memberId = "m2";
    SavedAccount personal;
    personal.identifier = "kim@example.org";
    personal.memberName = "Kim";
    personal.organizationName = "Privatkonto";
    personal.organizationId = kPrivateOrganizationUuid;
    personal.accountType = "private";
    personal.memberId = "m3";
    return {lead, steward, personal};
}

// The switch-account list as the demo lead sees it: the lead's own account on top, the other two
// demo accounts to switch to.
inline SavedAccountSelectionScreen *switchAccountView(const SavedAccountSelectionScreen::Actions &actions) {
    auto *view = new SavedAccountSelectionScreen(SavedAccountSelectionMode::switchAccount, actions);
    auto accounts = demoAccounts();
    view->setCurrentAccount(accounts[0]);
    accounts.erase(accounts.begin());
    view->setAccounts(accounts);
    return view;
}

// What the registration screens need besides a sign-in world; kept alive for the whole render.
struct RegistrationParts final : RegistrationNeighbours {
    QCoro::Task<QStringList> acceptedMemberConsentColumns(QString, QString) override { co_return {}; }
    void openLegalDocumentPreview(QWidget *, QString, QString) override {}
    QWidget *tutorialScreen(std::function<void(QWidget *)>) override { return new QWidget; }
    std::vector<std::unique_ptr<RegistrationService>> services;

    RegistrationContext in(SignInWorld &w) {
        w.backend.onFunction = [](QString name, Json) -> QCoro::Task<EdgeFunctionResponse> {
            if (name == "start-registration") {
                co_return EdgeFunctionResponse{
                    200, Json{{"requestId", "r1"}, {"maskedTarget", "a***@fc-demo.de"}, {"resendAfterSeconds", 60}}};
            }
            co_return EdgeFunctionResponse{200, Json{{"verified", true}}};
        };
        services.push_back(std::make_unique<RegistrationService>(w.backend, *w.auth, &w.audit));
        return RegistrationContext{w.context(), *services.back(), w.keychain, *this};
    }
};

// The club registration's last page for the demo club, its first administrator 4711-1.
inline ClubRegistrationSuccessScreen *demoClubRegistered(RegistrationParts &parts, SignInWorld &w) {
    Organization club;
    club.organizationId = "4711";
    club.name = "FC Demo 1911";
    club.abbreviation = "FCD";
    club.email = "info@fc-demo.de";
    return new ClubRegistrationSuccessScreen(parts.in(w), club, "4711-1");
}

// Fills the e-mail step and, for step 3, the code step too.
inline void advanceTo(int step, QWidget *page, SignInWorld &w) {
    page->findChild<QLineEdit *>("registrationEmail")->setText("admin@fc-demo.de");
    page->findChild<QLineEdit *>("registrationPassword")->setText("secret12");
    page->findChild<QLineEdit *>("registrationConfirmation")->setText("secret12");
    page->findChild<QPushButton *>("registrationNext")->click();
    w.settle();
    if (step == 3) {
        page->findChild<QLineEdit *>("registrationCode")->setText("123456");
        page->findChild<QPushButton *>("registrationCodeNext")->click();
        w.settle();
    }
}

} // namespace quorvel::test
