/*
 * Shows a club's enabled beta features as a list of pressable cards, with a spinner until the
 * state has finished opening. The constructor builds the header and body once, connects the
 * state's changed signal to rebuild() and then starts init(). From then on only the list column is
 * emptied and filled again from listedFeatures(). A press on a card travels through openFeature()
 * to the environment, which does the navigating.
 */
#include "screens/beta/beta_features_screen.h"

#include "screens/beta/beta_texts.h"
#include "screens/beta/beta_widgets.h"
#include "screens/settings/page_scaffold.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/layout_clearing.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel::beta {

BetaFeaturesScreen::BetaFeaturesScreen(std::shared_ptr<BetaScreenEnvironment> env, QString organizationRoute,
                                       std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env), _route(organizationRoute), _memberId(std::move(memberId)) {
    setObjectName(QStringLiteral("betaFeaturesScreen"));
    // The state is a child of the screen and dies with it. env is copied here and in the member
    // list, since both the screen and the state keep a share of it.
    _state = new BetaFeaturesState(env, organizationRoute, this);
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    // Left empty when there is no drawer; betaHeader() then leaves the menu button out.
    std::function<void()> onMenu;
    if (_env->offersDrawer()) {
        onMenu = [this] { _env->openDrawer(this, _route, _memberId); };
    }
    outer->addWidget(betaHeader(this, betaText("betaScreenTitle"), QStringLiteral("beta_features"), onMenu));
    const BetaBody body = betaScrollBody(QStringLiteral("beta_features"));
    _spinner = body.spinner;
    _scroll = body.scroll;
    QVBoxLayout *column = body.column;
    QWidget *content = column->parentWidget();
    auto *noteRow = new QHBoxLayout;
    noteRow->addWidget(betaIconTile(QStringLiteral("info_outline"), kBetaNavy, 36));
    noteRow->addWidget(betaLabel(betaText("betaFeaturesNote"), "note", QStringLiteral("beta_features_note")), 1);
    column->addLayout(noteRow);
    auto *listHost = new QWidget(content);
    listHost->setMaximumWidth(760);
    _list = widgets::appendListColumn(column, listHost, 10);
    outer->addWidget(body.root, 1);
    // Connected before init() starts, so the signal reaches the screen even if init() finishes
    // without once suspending. The rebuild() below draws the spinner meanwhile, because the state
    // begins with loading set.
    connect(_state, &BetaFeaturesState::changed, this, [this] { rebuild(); });
    rebuild();
    fireAndForget(_state->init(), QStringLiteral("BetaFeatures"), QStringLiteral("opening"));
}

// Searches by object name, so the prefix here has to stay the same as the one featureCard() gives
// its cards.
QWidget *BetaFeaturesScreen::cardFor(const QString &featureKey) const {
    return findChild<QWidget *>(QStringLiteral("beta_feature_card_") + featureKey);
}

void BetaFeaturesScreen::rebuild() {
    const bool loading = _state->loading();
    _spinner->setVisible(loading);
    _scroll->setVisible(!loading);
    widgets::clearLayoutLater(_list);
    if (loading) {
        return;
    }
    const QList<BetaFeature> features = _state->listedFeatures();
    if (features.isEmpty()) {
        // An empty list also comes from a club whose UUID could not be resolved, so the hint
        // covers that case as well as a club with no feature switched on.
        _list->addWidget(emptyHint());
        return;
    }
    for (const BetaFeature &feature : features) {
        _list->addWidget(featureCard(feature));
    }
}

QWidget *BetaFeaturesScreen::emptyHint() {
    QVBoxLayout *column = nullptr;
    auto *card = betaCard(QStringLiteral("beta_features_empty"), &column);
    column->setAlignment(Qt::AlignHCenter);
    column->addWidget(betaIconTile(QStringLiteral("lock_outline"), QColor(theme::AppColors::textMuted), 48), 0,
                      Qt::AlignHCenter);
    auto *title = betaLabel(betaText("betaEmptyTitle"), "title");
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto *text = betaLabel(betaText("betaEmptyText"), "emptyText");
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    return card;
}

QWidget *BetaFeaturesScreen::featureCard(const BetaFeature &feature) {
    QVBoxLayout *column = nullptr;
    auto *card = betaCard(QStringLiteral("beta_feature_card_") + feature.key, &column);
    const QString language = widgets::KitEnvironment::languageCode();
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(betaIconTile(betaFeatureIcon(feature), kBetaNavy, 44));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    const QString title = betaFeatureTitle(language, feature.key);
    titleRow->addWidget(betaLabel(title, "title"));
    auto *badge = new QLabel(betaText("betaBadge"));
    badge->setProperty("betaText", QStringLiteral("badge"));
    titleRow->addWidget(badge);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    texts->addWidget(betaLabel(betaFeatureDescription(language, feature.key), "description"));
    row->addLayout(texts, 1);
    auto *chevron = new QLabel;
    chevron->setPixmap(widgets::iconPixmap(QStringLiteral("chevron_right"), QColor(theme::AppColors::textMuted), 20));
    row->addWidget(chevron);
    column->addLayout(row);
    // A copy of the key, because feature belongs to a list local to rebuild() that is gone by the
    // time the card is pressed.
    const QString key = feature.key;
    widgets::makePressable(card, title, [this, key] { openFeature(key); });
    return card;
}

void BetaFeaturesScreen::openFeature(const QString &featureKey) {
    // One key has a page to open from here; a press on a card with another key changes nothing.
    if (featureKey == QLatin1String("app_background")) {
        _env->openAppBackground(this);
    }
}

} // namespace quorvel::beta
