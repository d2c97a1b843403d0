/*
 * Builds three pages of tutorial UI: a list with two cards, a paged feature overview, and the
 * closing page of the club set-up. The overview's pages come from a fixed table whose row
 * positions form the text keys, and they are all built when the screen is constructed. Next and
 * Back compute a target index, fade the page stack out, switch it while it is invisible and fade
 * it in again, and a flag turns further presses away until that ends. The list and the closing
 * page keep the organization and member ids only to hand them to the navigation interface, which
 * decides where the user lands.
 */
#include "screens/help/tutorials_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

// The length of one fade. An animated page change runs two of them in a row, out and in, so it
// takes 1000 ms in total.
constexpr int kTutorialFadeMs = 500;

QString tutText(const char *key) {
    return widgets::kitText(key);
}

// Joins the step number and the part into a text key: step 3 with "Title" gives "tutStep3Title".
QString tutKey(int step, const char *part) {
    return QStringLiteral("tutStep%1%2").arg(step).arg(QLatin1String(part));
}

// For keys put together at run time. The Latin-1 bytes are a temporary that lives until the end of
// this expression, so the pointer is valid during the lookup but must not be kept.
QString tutTextOf(const QString &key) {
    return widgets::kitText(key.toLatin1().constData());
}

// The scroll area takes ownership of content. Centring matters once the window is wider than the
// content's maximum width; otherwise the column would stick to the left edge.
QScrollArea *tutScroll(QWidget *content) {
    auto *scroll = widgets::plainScrollArea();
    // The viewport would otherwise paint its own fill over whatever background lies behind the
    // scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAlignment(Qt::AlignHCenter);
    scroll->setWidget(content);
    return scroll;
}

// A tappable tutorial card: icon tile, title over subtitle and a chevron.
QPushButton *tutorialCard(const QString &icon, const QString &title, const QString &subtitle, bool dark,
                          const QString &objectName) {
    auto *card = new widgets::LayoutSizedButton(widgets::LayoutSizedButton::Floor::ownMinimumHeight);
    card->setObjectName(objectName);
    // The button has no text of its own, only labels laid out inside it, so a screen reader needs
    // the title and subtitle set here.
    card->setAccessibleName(title);
    card->setAccessibleDescription(subtitle);
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(84);
    // The sheet draws the light and the dark card, and the parts on each, by this property.
    const QString tone = dark ? QStringLiteral("dark") : QStringLiteral("light");
    card->setProperty("tutorialCard", tone);
    // The icons are drawn into pixmaps, which the style sheet cannot recolour, so their colour is
    // chosen here: white on the dark card, the brand colour on the light one.
    const QColor ink = dark ? QColor(Qt::white) : QColor(theme::AppColors::brand);
    auto *row = widgets::newLayout<QHBoxLayout>(card, {14, 12, 14, 12}, 14);
    auto *tile = new QLabel;
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(widgets::iconPixmap(icon, ink, 28));
    tile->setProperty("tutorialCardTile", tone);
    row->addWidget(tile);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title);
    titleLabel->setWordWrap(true);
    titleLabel->setProperty("tutorialCardTitle", tone);
    auto *subtitleLabel = new QLabel(subtitle);
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setProperty("tutorialCardSubtitle", tone);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    // The stretch hands all spare width to the texts and so keeps the chevron at the right edge.
    row->addLayout(texts, 1);
    auto *chevron = new QLabel;
    chevron->setPixmap(widgets::iconPixmap(QStringLiteral("chevron_right"), ink, 24));
    row->addWidget(chevron);
    // Mouse events over the labels go straight to the button beneath, which makes the whole card
    // one click target.
    for (QLabel *part : {tile, titleLabel, subtitleLabel, chevron}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return card;
}

} // namespace

// ---- steps ----

QList<TutorialStep> tutorialSteps() {
    // One row for each page, in page order. The row's place is its step number, so moving or
    // inserting a row also changes which texts belong to it and to the rows after it. points says
    // how many key point texts are looked up, and a row without a mock shows its icon instead.
    struct Row {
        const char *icon;
        QRgb accent;
        const char *accentName;
        std::optional<TutorialMock> mock;
        int points;
    };
    // Material palette: purple, amber, blue, cyan, red, indigo, green, teal, orange, light blue,
    // pink, deep orange, amber.
    static const Row rows[] = {
        {"image", theme::AppColors::accentPurple, "purple", TutorialMock::clubIconUpload, 4},
        {"emoji_events", theme::AppColors::accentAmber, "amber", TutorialMock::competitions, 4},
        {"radio", theme::AppColors::accentBlue, "blue", TutorialMock::radioPartners, 4},
        {"dashboard_customize", theme::AppColors::accentCyan, "cyan", TutorialMock::radioPartnerLayout, 4},
        {"location_on", theme::AppColors::accentRed, "red", TutorialMock::stadiumMap, 4},
        {"settings", theme::AppColors::accentIndigo, "indigo", TutorialMock::personalSettings, 4},
        {"group", theme::AppColors::accentGreen, "green", TutorialMock::membersRoles, 4},
        {"sports_soccer", theme::AppColors::accentTeal, "teal", TutorialMock::gameYears, 4},
        {"dashboard", theme::AppColors::warning, "orange", TutorialMock::gameUnified, 5},
        {"play_circle", theme::AppColors::accentBlue, "lightBlue", TutorialMock::homeGameday, 4},
        {"sports_bar", theme::AppColors::accentPink, "pink", TutorialMock::gamedayOffline, 5},
        {"cloud_off", theme::AppColors::accentRed, "deepOrange", std::nullopt, 4},
        {"celebration", theme::AppColors::accentAmber, "amber", std::nullopt, 4},
    };
    QList<TutorialStep> steps;
    // Text keys count from 1, while the list and the page stack count from 0: the step at index 8
    // reads the "tutStep9" texts.
    int number = 1;
    for (const Row &row : rows) {
        TutorialStep step;
        step.title = tutTextOf(tutKey(number, "Title"));
        step.description = tutTextOf(tutKey(number, "Desc"));
        for (int point = 1; point <= row.points; ++point) {
            // Row 9 has five points, so it reads "tutStep9Point1" to "tutStep9Point5". Raising a
            // row's count needs a text for each added key.
            step.keyPoints.append(tutTextOf(QStringLiteral("tutStep%1Point%2").arg(number).arg(point)));
        }
        step.icon = QString::fromLatin1(row.icon);
        // The colour is for icons painted in code, the name below selects style sheet rules.
        // Neither is derived from the other, so a changed accent has to be set in both. fromRgb
        // ignores the alpha part and gives an opaque colour.
        step.accent = QColor::fromRgb(row.accent);
        step.accentName = QString::fromLatin1(row.accentName);
        step.tip = tutTextOf(tutKey(number, "Tip"));
        step.mock = row.mock;
        steps.append(step);
        ++number;
    }
    return steps;
}

// With 13 pages, going on from 12 gives 13 and going back from 0 gives -1; both are outside 0 to
// 12 and yield no page. A count of 0 leaves no valid target at all.
std::optional<int> tutorialPageAfter(int current, int delta, int count) {
    const int target = current + delta;
    if (target < 0 || target >= count) {
        return std::nullopt;
    }
    return target;
}

// ---- list ----

TutorialsScreen::TutorialsScreen(TutorialsNavigation &navigation, QString organizationId,
                                 std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _navigation(navigation), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)) {
    // The navigation is held by reference, so it has to outlive this screen; the click handlers
    // below use it long after construction.
    setObjectName(QStringLiteral("tutorialsScreen"));
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    widgets::AppHeaderBar *bar =
        page_scaffold::backHeaderBar(this, tutText("settingsHubTutorials"), tutText("tutListBack"),
                                     QStringLiteral("tutorialsBack"), [this] { handleBackToSettings(); });
    // Asked once, while the page is built: a later change of the answer neither adds nor removes
    // the button.
    if (_navigation.offersDrawer()) {
        page_scaffold::addDrawerButton(this, bar, tutText("tutListMenu"), QStringLiteral("tutorialsMenu"),
                                       [this] { _navigation.openDrawer(this, _organizationId, _memberId); });
    }
    outer->addWidget(bar);

    auto *body = new QWidget;
    // Caps the line length on wide windows; the scroll area then centres the column.
    body->setMaximumWidth(820);
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = widgets::newLayout<QVBoxLayout>(body, {16, 20, 16, 24}, 14);
    auto *heading = new QLabel(tutText("tutListHeading"));
    heading->setObjectName(QStringLiteral("tutorialsHeading"));
    column->addWidget(heading);
    auto *overview = tutorialCard(QStringLiteral("play_circle_outline"), tutText("tutCardOverviewTitle"),
                                  tutText("tutCardOverviewSubtitle"), false, QStringLiteral("tutorialsOverviewCard"));
    connect(overview, &QPushButton::clicked, this, [this] { openFeatureOverview(); });
    column->addWidget(overview);
    auto *setup = tutorialCard(QStringLiteral("auto_awesome"), tutText("tutCardSetupTitle"),
                               tutText("tutCardSetupSubtitle"), true, QStringLiteral("tutorialsSetupCard"));
    connect(setup, &QPushButton::clicked, this, [this] { openClubSetup(); });
    column->addWidget(setup);
    // Takes up the height left over, so the cards stay at the top instead of spreading out.
    column->addStretch();
    outer->addWidget(new widgets::AppBackground(tutScroll(body)), 1);
}

void TutorialsScreen::openFeatureOverview() {
    // No finish action is passed, so Skip and Done simply pop the overview and bring this list
    // back.
    nav::push(this, new TutorialScreen, true);
}

void TutorialsScreen::openClubSetup() {
    // The set-up works on a given organization, so without an id the user gets an error and stays
    // on the list. A missing member id is no obstacle and is passed on as it is.
    if (_organizationId.isEmpty()) {
        widgets::CustomSnackBar::showError(this, tutText("tutNoOrganization"));
        return;
    }
    _navigation.openSetupTutorialHome(this, _organizationId, _memberId);
}

void TutorialsScreen::handleBackToSettings() {
    // popTop reports whether a page was popped. If not, there is nothing to go back to, and the
    // settings take this page's place.
    if (!nav::popTop(this)) {
        _navigation.replaceWithSettings(this, _organizationId, _memberId);
    }
}

void TutorialsScreen::keyPressEvent(QKeyEvent *event) {
    // A system back runs the list's own back action.
    if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
        handleBackToSettings();
        // An accepted key event does not travel on to the parent widgets, so one press cannot
        // trigger a second back action there.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- feature overview ----

TutorialScreen::TutorialScreen(std::function<void(QWidget *)> onFinish, QWidget *parent)
    : QWidget(parent), _onFinish(std::move(onFinish)) {
    setObjectName(QStringLiteral("tutorialScreen"));
    // A QWidget subclass without its own paintEvent draws a style sheet background only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    QVBoxLayout *outer = page_scaffold::pageColumn(this);

    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("tutorialHeader"));
    auto *headerRow = widgets::newLayout<QHBoxLayout>(header, {16, 12, 12, 12});
    _pill = new QLabel;
    _pill->setObjectName(QStringLiteral("tutorialStepPill"));
    headerRow->addWidget(_pill);
    headerRow->addStretch();
    auto *skip = new QPushButton(tutText("tutSkip"));
    skip->setObjectName(QStringLiteral("tutorialSkip"));
    skip->setCursor(Qt::PointingHandCursor);
    connect(skip, &QPushButton::clicked, this, [this] { finishTutorial(); });
    headerRow->addWidget(skip);
    outer->addWidget(header);

    // Pages change only through the buttons: a stack has no swipe.
    _pages = new QStackedWidget;
    _pages->setObjectName(QStringLiteral("tutorialPages"));
    _pages->setAccessibleName(tutText("tutPager"));
    // Pages are added in step order, so a step's list index is also its stack index. Their texts
    // are read now and stay in the language active at this moment.
    for (const TutorialStep &step : tutorialSteps()) {
        _pages->addWidget(buildPage(step));
    }
    // The effect sits on the stack alone: the header with Skip and the footer with the dots and
    // buttons stay fully visible during a fade. The stack takes ownership of it.
    _fade = new QGraphicsOpacityEffect(_pages);
    _fade->setOpacity(1.0);
    _pages->setGraphicsEffect(_fade);
    _fadeAnimation = new QPropertyAnimation(_fade, "opacity", this);
    _fadeAnimation->setDuration(kTutorialFadeMs);
    outer->addWidget(_pages, 1);

    auto *footer = new QWidget;
    auto *footerColumn = widgets::newLayout<QVBoxLayout>(footer, {16, 10, 16, 16}, 12);
    _dots = new QWidget;
    _dots->setObjectName(QStringLiteral("tutorialDots"));
    auto *dotsRow = widgets::newLayout<QHBoxLayout>(_dots, {0, 0, 0, 0}, 6);
    dotsRow->addStretch();
    // One dot for each page, which is why the pages have to be in the stack before this loop runs.
    for (int i = 0; i < _pages->count(); ++i) {
        auto *dot = new QFrame;
        dot->setFixedHeight(8);
        dotsRow->addWidget(dot);
    }
    dotsRow->addStretch();
    footerColumn->addWidget(_dots);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _back = widgets::outlinedButton(tutText("tutBack"), QStringLiteral("tutorialBack"));
    connect(_back, &QPushButton::clicked, this, [this] { previousPage(); });
    _next = widgets::primaryButton(tutText("tutNext"), QColor(theme::AppColors::brand), QStringLiteral("tutorialNext"));
    connect(_next, &QPushButton::clicked, this, [this] { nextPage(); });
    buttons->addWidget(_back, 1);
    buttons->addWidget(_next, 1);
    footerColumn->addLayout(buttons);
    outer->addWidget(footer);

    // Needs the pill, dots and both buttons to exist, because it fills in their texts and states.
    // It comes last for that reason.
    showIndex(0);
    // Read at the end of construction, so a later setAnimated call affects page changes but not
    // the opening fade, which has started by then.
    _animated = widgets::KitEnvironment::animationsEnabled();
    if (_animated) {
        // Hides the first page before it is painted, so it does not flash up ahead of its fade.
        // This fade leaves _switching unset: a press on Next during it is accepted, and goToPage
        // takes over the running animation.
        _fade->setOpacity(0.0);
        _fadeAnimation->setStartValue(0.0);
        _fadeAnimation->setEndValue(1.0);
        _fadeAnimation->start();
    }
}

int TutorialScreen::pageCount() const {
    return _pages->count();
}

QWidget *TutorialScreen::pageWidget(int index) const {
    return _pages->widget(index);
}

// Builds one page as a column inside its own scroll area: picture, title, description, numbered
// key points, tip. The scroll area is returned without a parent, and the stack takes ownership
// when the page is added.
QWidget *TutorialScreen::buildPage(const TutorialStep &step) {
    auto *content = new QWidget;
    content->setMaximumWidth(720);
    auto *column = widgets::newLayout<QVBoxLayout>(content, {20, 20, 20, 20}, 14);
    if (step.mock) {
        QWidget *mock = buildTutorialMock(*step.mock);
        // The picture keeps a width between 360 and 420 pixels, whatever room the page has up to
        // its own limit of 720.
        mock->setMinimumWidth(360);
        mock->setMaximumWidth(420);
        column->addWidget(mock, 0, Qt::AlignHCenter);
    } else {
        auto *tile = new QLabel;
        tile->setObjectName(QStringLiteral("tutorialVisualization"));
        tile->setFixedSize(140, 140);
        tile->setAlignment(Qt::AlignCenter);
        tile->setPixmap(widgets::iconPixmap(step.icon, Qt::white, 64));
        // Set before the page is first shown, so the style sheet sees the value when it first
        // styles the tile and no restyling is needed.
        tile->setProperty("tutorialAccent", step.accentName);
        column->addWidget(tile, 0, Qt::AlignHCenter);
    }
    auto *title = new QLabel(step.title);
    title->setObjectName(QStringLiteral("tutorialPageTitle"));
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto *description = new QLabel(step.description);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    description->setObjectName(QStringLiteral("tutorialPageDescription"));
    column->addWidget(description);
    int number = 1;
    for (const QString &point : step.keyPoints) {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("tutorialKeyPoint"));
        auto *row = widgets::newLayout<QHBoxLayout>(card, {12, 10, 12, 10}, 12);
        // The badge counts from 1 again on each page, in the order of the key points.
        auto *badge = new QLabel(QString::number(number++));
        badge->setFixedSize(28, 28);
        badge->setAlignment(Qt::AlignCenter);
        badge->setObjectName(QStringLiteral("tutorialKeyPointNumber"));
        badge->setProperty("tutorialAccent", step.accentName);
        row->addWidget(badge, 0, Qt::AlignTop);
        auto *text = new QLabel(point);
        text->setWordWrap(true);
        text->setObjectName(QStringLiteral("tutorialKeyPointText"));
        row->addWidget(text, 1);
        column->addWidget(card);
    }
    auto *tip = new QFrame;
    tip->setObjectName(QStringLiteral("tutorialTip"));
    tip->setProperty("tutorialAccent", step.accentName);
    auto *tipRow = widgets::newLayout<QHBoxLayout>(tip, {12, 10, 12, 10});
    auto *info = new QLabel;
    info->setPixmap(widgets::iconPixmap(QStringLiteral("info"), step.accent, 22));
    tipRow->addWidget(info, 0, Qt::AlignTop);
    auto *tipText = new QLabel(step.tip);
    tipText->setWordWrap(true);
    tipText->setObjectName(QStringLiteral("tutorialTipText"));
    tipRow->addWidget(tipText, 1);
    column->addWidget(tip);
    column->addStretch();
    auto *scroll = tutScroll(content);
    scroll->setProperty("tutorialPage", true);
    return scroll;
}

// On the last page there is no page after, so the same button ends the tutorial.
void TutorialScreen::nextPage() {
    // During the fade-out _index still names the old page, so a second press would aim at the same
    // target and restart the fade. The flag also holds through the fade-in, which keeps a quick
    // press from skipping a page or finishing early.
    if (_switching) {
        return;
    }
    if (const std::optional<int> page = tutorialPageAfter(_index, 1, pageCount())) {
        goToPage(*page);
        return;
    }
    finishTutorial();
}

void TutorialScreen::previousPage() {
    if (_switching) {
        return;
    }
    // On the first page there is no target and nothing happens; Back never closes the tutorial.
    if (const std::optional<int> page = tutorialPageAfter(_index, -1, pageCount())) {
        goToPage(*page);
    }
}

void TutorialScreen::goToPage(int page) {
    if (page < 0 || page >= pageCount()) {
        return;
    }
    // showIndex leaves the opacity alone, so an opening fade that is still running carries on over
    // the new page.
    if (!_animated) {
        showIndex(page);
        return;
    }
    // Fade the old page out, then switch and fade the new one in.
    _switching = true;
    // Stopping an animation before its end does not emit finished, so an interrupted opening fade
    // triggers no handler.
    _fadeAnimation->stop();
    // Starts from the opacity now on screen. If the opening fade had reached 0.4, the page goes
    // from 0.4 to 0 rather than jumping to full strength first.
    _fadeAnimation->setStartValue(_fade->opacity());
    _fadeAnimation->setEndValue(0.0);
    disconnect(_fadeAnimation, &QPropertyAnimation::finished, this, nullptr);
    connect(_fadeAnimation, &QPropertyAnimation::finished, this, [this, page] {
        // Both fades end with the same signal of the same animation. Without this disconnect the
        // handler would run again after the fade-in, and the new page would fade in a second time.
        disconnect(_fadeAnimation, &QPropertyAnimation::finished, this, nullptr);
        // The opacity is 0 here, so the change of page and the jump in the new page's layout are
        // not seen.
        showIndex(page);
        _fadeAnimation->setStartValue(0.0);
        _fadeAnimation->setEndValue(1.0);
        connect(_fadeAnimation, &QPropertyAnimation::finished, this, [this] {
            disconnect(_fadeAnimation, &QPropertyAnimation::finished, this, nullptr);
            // Only now do Next and Back respond again. Any new way out of this sequence has to
            // clear the flag too, or both buttons stay dead.
            _switching = false;
        });
        _fadeAnimation->start();
    });
    _fadeAnimation->start();
}

// The one place where the current page changes. The index is stored first because updateChrome
// derives everything from it.
void TutorialScreen::showIndex(int index) {
    _index = index;
    _pages->setCurrentIndex(index);
    updateChrome();
}

void TutorialScreen::updateChrome() {
    const int total = pageCount();
    // The index counts from 0 and the text from 1: the first of 13 pages passes 1 and 13.
    _pill->setText(tutText("tutStepPill").arg(_index + 1).arg(total));
    _pill->setAccessibleName(_pill->text());
    _back->setEnabled(_index > 0);
    // Index 12 of 13 pages is the last and shows Done. The label follows the same bound that makes
    // nextPage finish there.
    _next->setText(_index == total - 1 ? tutText("tutDone") : tutText("tutNext"));
    _next->setAccessibleName(_next->text());
    _dots->setAccessibleName(tutText("tutPageDots").arg(_index + 1).arg(total));
    // The dots come back in the order they were added, so position i stands for page i. Any other
    // QFrame placed directly in this row, a QLabel included, would be counted as a dot and shift
    // that match.
    const QList<QFrame *> dots = _dots->findChildren<QFrame *>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < dots.size(); ++i) {
        const bool current = i == _index;
        dots.at(i)->setFixedWidth(current ? 24 : 8);
        // These widgets may already be styled, and Qt does not re-evaluate property selectors on a
        // plain setProperty, so the change goes through the theme's helper.
        theme::AppTheme::setStyleProperty(dots.at(i), "tutorialDotCurrent", current);
    }
}

void TutorialScreen::finishTutorial() {
    // Skip and Done both lead here. A repeated call, for instance from a double click, must not
    // run the action twice or pop the page below as well.
    if (_finished) {
        return;
    }
    _finished = true;
    if (_onFinish) {
        // The action puts its page where the tutorial was.
        _onFinish(this);
        return;
    }
    nav::popTop(this);
}

// ---- completion ----

SetupTutorialCompletionScreen::SetupTutorialCompletionScreen(TutorialsNavigation &navigation, QString organizationId,
                                                             std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _navigation(navigation), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)) {
    setObjectName(QStringLiteral("setupTutorialCompletionScreen"));
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    outer->addWidget(page_scaffold::backHeaderBar(this, tutText("tutDoneTitle"), tutText("tutBack"),
                                                  QStringLiteral("setupTutorialDoneBack")));

    auto *body = new QWidget;
    body->setMaximumWidth(720);
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = widgets::newLayout<QVBoxLayout>(body, {16, 20, 16, 24}, 12);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("setupTutorialDoneCard"));
    auto *cardColumn = widgets::newLayout<QVBoxLayout>(card, {18, 16, 18, 16});
    auto *headline = new QLabel(tutText("tutDoneHeadline"));
    headline->setWordWrap(true);
    headline->setObjectName(QStringLiteral("setupTutorialDoneHeadline"));
    auto *line = new QLabel(tutText("tutDoneLine"));
    line->setWordWrap(true);
    line->setObjectName(QStringLiteral("setupTutorialDoneLine"));
    cardColumn->addWidget(headline);
    cardColumn->addWidget(line);
    column->addWidget(card);
    // Each pair holds a text key and an object name. The key serves twice: for the button's label
    // and for the title of the page it opens.
    for (const auto &[key, name] :
         {std::pair{"tutDoneFirstGame", "setupTutorialFirstGame"}, std::pair{"tutDoneStadium", "setupTutorialStadium"},
          std::pair{"tutDoneMatchday", "setupTutorialMatchday"}}) {
        // A lambda cannot capture a structured binding before C++20, hence the plain copy. The
        // pointer refers to a string literal and stays valid for as long as the button can be
        // clicked.
        const char *textKey = key;
        auto *button =
            widgets::primaryButton(tutText(textKey), QColor(theme::AppColors::brand), QString::fromLatin1(name));
        // The title is read when tapped, so it follows the language shown then.
        connect(button, &QPushButton::clicked, this,
                [this, textKey] { nav::push(this, new TutorialPlaceholderScreen(tutText(textKey)), false); });
        column->addWidget(button);
    }
    auto *ret = widgets::outlinedButton(tutText("tutDoneReturn"), QStringLiteral("setupTutorialReturn"));
    connect(ret, &QPushButton::clicked, this, [this] { finishTutorialAndReset(); });
    column->addWidget(ret);
    column->addStretch();
    outer->addWidget(new widgets::AppBackground(tutScroll(body)), 1);
}

// Leaves through the navigation rather than by popping this page, since the set-up pages beneath
// it have to go as well. The ids go along so that the new list has the same organization and
// member.
void SetupTutorialCompletionScreen::finishTutorialAndReset() {
    _navigation.resetToTutorials(this, _organizationId, _memberId);
}

} // namespace quorvel
