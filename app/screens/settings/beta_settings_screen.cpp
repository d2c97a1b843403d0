/*
 * Builds the page where a beta code is redeemed or requested and unlocked features are switched.
 * The fixed parts, such as the code field and the redeem button, are built once, while the request
 * and feature cards are thrown away and rebuilt from the state object on every change it signals.
 * User actions travel the other way: a click or toggle starts one of the state's coroutines, which
 * reports back through its changed, notice and codeAccepted signals. The signals are connected and
 * a first rebuild is done before the opening read starts, so no early signal is missed.
 */
#include "screens/settings/beta_settings_screen.h"

#include "screens/beta/beta_texts.h"
#include "screens/beta/beta_widgets.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel::beta {

namespace {

const QString kSettingsTag = QStringLiteral("BetaSettings");

QLabel *cardTitle(const QString &text, const QString &objectName = {}) {
    return office::officeLabel(text, "ink-17-bold", objectName);
}

QLabel *cardText(const QString &text, const QString &objectName = {}) {
    return office::officeLabel(text, "body-14", objectName);
}

} // namespace

BetaSettingsScreen::BetaSettingsScreen(std::shared_ptr<BetaScreenEnvironment> env, QString organizationRoute,
                                       std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("betaSettingsScreen"));
    // The state is a Qt child of this page and goes away with it. It shares the environment
    // pointer that the page keeps for the drawer.
    _state = new BetaSettingsState(env, organizationRoute, memberId, this);
    auto *outer = page_scaffold::pageColumn(this);
    std::function<void()> onMenu;
    // Without a drawer the callback stays empty and is handed to the header like that. The lambda
    // reads route and member id from the state when the menu is opened, so it needs no copies of
    // its own.
    if (_env->offersDrawer()) {
        onMenu = [this] { _env->openDrawer(this, _state->organizationRoute(), _state->memberId()); };
    }
    outer->addWidget(betaHeader(this, betaText("betaScreenTitle"), QStringLiteral("beta_settings"), onMenu));

    const BetaBody body = betaScrollBody(QStringLiteral("beta_settings"));
    _spinner = body.spinner;
    _scroll = body.scroll;
    QVBoxLayout *column = body.column;
    QWidget *content = column->parentWidget();

    QVBoxLayout *redeemColumn = nullptr;
    auto *redeemCard = betaCard(QStringLiteral("beta_redeem_card"), &redeemColumn);
    redeemCard->setMaximumWidth(760);
    redeemColumn->addWidget(cardTitle(betaText("betaRedeemTitle")));
    redeemColumn->addWidget(cardText(betaText("betaRedeemText")));
    auto *row = new QHBoxLayout;
    _code = new QLineEdit;
    _code->setObjectName(QStringLiteral("beta_code_field"));
    _code->setPlaceholderText(QStringLiteral("000000"));
    _code->setMaxLength(6);
    // The pattern also accepts fewer than six digits, because a validator that demanded all six
    // would keep returnPressed from firing on a short entry. As it is, Return on "123" reaches the
    // state, which answers with the six digit notice.
    _code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), _code));
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _code->setAccessibleName(betaText("betaCodeField"));
    _code->addAction(widgets::icon(QStringLiteral("lock_outline"), QColor(theme::AppColors::textMuted), 18),
                     QLineEdit::LeadingPosition);
    row->addWidget(_code, 1);
    _redeem = widgets::outlinedButton(betaText("betaRedeem"), QStringLiteral("beta_redeem_button"));
    row->addWidget(_redeem);
    redeemColumn->addLayout(row);
    column->addWidget(redeemCard);

    auto *cardsHost = new QWidget(content);
    cardsHost->setMaximumWidth(760);
    // This column is the only part that rebuild() empties. The redeem card sits outside it, so
    // typed digits survive each change signal.
    _cards = widgets::appendListColumn(column, cardsHost, 12);
    outer->addWidget(body.root, 1);

    connect(_redeem, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->redeem(_code->text()), kSettingsTag, QStringLiteral("redeem")); });
    // Return goes through the button instead of calling redeem directly. QPushButton::click does
    // nothing on a disabled button, so Return is ignored too while a redemption runs.
    connect(_code, &QLineEdit::returnPressed, _redeem, &QPushButton::click);
    connect(_state, &BetaSettingsState::changed, this, [this] { rebuild(); });
    // The field is cleared only on acceptance; after a refused code the digits stay for
    // correction.
    connect(_state, &BetaSettingsState::codeAccepted, this, [this] { _code->clear(); });
    connect(_state, &BetaSettingsState::notice, this, [this](BetaNoticeKind kind, const QString &text) {
        page_scaffold::showOutcome(this, kind == BetaNoticeKind::success, text);
    });
    // The state starts out as loading, so this first pass shows the spinner and leaves the card
    // column empty. It must come after _spinner, _scroll, _redeem and _cards are set, since
    // rebuild() uses all four.
    rebuild();
    fireAndForget(_state->init(), kSettingsTag, QStringLiteral("opening"));
}

// Looks the button up by name on every call, because it belongs to a card that rebuild() replaces.
// A caller should not keep the pointer across a state change.
QPushButton *BetaSettingsScreen::requestButton() const {
    return findChild<QPushButton *>(QStringLiteral("beta_request_button"));
}

// All switches share one object name, so the search compares the featureKey property that
// buildFeaturesCard() stores on each box.
QCheckBox *BetaSettingsScreen::switchFor(const QString &featureKey) const {
    for (QCheckBox *box : findChildren<QCheckBox *>()) {
        if (box->property("featureKey").toString() == featureKey) {
            return box;
        }
    }
    return nullptr;
}

// Brings the whole page in line with the state. It runs on each changed signal, so it has to cope
// with being called several times during one action.
void BetaSettingsScreen::rebuild() {
    const bool loading = _state->loading();
    _spinner->setVisible(loading);
    _scroll->setVisible(!loading);
    widgets::setButtonBusy(_redeem, _state->redeeming(), betaText("betaRedeem"));
    _redeem->setEnabled(!_state->redeeming());
    // The old cards go before the loading check, so a reload shows only the spinner and never
    // outdated switches.
    page_scaffold::discardItems(_cards, true);
    if (loading) {
        return;
    }
    // Asking for a code is offered only while nothing is unlocked. The features card follows in
    // either case and then says that there are none.
    if (_state->features().isEmpty()) {
        _cards->addWidget(buildRequestCard());
    }
    _cards->addWidget(buildFeaturesCard());
}

// Shows one of three looks: open, pending or rejected. The open look is the default that the two
// branches overwrite, so a request in some other status keeps the open texts but gets no button.
QWidget *BetaSettingsScreen::buildRequestCard() {
    QVBoxLayout *column = nullptr;
    auto *card = betaCard(QStringLiteral("beta_request_card"), &column);
    const std::optional<BetaCodeRequest> &request = _state->request();
    QString icon = QStringLiteral("mail_outline");
    QColor colour = kBetaNavy;
    const char *titleLook = "beta-request-open";
    QString title = betaText("betaRequestTitle");
    QString text = betaText("betaRequestText");
    if (request && request->isPending()) {
        icon = QStringLiteral("schedule");
        colour = QColor(theme::AppColors::pendingText);
        titleLook = "beta-request-pending";
        title = betaText("betaRequestPendingTitle");
        text = betaText("betaRequestPendingText");
    } else if (request && request->isRejected()) {
        icon = QStringLiteral("info_outline");
        colour = QColor(theme::AppColors::destructive);
        titleLook = "beta-request-rejected";
        title = betaText("betaRequestRejectedTitle");
        // A reason made only of blanks counts as missing. After trimming, "  " is empty and the
        // general rejection text is shown, while " Too early " appears as "Too early".
        const QString reason = request->rejectionReason.value_or(QString()).trimmed();
        text = reason.isEmpty() ? betaText("betaRequestRejectedText") : reason;
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(betaIconTile(icon, colour), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(office::officeLabel(title, titleLook, QStringLiteral("beta_request_title")));
    texts->addWidget(cardText(text, QStringLiteral("beta_request_text")));
    row->addLayout(texts, 1);
    column->addLayout(row);
    // Any stored request, even a rejected one, hides the button. The state fills in the request
    // after a successful call, and the rebuild that follows removes the button.
    if (!request) {
        auto *button = widgets::outlinedButton(betaText("betaRequest"), QStringLiteral("beta_request_button"));
        widgets::setButtonBusy(button, _state->requesting(), betaText("betaRequest"));
        button->setEnabled(!_state->requesting());
        connect(button, &QPushButton::clicked, this,
                [this] { fireAndForget(_state->requestCode(), kSettingsTag, QStringLiteral("request")); });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    return card;
}

// Builds one row per unlocked feature, in the order of the state's list. With an empty list it
// returns early with a single line of text.
QWidget *BetaSettingsScreen::buildFeaturesCard() {
    QVBoxLayout *column = nullptr;
    auto *card = betaCard(QStringLiteral("beta_features_card"), &column);
    column->addWidget(cardTitle(betaText("betaUnlockedTitle")));
    if (_state->features().isEmpty()) {
        column->addWidget(cardText(betaText("betaUnlockedNone"), QStringLiteral("beta_features_none")));
        return card;
    }
    const QString language = widgets::KitEnvironment::languageCode();
    for (const BetaFeatureRow &feature : _state->features()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(betaIconTile(betaFeatureIcon(betaFeatureByKey(feature.featureKey)), kBetaNavy, 36), 0,
                       Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString label = betaFeatureLabel(language, feature.featureKey);
        auto *title = office::officeLabel(label, "ink-15-semibold");
        texts->addWidget(title);
        const QString description = betaFeatureDescription(language, feature.featureKey);
        if (!description.isEmpty()) {
            texts->addWidget(office::officeLabel(description, "muted-13"));
        }
        row->addLayout(texts, 1);
        auto *toggle = new QCheckBox;
        toggle->setObjectName(QStringLiteral("beta_feature_switch"));
        toggle->setProperty("featureKey", feature.featureKey);
        toggle->setAccessibleName(label);
        // The value is set before toggled is connected. In the other order, building a row for an
        // enabled feature would itself send a switch request. A feature without a stored value
        // counts as off.
        toggle->setChecked(feature.enabled.value_or(false));
        title->setBuddy(toggle);
        // The key is copied for the lambda because the loop variable refers into the state's list,
        // which a later load replaces.
        const QString key = feature.featureKey;
        connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) {
            fireAndForget(_state->toggle(key, on), kSettingsTag, QStringLiteral("switch"));
        });
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
    return card;
}

} // namespace quorvel::beta
