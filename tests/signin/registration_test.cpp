// The registration wizards on a scripted backend: the input rules, the REG_* texts of each step,
// the club flow from e-mail to the success page, and a creation that outlasts its 30 s.

#include "signin_fixture.h"

#include "screens/auth/registration_screens.h"
#include "services/accounts/registration_service.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include <supabase/errors.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// Stands in for the app parts the wizards reach outside themselves. It hands out scripted consent
// columns and a named dummy page, and notes each legal preview instead of opening one, so a test
// can check what was asked for.
class RecordingRegistrationNeighbours final : public RegistrationNeighbours {
public:
    // What acceptedMemberConsentColumns answers, whatever ids it is asked with. It stays empty
    // unless a test fills it, which reads as "no consent given yet".
    QStringList accepted;
    QCoro::Task<QStringList> acceptedMemberConsentColumns(QString, QString) override {
        co_return QStringList(accepted);
    }
    // One "key:title" entry per preview, in call order, so that a comparison with a whole list
    // also shows that nothing else was opened.
    QStringList opened;
    void openLegalDocumentPreview(QWidget *, QString key, QString title) override { opened << key + ":" + title; }
    // The callback is dropped, so the tutorial page does not finish by itself.
    QWidget *tutorialScreen(std::function<void(QWidget *)>) override { return RecordingScreens::named("tutorial"); }
};

// The body is taken by value so that it lives in the coroutine's frame. Callers pass temporaries,
// and a reference would dangle if the task were resumed after the calling expression had ended.
QCoro::Task<EdgeFunctionResponse> answer(Json body, int status = 200) {
    co_return EdgeFunctionResponse{status, std::move(body)};
}

// Answers only after an hour on clock.
QCoro::Task<EdgeFunctionResponse> stalled(Clock &clock) {
    // The clock is a reference held across the suspension, so it must outlive the task. The hour
    // passes only when a test advances that clock; no real time is spent waiting.
    co_await sleepFor(clock, std::chrono::hours(1));
    co_return EdgeFunctionResponse{200, Json::object()};
}

// Extends the sign-in world with the registration service and its neighbours. The base class is
// constructed first and destroyed last, so the backend, auth and audit handed to the service exist
// for as long as the service does.
struct RegistrationWorld : SignInWorld {
    RegistrationWorld() : registration(backend, *auth, &audit) {}
    // Hides the base's context(), so the qualified call inside is needed: an unqualified one would
    // find this method again and recurse.
    RegistrationContext context() { return RegistrationContext{SignInWorld::context(), registration, keychain, hood}; }

    // Reads the notice of the top page only. No notice and a notice without text both give an
    // empty string, so a test that expects a notice has to compare its text or check that it is
    // not empty.
    QString snack() {
        auto *bar = widgets::CustomSnackBar::current(navigator.topPage());
        return bar ? bar->text() : QString();
    }
    // Searches the top page by type and object name, and gives null when either differs. Once the
    // navigator has moved on, the same name is looked up on the new page, so a pointer fetched
    // earlier still belongs to the old one.
    template <typename W = QLineEdit> W *find(const char *name) {
        return navigator.topPage()->findChild<W *>(QString::fromLatin1(name));
    }
    // Presses a button as a user could and lets the work it started run. QPushButton::click() does
    // nothing on a disabled button, so the enabled check turns a swallowed press into a failure.
    // ASSERT_TRUE leaves only this helper, not the calling test, which carries on after a failed
    // click.
    void click(const char *name) {
        auto *button = find<QPushButton>(name);
        ASSERT_TRUE(button) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
        settle();
    }

    RegistrationService registration;
    RecordingRegistrationNeighbours hood;
};

// Wraps an AppException whose message and code are the same string. The error text functions take
// an exception_ptr, so they can be tried without throwing through a wizard.
std::exception_ptr coded(const char *code) {
    return std::make_exception_ptr(AppException(QString::fromLatin1(code), QString::fromLatin1(code)));
}

} // namespace

// The pure input rules, called directly without a screen or a backend.
TEST(RegistrationRules, EmailColourAndPhoneInput) {
    struct Email {
        const char *text;
        bool valid;
    };
    // The refused addresses lack a top-level domain, hold a non-ASCII letter, begin with a space
    // or are empty. The rule itself does not trim: the club flow below gets past its first step
    // with spaces typed around the address, so they are removed before this rule applies.
    for (const Email &c : {Email{"admin@club.de", true}, Email{"a.b+c@x-y.org", true}, Email{"admin@club", false},
                           Email{"ädmin@club.de", false}, Email{" admin@club.de", false}, Email{"", false}}) {
        EXPECT_EQ(registration::isValidEmail(QString::fromUtf8(c.text)), c.valid) << c.text;
    }
    struct Hex {
        const char *text;
        std::optional<QRgb> colour;
    };
    // The "#" is optional but may stand only once, six hex digits must follow, and either letter
    // case will do; the colour comes out opaque (alpha FF). The last three refused texts would
    // turn into 004f9f if stray characters were simply dropped, so they show that nothing is
    // repaired silently.
    for (const Hex &c : {Hex{"#004f9f", 0xFF004F9F}, Hex{"004f9f", 0xFF004F9F}, Hex{"#004F9F", 0xFF004F9F},
                         Hex{"#004f9", std::nullopt}, Hex{"##004f9f", std::nullopt}, Hex{"#004 f9f", std::nullopt},
                         Hex{"#00g4f9f", std::nullopt}}) {
        const auto colour = registration::hexToColor(QString::fromLatin1(c.text));
        // An ASSERT, because the comparison below dereferences c.colour whenever colour has a
        // value; both must agree on that first.
        ASSERT_EQ(colour.has_value(), c.colour.has_value()) << c.text;
        if (colour) {
            EXPECT_EQ(colour->rgba(), *c.colour) << c.text;
        }
    }
    // The way back writes lower case with a leading "#" and leaves alpha out: 0xFF004F9F becomes
    // "#004f9f".
    EXPECT_EQ(registration::colorToHex(Qt::white), "#ffffff");
    EXPECT_EQ(registration::colorToHex(QColor(0xFF004F9F)), "#004f9f");
    EXPECT_EQ(registration::internationalPhone("+49", "12ab"), std::nullopt);
}

// The phone field follows the phone-number library: a number must be valid for its country, not
// only have a plausible length.
TEST(RegistrationRules, PhoneNumbersAreCheckedForTheirCountry) {
    struct Case {
        const char *callingCode;
        const char *typed;
        // nullopt means that the number must be refused.
        std::optional<QString> expected;
    };
    // Separators are ignored and the national leading zero gives way to the calling code: "+49"
    // with "0151 2345 6789" becomes +4915123456789, and the same number typed without its zero
    // gives the same result. That German number is refused under "+41". With a bare "+" the typed
    // digits must bring the calling code themselves, so "4915123456789" passes while "49", a
    // calling code with nothing behind it, does not.
    for (const Case &c : {
             Case{"+49", "0151 2345 6789", QString("+4915123456789")},
             Case{"+49", "151/2345-6789", QString("+4915123456789")},
             Case{"+49", "030 1234567", QString("+49301234567")},
             // A German mobile number one digit short has a plausible length but is no number.
             Case{"+49", "0151 123 4567", std::nullopt},
             Case{"+49", "", std::nullopt},
             Case{"+49", "12ab", std::nullopt},
             Case{"+43", "0664 1234567", QString("+436641234567")},
             Case{"+41", "079 123 45 67", QString("+41791234567")},
             Case{"+41", "0151 2345 6789", std::nullopt},
             // A number typed with its own calling code keeps it.
             Case{"+49", "+41 79 123 45 67", QString("+41791234567")},
             Case{"+", "4915123456789", QString("+4915123456789")},
             Case{"+", "49", std::nullopt},
         }) {
        EXPECT_EQ(registration::internationalPhone(QString::fromLatin1(c.callingCode), QString::fromUtf8(c.typed)),
                  c.expected)
            << c.callingCode << " " << c.typed;
    }
}

// The SMS channel's phone field says under itself what is wrong with the number as it is typed,
// and the start sends the number in international form only once it is valid for its country.
TEST(RegistrationWizardTest, ThePhoneFieldJudgesTheNumberForItsCountry) {
    RegistrationWorld world;
    std::optional<Json> started;
    // Gives the same answer to whatever function is called, but keeps only the body of
    // start-registration. While started is empty, no start request has reached the backend.
    world.backend.onFunction = [&](QString name, Json body) {
        if (name == "start-registration") {
            started = body;
        }
        return answer({{"requestId", "req-1"}, {"deliveryChannel", "sms"}, {"resendAfterSeconds", 60}});
    };
    world.navigator.push(new PrivateAccountRegistrationScreen(world.context()));
    world.settle();
    // The SMS channel has to be chosen first, since the phone field and its error line belong to
    // it.
    world.click("registrationChannelSms");
    world.find("registrationEmail")->setText("pia@private.test");
    world.find("registrationPassword")->setText("12345678");
    world.find("registrationConfirmation")->setText("12345678");
    auto *error = world.find<QLabel>("registrationPhoneError");
    ASSERT_TRUE(error);
    struct Case {
        const char *typed;
        const char *message;
    };
    // The order matters. The empty case is reached by deleting the number typed before it, because
    // Backspace in an already empty field would change nothing. The valid number comes last and
    // must clear the message left by the empty one.
    for (const Case &c : {Case{"0151 123 4567", "Bitte gib eine gültige internationale Telefonnummer ein."},
                          Case{"", "Bitte gib eine Telefonnummer ein."}, Case{"0151 2345 6789", ""}}) {
        QLineEdit *phone = world.find("registrationPhone");
        // With the old text selected, the first key replaces it, so each case starts afresh.
        phone->selectAll();
        // keyClicks with an empty string sends no key at all, so the field is emptied with
        // Backspace. Real key events are used because QLineEdit emits textEdited for them but not
        // for setText.
        if (QString::fromUtf8(c.typed).isEmpty()) {
            QTest::keyClick(phone, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(phone, QString::fromUtf8(c.typed));
        }
        EXPECT_EQ(error->text(), QString::fromUtf8(c.message)) << c.typed;
        // *c.message is the first character of the expected text, zero only when that text is
        // empty. So the label must be hidden exactly when there is nothing to say. isVisibleTo
        // asks relative to the page and works even if the window itself is not shown.
        EXPECT_EQ(error->isVisibleTo(world.navigator.topPage()), *c.message != 0) << c.typed;
    }
    world.find("registrationPhone")->setText("0151 123 4567");
    world.click("registrationNext");
    EXPECT_EQ(world.snack(), "Bitte gib eine gültige internationale Telefonnummer ein.");
    // The invalid number was stopped in the wizard, before any request went out.
    EXPECT_FALSE(started);
    world.find("registrationPhone")->setText("0151 2345 6789");
    world.click("registrationNext");
    world.settle();
    ASSERT_TRUE(started);
    // The number goes out in its international form, without the spaces and the leading zero that
    // were typed.
    EXPECT_EQ((*started)["phone"], "+4915123456789");
    EXPECT_EQ((*started)["verificationChannel"], "sms");
}

// A draft left by an earlier visit comes back into the form, the stored number split into its
// country and the national part; bringing it back judges no number, and the next edit keeps the
// number in its international form again.
TEST(RegistrationWizardTest, ADraftComesBackWithItsCountryAndIsKeptAsTypedOn) {
    RegistrationWorld world;
    // The draft has to be in the keychain before the screen is created, because the form is
    // expected to be filled once the world has settled after the push.
    runTask(world.keychain.write("qorv.registration.private-account.email", "pia@private.test"));
    runTask(world.keychain.write("qorv.registration.private-account.password", "12345678"));
    runTask(world.keychain.write("qorv.registration.private-account.phone", "+352621123456"));
    world.navigator.push(new PrivateAccountRegistrationScreen(world.context()));
    world.settle();
    EXPECT_EQ(world.find("registrationEmail")->text(), "pia@private.test");
    EXPECT_EQ(world.find("registrationPassword")->text(), "12345678");
    // "+352621123456" is split into the country entry "LU +352" and the national part "621123456";
    // calling codes differ in length, so the cut cannot sit at a fixed place.
    EXPECT_EQ(world.find<QComboBox>("registrationCountry")->currentText(), "LU +352");
    EXPECT_EQ(world.find("registrationPhone")->text(), "621123456");
    EXPECT_FALSE(world.find<QLabel>("registrationPhoneError")->isVisibleTo(world.navigator.topPage()));
    EXPECT_EQ(runTask(world.keychain.read("qorv.registration.private-account.phone")), QString("+352621123456"));

    world.find("registrationEmail")->setText("pia@elsewhere.test");
    world.settle();
    EXPECT_EQ(runTask(world.keychain.read("qorv.registration.private-account.email")), QString("pia@elsewhere.test"));
    // Only the e-mail was edited, yet the stored number must stay whole. Were the field's text
    // stored instead, "621123456" would have lost its country and could not be split on the next
    // visit.
    EXPECT_EQ(runTask(world.keychain.read("qorv.registration.private-account.phone")), QString("+352621123456"));
}

// A private registration whose account was created although its answer never arrived: the
// second press of "Complete registration" resumes with that account and opens its home instead
// of failing with "already completed" for good.
TEST(RegistrationWizardTest, ASecondAttemptOfAPrivateRegistrationResumesWithTheCreatedAccount) {
    RegistrationWorld world;
    int creations = 0;
    Json created;
    // The body holds no co_await or co_return, so this is an ordinary function that returns a
    // task. Its exceptions leave through the call itself, before any task exists to be awaited.
    world.backend.onFunction = [&](QString name, Json body) -> QCoro::Task<EdgeFunctionResponse> {
        if (name == "create-member") {
            ++creations;
            created = body;
            if (creations == 1) {
                // The account is created, the answer lost.
                throw supabase::TransportException::connectionClosed();
            }
            // From the second creation on, the backend reports the account as existing. This
            // conflict, told by its code, is what the wizard must treat as a reason to resume
            // rather than as a final failure.
            throw supabase::BackendException(
                supabase::ErrorSource::Functions, 409, QStringLiteral("REGISTRATION_COMPLETED"),
                QStringLiteral("Registration already completed"), {}, {},
                Json{{"error", "Registration already completed"}, {"code", "REGISTRATION_COMPLETED"}});
        }
        if (name == "start-registration") {
            return answer({{"requestId", "req-1"}, {"deliveryChannel", "email"}, {"resendAfterSeconds", 60}});
        }
        return answer({{"verified", true}});
    };
    // The session ends an hour after the world's own clock, not the system's, so it is still valid
    // in test time.
    world.backend.onSignIn = [&](QString email, QString) -> QCoro::Task<supabase::Session> {
        co_return fakeSession(QStringLiteral("user-p"), email, world.clock.now().secondsSinceEpoch() + 3600);
    };
    // The member row that resuming looks for. Its auth_user_id equals the user id of the session
    // above, and it belongs to the private organisation. The filters are ignored, and any other
    // table answers with no rows.
    world.backend.onSelect = [](QString table, RowFilters) -> QCoro::Task<Json> {
        if (table == QLatin1String("members")) {
            co_return Json::array({Json{{"id", "m-p"},
                                        {"organization_id", RegistrationService::privateOrganizationId.toStdString()},
                                        {"member_number", "P-1"},
                                        {"first_name", "Pia"},
                                        {"last_name", "Privat"},
                                        {"email", "pia@private.test"},
                                        {"account_type", "private"},
                                        {"auth_user_id", "user-p"}}});
        }
        co_return Json::array();
    };
    world.navigator.push(new PrivateAccountRegistrationScreen(world.context()));
    world.settle();
    world.find("registrationEmail")->setText("pia@private.test");
    world.find("registrationPassword")->setText("12345678");
    world.find("registrationConfirmation")->setText("12345678");
    world.click("registrationNext");
    world.find("registrationCode")->setText("123456");
    world.click("registrationCodeNext");
    world.find("registrationFirstName")->setText("Pia");
    world.find("registrationLastName")->setText("Privat");
    world.settle();
    world.click("registrationAcceptAll");
    world.click("registrationComplete");
    world.settle();
    ASSERT_EQ(creations, 1);
    // After the lost answer the wizard stays open with a notice. The next click also relies on the
    // button being enabled again, as click() checks.
    EXPECT_EQ(world.topName(), "privateAccountRegistrationScreen") << "the first attempt failed";
    EXPECT_FALSE(world.snack().isEmpty());

    world.click("registrationComplete");
    world.settle(20);
    EXPECT_EQ(creations, 2) << "the second attempt asks once more and learns the account exists";
    // "home:m-p" can only come from the looked-up member row, since the second creation answered
    // with an error and carried no member id.
    EXPECT_EQ(world.topName(), "home:m-p") << world.snack().toStdString();
    EXPECT_EQ(world.prefs.getString("member_id"), QString("m-p"));
    // The consents travel with the creation, in the document language.
    for (const char *flag :
         {"acceptedPrivacyPolicy", "acceptedLicenseAgreement", "acceptedDpa", "acceptedTerms", "acceptedTom"}) {
        // created holds the body of the latest creation, here the second. value() with a null
        // default makes a missing flag compare unequal instead of throwing.
        EXPECT_EQ(created.value(flag, Json()), Json(true)) << flag;
    }
    EXPECT_EQ(created.value("languageCode", Json()), Json("de"));
}

// The user leaves while the creation is still running. The work must finish without touching the
// deleted wizard and still save the account, but must not open a page.
TEST(RegistrationWizardTest, APrivateAccountCreatedAfterTheWizardClosedIsRememberedWithoutTheWizard) {
    RegistrationWorld world;
    world.backend.onFunction = [&](QString name, Json) -> QCoro::Task<EdgeFunctionResponse> {
        if (name == "create-member") {
            // Keeps the creation pending until the test advances the clock. A coroutine lambda
            // reaches its captures through its closure, so the handler must stay alive while this
            // sleep lasts.
            co_await sleepFor(world.clock, std::chrono::minutes(1));
            co_return EdgeFunctionResponse{200, Json{{"success", true}}};
        }
        if (name == "start-registration") {
            co_return EdgeFunctionResponse{
                200, Json{{"requestId", "req-1"}, {"deliveryChannel", "email"}, {"resendAfterSeconds", 60}}};
        }
        co_return EdgeFunctionResponse{200, Json{{"verified", true}}};
    };
    world.backend.onSignIn = [&](QString email, QString) -> QCoro::Task<supabase::Session> {
        co_return fakeSession(QStringLiteral("user-p"), email, world.clock.now().secondsSinceEpoch() + 3600);
    };
    world.backend.onSelect = [](QString table, RowFilters) -> QCoro::Task<Json> {
        if (table == QLatin1String("members")) {
            co_return Json::array({Json{{"id", "m-p"},
                                        {"organization_id", RegistrationService::privateOrganizationId.toStdString()},
                                        {"member_number", "P-1"},
                                        {"first_name", "Pia"},
                                        {"last_name", "Privat"},
                                        {"email", "pia@private.test"},
                                        {"account_type", "private"},
                                        {"auth_user_id", "user-p"}}});
        }
        co_return Json::array();
    };
    // A page below the wizard gives pop() something to return to, and its name shows later whether
    // anything was opened on top of it.
    world.navigator.push(RecordingScreens::named("start"));
    // A QPointer turns null when its widget is deleted, which is how the test proves that the
    // wizard is really gone and not just hidden.
    QPointer<QWidget> wizard = new PrivateAccountRegistrationScreen(world.context());
    world.navigator.push(wizard);
    world.settle();
    // Every typed value is bounded; a pasted overlong address is cut, not sent.
    world.find("registrationEmail")->setText(QString(400, QLatin1Char('a')));
    // setText obeys the field's maximum length, so 400 letters are cut to the limit, just like
    // pasted text. The code and the first name are held to their own limits in the same way below.
    EXPECT_EQ(world.find("registrationEmail")->text().size(), registration::kMaxEmailLength);
    world.find("registrationEmail")->setText("pia@private.test");
    world.find("registrationPassword")->setText("12345678");
    world.find("registrationConfirmation")->setText("12345678");
    world.click("registrationNext");
    world.find("registrationCode")->setText(QString(40, QLatin1Char('1')));
    EXPECT_EQ(world.find("registrationCode")->text().size(), registration::kMaxCodeLength);
    world.find("registrationCode")->setText(" 123456 ");
    world.click("registrationCodeNext");
    world.find("registrationFirstName")->setText(QString(300, QLatin1Char('P')));
    EXPECT_EQ(world.find("registrationFirstName")->text().size(), registration::kMaxNameLength);
    world.find("registrationFirstName")->setText("Pia");
    world.find("registrationLastName")->setText("Privat");
    world.settle();
    world.click("registrationAcceptAll");
    world.click("registrationComplete");
    // The wizard goes while the account is still being created.
    world.navigator.pop();
    world.settle();
    // Has to hold before the clock moves on, otherwise the creation would end with the wizard
    // still there and the test would show nothing.
    ASSERT_FALSE(wizard);
    // Two minutes pass the one-minute sleep, so the creation answers now, and sign-in and member
    // lookup can follow.
    world.clock.advance(std::chrono::minutes(2));
    world.settle(20);
    EXPECT_EQ(world.topName(), "start") << "nothing opens over the page the user went back to";
    const std::vector<SavedAccount> saved = runTask(world.auth->savedAccounts().getSavedAccounts());
    ASSERT_EQ(saved.size(), 1u) << "the created account is remembered all the same";
    EXPECT_EQ(saved.front().memberId, QStringLiteral("m-p"));
}

// Each step has its own table of texts: a code that belongs to another step falls back to the
// generic text. A wrong verification code, for example, has its own text on the code step but not
// on the start step.
TEST(RegistrationRules, EachStepShowsItsOwnTextForACode) {
    const QString generic = "Registrierung fehlgeschlagen. Bitte prüfen Sie Ihre Eingaben und versuchen Sie es erneut.";
    EXPECT_EQ(registration::startErrorText(coded("REG_SCHEMA_MISMATCH")),
              "Technischer Konfigurationsfehler. Bitte Support kontaktieren.");
    EXPECT_EQ(registration::startErrorText(coded("REG_INVALID_VERIFICATION_CODE")), generic);
    EXPECT_EQ(registration::codeErrorText(coded("REG_INVALID_VERIFICATION_CODE")),
              "Der Verifizierungscode ist falsch.");
    EXPECT_EQ(registration::codeErrorText(coded("REG_EMAIL_CHECK_UNAVAILABLE")), generic);
    EXPECT_EQ(registration::creationErrorText(coded("REG_ALREADY_COMPLETED")),
              "Diese Registrierung wurde bereits abgeschlossen.");
    EXPECT_EQ(registration::creationErrorText(coded("REG_UNKNOWN_ERROR")), generic);
    // The wizard's own failures are told by their type and code; any other text (a backend's, in
    // whatever language, or one that merely reads like the wizard's) is not shown, and the code of
    // an existing address has its text on every step.
    EXPECT_EQ(registration::creationErrorText(std::make_exception_ptr(timeLimitPassed(30s))),
              "Registrierung dauert zu lange. Bitte versuchen Sie es erneut.");
    EXPECT_EQ(registration::creationErrorText(std::make_exception_ptr(
                  AppException("Exception: Registrierung dauert zu lange. Bitte versuchen Sie es erneut."))),
              generic);
    EXPECT_EQ(registration::creationErrorText(coded(registration::kDataMissingCode)), "Registrierungsdaten fehlen");
    EXPECT_EQ(registration::privateErrorText(coded(registration::kNoMemberCode)),
              widgets::kitText("regPrivateNoMember"));
    EXPECT_EQ(registration::creationErrorText(
                  std::make_exception_ptr(AppException("Organization mit UUID 1234 nicht gefunden"))),
              generic);
    EXPECT_EQ(registration::creationErrorText(std::make_exception_ptr(AppException(""))), generic);
    for (const auto &text : {registration::startErrorText(coded("REG_EMAIL_ALREADY_REGISTERED")),
                             registration::creationErrorText(coded("REG_EMAIL_ALREADY_REGISTERED"))}) {
        EXPECT_EQ(text, "Dieser Eintrag existiert bereits.");
    }
}

// Walks the whole club wizard. Each step builds on the request id, the consents or the saved
// values of the one before, so the order of the blocks cannot be changed.
TEST(RegistrationWizardTest, ClubFlowFromEmailToSuccessWritesTheIdentityWithoutReadingTheClubBack) {
    RegistrationWorld world;
    QStringList calls;
    Json finalizeBody;
    world.backend.onFunction = [&](QString name, Json body) {
        calls << name;
        if (name == "start-registration") {
            // The name was appended just above, so the id counts the calls made so far: the first
            // start gets "req-1" and the resend "req-2". The verify handler below relies on this
            // to tell the two apart.
            return answer({{"requestId", "req-" + std::to_string(calls.size())},
                           {"deliveryChannel", "email"},
                           {"maskedTarget", "a***@club.de"},
                           {"resendAfterSeconds", 60}});
        }
        if (name == "finalize-registration") {
            finalizeBody = body;
            // The club has two identifiers here, the internal id and the visible number. They
            // differ on purpose, so that mixing them up shows in the saved values below.
            return answer({{"organizationId", "org-uuid"},
                           {"organizationNumber", 42},
                           {"memberId", "member-1"},
                           {"memberNumber", "42-1"},
                           {"authUserId", "user-1"},
                           {"email", "admin@club.de"}});
        }
        return answer(Json::object());
    };
    // The new owner is not signed in: the club's row cannot be read back, and need not be.
    world.signInBackend.organizationFails = true;
    world.navigator.push(new MultiStepRegistrationScreen(world.context()));
    world.settle();
    EXPECT_EQ(world.find<QLabel>("registrationStepLine")->text(), "Schritt 1 von 3");

    // Step 1: a password of 7 refused, 8 accepted; the draft keeps the e-mail as typed.
    world.find("registrationEmail")->setText(" admin@club.de ");
    world.find("registrationPassword")->setText("1234567");
    world.find("registrationConfirmation")->setText("1234567");
    world.click("registrationNext");
    EXPECT_EQ(world.snack(), "Passwort muss mindestens 8 Zeichen lang sein");
    // The short password is refused locally; no function has been called.
    EXPECT_TRUE(calls.isEmpty());
    world.find("registrationPassword")->setText("12345678");
    world.find("registrationConfirmation")->setText("12345678");
    world.settle();
    EXPECT_EQ(runTask(world.keychain.read("qorv.registration.organization.email")), QString(" admin@club.de "));
    world.click("registrationNext");
    // Exactly one call so far. The "req-2" expected later depends on this count.
    ASSERT_EQ(calls, QStringList{"start-registration"});
    EXPECT_EQ(world.find<QLabel>("registrationStepLine")->text(), "Schritt 2 von 3");
    // Once the start has succeeded, the draft is removed from the keychain, not just emptied: the
    // read gives nullopt.
    EXPECT_EQ(runTask(world.keychain.read("qorv.registration.organization.email")), std::nullopt);

    // Step 2: the countdown, then a resend that takes the new request id.
    auto *resend = world.find<QPushButton>("registrationResend");
    // The 60 comes from resendAfterSeconds in the answer, and the countdown follows the test
    // clock. Advancing it by the full 60 s releases the button without real waiting.
    EXPECT_EQ(resend->text(), "Erneut senden in 60s");
    EXPECT_FALSE(resend->isEnabled());
    world.clock.advance(60s);
    world.settle();
    EXPECT_EQ(resend->text(), "Erneut senden");
    world.click("registrationResend");
    EXPECT_EQ(calls.last(), "start-registration");
    // The countdown starting over shows that the second request was answered as well.
    EXPECT_EQ(resend->text(), "Erneut senden in 60s");
    // The old handler is copied into previous before the assignment replaces it. Capturing it by
    // reference would make the new handler call itself without end. Names other than the
    // verification still go to the old one.
    world.backend.onFunction = [&, previous = world.backend.onFunction](QString name, Json body) {
        if (name == "verify-registration-code") {
            calls << name;
            // The resend replaced the request id, so checking the code against "req-1" would ask
            // about the superseded request. The code itself arrives without the spaces typed
            // around it.
            EXPECT_EQ(body["requestId"], "req-2");
            EXPECT_EQ(body["code"], "123456");
            return answer({{"verified", true}});
        }
        return previous(name, body);
    };
    world.find("registrationCode")->setText(" 123456 ");
    world.click("registrationCodeNext");
    EXPECT_EQ(world.find<QLabel>("registrationStepLine")->text(), "Schritt 3 von 3");

    // Step 3: the button waits for every consent; the abbreviation goes up-cased.
    world.find("registrationFirstName")->setText("Max");
    world.find("registrationLastName")->setText("Muster");
    world.find("registrationClubName")->setText("FC Test");
    world.find("registrationAbbreviation")->setText(" fct ");
    world.settle();
    EXPECT_FALSE(world.find<QPushButton>("registrationComplete")->isEnabled());
    world.click("registrationAcceptAll");
    world.click("registrationComplete");
    world.settle();
    EXPECT_EQ(finalizeBody["abbreviation"], "FCT");
    // The colour field was not touched in this flow, so this is the wizard's preset going along
    // with the request.
    EXPECT_EQ(finalizeBody["primaryColor"], "#004f9f");
    // An ASSERT, because find() searches the top page: on another page the success labels below
    // would be null and be dereferenced.
    ASSERT_EQ(world.topName(), "registrationSuccessScreen");
    // organization_id keeps the visible number as text and organization_uuid the internal id. The
    // login identifier is the member number, not the e-mail address.
    EXPECT_EQ(world.prefs.getString("organization_id"), QString("42"));
    EXPECT_EQ(world.prefs.getString("organization_uuid"), QString("org-uuid"));
    EXPECT_EQ(world.prefs.getString("member_number"), QString("42-1"));
    EXPECT_EQ(world.prefs.getString("login_identifier"), QString("42-1"));
    EXPECT_EQ(world.prefs.getString("auth_user_id"), QString("user-1"));

    // The success page shows what was sent and answered; copying twice copies the same text.
    EXPECT_EQ(world.find<QLabel>("successClubName")->text(), "FC Test");
    EXPECT_EQ(world.find<QLabel>("successClubId")->text(), "42");
    EXPECT_EQ(world.find<QLabel>("successEmail")->text(), "admin@club.de");
    EXPECT_EQ(world.find<QLabel>("successMemberNumber")->text(), "42-1");
    world.click("registrationCopy");
    world.click("registrationCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Mitgliedsnummer: 42-1\nVerein: FC Test");
    EXPECT_EQ(world.snack(), "Zugangsdaten kopiert");
    world.click("registrationGoToLogin");
    EXPECT_EQ(world.topName(), "clubLogin:");
}

// The creation hangs for an hour while the wizard gives up after 30 s. The user must get the form
// back for another try, and the late answer must leave no trace.
TEST(RegistrationWizardTest, CreationPastThirtySecondsShowsTheTimeOutAndWritesNothing) {
    RegistrationWorld world;
    world.backend.onFunction = [&](QString name, Json) {
        if (name == "finalize-registration") {
            return stalled(world.clock);
        }
        if (name == "start-registration") {
            // The delivery channel and the masked target are left out; the wizard must reach the
            // code step without them.
            return answer({{"requestId", "req-1"}, {"resendAfterSeconds", 60}});
        }
        return answer({{"verified", true}});
    };
    world.navigator.push(new MultiStepRegistrationScreen(world.context()));
    world.settle();
    world.find("registrationEmail")->setText("admin@club.de");
    world.find("registrationPassword")->setText("secret12");
    world.find("registrationConfirmation")->setText("secret12");
    world.click("registrationNext");
    world.find("registrationCode")->setText("123456");
    world.click("registrationCodeNext");
    world.find("registrationFirstName")->setText("Max");
    world.find("registrationLastName")->setText("Muster");
    world.find("registrationClubName")->setText("FC Test");
    world.find("registrationAbbreviation")->setText("FCT");
    // Five digits instead of six. The colour is judged only when the wizard is completed, and the
    // refusal leaves the button enabled for the corrected value, which may come without its "#".
    world.find("registrationPrimaryHex")->setText("#00f9f");
    world.click("registrationAcceptAll");
    world.click("registrationComplete");
    EXPECT_EQ(world.snack(), "Primärfarbe: Ungültiges Hex-Format (z.B. #004f9f)");
    world.find("registrationPrimaryHex")->setText("004f9f");
    world.click("registrationComplete");
    // Disabled while the creation is pending, so a second press cannot start another one.
    EXPECT_FALSE(world.find<QPushButton>("registrationComplete")->isEnabled());
    // Reaches the limit exactly, with the scripted answer still almost an hour away.
    world.clock.advance(30s);
    world.settle();
    EXPECT_EQ(world.snack(), "Registrierung dauert zu lange. Bitte versuchen Sie es erneut.");
    EXPECT_EQ(world.find<QLabel>("registrationStepLine")->text(), "Schritt 3 von 3");
    EXPECT_TRUE(world.find<QPushButton>("registrationComplete")->isEnabled());
    EXPECT_EQ(world.find("registrationClubName")->text(), "FC Test");
    // Nothing of the new identity may be saved after a time-out, since no answer has confirmed the
    // club.
    EXPECT_EQ(world.prefs.getString("organization_uuid"), std::nullopt);
    // The late answer finds nobody waiting.
    world.clock.advance(std::chrono::hours(1));
    world.settle();
    EXPECT_EQ(world.prefs.getString("organization_uuid"), std::nullopt);
}

// The consent list on its own, without a wizard. It does not hand out single changes but the
// complete set with the change applied, and its owner passes that set back in.
TEST(RegistrationWizardTest, ConsentListDeliversWholeListsAndIgnoresTapsWhileDisabled) {
    // Declared before the list, so it outlives the list that was given a reference to it.
    RecordingRegistrationNeighbours hood;
    RegistrationLegalConsentList list(hood);
    std::vector<LegalConsentSet> delivered;
    QObject::connect(&list, &RegistrationLegalConsentList::changed,
                     [&](LegalConsentSet consents) { delivered.push_back(consents); });
    // The order is fixed: privacy policy, licence agreement, dpa, terms, tom. The indexes used
    // below depend on it.
    const LegalConsentSet set = registration::consentSet();
    ASSERT_EQ(set.size(), 5u);
    EXPECT_EQ(set[2].acceptedAtColumn, "dpa_accepted_at");
    EXPECT_EQ(set[1].title, QString::fromUtf8("Lizenz\u00advertrag"));
    list.setConsents(set, false);
    // Clicked directly, because the world's click() would fail on a disabled button, and a
    // disabled one is just what is tried here.
    list.findChild<QPushButton *>("registrationAcceptAll")->click();
    EXPECT_TRUE(delivered.empty());
    // A document's "Open" opens its preview, and only while the list takes input.
    const auto openButtons = [&list] {
        QList<QPushButton *> buttons;
        for (auto *button : list.findChildren<QPushButton *>()) {
            // The buttons are told apart by their accessible description, which is the document's
            // title; index 3 is the terms. They are looked up afresh on each call, as setConsents
            // may have replaced them.
            if (button->accessibleDescription() == registration::consentSet()[3].title) {
                buttons << button;
            }
        }
        return buttons;
    };
    // Carries out pending deleteLater() calls. Without an event loop running, a replaced button
    // would still be a child of the list and be counted by findChildren.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(openButtons().size(), 1);
    openButtons().first()->click();
    EXPECT_TRUE(hood.opened.isEmpty());
    list.setConsents(set, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(openButtons().size(), 1);
    openButtons().first()->click();
    EXPECT_EQ(hood.opened, QStringList{QStringLiteral("terms:") + set[3].title});
    list.findChild<QPushButton *>("registrationAcceptAll")->click();
    // One signal for the whole set, not one for each of the five documents.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(registration::allAccepted(delivered[0]));
    // Handing the set back makes it the list's current state, and the next change starts from it.
    // This must not emit changed itself: the count reaches two only through setAccepted.
    list.setConsents(delivered[0], true);
    list.setAccepted("terms_accepted_at", false);
    ASSERT_EQ(delivered.size(), 2u);
    // Only the withdrawn terms are missing. The other four were kept, and the columns come in the
    // order of the set.
    EXPECT_EQ(registration::acceptedColumns(delivered[1]),
              (QStringList{"privacy_policy_accepted_at", "license_agreement_accepted_at", "dpa_accepted_at",
                           "tom_accepted_at"}));
    // With no documents there is nothing left to accept, so an empty set counts as accepted.
    EXPECT_TRUE(registration::allAccepted({}));
}
