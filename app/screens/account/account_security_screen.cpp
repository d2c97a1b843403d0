/*
 * Shows the user's own account in three tabs and runs the step-by-step flows that change a
 * password, e-mail address or phone number. Each widget class here owns a state object: input is
 * passed to the state as a task, and the state's signals lead back to a refresh() that redraws the
 * widgets from it. A flow is created for each click, wrapped in a page by flowPage() and pushed;
 * its finished signal pops that page and tells the screen whether something changed. Widgets must
 * exist before the first refresh(), so the constructors build first, then connect and refresh.
 */
#include "screens/account/account_security_screen.h"

#include "screens/auth/registration_screens.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "services/accounts/phone_numbers.h"
#include "services/organization/device_branding_caches.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/safe_file_picker.h"
#include "widgets/styled_box.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorvel {

namespace {

const QString kSecurityTag = QStringLiteral("AccountSecurityScreen");

QString accountText(const char *key) {
    return widgets::kitText(key);
}

QLabel *styled(QWidget *parent, const QString &text, const char *role) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    theme::AppTheme::setRole(label, role);
    return label;
}

// The buddy link does more than move the focus: PasswordChangeFlow::refresh() uses it to find the
// label that belongs to a hidden field. The label becomes a direct child of parent, which that
// search relies on too.
QLineEdit *labelled(QVBoxLayout *into, QWidget *parent, const char *name, const QString &title) {
    QLabel *label = styled(parent, title, "fieldLabel");
    into->addWidget(label);
    auto *edit = new QLineEdit(parent);
    label->setBuddy(edit);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumHeight(44);
    into->addWidget(edit);
    return edit;
}

// A card with an icon and a bold title; content goes into the returned layout.
QVBoxLayout *card(QVBoxLayout *into, QWidget *parent, QString icon, const QString &title) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("accountCard"));
    auto *layout = widgets::newLayout<QVBoxLayout>(frame, {18, 14, 18, 18}, 10);
    auto *head = new QHBoxLayout;
    auto *iconLabel = new QLabel(frame);
    iconLabel->setPixmap(widgets::iconPixmap(icon, QColor(theme::AppColors::brand), 22));
    head->addWidget(iconLabel);
    head->addWidget(styled(frame, title, "titleLarge"), 1);
    layout->addLayout(head);
    into->addWidget(frame);
    return layout;
}

// A scrolling tab whose content is centred at most maxWidth wide.
QVBoxLayout *tabPage(QTabWidget *tabs, const QString &title, int maxWidth) {
    // The layout returned belongs to the inner column, so a caller gets the column itself through
    // parentWidget(). The page's 24-pixel margins lie outside the column and don't count towards
    // maxWidth.
    auto *scroll = widgets::plainScrollArea();
    auto *content = new QWidget;
    auto *row = widgets::newLayout<QHBoxLayout>(content, {24, 20, 24, 24});
    auto *column = new QWidget(content);
    column->setMaximumWidth(maxWidth);
    row->addWidget(column, 1);
    auto *layout = widgets::newLayout<QVBoxLayout>(column, {0, 0, 0, 0}, 14);
    scroll->setWidget(content);
    tabs->addTab(scroll, title);
    return layout;
}

// A flow's step bars side by side: the bars up to the current step in club blue, the later ones
// light grey; a step change fades them over 180 ms.
class AccountFlowStepBars : public QWidget {
public:
    AccountFlowStepBars(int count, QWidget *parent) : QWidget(parent), _count(count) {
        setObjectName(QStringLiteral("flowStepBars"));
        setFixedHeight(6);
        // The step is mirrored in a dynamic property, so it can be read from a plain QWidget
        // pointer without knowing this class.
        setProperty("step", 0);
        _fade = new QVariantAnimation(this);
        _fade->setEasingCurve(QEasingCurve::InOutQuad);
        connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            _shown = value.toDouble();
            update();
        });
    }
    // Moves the bars to a zero-based step. The fade starts from _shown, not from the old step, so
    // a change in the middle of a running fade continues from what is on screen without a jump.
    // Setting the same step again does nothing and leaves a running fade alone.
    void setStep(int step) {
        if (step == _step) {
            return;
        }
        _step = step;
        setProperty("step", step);
        _fade->stop();
        _fade->setDuration(widgets::KitEnvironment::duration(180));
        _fade->setStartValue(_shown);
        _fade->setEndValue(double(step));
        // With no animation time the end state is drawn at once, without starting the animation.
        if (_fade->duration() == 0) {
            _shown = step;
            update();
            return;
        }
        _fade->start();
    }
    int step() const { return _step; }
    // How far bar i is filled in: 1 for the bars up to the step, 0 after it, between while fading.
    double fill(int i) const { return std::clamp(_shown - i + 1, 0.0, 1.0); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const double gap = 6;
        // The gaps lie only between bars, so there is one fewer than there are bars: three bars in
        // 312 pixels get (312 - 12) / 3 = 100 each and start at 0, 106 and 212. The count must be
        // at least 1, as it is the divisor.
        const double width = (this->width() - gap * (_count - 1)) / _count;
        const QColor navy(0x00, 0x1A, 0x4D);
        const QColor grey(0xE2, 0xE8, 0xF0);
        for (int i = 0; i < _count; ++i) {
            const double t = fill(i);
            // Each colour channel is mixed on its own: t = 0 gives the grey, t = 1 the navy.
            p.setBrush(QColor::fromRgbF(float(grey.redF() + (navy.redF() - grey.redF()) * t),
                                        float(grey.greenF() + (navy.greenF() - grey.greenF()) * t),
                                        float(grey.blueF() + (navy.blueF() - grey.blueF()) * t)));
            p.drawRoundedRect(QRectF(i * (width + gap), 0, width, height()), 3, 3);
        }
    }

private:
    int _count;
    int _step = 0;
    // The position being painted. It trails _step during a fade and equals it once the fade has
    // ended.
    double _shown = 0;
    QVariantAnimation *_fade;
};

// The flows' step bars and "Schritt n von m" line.
QLabel *stepLine(QVBoxLayout *into, QWidget *parent, int count, QWidget *&bars) {
    // The bars go back through the reference as a plain QWidget, so the flows can keep them
    // without seeing the class, which is local to this file. showFlowStep() turns the pointer
    // back.
    bars = new AccountFlowStepBars(count, parent);
    into->addWidget(bars);
    auto *line = styled(parent, {}, "bodyMedium");
    line->setObjectName(QStringLiteral("flowStepLine"));
    into->addWidget(line);
    return line;
}

void showFlowStep(QWidget *bars, int step) {
    // The cast is unchecked, so bars must be the widget that stepLine() handed out.
    static_cast<AccountFlowStepBars *>(bars)->setStep(step);
}

// An eye at the end of a password field: open while the password is hidden, struck through while
// it shows.
QIcon accountFlowEye(bool hidden) {
    return widgets::icon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                         QColor(theme::AppColors::textMuted), 20);
}

// Adds a checkable eye action that switches the echo mode. The action's name is built from the
// field's, so the field needs its object name first. The starting icon assumes a hidden password;
// the echo mode isn't set here, so the caller sets it to Password itself.
void addFlowVisibilityToggle(QLineEdit *edit) {
    auto *toggle = edit->addAction(accountFlowEye(true), QLineEdit::TrailingPosition);
    toggle->setObjectName(edit->objectName() + QStringLiteral("Visibility"));
    toggle->setCheckable(true);
    toggle->setText(widgets::kitText("kitShowPassword"));
    toggle->setToolTip(widgets::kitText("kitShowPassword"));
    // The field is the connection's context and also the parent of the action, so neither captured
    // pointer is used after the field has gone.
    QObject::connect(toggle, &QAction::toggled, edit, [edit, toggle](bool shown) {
        edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setIcon(accountFlowEye(!shown));
    });
}

// The icon of a flow's action: an arrow onwards, a check or a verified badge at the end.
// A flow's one action button at the foot of its column, the space below it left free.
QPushButton *addFlowAction(QVBoxLayout *layout, QWidget *flow) {
    auto *action = new QPushButton(flow);
    action->setObjectName(QStringLiteral("flowAction"));
    action->setMinimumHeight(46);
    layout->addWidget(action);
    // The stretch takes up the spare height, so the fields and the button stay together at the top
    // when a step shows fewer fields.
    layout->addStretch();
    return action;
}

void setFlowActionIcon(QPushButton *action, const char *glyph, bool busy) {
    // While busy the flows show only "…" as the button's text, so the icon is taken away as well.
    action->setIcon(busy ? QIcon() : widgets::icon(QString::fromLatin1(glyph), Qt::white, 20));
}

// The page that hosts a flow: a header with back, the flow centred at most 520 wide.
QWidget *flowPage(QWidget *flow, const QString &title) {
    // The page's name is derived from the flow's, so the flow must have set its own name by now,
    // as both flow constructors do. Adding the flow to the row makes it a child of the body, which
    // then owns it.
    auto *page = new QWidget;
    page->setObjectName(flow->objectName() + QStringLiteral("Page"));
    page->setAutoFillBackground(true);
    QVBoxLayout *outer = page_scaffold::pageColumn(page);
    outer->addWidget(page_scaffold::backHeaderBar(page, title, accountText("kitBack"), QStringLiteral("flowBack")));
    auto *body = new QWidget;
    auto *row = widgets::newLayout<QHBoxLayout>(body, {24, 24, 24, 24});
    flow->setMaximumWidth(520);
    row->addWidget(flow, 1, Qt::AlignTop);
    outer->addWidget(widgets::AppBackground::wrapInStatusBanners(body), 1);
    return page;
}

} // namespace

// ---- AccountSecurityScreen ----

AccountSecurityScreen::AccountSecurityScreen(OwnAccountContext context, QString organizationId, QString memberId,
                                             QWidget *parent)
    : QWidget(parent), _ctx(context),
      _state(new AccountSecurityState(context, *this, std::move(organizationId), std::move(memberId), this)) {
    // The state is created in the initialiser list, before any widget, because the tab builders
    // already read from it: securityTab() asks for the language in use.
    setObjectName(QStringLiteral("accountSecurityScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(theme::AppColors::surfaceMuted));
    setPalette(pal);
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    outer->addWidget(page_scaffold::backHeaderBar(this, accountText("accountTitle"), accountText("kitBack"),
                                                  QStringLiteral("accountBack")));
    // The connection's banners sit under the header, as on every page with one.
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0}, 0);
    outer->addWidget(widgets::AppBackground::wrapInStatusBanners(body), 1);
    // The loading label and the tabs share one column with equal stretch. refresh() shows just one
    // of them at a time, so the visible one fills the whole body.
    _loadingLabel = new QLabel(QStringLiteral("…"), body);
    _loadingLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(_loadingLabel, 1);
    _tabs = new QTabWidget(body);
    _tabs->setObjectName(QStringLiteral("accountTabs"));
    _tabs->setDocumentMode(true);
    column->addWidget(_tabs, 1);
    // The call order is the order of the tabs. All three must be built before refresh(), which
    // writes to widgets of the profile and contact tabs without checking the pointers.
    profileTab();
    contactTab();
    securityTab();
    refresh();
    // Two signals with different reach: changed redraws what depends on the state but leaves the
    // name fields alone, while profileLoaded also overwrites them. Connecting showProfile() to
    // changed would wipe out names the user is still typing.
    connect(_state, &AccountSecurityState::changed, this, &AccountSecurityScreen::refresh);
    connect(_state, &AccountSecurityState::profileLoaded, this, &AccountSecurityScreen::showProfile);
    connect(_state, &AccountSecurityState::loadFailed, this, [this](bool hadCache) {
        // A failed load is reported only when there is nothing to show instead: no cache, an empty
        // first name field and no member number. Otherwise the page keeps what it has and stays
        // quiet.
        if (!hadCache && _firstField->text().trimmed().isEmpty() && _state->profile().memberNumber.isEmpty()) {
            showError(accountText("accountLoadFailed"));
        }
    });
    // Loading starts last, when the signals are connected, so even a result that arrives at once
    // is seen.
    fireAndForget(_state->load(), kSecurityTag, QStringLiteral("load"));
}

// Builds the picture row, the two name fields, the member number and the save button. The widgets
// are first created as children of the column; adding them to the card's layout moves them into
// the card's frame. Member number and picture stay empty here, since refresh() fills them.
QWidget *AccountSecurityScreen::profileTab() {
    QVBoxLayout *page = tabPage(_tabs, accountText("accountTabProfile"), 720);
    QWidget *host = page->parentWidget();
    QVBoxLayout *content = card(page, host, QStringLiteral("person_outline"), accountText("accountPersonalData"));
    auto *pictureRow = new QHBoxLayout;
    _avatar = new QLabel(host);
    _avatar->setObjectName(QStringLiteral("accountAvatar"));
    _avatar->setFixedSize(96, 96);
    _avatar->setAlignment(Qt::AlignCenter);
    _avatarButton = new QPushButton(accountText("accountEditPicture"), host);
    _avatarButton->setObjectName(QStringLiteral("accountAvatarActions"));
    _avatarButton->setToolTip(accountText("accountEditPicture"));
    theme::AppTheme::setRole(_avatarButton, "outlined");
    pictureRow->addWidget(_avatar);
    pictureRow->addSpacing(12);
    pictureRow->addWidget(_avatarButton, 0, Qt::AlignVCenter);
    pictureRow->addStretch();
    content->addLayout(pictureRow);
    _firstField = labelled(content, host, "accountFirstName", accountText("accountFirstName"));
    _lastField = labelled(content, host, "accountLastName", accountText("accountLastName"));
    content->addWidget(styled(host, accountText("accountMemberNumber"), "fieldLabel"));
    _numberLabel = styled(host, {}, "infoValue");
    _numberLabel->setObjectName(QStringLiteral("accountMemberNumber"));
    content->addWidget(_numberLabel);
    _save = new QPushButton(accountText("accountSaveChanges"), host);
    _save->setObjectName(QStringLiteral("accountSave"));
    _save->setMinimumHeight(46);
    content->addWidget(_save);
    page->addStretch();

    for (QLineEdit *edit : {_firstField, _lastField}) {
        connect(edit, &QLineEdit::textChanged, this, [this] {
            // Typing changes both the save button's state and the initials, so each edit needs a
            // refresh. Text set by showProfile() is skipped through _applying.
            if (!_applying) {
                refresh();
            }
        });
    }
    connect(_firstField, &QLineEdit::returnPressed, _lastField, [this] { _lastField->setFocus(); });
    connect(_save, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->saveProfile(_firstField->text(), _lastField->text()), kSecurityTag,
                      QStringLiteral("save"));
    });
    connect(_avatarButton, &QPushButton::clicked, this, [this] {
        // The menu is built anew for each click, so its entries match the picture as it is now:
        // "change" and "remove" with one, only "add" without. As popup() returns at once, the menu
        // can't be a local variable; it deletes itself on closing.
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const bool hasPicture = _state->profile().avatarPath.has_value();
        menu->addAction(hasPicture ? accountText("accountChangePicture") : accountText("accountAddPicture"), this,
                        [this] { fireAndForget(_state->pickAvatar(), kSecurityTag, QStringLiteral("pick avatar")); });
        if (hasPicture) {
            menu->addAction(accountText("accountRemovePicture"), this, [this] {
                fireAndForget(_state->removeAvatar(), kSecurityTag, QStringLiteral("remove avatar"));
            });
        }
        // Opens the menu at the button's lower left corner, which has to be given in screen
        // coordinates.
        menu->popup(_avatarButton->mapToGlobal(QPoint(0, _avatarButton->height())));
    });
    return host;
}

QWidget *AccountSecurityScreen::contactTab() {
    QVBoxLayout *page = tabPage(_tabs, accountText("accountTabContact"), 720);
    QWidget *host = page->parentWidget();
    QVBoxLayout *content = card(page, host, QStringLiteral("info_outline"), accountText("accountContactData"));
    // Builds one contact row and hands its three changing widgets back through the references, so
    // both rows share this code and refresh() can fill them later. kind serves twice: as the
    // ending of the object names and as the contact type passed to the flow.
    const auto tile = [&](const QString &title, const char *kind, QLabel *&value, QLabel *&badge,
                          QPushButton *&change) {
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *heading = styled(host, title, "cardTitle");
        value = styled(host, {}, "cardDetail");
        value->setObjectName(QStringLiteral("accountValue_") + QLatin1String(kind));
        badge = new QLabel(host);
        badge->setObjectName(QStringLiteral("accountBadge_") + QLatin1String(kind));
        texts->addWidget(heading);
        texts->addWidget(value);
        texts->addWidget(badge);
        change = new QPushButton(host);
        change->setObjectName(QStringLiteral("accountChange_") + QLatin1String(kind));
        theme::AppTheme::setRole(change, "text");
        row->addLayout(texts, 1);
        row->addWidget(change, 0, Qt::AlignVCenter);
        content->addLayout(row);
        // Copied into the click handler by value, because the handler runs long after this lambda
        // and its parameters are gone.
        const QString contactType = QString::fromLatin1(kind);
        connect(change, &QPushButton::clicked, this, [this, contactType] {
            // Each click gets a new flow, so nothing typed or reached in an earlier attempt
            // carries over.
            auto *flow = new ContactChangeFlow(_ctx.own, contactType);
            const QString title =
                accountText(contactType == QLatin1String("sms") ? "accountChangePhone" : "accountChangeEmail");
            QWidget *flowHost = flowPage(flow, title);
            // The page is popped first in either case. Only a completed change loads the profile
            // again, since the new address or number and its verified mark come from the state and
            // not from the flow.
            connect(flow, &ContactChangeFlow::finished, this, [this, flowHost](bool changed) {
                nav::popTop(flowHost);
                if (changed) {
                    fireAndForget(_state->load(), kSecurityTag, QStringLiteral("reload"));
                }
            });
            nav::push(this, flowHost, true);
        });
    };
    tile(accountText("accountEmail"), "email", _emailValue, _emailBadge, _emailChange);
    tile(accountText("accountPhone"), "sms", _phoneValue, _phoneBadge, _phoneChange);
    page->addStretch();
    return host;
}

// Builds the cards for the password, the signed-in devices and the language. None of these widgets
// is kept in a member, so refresh() doesn't touch them; what they need later is captured by their
// click handlers.
QWidget *AccountSecurityScreen::securityTab() {
    QVBoxLayout *page = tabPage(_tabs, accountText("accountTabSecurity"), 720);
    QWidget *host = page->parentWidget();
    QVBoxLayout *password = card(page, host, QStringLiteral("lock_outline"), accountText("accountPassword"));
    auto *change = new QPushButton(accountText("accountChangePassword"), host);
    change->setObjectName(QStringLiteral("accountChangePassword"));
    change->setMinimumHeight(46);
    password->addWidget(change);
    QVBoxLayout *devices = card(page, host, QStringLiteral("shield"), accountText("accountSignedInDevices"));
    auto *others = new QPushButton(accountText("accountSignOutOthers"), host);
    others->setObjectName(QStringLiteral("accountSignOutOthers"));
    theme::AppTheme::setRole(others, "outlined");
    auto *everywhere = new QPushButton(accountText("accountSignOutEverywhere"), host);
    everywhere->setObjectName(QStringLiteral("accountSignOutEverywhere"));
    devices->addWidget(others);
    devices->addWidget(everywhere);
    // The language is chosen once at the first start; here it can be changed later.
    QVBoxLayout *language = card(page, host, QStringLiteral("info_outline"), accountText("accountLanguage"));
    auto *languages = new QHBoxLayout;
    const QString current = _state->languageCode();
    for (const auto &[code, key] :
         {std::pair{"de", "accountLanguageGerman"}, std::pair{"en", "accountLanguageEnglish"}}) {
        auto *choice = new QPushButton(accountText(key), host);
        choice->setObjectName(QStringLiteral("accountLanguage_") + QLatin1String(code));
        choice->setCheckable(true);
        // Compared once while building. After that the click handler below keeps the check mark in
        // step with the state.
        choice->setChecked(current == QLatin1String(code));
        choice->setMinimumHeight(44);
        theme::AppTheme::setRole(choice, "outlined");
        // The language in use is filled, so it reads as the chosen one.
        choice->setProperty("accountLanguageChoice", true);
        languages->addWidget(choice);
        const QString chosen = QString::fromLatin1(code);
        connect(choice, &QPushButton::clicked, this, [this, choice, chosen] {
            // A checkable button flips itself before clicked arrives, so the mark is set back to
            // the language really in use. With "de" active, a click on "en" checks that button,
            // languageCode() still gives "de", and the mark is removed; a click on "de" would
            // uncheck it and is checked again.
            choice->setChecked(_state->languageCode() == chosen);
            fireAndForget(_state->chooseLanguage(chosen), kSecurityTag, QStringLiteral("language"));
        });
    }
    language->addLayout(languages);
    page->addStretch();
    connect(change, &QPushButton::clicked, this, [this] {
        auto *flow = new PasswordChangeFlow(_ctx.own);
        QWidget *flowHost = flowPage(flow, accountText("accountChangePassword"));
        // Unlike a contact change, a new password alters nothing shown on this screen, so a
        // success message is enough and the profile isn't loaded again.
        connect(flow, &PasswordChangeFlow::finished, this, [this, flowHost](bool changed) {
            nav::popTop(flowHost);
            if (changed) {
                widgets::CustomSnackBar::showSuccess(this, accountText("accountPasswordChanged"));
            }
        });
        nav::push(this, flowHost, true);
    });
    connect(others, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->signOutOthers(), kSecurityTag, QStringLiteral("sign out others")); });
    connect(everywhere, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->signOutEverywhere(), kSecurityTag, QStringLiteral("sign out everywhere"));
    });
    return host;
}

// Compares the trimmed fields with the stored names, so spaces typed around a name don't count as
// a change: " Anna " against a stored "Anna" leaves the save button off.
bool AccountSecurityScreen::profileDirty() const {
    const AccountProfile &profile = _state->profile();
    return _firstField->text().trimmed() != profile.firstName || _lastField->text().trimmed() != profile.lastName;
}

// Copies the loaded names into the fields. Each setText() that changes the text emits textChanged,
// and after the first one the last name is still the old one; _applying keeps the handler from
// refreshing on that half-filled state.
void AccountSecurityScreen::showProfile() {
    _applying = true;
    _firstField->setText(_state->profile().firstName);
    _lastField->setText(_state->profile().lastName);
    _applying = false;
}

// Returns the dialog's task itself, so the caller awaits the user's answer and the screen isn't
// blocked in the meantime.
QCoro::Task<bool> AccountSecurityScreen::confirmSignOutEverywhere() {
    widgets::ConfirmOptions options;
    options.cancelLabel = accountText("kitCancel");
    options.confirmLabel = accountText("accountSignOutAll");
    options.icon = QStringLiteral("logout");
    return widgets::AppConfirmDialog::show(this, accountText("accountSignOutEverywhereTitle"),
                                           accountText("accountSignOutEverywhereText"), options);
}

void AccountSecurityScreen::showError(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void AccountSecurityScreen::showSuccess(const QString &message) {
    widgets::CustomSnackBar::showSuccess(this, message);
}

void AccountSecurityScreen::openStart() {
    // The start screen is made through the context's neighbours, so this class doesn't have to
    // know its type.
    nav::replaceAll(this, _ctx.neighbours.startScreen(), true);
}

// Redraws the page from the state and the name fields. It runs on each change of the state and on
// each keystroke in a name field, so it must never write to those fields; that is left to
// showProfile().
void AccountSecurityScreen::refresh() {
    const AccountProfile &profile = _state->profile();
    _loadingLabel->setVisible(_state->loading());
    _tabs->setVisible(!_state->loading());
    // Saving needs a difference from the stored names and no save under way, which also keeps a
    // second click from starting another one.
    _save->setEnabled(!_state->saving() && profileDirty());
    _avatarButton->setEnabled(!_state->saving());
    _numberLabel->setText(profile.memberNumber);
    // The picture: the file kept on this device, else the initials of the name fields.
    QPixmap picture(192, 192);
    // The 192 device pixels count as 96 logical ones, the fixed size of the avatar label, so the
    // drawing below works in units of 0 to 96 and stays sharp on high-density screens.
    picture.setDevicePixelRatio(2.0);
    // A new pixmap has undefined content. The corners outside the circle are never painted, so
    // they have to be cleared here.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, 96, 96));
    // The clip rounds off both variants, the photo as well as the coloured square behind the
    // initials.
    p.setClipPath(circle);
    const QPixmap file(_state->avatarFile());
    // A path that is empty or can't be read as an image gives a null pixmap, which leads to the
    // initials.
    if (!file.isNull()) {
        p.drawPixmap(QRectF(0, 0, 96, 96), file, file.rect());
        _avatar->setProperty("initials", QString());
    } else {
        p.fillRect(QRectF(0, 0, 96, 96), QColor(theme::AppColors::brand));
        // Taken from the fields and not from the profile, so the initials follow the typing:
        // "anna" and "Berg" give "AB". With one field blank a single letter remains, with both
        // blank just the coloured disc.
        const QString initials =
            (_firstField->text().trimmed().left(1) + _lastField->text().trimmed().left(1)).toUpper();
        QFont font = p.font();
        font.setPixelSize(34);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 96, 96), Qt::AlignCenter, initials);
        _avatar->setProperty("initials", initials);
    }
    // Painting has to be finished before the pixmap is handed to the label.
    p.end();
    _avatar->setPixmap(picture);
    // changeKey and addKey name the whole action ("E-Mail-Adresse ändern"), since the word order differs by language.
    const auto contact = [](QLabel *value, QLabel *badge, QPushButton *change, const QString &shown, bool verified,
                            const char *changeKey, const char *addKey) {
        // The text depends on whether a contact is stored, but badge and button go by verified
        // alone. An address that is stored but not verified is therefore shown together with the
        // "not verified" badge and the "add" wording.
        value->setText(shown.isEmpty() ? accountText("accountNotStored") : shown);
        badge->setText(verified ? accountText("accountVerified") : accountText("accountNotVerified"));
        theme::AppTheme::setStyleProperty(badge, "accountVerified", verified);
        const QString action = accountText(verified ? changeKey : addKey);
        change->setText(verified ? accountText("accountChange") : accountText("accountAdd"));
        change->setToolTip(action);
        // The visible text is only the short verb, so the full action goes into the tooltip and to
        // screen readers, which would otherwise read the same word for both rows.
        change->setAccessibleName(action);
    };
    contact(_emailValue, _emailBadge, _emailChange, profile.email, profile.emailVerified, "accountChangeEmail",
            "accountAddEmail");
    // A missing phone number becomes an empty string, which the lambda above shows as "not
    // stored".
    contact(_phoneValue, _phoneBadge, _phoneChange, profile.phone.value_or(QString()), profile.phoneVerified,
            "accountChangePhone", "accountAddPhone");
}

// ---- PasswordChangeFlow ----

PasswordChangeFlow::PasswordChangeFlow(OwnAccountService &own, QWidget *parent)
    : QWidget(parent), _state(new PasswordChangeState(own, this)) {
    // Creates the fields of both steps at once; refresh() then shows those of the current step.
    // Because they are hidden and not rebuilt, the current password typed in step 0 is still there
    // when step 1 saves.
    setObjectName(QStringLiteral("passwordChangeFlow"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    _stepLine = stepLine(layout, this, 2, _stepBars);
    _title = styled(this, {}, "titleLarge");
    layout->addWidget(_title);
    _current = labelled(layout, this, "flowCurrentPassword", accountText("accountCurrentPassword"));
    _new = labelled(layout, this, "flowNewPassword", accountText("accountNewPassword"));
    _hint = styled(this, accountText("accountNewPasswordHint"), "bodyMedium");
    layout->addWidget(_hint);
    _repeat = labelled(layout, this, "flowRepeatPassword", accountText("accountRepeatPassword"));
    for (QLineEdit *edit : {_current, _new, _repeat}) {
        // Set before the eye is added, whose first icon stands for a hidden password.
        edit->setEchoMode(QLineEdit::Password);
        addFlowVisibilityToggle(edit);
    }
    _current->addAction(widgets::icon(QStringLiteral("lock"), QColor(theme::AppColors::textMuted), 20),
                        QLineEdit::LeadingPosition);
    _action = addFlowAction(layout, this);
    // One handler for the button and the Return key. The busy check is needed although refresh()
    // disables the button, because Return in a field gets here without it. Step 0 checks the
    // current password; after that the current, new and repeated passwords are handed over
    // together.
    const auto act = [this] {
        if (_state->busy()) {
            return;
        }
        fireAndForget(_state->step() == 0 ? _state->verifyCurrentPassword(_current->text())
                                          : _state->savePassword(_current->text(), _new->text(), _repeat->text()),
                      QStringLiteral("PasswordChangeFlow"), QStringLiteral("step"));
    };
    connect(_action, &QPushButton::clicked, this, act);
    connect(_current, &QLineEdit::returnPressed, this, act);
    // Return in the new password only moves on, since the repetition is still to be typed.
    connect(_new, &QLineEdit::returnPressed, _repeat, [this] { _repeat->setFocus(); });
    connect(_repeat, &QLineEdit::returnPressed, this, act);
    connect(_state, &PasswordChangeState::changed, this, [this] {
        // Must be worked out before refresh(), which sets _shownStep to the current step and would
        // make this false each time.
        const bool advanced = _state->step() != _shownStep;
        refresh();
        // The new password takes the keyboard as its step opens.
        if (advanced && _state->step() == 1) {
            _new->setFocus();
        }
    });
    connect(_state, &PasswordChangeState::refused, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    // Passed on as the flow's own signal, so the host page depends on the flow and not on its
    // state object.
    connect(_state, &PasswordChangeState::finished, this, &PasswordChangeFlow::finished);
    refresh();
    // The constructor runs before the flow is placed on a page, so the focus is set from the event
    // loop. With _current as the context, the call is dropped if the flow is deleted before that.
    QTimer::singleShot(0, _current, [this] { _current->setFocus(); });
}

// Shows the current step: title, fields and button all follow from step and busy. Nothing typed is
// cleared here, so a refresh during or after a refused attempt keeps the input.
void PasswordChangeFlow::refresh() {
    const int step = _state->step();
    const bool busy = _state->busy();
    _shownStep = step;
    showFlowStep(_stepBars, step);
    // Steps count from 0 but are shown from 1, so step 0 fills in 1 and 2 as the first of two
    // steps.
    _stepLine->setText(accountText("accountStepOf").arg(step + 1).arg(2));
    _title->setText(step == 0 ? accountText("accountConfirmCurrentPassword") : accountText("accountSetNewPassword"));
    _current->setVisible(step == 0);
    _new->setVisible(step == 1);
    _repeat->setVisible(step == 1);
    _hint->setVisible(step == 1);
    // Field labels follow their fields.
    const QList<QLabel *> labels = findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    for (QLabel *label : labels) {
        if (label->buddy()) {
            // Asks isHidden() and not isVisible(): before the page is on screen isVisible() is
            // false for each field, and all the labels would vanish. The loop has to come after
            // the setVisible() calls above, whose result it copies.
            label->setVisible(!label->buddy()->isHidden());
        }
    }
    _action->setEnabled(!busy);
    _action->setText(busy ? QStringLiteral("…")
                          : (step == 0 ? accountText("accountNext") : accountText("accountChangePassword")));
    setFlowActionIcon(_action, step == 0 ? "arrow_forward" : "check", busy);
}

// ---- ContactChangeFlow ----

ContactChangeFlow::ContactChangeFlow(OwnAccountService &own, QString contactType, QWidget *parent)
    : QWidget(parent), _state(new ContactChangeState(own, std::move(contactType), this)) {
    // Builds the widgets for all three steps, then shows them as needed. The code field is shared
    // by the first and last step, for the old and the new contact, and the contact field with its
    // country list serves the one between.
    setObjectName(QStringLiteral("contactChangeFlow"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    _stepLine = stepLine(layout, this, 3, _stepBars);
    _title = styled(this, {}, "titleLarge");
    layout->addWidget(_title);
    _hint = styled(this, {}, "bodyMedium");
    _hint->setObjectName(QStringLiteral("flowHint"));
    layout->addWidget(_hint);
    _code = new QLineEdit(this);
    _code->setObjectName(QStringLiteral("flowCode"));
    _code->setPlaceholderText(accountText("accountCodePlaceholder"));
    _code->setMaxLength(6);
    _code->setMinimumHeight(44);
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    // These fields have no label beside them, and the placeholder vanishes with the first
    // character, so screen readers get a name of their own.
    _code->setAccessibleName(accountText("accountCodePlaceholder"));
    _code->addAction(widgets::icon(QStringLiteral("pin"), QColor(theme::AppColors::textMuted), 20),
                     QLineEdit::LeadingPosition);
    const bool phone = _state->phone();
    _contact = new QLineEdit(this);
    _contact->setObjectName(QStringLiteral("flowContact"));
    _contact->setMinimumHeight(44);
    _contact->setPlaceholderText(phone ? accountText("accountNewPhonePlaceholder") : accountText("accountNewEmail"));
    _contact->setAccessibleName(phone ? accountText("accountNewPhone") : accountText("accountNewEmail"));
    _contact->addAction(widgets::icon(phone ? QStringLiteral("phone") : QStringLiteral("mail"),
                                      QColor(theme::AppColors::textMuted), 20),
                        QLineEdit::LeadingPosition);
    // The hints choose a fitting on-screen keyboard; they don't check what is typed on a physical
    // one.
    _contact->setInputMethodHints(phone ? Qt::ImhDialableCharactersOnly : Qt::ImhEmailCharactersOnly);
    // The new number's country; "+" leaves the calling code to the typed number.
    _country = new QComboBox(this);
    _country->setObjectName(QStringLiteral("flowCountry"));
    _country->setAccessibleName(accountText("membersPhoneCountry"));
    _country->setMinimumHeight(44);
    for (const PhoneCountry &country : kPhoneCountries) {
        const QString code = QString::fromLatin1(country.callingCode);
        // The calling code is stored as the item's data, apart from the text shown, so the handler
        // below can pass it on without taking the text apart. An entry with "DE" and "+49" would
        // read "DE +49"; one without a country shows just its code.
        _country->addItem(country.iso[0] ? QStringLiteral("%1 %2").arg(QLatin1String(country.iso), code) : code, code);
    }
    layout->addWidget(_code);
    auto *contactRow = new QHBoxLayout;
    contactRow->addWidget(_country);
    contactRow->addWidget(_contact, 1);
    layout->addLayout(contactRow);
    _action = addFlowAction(layout, this);
    // The same button starts the flow again after a refusal and moves it on once started. All
    // inputs are passed along whatever the step, including the country for an e-mail address,
    // where its list stays hidden. Return keys bypass the disabled button, hence the busy check.
    const auto act = [this] {
        if (_state->busy()) {
            return;
        }
        if (!_state->started()) {
            fireAndForget(_state->start(), QStringLiteral("ContactChangeFlow"), QStringLiteral("start"));
        } else {
            fireAndForget(_state->advance(_code->text(), _contact->text(), _country->currentData().toString()),
                          QStringLiteral("ContactChangeFlow"), QStringLiteral("step"));
        }
    };
    connect(_action, &QPushButton::clicked, this, act);
    connect(_code, &QLineEdit::returnPressed, this, act);
    connect(_contact, &QLineEdit::returnPressed, this, act);
    connect(_state, &ContactChangeState::changed, this, &ContactChangeFlow::refresh);
    // The same field takes the second code later on, so the first one mustn't be left in it.
    connect(_state, &ContactChangeState::codeTaken, _code, &QLineEdit::clear);
    connect(_state, &ContactChangeState::refused, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    connect(_state, &ContactChangeState::finished, this, &ContactChangeFlow::finished);
    refresh();
    // Starting waits for the event loop, so whoever created the flow can first connect to finished
    // and put the flow on its page. The handler holds only the state, which is also the context,
    // so it doesn't run once the state is gone.
    QTimer::singleShot(0, _state, [state = _state] {
        fireAndForget(state->start(), QStringLiteral("ContactChangeFlow"), QStringLiteral("start"));
    });
}

// Draws one of two pictures: the wait before the start, or the current step. A refused start stays
// in the first one and shows its reason in the hint.
void ContactChangeFlow::refresh() {
    const bool phone = _state->phone();
    const int step = _state->step();
    const bool busy = _state->busy();
    const QString &refusal = _state->startRefusal();
    const QString &masked = _state->maskedTarget();
    if (!_state->started()) {
        // Not started (yet): no step is shown until the server has said which one applies.
        _stepLine->setText(QString());
        _title->setText(phone ? accountText("accountNewPhone") : accountText("accountNewEmail"));
        _hint->setText(refusal);
        _code->setVisible(false);
        _contact->setVisible(false);
        _country->setVisible(false);
        // The button appears only after a refusal, to try again. During the first attempt there is
        // nothing to press.
        _action->setVisible(!busy && !refusal.isEmpty());
        _action->setEnabled(!busy);
        _action->setText(accountText("accountStartAgain"));
        // Returning here leaves the step bars as they are and skips the focus handling, as no
        // input field is shown.
        return;
    }
    showFlowStep(_stepBars, step);
    _stepLine->setText(accountText("accountStepOf").arg(step + 1).arg(3));
    // Step 0 confirms the old contact with a code, step 1 asks for the new one, and step 2
    // confirms that with a second code.
    _title->setText(step == 0   ? accountText("accountConfirmOldContact")
                    : step == 1 ? (phone ? accountText("accountNewPhone") : accountText("accountNewEmail"))
                                : accountText("accountConfirmNewContact"));
    // In the steps with a code the hint names the masked target the code went to; step 1 has no
    // code and asks for the new contact instead.
    _hint->setText(step == 1 ? accountText("accountEnterNewContact") : accountText("accountCodeSentTo").arg(masked));
    const bool starting = busy && !_state->started();
    const bool codeShown = !starting && step != 1;
    const bool contactShown = !starting && step == 1;
    _code->setVisible(codeShown);
    _contact->setVisible(contactShown);
    // The country list belongs to the contact field but makes sense only for phone numbers.
    _country->setVisible(contactShown && phone);
    _action->setVisible(!starting);
    _action->setEnabled(!busy);
    _action->setText(busy ? QStringLiteral("…")
                          : (step == 2 ? accountText("accountFinishChange") : accountText("accountNext")));
    setFlowActionIcon(_action, step == 2 ? "verified" : "arrow_forward", busy);
    // The step's field takes the keyboard as it appears.
    QLineEdit *field = codeShown ? _code : contactShown ? _contact : nullptr;
    // Leaves the focus alone during work and before the page is on screen. The refresh that
    // follows the end of the work then puts the cursor in the step's field, unless it is there
    // already.
    if (field && !busy && isVisible() && !field->hasFocus()) {
        field->setFocus();
    }
}

} // namespace quorvel
