/*
 * Waits for one read of the club data, then offers two quick cards and a manual button that open
 * the game editor with a prefill. The constructor builds a stack of a spinner page and an empty
 * content page, connects to the state's changed() and starts the load. On changed(), rebuild()
 * fills the content page from the state, turns the stack to it and fades it in. Prefills are made
 * by the state at the moment of the press, so the cards hold no copy of them. resizeEvent() sets
 * the direction of the card row and is also called by rebuild(), which makes a new row.
 */
#include "screens/planning/game_create_selection_screen.h"

#include "screens/planning/planning_widgets.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/material_icons.h"
#include "widgets/organization_display.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

using planning_ui::text;

namespace {

// The icon keeps its own width at the top while the two texts take the rest of the row. The box
// belongs to parent, so a header made in rebuild() goes away with the other children of _content
// on the next rebuild.
QWidget *sectionHeader(QString icon, const QString &title, const QString &line, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *row = widgets::newLayout<QHBoxLayout>(box, {0, 0, 0, 0}, 10);
    auto *iconLabel = new QLabel(box);
    iconLabel->setPixmap(widgets::iconPixmap(icon, planning_ui::kNavy, 24));
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    auto *texts = new QWidget(box);
    auto *column = widgets::newLayout<QVBoxLayout>(texts, {0, 0, 0, 0}, 2);
    column->addWidget(planning_ui::plainLabel(title, "ink-18-bold", texts));
    column->addWidget(planning_ui::plainLabel(line, "body-14", texts));
    row->addWidget(texts, 1);
    return box;
}

} // namespace

GameCreateSelectionScreen::GameCreateSelectionScreen(PlanningEnvironment &env, PlanningNavigation &navigation,
                                                     QString organizationId, QString seasonId, QWidget *parent)
    : QWidget(parent), _navigation(navigation),
      _state(new GameCreateSelectionState(env, std::move(organizationId), std::move(seasonId), this)) {
    setObjectName(QStringLiteral("gameCreateSelectionScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = planning_ui::headerBar(this, text("planningCreateTitle"), "gameCreateBack");
    outer->addWidget(bar);

    // Page 0 is the spinner and page 1 the scrolled content. The order of the two addWidget()
    // calls matters, because rebuild() turns to the content by index 1.
    _body = new QStackedWidget;
    auto *spinnerHost = new QWidget(_body);
    auto *spinnerColumn = new QVBoxLayout(spinnerHost);
    auto *spinner = new widgets::BusySpinner(planning_ui::kNavy, 32, spinnerHost);
    spinner->setAccessibleName(text("planningLoading"));
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
    _body->addWidget(spinnerHost);
    auto *scroll = widgets::plainScrollArea(_body);
    auto *centre = new QWidget;
    centre->setObjectName(QStringLiteral("gameCreateCentre"));
    auto *centreRow = widgets::newLayout<QHBoxLayout>(centre, {16, 16, 16, 24});
    _content = new QWidget(centre);
    _content->setObjectName(QStringLiteral("gameCreateContent"));
    _content->setMaximumWidth(920);
    centreRow->addWidget(_content, 1, Qt::AlignHCenter | Qt::AlignTop);
    scroll->setWidget(centre);
    _body->addWidget(scroll);
    outer->addWidget(new widgets::AppBackground(_body), 1);
    // Connected before load() starts, so that changed() is heard even when the load ends without
    // having to wait.
    connect(_state, &GameCreateSelectionState::changed, this, &GameCreateSelectionScreen::rebuild);
    fireAndForget(_state->load(), QStringLiteral("[GameCreate]"), QStringLiteral("load"));
}

// Builds one card from what the state holds now. Without an organisation it shows just icon, title
// and arrow, but can still be pressed and then opens an editor without club data.
QWidget *GameCreateSelectionScreen::quickCard(bool home) {
    const QColor accent = home ? planning_ui::kNavy : planning_ui::kRed;
    const std::optional<Organization> &organization = _state->organization();
    auto *card = new QFrame(_content);
    card->setObjectName(home ? QStringLiteral("gameCreateHomeCard") : QStringLiteral("gameCreateAwayCard"));
    card->setCursor(Qt::PointingHandCursor);
    auto *column = widgets::newLayout<QVBoxLayout>(card, {18, 16, 18, 14}, 8);
    auto *iconLabel = new QLabel(card);
    iconLabel->setPixmap(
        widgets::iconPixmap(home ? QStringLiteral("sports_soccer") : QStringLiteral("sync_alt"), accent, 28));
    column->addWidget(iconLabel);
    const QString title = home ? text("planningHomeGameTitle") : text("planningAwayGameTitle");
    column->addWidget(planning_ui::plainLabel(title, home ? "navy-18-bold" : "planning-red-18-bold", card));
    if (organization) {
        auto *subtitle = planning_ui::plainLabel((home ? text("planningHomePrefix") : text("planningGuestPrefix")) +
                                                     widgets::organizationDisplayName(*organization),
                                                 "slate-14", card);
        // Caps the subtitle at two text lines plus 4 pixels: a line spacing of 18 gives 40. A long
        // club name therefore cannot make one card much taller than its neighbour.
        subtitle->setMaximumHeight(subtitle->fontMetrics().lineSpacing() * 2 + 4);
        column->addWidget(subtitle);
        auto *divider = new QFrame(card);
        divider->setFrameShape(QFrame::HLine);
        divider->setObjectName(QStringLiteral("gameCreateCardDivider"));
        column->addWidget(divider);
        auto row = [card, column](const QString &label, const QString &value) {
            auto *line = new QLabel(card);
            line->setTextFormat(Qt::PlainText);
            line->setText(label + QLatin1Char(' ') + value);
            office::setOfficeText(line, "body-13");
            column->addWidget(line);
        };
        row(text("planningPrefillTeam"), widgets::organizationDisplayName(*organization));
        // The venue is shown on the home card alone, as awayPrefill() hands over no location. An
        // unset and an empty stadium name both leave the line out.
        if (home && organization->stadiumName && !organization->stadiumName->isEmpty()) {
            row(text("planningPrefillVenue"), *organization->stadiumName);
        }
        if (const auto layout = _state->layoutOfType(home ? QStringLiteral("home") : QStringLiteral("away"))) {
            row(QStringLiteral("Layout:"), layout->name);
        }
    }
    column->addStretch(1);
    auto *arrow = new QLabel(card);
    arrow->setPixmap(widgets::iconPixmap(QStringLiteral("chevron_right"), accent, 22));
    column->addWidget(arrow, 0, Qt::AlignRight);
    // The press handler holds the screen weakly and asks the state for the prefill when it runs,
    // not when the card is built.
    QPointer<GameCreateSelectionScreen> self(this);
    widgets::makePressable(card, title, [self, home] {
        if (self) {
            self->_navigation.openGameEditor(self, home ? self->_state->homePrefill() : self->_state->awayPrefill());
        }
    });
    return card;
}

void GameCreateSelectionScreen::rebuild() {
    // The old layout has to go first, since a widget takes no second layout while it still has
    // one. Deleting the layout leaves the widgets in place, so they are deleted in the loop below.
    delete _content->layout();
    // Direct children are enough, because deleting a widget deletes its descendants too. A
    // recursive list would still name descendants that had already gone with their parent.
    for (QWidget *child : _content->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    auto *column = widgets::newLayout<QVBoxLayout>(_content, {0, 0, 0, 0}, 16);
    column->addWidget(sectionHeader(QStringLiteral("check_circle_outline"), text("planningQuickCreate"),
                                    text("planningQuickCreateLine"), _content));
    auto *cards = new QWidget(_content);
    _cards = new QBoxLayout(QBoxLayout::LeftToRight, cards);
    _cards->setContentsMargins(0, 0, 0, 0);
    _cards->setSpacing(12);
    _cards->addWidget(quickCard(true), 1);
    _cards->addWidget(quickCard(false), 1);
    column->addWidget(cards);
    auto *orRow = new QWidget(_content);
    auto *orLine = widgets::newLayout<QHBoxLayout>(orRow, {0, 0, 0, 0});
    // Draws line, label, line: the first round adds a rule and then the label, the second adds the
    // closing rule.
    for (int i = 0; i < 2; ++i) {
        auto *rule = new QFrame(orRow);
        rule->setFrameShape(QFrame::HLine);
        rule->setObjectName(QStringLiteral("gameCreateOrRule"));
        orLine->addWidget(rule, 1);
        if (i == 0) {
            orLine->addWidget(planning_ui::plainLabel(text("planningOr"), "muted", orRow));
        }
    }
    column->addWidget(orRow);
    column->addWidget(sectionHeader(QStringLiteral("description"), text("planningManualCreate"),
                                    text("planningManualCreateLine"), _content));
    auto *manual = new QPushButton(widgets::icon(QStringLiteral("add"), planning_ui::kNavy, 20),
                                   text("planningManualButton"), _content);
    manual->setObjectName(QStringLiteral("gameCreateManual"));
    manual->setMinimumHeight(46);
    manual->setCursor(Qt::PointingHandCursor);
    connect(manual, &QPushButton::clicked, this, [this] { _navigation.openGameEditor(this, _state->manualPrefill()); });
    column->addWidget(manual);
    column->addStretch(1);
    _body->setCurrentIndex(1);
    // The new card row starts left to right, and no resize needs to follow a rebuild. This call
    // gives the row the direction that fits the present width; the null event tells resizeEvent()
    // to skip the base class.
    resizeEvent(nullptr);
    // The content fades in once it is there.
    auto *fade = new QGraphicsOpacityEffect(_content);
    // The content owns the effect and the effect owns the animation. Replacing or clearing the
    // effect deletes both, so a rebuild during a running fade ends the old one.
    _content->setGraphicsEffect(fade);
    auto *animation = new QPropertyAnimation(fade, "opacity", fade);
    animation->setDuration(600);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QPropertyAnimation::finished, _content, [this] { _content->setGraphicsEffect(nullptr); });
    animation->start();
}

// Takes null from rebuild() as well as real events from Qt. Before the first rebuild there is no
// card row, hence the check on _cards. A width of 719 stacks the cards, 720 puts them side by
// side.
void GameCreateSelectionScreen::resizeEvent(QResizeEvent *event) {
    if (event) {
        QWidget::resizeEvent(event);
    }
    if (_cards) {
        // Side by side from a body 720 wide.
        _cards->setDirection(width() >= 720 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
}

} // namespace quorvel
