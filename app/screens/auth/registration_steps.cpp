/*
 * Builds the step pages of the registration wizard and the rules they share: the consent set, the
 * e-mail and colour checks, and the tables that turn failure codes into texts. Each step page
 * creates a state object as its child and passes itself to it; what the user enters reaches that
 * state as it is typed or on submit, and the state's changed signal runs refresh(), which sets the
 * widgets from the state again. The consent list decides nothing itself: it emits a new set, the
 * page stores that in its state, and refresh() hands it back. Signals are connected before a page
 * first calls refresh() or the state's start().
 */
#include "screens/auth/registration_screens.h"
#include "screens/auth/registration_steps_state.h"

#include "services/accounts/phone_numbers.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "widgets/app_sheet.h"
#include "widgets/color_picker.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

using namespace std::chrono_literals;

namespace quorvel {

namespace {

const QColor kNavy(theme::AppColors::brand);
const QString kRegistrationTag = QStringLiteral("Registration");

QString t(const char *key) {
    return widgets::kitText(key);
}

// The failure's code when it carries one, else its text without "Exception: ".
QString failureCode(std::exception_ptr error) {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        // A code without the REG_ prefix is passed over in favour of the message. The tables below
        // compare the whole text, so a message that consists of just such a code still finds its
        // entry.
        text = e.code().startsWith(QLatin1String("REG_")) ? e.code() : e.message();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = errorText(error);
    }
    // The prefix and outer blanks have to go, because mapped() looks for an exact match and one
    // stray space would lead to the fallback text.
    return withoutExceptionPrefix(text).trimmed();
}

// Looks the code up by exact, case-sensitive comparison and returns the text of the paired key. An
// unknown code is not shown to the user: it becomes the text of otherwise. With the table in
// startErrorText(), "REG_RATE_LIMITED" gives the text of regRateLimited, while "REG_SOMETHING"
// gives that of regFailed.
QString mapped(const QString &code, std::initializer_list<std::pair<const char *, const char *>> table,
               const char *otherwise = "regFailed") {
    for (const auto &[known, key] : table) {
        if (code == QLatin1String(known)) {
            return t(key);
        }
    }
    return t(otherwise);
}

// The role is what the theme styles the label by, so no font or colour is set here. Wrapping is on
// because translated texts can be longer than the page is wide.
QLabel *label(QWidget *parent, const QString &text, const char *role) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    theme::AppTheme::setRole(l, role);
    return l;
}

// How long each typed value may grow: an address as long as mail allows, names and the club's
// name as a person or a club is called, the code as sent.
int fieldLengthLimit(QLatin1StringView name) {
    // Keyed by object name and built once, on the first call. The views point at string literals,
    // so they stay valid for the whole run.
    static const std::pair<QLatin1StringView, int> limits[] = {
        {QLatin1StringView("registrationEmail"), registration::kMaxEmailLength},
        {QLatin1StringView("registrationPassword"), registration::kMaxPasswordLength},
        {QLatin1StringView("registrationConfirmation"), registration::kMaxPasswordLength},
        {QLatin1StringView("registrationCode"), registration::kMaxCodeLength},
        {QLatin1StringView("registrationFirstName"), registration::kMaxNameLength},
        {QLatin1StringView("registrationLastName"), registration::kMaxNameLength},
        {QLatin1StringView("registrationClubName"), registration::kMaxClubNameLength},
    };
    for (const auto &[field, limit] : limits) {
        if (field == name) {
            return limit;
        }
    }
    // A name that is not in the table gets the limit of a person's name. The abbreviation field
    // takes this path, and its page then sets a limit of its own.
    return registration::kMaxNameLength;
}

// Adds a heading and its input below it to the layout and returns the input, which the parent
// owns. The name does two jobs: it is the object name, and it picks the length limit in
// fieldLengthLimit(), so renaming a field without changing that table also changes how much can be
// typed.
QLineEdit *field(QVBoxLayout *into, QWidget *parent, const char *name, const QString &title, const QString &hint) {
    QLabel *heading = label(parent, title, "fieldLabel");
    into->addWidget(heading);
    auto *edit = new QLineEdit(parent);
    // The buddy link ties the heading to the input, so a shortcut in the heading moves the focus
    // there and assistive tools can read the heading as the input's name.
    heading->setBuddy(edit);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(fieldLengthLimit(QLatin1StringView(name)));
    edit->setPlaceholderText(hint);
    edit->setMinimumHeight(44);
    into->addWidget(edit);
    return edit;
}

// The button does not get its canSubmit property here. setBusyLook() reads a missing property as
// false, so a page has to set it before that call or the button stays disabled.
QPushButton *primaryButton(QWidget *parent, const char *name, const QString &text) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Comes without a text; the caller sets it, at once for a fixed caption or in refresh() for one
// that changes, as with the resend link's countdown.
QPushButton *textButton(QWidget *parent, const char *name) {
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    theme::AppTheme::setRole(button, "text");
    return button;
}

// A rounded card with an icon and a step's title.
QWidget *headerCard(QWidget *parent, QString icon, const QString &title) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("registrationStepHeader"));
    auto *row = widgets::newLayout<QHBoxLayout>(card, {16, 14, 16, 14});
    auto *iconLabel = new QLabel(card);
    iconLabel->setPixmap(widgets::iconPixmap(icon, kNavy, 32));
    row->addWidget(iconLabel);
    row->addWidget(label(card, title, "titleLarge"), 1);
    return card;
}

// Gives a page or box its vertical layout without margins and with 10 pixels between the widgets,
// so a nested column such as the phone box lines up with the page around it.
QVBoxLayout *column(QWidget *widget) {
    auto *layout = widgets::newLayout<QVBoxLayout>(widget, {0, 0, 0, 0}, 10);
    return layout;
}

// Enables the button when the page is not busy and its canSubmit property is true. While busy the
// caption is an ellipsis, so the caller passes the normal caption each time for it to come back
// afterwards.
void setBusyLook(QPushButton *button, bool busy, const QString &text) {
    button->setEnabled(!busy && button->property("canSubmit").toBool());
    button->setText(busy ? QStringLiteral("…") : text);
}

// The administrator's or person's name fields of both data steps.
void addNameFields(QVBoxLayout *layout, QWidget *step, QLineEdit *&first, QLineEdit *&last) {
    // The pointers come in by reference, so this fills the page's own members. Both pages use the
    // same object names and therefore the same length limits.
    first = field(layout, step, "registrationFirstName", t("regFirstName"), t("regFirstNameHint"));
    last = field(layout, step, "registrationLastName", t("regLastName"), t("regLastNameHint"));
}

// The consents and the submit button that end both data steps; every delivered list goes to
// onChanged.
RegistrationLegalConsentList *addConsentSection(QVBoxLayout *layout, QWidget *step, RegistrationNeighbours &neighbours,
                                                std::function<void(LegalConsentSet)> onChanged,
                                                QPushButton *&complete) {
    layout->addWidget(label(step, t("regLegalSection"), "labelLarge"));
    auto *list = new RegistrationLegalConsentList(neighbours, step);
    layout->addWidget(list);
    // The step is the context object of the connection, so the callback, which captures the step,
    // is not called once the step is gone.
    QObject::connect(list, &RegistrationLegalConsentList::changed, step, std::move(onChanged));
    // The caller's pointer is set here, and the page's refresh() uses both this button and the
    // returned list. That is why the data steps call refresh() only after this section exists.
    complete = primaryButton(step, "registrationComplete", t("regComplete"));
    layout->addSpacing(6);
    layout->addWidget(complete);
    return list;
}

} // namespace

// ---- rules ----

namespace registration {

// Builds a fresh set with nothing accepted on each call, with the titles looked up at that moment.
// The second value, the column, is the key by which the consent list finds an entry again, so it
// has to be unique within the set.
LegalConsentSet consentSet() {
    return {
        {QStringLiteral("privacy_policy"), QStringLiteral("privacy_policy_accepted_at"), t("regConsentPrivacy"), false},
        {QStringLiteral("license_agreement"), QStringLiteral("license_agreement_accepted_at"), t("regConsentLicense"),
         false},
        {QStringLiteral("dpa"), QStringLiteral("dpa_accepted_at"), t("regConsentDpa"), false},
        {QStringLiteral("terms"), QStringLiteral("terms_accepted_at"), t("regConsentTerms"), false},
        {QStringLiteral("tom"), QStringLiteral("tom_accepted_at"), t("regConsentTom"), false},
    };
}

// An empty set counts as accepted, since all_of is true for an empty range.
bool allAccepted(const LegalConsentSet &consents) {
    return std::all_of(consents.begin(), consents.end(), [](const auto &c) { return c.accepted; });
}

// Keeps the order of the set and leaves out what is not accepted; with nothing accepted the list
// is empty.
QStringList acceptedColumns(const LegalConsentSet &consents) {
    QStringList columns;
    for (const auto &consent : consents) {
        if (consent.accepted) {
            columns << consent.acceptedAtColumn;
        }
    }
    return columns;
}

bool isValidEmail(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"));
    return pattern.match(text).hasMatch();
}

// Reads six hex digits with or without a '#', in either case. "#1A2B3C" becomes red 26, green 43
// and blue 60. Short forms such as "#abc", colour names and empty text give no value, which
// callers use to leave the current colour alone while someone is still typing.
std::optional<QColor> hexToColor(const QString &text) {
    QString rest = text;
    const int hash = rest.indexOf(u'#');
    if (hash >= 0) {
        rest.remove(hash, 1);
    }
    static const QRegularExpression six(QStringLiteral("^[0-9a-fA-F]{6}$"));
    // The conversions below get no flag to report a failure, so this check is what guarantees that
    // each pair really is a hex number.
    if (!six.match(rest).hasMatch()) {
        return std::nullopt;
    }
    return QColor::fromRgb(rest.mid(0, 2).toInt(nullptr, 16), rest.mid(2, 2).toInt(nullptr, 16),
                           rest.mid(4, 2).toInt(nullptr, 16));
}

// Writes '#' and two lower-case digits a channel, padded with zero: a red of 5 becomes "05", and
// the colour 26, 43, 60 becomes "#1a2b3c". hexToColor() reads the result back to the same colour.
// Alpha is dropped.
QString colorToHex(const QColor &colour) {
    const auto channel = [](double value) {
        // The channel comes as a fraction, so 26 arrives as about 0.102 and 0.102 * 255 is close
        // to 26 but not exact; rounding restores the whole number where a plain cast could end one
        // too low.
        const int byte = static_cast<int>(std::round(value * 255.0)) & 0xFF;
        return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    };
    return QStringLiteral("#") + channel(colour.redF()) + channel(colour.greenF()) + channel(colour.blueF());
}

std::optional<QString> internationalPhone(const QString &callingCode, const QString &national) {
    return validInternationalPhoneNumber(callingCode, national);
}

QString startErrorText(std::exception_ptr error) {
    // The missing configuration and the schema mismatch share one text, since the user can do
    // nothing about either. Codes not listed here end as regFailed.
    return mapped(failureCode(error), {{"REG_EMAIL_CHECK_UNAVAILABLE", "regEmailCheckUnavailable"},
                                       {"REG_ALREADY_COMPLETED", "regAlreadyCompleted"},
                                       {"REG_PASSWORD_TOO_SHORT", "regPasswordTooShort"},
                                       {"REG_INVALID_EMAIL", "regEmailInvalid"},
                                       {"REG_EMAIL_ALREADY_REGISTERED", "friendlyErrorAlreadyExists"},
                                       {"REG_RATE_LIMITED", "regRateLimited"},
                                       {"REG_SYSTEM_CONFIG_MISSING", "regTechnicalIssue"},
                                       {"REG_SCHEMA_MISMATCH", "regTechnicalIssue"}});
}

QString codeErrorText(std::exception_ptr error) {
    // Covers what can go wrong with an entered code; a code that belongs to another stage and is
    // not in this table falls back to regFailed.
    return mapped(failureCode(error), {{"REG_INVALID_VERIFICATION_CODE", "regInvalidCode"},
                                       {"REG_VERIFICATION_CODE_EXPIRED", "regCodeExpired"},
                                       {"REG_TOO_MANY_FAILED_ATTEMPTS", "regTooManyAttempts"},
                                       {"REG_REQUEST_NOT_FOUND", "regRequestNotFound"},
                                       {"REG_ALREADY_COMPLETED", "regAlreadyCompleted"}});
}

QString creationErrorText(std::exception_ptr error) {
    // The wizard's own failures carry codes of their own; its time limit is told by its type.
    try {
        // The type has to be tested before the failure is reduced to text, because failureCode()
        // keeps no trace of it. The empty catch lets any other failure through to the table below.
        std::rethrow_exception(error);
    } catch (const TimeoutException &) {
        return t("regTooLong");
    } catch (...) {
    }
    return mapped(failureCode(error), {{"REG_EMAIL_NOT_VERIFIED", "regEmailNotVerified"},
                                       {"REG_REQUEST_NOT_FOUND", "regRequestNotFound"},
                                       {"REG_ALREADY_COMPLETED", "regAlreadyCompleted"},
                                       {"REG_EMAIL_ALREADY_REGISTERED", "friendlyErrorAlreadyExists"},
                                       {"REG_SYSTEM_CONFIG_MISSING", "regTechnicalIssue"},
                                       {"REG_SCHEMA_MISMATCH", "regTechnicalIssue"},
                                       {kDataMissingCode, "regDataMissing"},
                                       {kNoOrganizationCode, "regOrganizationNotFound"}});
}

// Wraps the reason in a sentence of its own: an expired code gives the text of regPrivateFailed
// with that of regCodeExpired put in its placeholder. An unknown code puts regTryAgain there
// instead of the general failure text. The missing member is told before that, as a complete text
// without the wrapping.
QString privateErrorText(std::exception_ptr error) {
    const QString code = failureCode(error);
    if (code == QLatin1String(kNoMemberCode)) {
        return t("regPrivateNoMember");
    }
    return t("regPrivateFailed")
        .arg(mapped(code,
                    {{"REG_EMAIL_ALREADY_REGISTERED", "friendlyErrorAlreadyExists"},
                     {"REG_EMAIL_NOT_VERIFIED", "regEmailNotVerified"},
                     {"REG_REQUEST_NOT_FOUND", "regRequestNotFound"},
                     {"REG_ALREADY_COMPLETED", "regAlreadyCompleted"},
                     {"REG_VERIFICATION_CODE_EXPIRED", "regCodeExpired"}},
                    "regTryAgain"));
}

// Reads one value as text whatever its type. A string comes without quotes, and other values in
// their JSON form, so 42 gives "42" and true gives "true". An answer that is no object, a missing
// key and a null all give an empty string, so callers cannot tell these cases apart.
QString answerText(const Json &answer, const char *key) {
    // The order of the tests matters: the value is looked at only after the answer is known to be
    // an object that has the key.
    if (!answer.is_object() || !answer.contains(key) || answer[key].is_null()) {
        return {};
    }
    const Json &value = answer[key];
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

} // namespace registration

// ---- RegistrationProgressIndicator ----

RegistrationProgressIndicator::RegistrationProgressIndicator(int currentStep, int totalSteps, QWidget *parent)
    : QWidget(parent), _current(currentStep), _total(totalSteps) {
    setObjectName(QStringLiteral("registrationProgress"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The step counts from 1 and is not checked against the total. With 0 no circle is filled; with a
// value above the total every circle is filled and none has the ring.
void RegistrationProgressIndicator::setCurrentStep(int step) {
    _current = step;
    update();
}

QSize RegistrationProgressIndicator::sizeHint() const {
    // Circles of 40 with gaps of 36 between them, so four steps need 4 * 40 + 3 * 36 = 268 pixels,
    // plus 8. These 8 leave 4 on each side for the ring, which lies 2.5 outside the circle and is
    // 3 thick, reaching 2.5 + 1.5 = 4. The height is 40 + 8 for the same reason.
    return {_total * 40 + (_total - 1) * 36 + 8, 48};
}

void RegistrationProgressIndicator::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(theme::AppColors::inputFill);
    // Has to use the same measures as sizeHint(), less the 8 pixels for the ring. The row is
    // centred, so a wider widget gets equal space at both sides.
    const int width = _total * 40 + (_total - 1) * 36;
    double x = (this->width() - width) / 2.0;
    const double y = (height() - 40) / 2.0;
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(16);
    p.setFont(font);
    for (int step = 1; step <= _total; ++step) {
        const bool reached = step <= _current;
        const QRectF circle(x, y, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(reached ? kNavy : grey);
        p.drawEllipse(circle);
        // The brush is cleared before the ring is drawn, otherwise the larger ellipse would be
        // filled over the circle.
        if (step == _current) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(kNavy, 3));
            p.drawEllipse(circle.adjusted(-2.5, -2.5, 2.5, 2.5));
        }
        p.setPen(reached ? QColor(Qt::white) : QColor(theme::AppColors::mutedText));
        p.drawText(circle, Qt::AlignCenter, QString::number(step));
        x += 40;
        if (step < _total) {
            // The 2 pixel line starts 19 below the circle's top and so runs through its middle at
            // 20. It takes its colour from the circle on its left, so the line leading on from the
            // current step is already in the brand colour. The last circle has none.
            p.fillRect(QRectF(x, y + 19, 36, 2), reached ? kNavy : grey.darker(110));
            x += 36;
        }
    }
}

// ---- RegistrationLegalConsentList ----

namespace {

// A row a tap anywhere on toggles (the check box and the open button take their own taps).
class ConsentRow final : public QFrame {
public:
    // Set by setConsents() for each row it builds; while it is empty a tap does nothing.
    std::function<void()> onTap;

protected:
    // The sentence's label does not handle mouse events, so a tap on it ends up here, while the
    // check box and the button handle theirs and keep them from the row.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && onTap) {
            onTap();
        }
    }
};

} // namespace

RegistrationLegalConsentList::RegistrationLegalConsentList(RegistrationNeighbours &neighbours, QWidget *parent)
    : QWidget(parent), _neighbours(neighbours) {
    setObjectName(QStringLiteral("registrationConsents"));
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("registrationConsentFrame"));
    outer->addWidget(frame);
    auto *inner = widgets::newLayout<QVBoxLayout>(frame, {12, 6, 12, 6}, 0);
    auto *rowsHost = new QWidget(frame);
    // The rows have a host and a layout of their own, so setConsents() can empty that layout
    // completely without touching the divider and the accept-all row beneath it.
    _rows = widgets::newLayout<QVBoxLayout>(rowsHost, {0, 0, 0, 0}, 0);
    inner->addWidget(rowsHost);
    auto *divider = new QFrame(frame);
    theme::AppTheme::setRole(divider, "divider");
    inner->addSpacing(4);
    inner->addWidget(divider);
    auto *acceptRow = new QHBoxLayout;
    _acceptAllIcon = new QLabel(frame);
    _acceptAll = new QPushButton(frame);
    _acceptAll->setObjectName(QStringLiteral("registrationAcceptAll"));
    _acceptAll->setCursor(Qt::PointingHandCursor);
    acceptRow->addWidget(_acceptAllIcon);
    acceptRow->addWidget(_acceptAll, 1);
    inner->addLayout(acceptRow);
    connect(_acceptAll, &QPushButton::clicked, this, [this] {
        // The flag is tested here besides disabling the button, so that no path changes a consent
        // while the page is busy. The handlers of the rows do the same.
        if (_enabled) {
            acceptAll();
        }
    });
}

// Throws the rows away and builds them anew from the given set, which makes it the one place where
// the stored set changes. The pages call it on each refresh(), so nothing outside may keep a
// pointer to a row or its widgets.
void RegistrationLegalConsentList::setConsents(LegalConsentSet consents, bool enabled) {
    _consents = std::move(consents);
    _enabled = enabled;
    // An item taken out of the layout belongs to the caller and has to be deleted, but that does
    // not delete its widget. The widget goes by deleteLater(), because this function can run from
    // within a row's own click or toggle, and deleting the row at once would pull it away under
    // the handler still running.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    for (std::size_t i = 0; i < _consents.size(); ++i) {
        const RegistrationLegalConsent consent = _consents[i];
        auto *row = new ConsentRow;
        row->setObjectName(QStringLiteral("consentRow_") + consent.documentKey);
        auto *line = widgets::newLayout<QHBoxLayout>(row, {0, 4, 0, 4});
        auto *box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("consentCheck_") + consent.documentKey);
        // Set before the toggled signal is connected below, so building a row does not look like a
        // tap and start another round of changes.
        box->setChecked(consent.accepted);
        box->setEnabled(enabled);
        // The box itself has no text: the sentence beside it is what it agrees to.
        box->setAccessibleName(t("regIAgree").arg(consent.title));
        auto *text = new QLabel(t("regIAgree").arg(consent.title), row);
        text->setWordWrap(true);
        text->setProperty("shellRole", QStringLiteral("registrationConsentText"));
        auto *open = textButton(row, "consentOpen");
        open->setText(t("regOpen"));
        open->setAccessibleDescription(consent.title);
        open->setEnabled(enabled);
        line->addWidget(box);
        line->addWidget(text, 1);
        line->addWidget(open);
        // The handlers remember the column and not the position, and hold it by value because they
        // outlive this loop.
        const QString column = consent.acceptedAtColumn;
        connect(box, &QCheckBox::toggled, this, [this, column](bool on) {
            if (_enabled) {
                setAccepted(column, on);
            }
        });
        // A tap asks for the opposite of the state the row was built with. The captured value
        // cannot grow stale, since a changed set comes back through setConsents() and brings new
        // rows.
        row->onTap = [this, column, accepted = consent.accepted] {
            if (_enabled) {
                setAccepted(column, !accepted);
            }
        };
        connect(open, &QPushButton::clicked, this, [this, consent] {
            if (_enabled) {
                _neighbours.openLegalDocumentPreview(this, consent.documentKey, consent.title);
            }
        });
        // The divider goes in front of each row but the first, so five rows get four dividers.
        if (i > 0) {
            auto *divider = new QFrame;
            theme::AppTheme::setRole(divider, "divider");
            _rows->addWidget(divider);
        }
        _rows->addWidget(row);
    }
    const bool all = registration::allAccepted(_consents);
    _acceptAllIcon->setPixmap(widgets::iconPixmap(QStringLiteral("check_circle_outline"),
                                                  all ? QColor(theme::AppColors::success) : kNavy, 20));
    _acceptAll->setText(t("regAcceptAll"));
    _acceptAll->setEnabled(enabled);
    // The frame gets the result as a style property, so its look for a fully accepted set is left
    // to the style sheet.
    theme::AppTheme::setStyleProperty(findChild<QFrame *>(QStringLiteral("registrationConsentFrame")), "allAccepted",
                                      all);
}

// Works on a copy and leaves _consents as it is. The check marks follow when the page returns the
// new set through setConsents().
void RegistrationLegalConsentList::acceptAll() {
    LegalConsentSet all = _consents;
    for (auto &consent : all) {
        consent.accepted = true;
    }
    emit changed(all);
}

// Like acceptAll(), it emits an altered copy and stores nothing. A column that is not in the set
// still causes the signal, with the set unchanged.
void RegistrationLegalConsentList::setAccepted(const QString &consentColumn, bool accepted) {
    LegalConsentSet next = _consents;
    for (auto &consent : next) {
        if (consent.acceptedAtColumn == consentColumn) {
            consent.accepted = accepted;
        }
    }
    emit changed(next);
}

// ---- RegistrationEmailStep ----

RegistrationEmailStep::RegistrationEmailStep(RegistrationContext context, QString draftScope, Completed onCompleted,
                                             QWidget *parent)
    : QWidget(parent),
      _state(new RegistrationEmailStepState(context, std::move(draftScope), *this, std::move(onCompleted), this)) {
    // The state is already built in the initialiser list and is a child of this page, so it is
    // destroyed with it. It has to exist here, because the texts below depend on its
    // privateFlow().
    setObjectName(QStringLiteral("registrationEmailStep"));
    QVBoxLayout *layout = column(this);
    layout->addWidget(headerCard(this, QStringLiteral("check_circle_outline"), t("regEmailStepTitle")));
    _intro = label(this, t("regEmailStepIntro"), "bodyMedium");
    _intro->setObjectName(QStringLiteral("registrationEmailIntro"));
    layout->addWidget(_intro);
    // A private account is a person's own address, not a club's administration address.
    const bool privateFlow = _state->privateFlow();
    _email = field(layout, this, "registrationEmail", t("regEmailLabel"),
                   privateFlow ? t("regPrivateEmailHint") : t("regEmailHint"));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    layout->addWidget(label(this, t("regChannelCaption"), "fieldLabel"));
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    _channelEmail = new QPushButton(t("regChannelEmail"), this);
    _channelEmail->setObjectName(QStringLiteral("registrationChannelEmail"));
    _channelSms = new QPushButton(t("regChannelSms"), this);
    _channelSms->setObjectName(QStringLiteral("registrationChannelSms"));
    // Both segments are checkable, exclusive and children of the same parent, so Qt keeps one of
    // them checked: choosing one releases the other, and a click on the checked one does not
    // release it.
    for (QPushButton *segment : {_channelEmail, _channelSms}) {
        segment->setCheckable(true);
        segment->setAutoExclusive(true);
        segment->setCursor(Qt::PointingHandCursor);
        segments->addWidget(segment);
    }
    _channelEmail->setChecked(true);
    layout->addLayout(segments);
    _phoneBox = new QWidget(this);
    QVBoxLayout *phoneLayout = column(_phoneBox);
    phoneLayout->addWidget(label(_phoneBox, t("regPhoneLabel"), "fieldLabel"));
    auto *phoneRow = new QHBoxLayout;
    _country = new QComboBox(_phoneBox);
    _country->setObjectName(QStringLiteral("registrationCountry"));
    for (const registration::PhoneCountry &country : registration::phoneCountries()) {
        // The entry shows the country and its calling code, while the code alone is stored as the
        // item's data. forwardPhone() reads that data, so the shown text can change freely.
        _country->addItem(QStringLiteral("%1 %2").arg(QLatin1String(country.iso), QLatin1String(country.callingCode)),
                          QString::fromLatin1(country.callingCode));
    }
    _phone = new QLineEdit(_phoneBox);
    _phone->setObjectName(QStringLiteral("registrationPhone"));
    _phone->setMinimumHeight(44);
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phone->setMaxLength(registration::kMaxPhoneLength);
    phoneRow->addWidget(_country);
    phoneRow->addWidget(_phone, 1);
    phoneLayout->addLayout(phoneRow);
    // The field's own message, as the number is typed: empty, or not a number of its country.
    _phoneError = new QLabel(_phoneBox);
    _phoneError->setObjectName(QStringLiteral("registrationPhoneError"));
    _phoneError->setWordWrap(true);
    _phoneError->hide();
    phoneLayout->addWidget(_phoneError);
    phoneLayout->addWidget(label(_phoneBox, t("regPhoneNote"), "bodyMedium"));
    // Starts hidden; refresh() shows the box once the state says that the code goes by SMS.
    _phoneBox->hide();
    layout->addWidget(_phoneBox);
    _password = field(layout, this, "registrationPassword", t("regPasswordLabel"), {});
    _password->setEchoMode(QLineEdit::Password);
    _confirmation = field(layout, this, "registrationConfirmation", t("regConfirmLabel"), {});
    _confirmation->setEchoMode(QLineEdit::Password);
    for (QLineEdit *secret : {_password, _confirmation}) {
        QAction *toggle = secret->addAction(
            widgets::icon(QStringLiteral("lock_outline"), QColor(theme::AppColors::placeholderText), 20),
            QLineEdit::TrailingPosition);
        // Each secret field switches between hidden and readable on its own. The field is also the
        // context object, so the captured pointer is valid whenever the handler runs.
        connect(toggle, &QAction::triggered, secret, [secret] {
            secret->setEchoMode(secret->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
        });
    }
    layout->addSpacing(6);
    _next = primaryButton(this, "registrationNext", t("regNext"));
    // Set once and not changed later, so on this page the button depends on the busy flag alone
    // and not on what has been typed.
    _next->setProperty("canSubmit", true);
    layout->addWidget(_next);

    // textChanged also fires when takeDraft() fills a field, so restored values reach the state by
    // the same way as typed ones.
    connect(_email, &QLineEdit::textChanged, _state, &RegistrationEmailStepState::setEmail);
    connect(_password, &QLineEdit::textChanged, _state, &RegistrationEmailStepState::setPassword);
    connect(_confirmation, &QLineEdit::textChanged, _state, &RegistrationEmailStepState::setConfirmation);
    connect(_phone, &QLineEdit::textChanged, this, &RegistrationEmailStep::forwardPhone);
    connect(_country, &QComboBox::currentIndexChanged, this, &RegistrationEmailStep::forwardPhone);
    // The number's message follows what the member types or picks, not a restored draft.
    connect(_phone, &QLineEdit::textEdited, this, [this] {
        // The number is handed over before the check, so checkPhone() judges what is in the field
        // now and does not depend on whether the connection above has already run.
        forwardPhone();
        _state->checkPhone();
    });
    connect(_country, &QComboBox::activated, this, [this] {
        forwardPhone();
        _state->checkPhone();
    });
    // One connection is enough for both segments: picking e-mail releases this one, and its
    // toggled signal then carries false.
    connect(_channelSms, &QPushButton::toggled, _state, &RegistrationEmailStepState::setSms);
    connect(_email, &QLineEdit::returnPressed, _password, [this] { _password->setFocus(); });
    connect(_password, &QLineEdit::returnPressed, _confirmation, [this] { _confirmation->setFocus(); });
    const auto start = [this] {
        // Return and the button share this handler, and the busy test keeps a second press from
        // starting another registration while the first is running.
        if (!_state->busy()) {
            fireAndForget(_state->startRegistration(), kRegistrationTag, QStringLiteral("start registration"));
        }
    };
    connect(_confirmation, &QLineEdit::returnPressed, this, start);
    connect(_next, &QPushButton::clicked, this, start);
    connect(_state, &RegistrationEmailStepState::changed, this, &RegistrationEmailStep::refresh);
    connect(_state, &RegistrationEmailStepState::draftRestored, this, &RegistrationEmailStep::takeDraft);
    // The first refresh() brings the widgets in line with the state. start() comes last, after
    // changed and draftRestored are connected, so a draft it restores is not missed.
    refresh();
    _state->start();
}

void RegistrationEmailStep::showError(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void RegistrationEmailStep::showSuccess(const QString &message) {
    widgets::CustomSnackBar::showSuccess(this, message);
}

// Sends the calling code and the national number together, since neither can be judged without the
// other.
void RegistrationEmailStep::forwardPhone() {
    _state->setPhone(_country->currentData().toString(), _phone->text());
}

// A value the draft lacks leaves its field as it is. The phone number is filled in only along with
// a country, because a national number means nothing without its calling code. The confirmation is
// not filled in here.
void RegistrationEmailStep::takeDraft(const RegistrationEmailDraft &draft) {
    if (draft.email) {
        _email->setText(*draft.email);
    }
    if (draft.password) {
        _password->setText(*draft.password);
    }
    if (draft.phoneCountry) {
        _country->setCurrentIndex(*draft.phoneCountry);
        _phone->setText(draft.nationalPhone);
    }
}

// Sets the whole look from the state and writes nothing into the inputs, so it can run as often as
// the state changes without disturbing what is being typed or starting a loop of signals.
void RegistrationEmailStep::refresh() {
    const bool busy = _state->busy();
    for (QWidget *w : std::initializer_list<QWidget *>{_email, _password, _confirmation, _phone, _country,
                                                       _channelEmail, _channelSms}) {
        w->setEnabled(!busy);
    }
    setBusyLook(_next, busy, t("regNext"));
    const bool sms = _state->sms();
    _phoneBox->setVisible(sms);
    _intro->setText(sms ? t("regEmailStepIntroSms") : t("regEmailStepIntro"));
    _phoneError->setText(_state->phoneErrorText());
    _phoneError->setVisible(!_state->phoneErrorText().isEmpty());
}

// ---- RegistrationCodeVerificationStep ----

RegistrationCodeVerificationStep::RegistrationCodeVerificationStep(
    RegistrationContext context, std::optional<QString> requestId, QString deliveryChannel, QString maskedTarget,
    int resendAfterSeconds, std::function<void()> onVerified, std::function<QCoro::Task<bool>()> onResend,
    std::function<void()> onChangeEmail, QWidget *parent)
    : QWidget(parent), _state(new RegistrationCodeStepState(context, std::move(requestId),
                                                            deliveryChannel == QLatin1String("sms"), resendAfterSeconds,
                                                            *this, std::move(onVerified), std::move(onResend), this)),
      _onChangeEmail(std::move(onChangeEmail)) {
    setObjectName(QStringLiteral("registrationCodeStep"));
    const bool sms = deliveryChannel == QLatin1String("sms");
    QVBoxLayout *layout = column(this);
    layout->addWidget(headerCard(this, QStringLiteral("shield"), t("regCodeStepTitle")));
    layout->addWidget(label(this, sms ? t("regCodeStepIntroSms") : t("regCodeStepIntro"), "bodyMedium"));
    auto *info = new QFrame(this);
    info->setObjectName(QStringLiteral("registrationCodeInfo"));
    auto *infoRow = new QHBoxLayout(info);
    auto *channelIcon = new QLabel(info);
    channelIcon->setPixmap(widgets::iconPixmap(deliveryChannel == QLatin1String("sms")
                                                   ? QStringLiteral("info_outline")
                                                   : QStringLiteral("check_circle_outline"),
                                               kNavy, 20));
    // Without a known target the text says just that a code was requested, instead of leaving a
    // gap where the address or number would stand.
    auto *infoText = label(info, maskedTarget.isEmpty() ? t("regCodeRequested") : t("regCodeSentTo").arg(maskedTarget),
                           "bodyMedium");
    infoText->setObjectName(QStringLiteral("registrationCodeSentTo"));
    infoRow->addWidget(channelIcon);
    infoRow->addWidget(infoText, 1);
    layout->addWidget(info);
    _code = field(layout, this, "registrationCode", t("regCodeLabel"), t("regCodeHint"));
    // A hint for on-screen keyboards; it does not stop other characters from being typed or
    // pasted.
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _next = primaryButton(this, "registrationCodeNext", t("regNext"));
    _next->setProperty("canSubmit", true);
    layout->addSpacing(6);
    layout->addWidget(_next);
    auto *links = new QHBoxLayout;
    _resend = textButton(this, "registrationResend");
    _changeEmail = textButton(this, "registrationChangeEmail");
    _changeEmail->setText(t("regChangeEmail"));
    links->addWidget(_resend);
    links->addStretch();
    links->addWidget(_changeEmail);
    layout->addLayout(links);

    const auto verify = [this] {
        // Return and the button both lead here, so the test keeps the same code from being sent
        // twice while a check is running.
        if (!_state->verifying()) {
            fireAndForget(_state->verifyCode(_code->text()), kRegistrationTag, QStringLiteral("verify code"));
        }
    };
    connect(_next, &QPushButton::clicked, this, verify);
    connect(_code, &QLineEdit::returnPressed, this, verify);
    connect(_resend, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->resendCode(), kRegistrationTag, QStringLiteral("resend code")); });
    connect(_changeEmail, &QPushButton::clicked, this, [this] {
        if (!_state->verifying() && !_state->resending()) {
            // The callback is copied before the call because it may replace this page. That would
            // destroy the member while it is still running, whereas the local copy lives until the
            // handler ends.
            const auto change = _onChangeEmail;
            change();
        }
    });
    // Connected ahead of start(), so no change that start() makes is missed. The resend link
    // depends on this, as refresh() is what gives it its text.
    connect(_state, &RegistrationCodeStepState::changed, this, &RegistrationCodeVerificationStep::refresh);
    _state->start();
}

void RegistrationCodeVerificationStep::showError(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void RegistrationCodeVerificationStep::showSuccess(const QString &message) {
    widgets::CustomSnackBar::showSuccess(this, message);
}

void RegistrationCodeVerificationStep::refresh() {
    const bool verifying = _state->verifying();
    const bool resending = _state->resending();
    const int countdown = _state->countdown();
    _code->setEnabled(!verifying);
    setBusyLook(_next, verifying, t("regNext"));
    // At 0 the plain caption is shown, otherwise the remaining count is put into the text, such as
    // 30 into that of regResendIn. The link can be pressed only at 0 and while neither a check nor
    // another resend is running.
    _resend->setText(countdown == 0 ? t("regResend") : t("regResendIn").arg(countdown));
    _resend->setEnabled(!verifying && !resending && countdown == 0);
    // Leaving for another address is blocked during a check or a resend, so that the page is not
    // left with a request still under way. The click handler tests the same two flags.
    _changeEmail->setEnabled(!verifying && !resending);
}

// ---- RegistrationOrganizationDataStep ----

RegistrationOrganizationDataStep::RegistrationOrganizationDataStep(RegistrationNeighbours &neighbours, Submit onSubmit,
                                                                   QWidget *parent)
    : QWidget(parent), _state(new RegistrationOrganizationStepState(*this, std::move(onSubmit), this)) {
    setObjectName(QStringLiteral("registrationOrganizationStep"));
    QVBoxLayout *layout = column(this);
    layout->addWidget(headerCard(this, QStringLiteral("shield"), t("regClubDataTitle")));
    layout->addWidget(label(this, t("regClubDataIntro"), "bodyMedium"));
    layout->addWidget(label(this, t("regAdminSection"), "labelLarge"));
    addNameFields(layout, this, _firstName, _lastName);
    layout->addWidget(label(this, t("regClubDataTitle"), "labelLarge"));
    _clubName = field(layout, this, "registrationClubName", t("regClubName"), t("regClubNameHint"));
    _abbreviation = field(layout, this, "registrationAbbreviation", t("regAbbreviation"), t("regAbbreviationHint"));
    // Replaces the general limit that field() has set, as this name has no entry in its table.
    _abbreviation->setMaxLength(10);
    // Turns the text to capitals as it is typed. textEdited is not sent for setText(), so the
    // handler does not call itself. setText() moves the cursor to the end, so its position is
    // saved and restored; without that, typing in the middle of the text would jump.
    connect(_abbreviation, &QLineEdit::textEdited, this, [this](const QString &text) {
        const int at = _abbreviation->cursorPosition();
        _abbreviation->setText(text.toUpper());
        _abbreviation->setCursorPosition(at);
    });
    layout->addWidget(label(this, t("regColorsSection"), "labelLarge"));
    // Builds the row for one of the two colours and stores its widgets in the matching members.
    // The lambda captures by reference and is used only within this constructor; the handlers
    // inside it live longer and so take this and primary by value.
    const auto colourRow = [&](bool primary) {
        QLabel *heading = label(this, primary ? t("regPrimaryColor") : t("regSecondaryColor"), "fieldLabel");
        layout->addWidget(heading);
        auto *row = new QHBoxLayout;
        // name() gives '#' and six digits, which is seven characters and exactly fills the maximum
        // length set below.
        const QString initialHex =
            QColor(primary ? theme::AppColors::defaultPrimary : theme::AppColors::defaultSecondary).name();
        auto *hex = new QLineEdit(initialHex, this);
        heading->setBuddy(hex);
        hex->setObjectName(primary ? QStringLiteral("registrationPrimaryHex")
                                   : QStringLiteral("registrationSecondaryHex"));
        hex->setPlaceholderText(initialHex);
        hex->setMaxLength(7);
        hex->setToolTip(t("regHexLabel"));
        hex->setMinimumHeight(44);
        auto *swatch = new QPushButton(this);
        swatch->setObjectName(primary ? QStringLiteral("registrationPrimarySwatch")
                                      : QStringLiteral("registrationSecondarySwatch"));
        swatch->setAccessibleName(primary ? t("regPrimaryColor") : t("regSecondaryColor"));
        swatch->setFixedSize(64, 44);
        swatch->setCursor(Qt::PointingHandCursor);
        row->addWidget(hex, 1);
        row->addWidget(swatch);
        layout->addLayout(row);
        connect(hex, &QLineEdit::textChanged, this, [this, primary](const QString &text) {
            // Unfinished text is ignored: at "#12345" the state keeps its colour, and the sixth
            // digit changes it. The swatch therefore shows the last colour that could be read.
            if (const auto colour = registration::hexToColor(text.trimmed())) {
                _state->setColour(primary, *colour);
            }
        });
        connect(swatch, &QPushButton::clicked, this, [this, primary] {
            fireAndForget(selectColor(primary), kRegistrationTag, QStringLiteral("colour picker"));
        });
        (primary ? _primaryHex : _secondaryHex) = hex;
        (primary ? _primarySwatch : _secondarySwatch) = swatch;
    };
    // Both calls have to come before the focus chain and refresh() below, which use the members
    // they fill. Their place here also sets the position of the rows on the page.
    colourRow(true);
    colourRow(false);
    _consentList = addConsentSection(
        layout, this, neighbours, [this](LegalConsentSet consents) { _state->setConsents(std::move(consents)); },
        _complete);
    connect(_complete, &QPushButton::clicked, this, &RegistrationOrganizationDataStep::submit);
    QLineEdit *const order[] = {_firstName, _lastName, _clubName, _abbreviation, _primaryHex, _secondaryHex};
    // Return moves on to the next field. Six fields make five such links, from index 0 to 4; the
    // last field gets a handler of its own that submits.
    for (int i = 0; i + 1 < 6; ++i) {
        connect(order[i], &QLineEdit::returnPressed, order[i + 1], [next = order[i + 1]] { next->setFocus(); });
    }
    connect(_secondaryHex, &QLineEdit::returnPressed, this, [this] {
        if (!_state->busy()) {
            submit();
        }
    });
    connect(_state, &RegistrationOrganizationStepState::changed, this, &RegistrationOrganizationDataStep::refresh);
    refresh();
}

void RegistrationOrganizationDataStep::showError(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void RegistrationOrganizationDataStep::showSuccess(const QString &message) {
    widgets::CustomSnackBar::showSuccess(this, message);
}

void RegistrationOrganizationDataStep::submit() {
    // The values are matched by position, so their order has to follow that of the struct's
    // members. The colours go as the typed text, not as the state's colours, and the last member
    // is left empty here.
    RegistrationOrganizationData typed{_firstName->text().trimmed(),
                                       _lastName->text().trimmed(),
                                       _clubName->text().trimmed(),
                                       _abbreviation->text().trimmed().toUpper(),
                                       _primaryHex->text().trimmed(),
                                       _secondaryHex->text().trimmed(),
                                       {}};
    fireAndForget(_state->submitData(std::move(typed)), kRegistrationTag, QStringLiteral("club data"));
}

void RegistrationOrganizationDataStep::refresh() {
    const bool busy = _state->busy();
    for (QWidget *w : std::initializer_list<QWidget *>{_firstName, _lastName, _clubName, _abbreviation, _primaryHex,
                                                       _secondaryHex, _primarySwatch, _secondarySwatch}) {
        // The swatches are locked along with the inputs, so the colour picker cannot be opened
        // while the data is being sent.
        w->setEnabled(!busy);
    }
    // The fill is the colour the member picked, not the theme's: the sheet draws the swatch's frame.
    const auto swatchCss = [](const QColor &c) {
        return QStringLiteral("QPushButton { background: %1; }").arg(c.name());
    };
    _primarySwatch->setStyleSheet(swatchCss(_state->primaryColour()));
    _secondarySwatch->setStyleSheet(swatchCss(_state->secondaryColour()));
    _consentList->setConsents(_state->consents(), !busy);
    // Has to come before setBusyLook(), which reads this property to decide whether the button is
    // enabled. Here it depends on the consents alone and not on the name and club fields.
    _complete->setProperty("canSubmit", registration::allAccepted(_state->consents()));
    setBusyLook(_complete, busy, t("regComplete"));
}

// Opens the colour sheet, waits for it to close and puts the chosen colour into the hex field and
// the state. The page may be destroyed during that wait, so a guarded pointer is taken first.
QCoro::Task<void> RegistrationOrganizationDataStep::selectColor(bool primary) {
    QPointer<RegistrationOrganizationDataStep> self(this);
    const QColor initial = primary ? _state->primaryColour() : _state->secondaryColour();
    // The builder gets the starting colour by value, so it needs nothing from the page when the
    // sheet calls it.
    widgets::AppFormSheet::BodyBuilder body = [initial](widgets::SheetOverlay *sheet) -> QWidget * {
        widgets::ColorPickerConfig config;
        using namespace theme::AppColors;
        config.presets = {QColor(presetRed),      QColor(presetBlack),  QColor(presetWhite),    QColor(presetBlue),
                          QColor(presetGreen),    QColor(presetYellow), QColor(presetBurgundy), QColor(presetOrange),
                          QColor(presetCharcoal), QColor(presetPurple), QColor(presetBrown),    QColor(presetSilver)};
        config.initialColor = initial;
        config.applyLabel = t("regApply");
        // The picker uses the same two functions as the hex fields, so both write and accept the
        // same form of a colour.
        config.toHex = registration::colorToHex;
        config.parseHex = registration::hexToColor;
        // The chosen colour closes the sheet and travels as its result, which is what the co_await
        // below receives.
        config.onApply = [sheet](const QColor &colour) { sheet->closeWith(QVariant::fromValue(colour)); };
        return new widgets::AppColorPickerContent(config);
    };
    auto choosing = widgets::AppFormSheet::show<QColor>(this, body, QStringLiteral("palette"),
                                                        primary ? t("regPrimaryColor") : t("regSecondaryColor"));
    const std::optional<QColor> chosen = co_await choosing;
    // After the wait the pointer is tested before any member is touched. An empty result means
    // that no colour was chosen, and the page then stays as it was.
    if (!self || !chosen) {
        co_return;
    }
    (primary ? _primaryHex : _secondaryHex)->setText(registration::colorToHex(*chosen));
    // setText() sends no signal when the text is already the same, so the state is also told
    // directly and does not depend on the field's handler.
    _state->setColour(primary, *chosen);
}

// ---- RegistrationPersonalDataStep ----

RegistrationPersonalDataStep::RegistrationPersonalDataStep(RegistrationNeighbours &neighbours, Submit onSubmit,
                                                           QWidget *parent)
    : QWidget(parent), _state(new RegistrationPersonalStepState(*this, std::move(onSubmit), this)) {
    setObjectName(QStringLiteral("registrationPersonalStep"));
    QVBoxLayout *layout = column(this);
    layout->addWidget(headerCard(this, QStringLiteral("person_outline"), t("regPersonalTitle")));
    layout->addWidget(label(this, t("regPersonalIntro"), "bodyMedium"));
    addNameFields(layout, this, _firstName, _lastName);
    _consentList = addConsentSection(
        layout, this, neighbours, [this](LegalConsentSet consents) { _state->setConsents(std::move(consents)); },
        _complete);
    // The state is not given the names while they are typed, yet the button depends on them, so
    // both fields call refresh() themselves. This also rebuilds the consent rows on each
    // keystroke.
    connect(_firstName, &QLineEdit::textChanged, this, &RegistrationPersonalDataStep::refresh);
    connect(_lastName, &QLineEdit::textChanged, this, &RegistrationPersonalDataStep::refresh);
    connect(_firstName, &QLineEdit::returnPressed, _lastName, [this] { _lastName->setFocus(); });
    const auto submit = [this] {
        // Shared by Return in the last field and the button; nothing is sent while an earlier
        // submit is still running. The names are passed as they stand in the fields, without the
        // trimming that refresh() uses for its check.
        if (!_state->busy()) {
            fireAndForget(_state->submitData(_firstName->text(), _lastName->text()), kRegistrationTag,
                          QStringLiteral("personal data"));
        }
    };
    connect(_lastName, &QLineEdit::returnPressed, this, submit);
    connect(_complete, &QPushButton::clicked, this, submit);
    connect(_state, &RegistrationPersonalStepState::changed, this, &RegistrationPersonalDataStep::refresh);
    // Run once by hand so that the consent rows exist and the button has its caption state before
    // anything is typed.
    refresh();
}

void RegistrationPersonalDataStep::showError(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void RegistrationPersonalDataStep::showSuccess(const QString &message) {
    widgets::CustomSnackBar::showSuccess(this, message);
}

void RegistrationPersonalDataStep::refresh() {
    const bool busy = _state->busy();
    _firstName->setEnabled(!busy);
    _lastName->setEnabled(!busy);
    _consentList->setConsents(_state->consents(), !busy);
    // A name of blanks alone counts as missing, so "  " keeps the button disabled just as an empty
    // field does.
    const bool names = !_firstName->text().trimmed().isEmpty() && !_lastName->text().trimmed().isEmpty();
    // Set before setBusyLook() reads it. Unlike on the club page, both names have to be filled in
    // as well as the consents accepted.
    _complete->setProperty("canSubmit", names && registration::allAccepted(_state->consents()));
    setBusyLook(_complete, busy, t("regComplete"));
}

} // namespace quorvel
