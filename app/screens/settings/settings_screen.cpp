/*
 * Builds the settings hub page: a header bar, a search field and one card per category holding its
 * tiles, plus the spotlight that leads through the set-up tutorial. The state object holds
 * permissions, consents, open categories and the tutorial step; when it reports a change, or the
 * search text changes, rebuild() throws the cards away and makes them anew from the rules in
 * settings_rules. Tile clicks go through openTile() to the state or to the navigation, or run the
 * tutorial step. Each full rebuild ends in syncSetupSpotlight() and scheduleSetupScroll(), which
 * find the target tile again by a property, since the widgets from the last pass are gone.
 */
#include "screens/settings/settings_screen.h"

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/settings/legal_document_screen.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "services/accounts/auth_facade.h"
#include "services/accounts/saved_account.h"
#include "services/home/legal_consent_gate.h"
#include "services/supabase/legal_document_operations.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "utils/json_utils.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/kit_environment.h"
#include "widgets/language_flag.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The invisible mark U+00AD in catalogue texts, which says where a long word may be broken.
const QChar kHubSoftHyphen(0x00AD);

QString hubText(const char *key) {
    return widgets::kitText(key);
}

// Takes the text by value because remove() edits in place, so the caller's string keeps its marks.
QString hubWithoutSoftHyphens(QString text) {
    return text.remove(kHubSoftHyphen);
}

// The Material icon a tile or category shows.
QString hubMaterialName(SettingsTileId tile) {
    // Has no default case, so a compiler that checks enum switches can point out a new tile
    // without an icon. The empty string after the switch leads buildTile() to the icon from the
    // tile's spec, if no pixmap comes of it.
    switch (tile) {
    case SettingsTileId::language:
        return QStringLiteral("language");
    case SettingsTileId::display:
        return QStringLiteral("display_settings");
    case SettingsTileId::notifications:
        return QStringLiteral("notifications");
    case SettingsTileId::dashboardShortcuts:
    case SettingsTileId::radioPartnerLayouts:
        return QStringLiteral("dashboard_customize");
    case SettingsTileId::appHelp:
        return QStringLiteral("help_outline");
    case SettingsTileId::tutorials:
        return QStringLiteral("school");
    case SettingsTileId::offlineMode:
        return QStringLiteral("cloud_download");
    case SettingsTileId::myClubData:
        return QStringLiteral("apartment");
    case SettingsTileId::members:
        return QStringLiteral("people");
    case SettingsTileId::roles:
        return QStringLiteral("admin_panel_settings");
    case SettingsTileId::competitions:
        return QStringLiteral("emoji_events");
    case SettingsTileId::radioPartners:
        return QStringLiteral("settings");
    case SettingsTileId::beta:
        return QStringLiteral("science");
    case SettingsTileId::privacyPolicy:
        return QStringLiteral("privacy_tip");
    case SettingsTileId::dpa:
        return QStringLiteral("handshake");
    case SettingsTileId::licenseAgreement:
        return QStringLiteral("verified_user");
    case SettingsTileId::terms:
        return QStringLiteral("description");
    case SettingsTileId::tom:
        return QStringLiteral("security");
    case SettingsTileId::brandNotices:
        return QStringLiteral("shield");
    }
    return {};
}

QString hubCategoryIconName(const QString &category) {
    if (category == QLatin1String("general")) {
        return QStringLiteral("tune");
    }
    if (category == QLatin1String("team")) {
        return QStringLiteral("groups");
    }
    if (category == QLatin1String("stadium")) {
        return QStringLiteral("stadium");
    }
    if (category == QLatin1String("admin")) {
        return QStringLiteral("admin_panel_settings");
    }
    // Reached by "legal" and equally by an id that none of the tests above knows.
    return QStringLiteral("gavel");
}

// Writes no zone or offset, so the result reads as local time only because the caller passes the
// current local time.
QString hubLocalIso(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

// ---- screen ----

SettingsScreen::SettingsScreen(SettingsHubEnvironment &env, SettingsHubNavigation &navigation,
                               SettingsScreenArguments arguments, QWidget *parent)
    : QWidget(parent), _env(env), _navigation(navigation),
      _state(new SettingsState(env, *this, std::move(arguments), this)) {
    // The initializer list has already made the state, and it must: headerTitle() below and the
    // bottom margin further down both read from it. The state receives a reference to this screen
    // before any widget exists.
    setObjectName(QStringLiteral("settingsScreen"));
    auto *outer = page_scaffold::pageColumn(this);

    _header = new widgets::AppHeaderBar(headerTitle(), this);
    auto *back = widgets::AppHeaderBar::makeButton(QStringLiteral("arrow_back"), hubText("settingsHubBack"),
                                                   QStringLiteral("settings_back"), _header);
    _back = back;
    back->setFixedWidth(40);
    _header->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] {
        // Pops this page if there is one to go back to. Only when that fails is the page replaced
        // by home, and not in restricted mode, where the button then does nothing and the user
        // stays here.
        if (!nav::popTop(this) && !_state->isRestrictedModeActive()) {
            _navigation.replaceWithHome(this, _state->arguments());
        }
    });
    _menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), hubText("settingsHubMenu"),
                                              QStringLiteral("settings_menu"), _header);
    _header->addAction(_menu);
    connect(_menu, &QToolButton::clicked, this, [this] {
        // rebuild() already hides the button in restricted mode; the test here keeps the drawer
        // shut even if a click arrives while the button is still showing.
        if (!_state->isRestrictedModeActive()) {
            _navigation.openDrawer(this, _state->arguments());
        }
    });
    outer->addWidget(_header);

    auto *body = new QWidget(this);
    auto *bodyColumn = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    _loading = new QWidget(body);
    auto *loadingColumn = new QVBoxLayout(_loading);
    loadingColumn->addStretch();
    auto *bar = new QProgressBar(_loading);
    _loadingBar = bar;
    // A range from 0 to 0 makes QProgressBar show a busy animation instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    bar->setAccessibleName(hubText("settingsHubLoading"));
    loadingColumn->addWidget(bar, 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    bodyColumn->addWidget(_loading);

    _scroll = widgets::plainScrollArea(body);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("settings_page"));
    _page = page;
    auto *pageColumn = new QVBoxLayout(page);
    // During the set-up tutorial the coach mark's card must not hide the last tiles.
    pageColumn->setContentsMargins(16, 16, 16, _state->setupTutorialActive() ? 160 : 24);
    pageColumn->setSpacing(0);
    auto *searchRow = new QHBoxLayout;
    _search = new QLineEdit(page);
    _search->setObjectName(QStringLiteral("settings_search"));
    _search->setPlaceholderText(hubText("settingsHubSearchHint"));
    _search->setAccessibleName(hubText("settingsHubSearchHint"));
    // The built-in clear button stays off because the separate one below also takes the focus out
    // of the field.
    _search->setClearButtonEnabled(false);
    _search->setMinimumHeight(44);
    searchRow->addWidget(_search, 1);
    auto *clear = new QToolButton(page);
    _clear = clear;
    clear->setObjectName(QStringLiteral("settings_search_clear"));
    clear->setIcon(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::brand), 18));
    clear->setToolTip(hubText("settingsHubSearchClear"));
    clear->setAccessibleName(hubText("settingsHubSearchClear"));
    clear->setVisible(false);
    searchRow->addWidget(clear);
    pageColumn->addLayout(searchRow);
    connect(clear, &QToolButton::clicked, this, [this] {
        // Clearing emits textChanged, so the handler below hides this button and rebuilds the
        // list; nothing else is needed here.
        _search->clear();
        _search->clearFocus();
    });
    connect(_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        // A search of blanks only counts as empty, in line with rebuild(), which trims the text
        // before using it.
        clear->setVisible(!text.trimmed().isEmpty());
        rebuild();
    });
    pageColumn->addSpacing(20);
    // The cards live in their own widget below the search row. rebuild() empties only this
    // widget's layout, so the search field survives each keystroke with its focus and cursor.
    _content = new QWidget(page);
    _list = widgets::newLayout<QVBoxLayout>(_content, {0, 0, 0, 0}, 14);
    pageColumn->addWidget(_content);
    pageColumn->addStretch();
    _scroll->setWidget(page);
    bodyColumn->addWidget(_scroll, 1);
    outer->addWidget(widgets::AppBackground::wrapInStatusBanners(body), 1);

    // Must exist before the first rebuild(), which ends in syncSetupSpotlight() and uses the guide
    // there without a null check.
    _setupGuide = new SetupTutorialGuide(
        this, [this](QWidget *from) { _navigation.leaveSetupTutorial(from, _state->arguments()); });
    connect(_state, &SettingsState::changed, this, [this] { rebuild(); });
    // A new step has a new target tile, so both scroll flags start over. Without this,
    // _setupTargetReady from the step before would stop scheduleSetupScroll() from ever moving to
    // the next tile.
    connect(_state, &SettingsState::setupStepChanged, this, [this] {
        _setupTargetReady = false;
        _setupScrollScheduled = false;
    });
    // The callback holds the screen weakly and answers false once it is gone. A screen without a
    // navigator counts as current, since nothing can lie on top of it there.
    QPointer<SettingsScreen> self(this);
    _state->setRouteIsCurrent([self] {
        if (!self) {
            return false;
        }
        AppNavigator *navigator = nav::navigatorOf(self);
        return !navigator || navigator->isTopmost(self);
    });
    // Draws the page once from the state as it stands, so that the loading bar or the tiles are
    // set correctly before anything is reported. start() comes last, so a change it signals finds
    // the connections, the list and the guide in place.
    rebuild();
    _state->start();
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Sent by Qt when a translator is installed or removed; the texts set in the constructor do
    // not follow by themselves.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void SettingsScreen::retranslate() {
    _header->setTitle(headerTitle());
    // The first entry spells out the pair type, from which the type of the whole braced list is
    // deduced. A new header or search button with a tooltip needs an entry here, or it keeps the
    // old language.
    for (const auto &[button, key] : {std::pair<QToolButton *, const char *>{_back, "settingsHubBack"},
                                      {_menu, "settingsHubMenu"},
                                      {_clear, "settingsHubSearchClear"}}) {
        button->setToolTip(hubText(key));
        button->setAccessibleName(hubText(key));
    }
    _search->setPlaceholderText(hubText("settingsHubSearchHint"));
    _search->setAccessibleName(hubText("settingsHubSearchHint"));
    _loadingBar->setAccessibleName(hubText("settingsHubLoading"));
    // The tiles, the categories and the search's matches are all built from the catalogue.
    rebuild();
}

QString SettingsScreen::headerTitle() const {
    switch (_state->arguments().scope) {
    case SettingsSectionScope::club:
        return hubText("settingsHubTitleClub");
    case SettingsSectionScope::general:
        return hubText("settingsHubTitleGeneral");
    // Breaks out to the common return below, which also gives a title for a value outside the
    // enum.
    case SettingsSectionScope::all:
        break;
    }
    return hubText("settingsHubTitleAll");
}

// Shows either the loading bar or the list, and fills the list from scratch. The search text is
// read from the field each time and not stored, so the method can be called at any moment after
// the constructor has built the widgets.
void SettingsScreen::rebuild() {
    const SettingsState &s = *_state;
    // Consents hold the page back only when it was entered through the compliance gate. Otherwise
    // the tiles appear as soon as the permissions are known, and consent marks can follow with a
    // later rebuild.
    const bool loading = s.permissionsLoading() || (s.arguments().complianceGateEntry && s.legalConsentsLoading());
    _loading->setVisible(loading);
    _scroll->setVisible(!loading);
    _menu->setVisible(!s.isRestrictedModeActive() && _navigation.hasDrawer());

    // Comes before the return for loading, so no tiles from earlier permissions stay in the list
    // while new ones load. On that path the spotlight is not synced either; the next rebuild after
    // loading does it.
    page_scaffold::discardItems(_list, true);
    if (loading) {
        return;
    }
    const SettingsVisibility visibility = s.visibility();
    const QString search = _search->text().trimmed();
    bool anyShown = false;
    for (const QString &category : settingsCategoryIds()) {
        const QList<SettingsTileId> tiles = visibleSettingsTiles(category, visibility, search);
        // Empty both when the category may not appear and when none of its tiles matches the
        // search; in either case no card is drawn.
        if (tiles.isEmpty()) {
            continue;
        }
        anyShown = true;
        _list->addWidget(buildCategory(category, tiles));
    }
    // Takes precedence over the no-match notice and does not depend on the search or on whether
    // cards are shown.
    if (s.isRestrictedModeActive() && !visibility.flags.canViewLegalCategory) {
        // Held back by a consent this member cannot give: say who gives it and what to do.
        auto *notice = new QLabel(hubText("settingsHubConsentByOthers"), _content);
        notice->setObjectName(QStringLiteral("settings_consent_by_others"));
        notice->setWordWrap(true);
        notice->setAlignment(Qt::AlignCenter);
        _list->addWidget(notice);
    } else if (!anyShown && search.size() >= 3) {
        auto *notice = new QLabel(hubText("settingsHubNoMatch"), _content);
        notice->setObjectName(QStringLiteral("settings_no_match"));
        notice->setAlignment(Qt::AlignCenter);
        _list->addWidget(notice);
    }
    syncSetupSpotlight();
}

// ---- set-up tutorial ----

namespace {

void hubTutorialLog(const QString &line) {
    appLog(QStringLiteral("[%1][Tutorial][Settings] %2").arg(hubLocalIso(QDateTime::currentDateTime()), line));
}

} // namespace

// Finds the tile that buildTile() marked for the current step. A closed category builds no tiles,
// so the result is null until it is opened. isHidden() asks for the tile's own state, unlike
// isVisible(), so a tile whose parent is not on screen yet still counts.
QWidget *SettingsScreen::findSetupTile() const {
    for (QWidget *tile : _content->findChildren<QWidget *>()) {
        if (tile->property("setupTutorialTarget").toBool() && !tile->isHidden()) {
            return tile;
        }
    }
    return nullptr;
}

// Brings the overlay in line with the list just built: removes it if the target tile is not on
// offer, shows a new one for a new step, or lets the present one look for its tile again.
void SettingsScreen::syncSetupSpotlight() {
    const SettingsTileId target = _state->setupTargetTile();
    const QString search = _search->text().trimmed();
    // The target must be allowed and also match the search, as otherwise the spotlight would point
    // at a tile that the list leaves out.
    const bool passes = _state->setupTutorialActive() && !_state->permissionsLoading() &&
                        settingsTileAllowed(target, _state->visibility()) &&
                        settingsSearchMatches(search, settingsTileSearchTexts(target, _state->isPrivateAccount()));
    if (!passes) {
        _setupGuide->clear();
        // Resetting to -1 makes the next pass differ from every real step, so the overlay is
        // created again, for example after the search is cleared.
        _setupOverlayStep = -1;
        return;
    }
    // Serves as the index into the three tables below and into the names in scheduleSetupScroll().
    // They must keep the order of the SetupStep values, which must run from 0 to 2.
    const int step = static_cast<int>(_state->setupStep());
    if (step != _setupOverlayStep || !_setupGuide->current()) {
        static const char *const progressKeys[] = {"tutStep1Progress", "tutStep2Progress", "tutStep3Progress"};
        static const char *const messageKeys[] = {"tutHubClubDataMessage", "tutHubCompetitionsMessage",
                                                  "tutHubRadioPartnersMessage"};
        static const char *const tags[] = {"Settings/MyClubDataTile", "Settings/CompetitionsTile",
                                           "Settings/RadioPartnersTile"};
        widgets::TutorialSpotlightOptions options;
        QPointer<SettingsScreen> self(this);
        // Looks the tile up on each call instead of keeping a pointer, because every rebuild
        // replaces the tile widgets.
        options.findTarget = [self]() -> QWidget * { return self ? self->findSetupTile() : nullptr; };
        options.message = hubText(messageKeys[step]);
        options.actionLabel = hubText("tutOverlayOpen");
        options.onAction = [this] {
            fireAndForget(_state->runSetupStep(), QStringLiteral("SettingsScreen"), QStringLiteral("tutorial"));
        };
        options.onTargetTap = options.onAction;
        options.progressLabel = hubText(progressKeys[step]);
        // Counts the steps already finished: 0 for the first, about 0.33 for the second and about
        // 0.67 for the third.
        options.progress = step / 3.0;
        options.logTag = QString::fromLatin1(tags[step]);
        _setupGuide->show(std::move(options));
        _setupOverlayStep = step;
    } else {
        // Same step, but the tiles are new, so the overlay has to find its target again. Waiting
        // for the next turn of the event loop gives the layout time to place them; the QPointer
        // covers an overlay deleted in the meantime.
        QPointer<widgets::TutorialSpotlightOverlay> overlay(_setupGuide->current());
        QTimer::singleShot(0, this, [overlay] {
            if (overlay) {
                overlay->refreshTarget();
            }
        });
    }
    scheduleSetupScroll();
}

// Scrolls the target tile into view once per step. _setupScrollScheduled keeps repeated rebuilds
// from queuing a second scroll, and _setupTargetReady keeps later rebuilds from pulling the page
// back after the user has scrolled away.
void SettingsScreen::scheduleSetupScroll() {
    if (!_state->setupTutorialActive() || _setupTargetReady || _setupScrollScheduled) {
        return;
    }
    _setupScrollScheduled = true;
    static const char *const names[] = {"My Club Data tile", "Competitions tile", "Radio Partners tile"};
    const QString name = QString::fromLatin1(names[static_cast<int>(_state->setupStep())]);
    hubTutorialLog(QStringLiteral("scheduling instant scroll to ") + name);
    // Deferred because the rebuild has only just created the tiles and their positions are not
    // settled until the layout has run.
    QTimer::singleShot(0, this, [this, name] {
        // Cleared before the checks, so that each way out of this function, the retry included,
        // leaves a new scroll possible.
        _setupScrollScheduled = false;
        if (!_state->setupTutorialActive() || _setupTargetReady) {
            return;
        }
        QWidget *tile = findSetupTile();
        if (!tile) {
            hubTutorialLog(name + QStringLiteral(" context not ready yet"));
            // Tries again about every 16 ms for as long as the tutorial is active and the tile is
            // not there, for instance while its category is closed.
            QTimer::singleShot(16, this, [this] {
                if (_state->setupTutorialActive() && !_setupTargetReady) {
                    scheduleSetupScroll();
                }
            });
            return;
        }
        // The share of the visible height left free above the tile. With a viewport of 600 and a
        // tile at 900, the page scrolls to 900 - 120 = 780, or for radio partners to 900 - 48 =
        // 852. The scroll bar limits the value to its range.
        const double share = _state->setupStep() == SettingsState::SetupStep::radioPartners ? 0.08 : 0.2;
        const int top = tile->mapTo(_page, QPoint(0, 0)).y();
        _scroll->verticalScrollBar()->setValue(top - static_cast<int>(share * _scroll->viewport()->height()));
        _setupTargetReady = true;
        if (widgets::TutorialSpotlightOverlay *overlay = _setupGuide->current()) {
            overlay->refreshTarget();
        }
        hubTutorialLog(name + QStringLiteral(" scrolled into view and marked as ready"));
    });
}

// Makes a tile's label in one of two ways: plain text that eventFilter() breaks at soft hyphens,
// or rich text with the matching words lit. A search of three characters or more takes the second
// way, and so does any text without soft hyphens.
QWidget *SettingsScreen::highlightedText(const QString &text, const char *look, QWidget *parent) {
    auto *label = office::officeLabel(QString(), look, {}, parent);
    const QString search = _search->text().trimmed();
    if (search.size() < 3 && text.contains(kHubSoftHyphen)) {
        // Long German words break at their soft hyphens once the tile's width is known.
        label->setText(hubWithoutSoftHyphens(text));
        // The text with its marks is kept here because the label itself shows it without them;
        // eventFilter() breaks from this source each time, not from an earlier result.
        label->setProperty("hyphenSource", text);
        label->installEventFilter(this);
        return label;
    }
    QString html;
    const QString litFill = QColor(theme::AppColors::brand).name();
    // Soft hyphens go before matching, or a mark inside a word would stop it from matching the
    // search.
    for (const auto &[run, lit] : settingsHighlightRuns(hubWithoutSoftHyphens(text), search)) {
        // Each run is escaped by itself, since the label reads HTML and a catalogue text with "&"
        // or "<" would otherwise be taken as markup.
        html += lit ? QStringLiteral("<span style=\"background-color:%1; color:white; font-weight:bold;\">%2</span>")
                          .arg(litFill, run.toHtmlEscaped())
                    : run.toHtmlEscaped();
    }
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    return label;
}

// Breaks the labels prepared by highlightedText() anew whenever their width changes. The event is
// passed on, so the label still handles its own resize.
bool SettingsScreen::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize) {
        if (auto *label = qobject_cast<QLabel *>(watched)) {
            const QString source = label->property("hyphenSource").toString();
            if (!source.isEmpty()) {
                const QFontMetricsF metrics(label->font());
                const double width = label->contentsRect().width();
                const QString laid = settingsHyphenate(source, [&metrics, width](const QString &line) {
                    return metrics.horizontalAdvance(line) <= width;
                });
                // Setting the text can change the label's height and bring another resize;
                // skipping an equal text ends that circle.
                if (laid != label->text()) {
                    label->setText(laid);
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Builds one card with a clickable header and a host for its tiles. The tiles passed in have
// already been filtered by permission and search; this method decides only whether they are
// unfolded.
QWidget *SettingsScreen::buildCategory(const QString &category, const QList<SettingsTileId> &tiles) {
    // A search unfolds each card so that matches can be seen. Clicking the header during a search
    // still toggles the stored state, but the card stays open until the field is empty again.
    const bool open = _state->isCategoryOpen(category) || !_search->text().trimmed().isEmpty();
    auto *card = new QWidget(_content);
    card->setObjectName(QStringLiteral("settings_category_") + category);
    // Lets a style sheet paint the background of a plain QWidget.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setProperty("settingsCategory", open ? QStringLiteral("open") : QStringLiteral("closed"));
    auto *column = widgets::newLayout<QVBoxLayout>(card, {12, 10, 12, 12}, 12);

    auto *header = new widgets::LayoutSizedButton(widgets::LayoutSizedButton::Floor::layout, card);
    header->setObjectName(QStringLiteral("settings_category_header_") + category);
    const QString title = hubText(settingsCategoryTitleKey(category));
    header->setAccessibleName(title);
    header->setCheckable(false);
    header->setCursor(Qt::PointingHandCursor);
    header->setProperty("settingsCategoryHeader", true);
    auto *headerRow = widgets::newLayout<QHBoxLayout>(header, {4, 4, 4, 4});
    auto *badge = new QLabel(header);
    badge->setFixedSize(42, 42);
    badge->setAlignment(Qt::AlignCenter);
    office::setOfficeText(badge, "hub-category-badge");
    const QPixmap icon = widgets::iconPixmap(hubCategoryIconName(category), QColor(theme::AppColors::brand), 24);
    badge->setPixmap(icon);
    headerRow->addWidget(badge);
    auto *label = new QLabel(title, header);
    office::setOfficeText(label, "navy-16-bold");
    headerRow->addWidget(label, 1);
    auto *arrow = new QLabel(header);
    arrow->setPixmap(widgets::iconPixmap(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                         QColor(theme::AppColors::brand), 24));
    headerRow->addWidget(arrow);
    // Lets clicks and hovering on the badge, title and arrow go through to the button beneath
    // them.
    for (QLabel *part : {badge, label, arrow}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    header->setMinimumHeight(54);
    connect(header, &QPushButton::clicked, this, [this, category] { _state->toggleCategory(category); });
    column->addWidget(header);

    auto *tilesHost = new QWidget(card);
    tilesHost->setObjectName((open ? QStringLiteral("expanded_") : QStringLiteral("collapsed_")) + category);
    auto *tilesColumn = widgets::newLayout<QVBoxLayout>(tilesHost, {0, 0, 0, 0}, 12);
    if (open) {
        // Walks the full list to get each tile's spec and keep the display order; the tiles passed
        // in carry ids only. A closed card skips this, so its tiles do not exist as widgets.
        for (const SettingsTileSpec &spec : settingsTiles()) {
            if (tiles.contains(spec.id)) {
                tilesColumn->addWidget(buildTile(spec));
            }
        }
    } else {
        tilesHost->setVisible(false);
    }
    column->addWidget(tilesHost);
    return card;
}

// Builds one tile as a button with icon, title, subtitle and, for the app help, a line from the
// matching help page. It reads the search, the consents and the tutorial step at this moment, so a
// change in them shows only after a rebuild.
QWidget *SettingsScreen::buildTile(const SettingsTileSpec &spec) {
    const QString title = hubWithoutSoftHyphens(hubText(spec.titleKey));
    QString subtitle = hubText(spec.subtitleKey);
    if (spec.id == SettingsTileId::language) {
        // Adds the name of the current language in brackets; a code other than "en" shows as
        // German.
        subtitle += QStringLiteral(" (") +
                    (_env.languageCode() == QLatin1String("en") ? hubText("accountLanguageEnglish")
                                                                : hubText("accountLanguageGerman")) +
                    QStringLiteral(")");
    }
    const bool missing = !spec.consentColumn.isEmpty() && _state->isConsentMissing(spec.consentColumn);
    auto *tile = new widgets::LayoutSizedButton(widgets::LayoutSizedButton::Floor::layout, _content);
    // Taken from the translated title, so the object name changes with the app language.
    tile->setObjectName(QStringLiteral("settings_tile_") + title);
    tile->setProperty("consentMissing", missing);
    tile->setCursor(Qt::PointingHandCursor);
    // The catalogue's words, soft hyphens included: readers skip them.
    tile->setAccessibleName(hubText(spec.titleKey));
    // Puts the missing consent into words for screen readers, next to the property set above.
    tile->setAccessibleDescription(missing ? subtitle + QStringLiteral(" – ") + hubText("settingsHubConsentMissing")
                                           : subtitle);
    tile->setProperty("settingsHubTile", true);
    auto *row = widgets::newLayout<QHBoxLayout>(tile, {12, 10, 12, 10}, 12);
    auto *iconBox = new QLabel(tile);
    iconBox->setFixedSize(44, 44);
    iconBox->setAlignment(Qt::AlignCenter);
    office::setOfficeText(iconBox, "hub-tile-icon");
    QPixmap icon = widgets::iconPixmap(hubMaterialName(spec.id), QColor(theme::AppColors::brand), 24);
    // Falls back to the spec's own icon when the name from hubMaterialName() yields no picture.
    if (icon.isNull()) {
        icon = widgets::iconPixmap(spec.icon, QColor(theme::AppColors::brand), 24);
    }
    iconBox->setPixmap(icon);
    row->addWidget(iconBox);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QWidget *titleLabel = highlightedText(hubText(spec.titleKey), "hub-tile-title", tile);
    titleLabel->setObjectName(QStringLiteral("settings_tile_title"));
    QWidget *subtitleLabel = highlightedText(subtitle, "hub-tile-subtitle", tile);
    subtitleLabel->setObjectName(QStringLiteral("settings_tile_subtitle"));
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    QWidget *snippetLabel = nullptr;
    if (spec.id == SettingsTileId::appHelp) {
        // The first three search texts are title, subtitle and category label, which the tile or
        // its card shows already; only the page texts after them may supply the snippet. A text
        // added in front of them would have to change this number.
        QStringList pages = settingsTileSearchTexts(spec.id, _state->isPrivateAccount()).mid(3);
        if (const std::optional<QString> snippet = settingsSearchSnippet(_search->text(), pages)) {
            snippetLabel = highlightedText(*snippet, "hub-tile-snippet", tile);
            snippetLabel->setObjectName(QStringLiteral("settings_tile_snippet"));
            texts->addWidget(snippetLabel);
        }
    }
    if (_state->setupTutorialActive() && spec.id == _state->setupTargetTile()) {
        // The mark that findSetupTile() searches for. At most one tile per rebuild carries it,
        // because a step has a single target.
        tile->setProperty("setupTutorialTarget", true);
    }
    row->addLayout(texts, 1);
    auto *chevron = new QLabel(tile);
    chevron->setPixmap(widgets::iconPixmap(QStringLiteral("chevron_right"), QColor(theme::AppColors::textMuted), 20));
    row->addWidget(chevron);
    // The casts give the braced list one common type. The snippet label is null when there is no
    // snippet, hence the test inside the loop.
    for (QWidget *part :
         {static_cast<QWidget *>(iconBox), titleLabel, subtitleLabel, snippetLabel, static_cast<QWidget *>(chevron)}) {
        if (part) {
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    tile->setMinimumHeight(68);
    // Copied so that the click handler, which outlives this call, does not hold on to the spec
    // reference.
    const SettingsTileId id = spec.id;
    connect(tile, &QPushButton::clicked, this, [this, id] {
        // During the tutorial the current step's tile (and the club data tile) run the step.
        if (_state->setupTutorialActive() && (id == _state->setupTargetTile() || id == SettingsTileId::myClubData)) {
            // Outside its own step the club data tile opens in the normal way, so users can go
            // back to their club data without starting the current step.
            if (id == SettingsTileId::myClubData && _state->setupStep() != SettingsState::SetupStep::myClubData) {
                openTile(id);
                return;
            }
            fireAndForget(_state->runSetupStep(), QStringLiteral("SettingsScreen"), QStringLiteral("tutorial"));
            return;
        }
        openTile(id);
    });
    return tile;
}

// Sends a tile to one of three places: the language picker, the legal document flow for tiles with
// a consent column, or the navigation for the rest.
void SettingsScreen::openTile(SettingsTileId tile) {
    if (tile == SettingsTileId::language) {
        showLanguagePicker();
        return;
    }
    for (const SettingsTileSpec &spec : settingsTiles()) {
        if (spec.id == tile && !spec.consentColumn.isEmpty()) {
            fireAndForget(_state->openLegalDocument(legalArguments(spec)), QStringLiteral("SettingsScreen"),
                          QStringLiteral("legal document"));
            return;
        }
    }
    _navigation.openTile(this, tile, _state->arguments());
}

LegalDocumentArguments SettingsScreen::legalArguments(const SettingsTileSpec &spec) const {
    LegalDocumentArguments arguments;
    const std::optional<LegalDocumentDefinition> definition = legalDocumentDefinitionForColumn(spec.consentColumn);
    // The definition registered for the column wins; the path in the tile's spec is used only when
    // the column has none.
    arguments.fallbackAssetPath = definition ? definition->assetPath : spec.assetPath;
    arguments.title = hubWithoutSoftHyphens(hubText(spec.titleKey));
    arguments.consentColumn = spec.consentColumn;
    return arguments;
}

// Hands on the navigation's task without being a coroutine itself, so the arguments are moved into
// the call before this function returns. The screen goes along as the widget to navigate from.
QCoro::Task<void> SettingsScreen::openLegalDocument(LegalDocumentArguments arguments) {
    return _navigation.openLegalDocument(this, std::move(arguments));
}

QCoro::Task<SetupTutorialResult> SettingsScreen::openSetupTutorialStep(SettingsTileId tile) {
    return _navigation.openSetupTutorialStep(this, tile, _state->arguments());
}

void SettingsScreen::showLanguagePicker() {
    fireAndForget(_state->chooseLanguage(), QStringLiteral("SettingsScreen"), QStringLiteral("language"));
}

// Shows a sheet with the two languages and marks the current one with bold text and a tick. The
// result is a language code, or empty if the sheet ends without a choice.
QCoro::Task<std::optional<QString>> SettingsScreen::chooseLanguage(QString current) {
    const QList<QString> codes{QStringLiteral("de"), QStringLiteral("en")};
    // Captures the current code by value: this function is no coroutine, so its parameter is gone
    // once the task is returned, while the sheet may still ask for rows.
    std::function<QWidget *(const QString &)> builder = [current](const QString &code) -> QWidget * {
        const QString name = hubText(code == QStringLiteral("de") ? "accountLanguageGerman" : "accountLanguageEnglish");
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("settings_language_") + code);
        row->setAccessibleName(name);
        auto *line = new QHBoxLayout(row);
        // The first-start chooser's painted flags: emoji flags are missing on many desktops.
        line->addWidget(new widgets::LanguageFlag(code, row));
        line->addSpacing(16);
        const bool selected = code == current;
        auto *label = new QLabel(name, row);
        office::setOfficeText(label, selected ? "navy-16-bold" : "black-16");
        line->addWidget(label, 1);
        if (selected) {
            auto *check = new QLabel(row);
            check->setPixmap(
                widgets::iconPixmap(QStringLiteral("check_circle_outline"), QColor(theme::AppColors::brand), 22));
            line->addWidget(check);
        }
        return row;
    };
    return widgets::AppPickerSheet::show<QString>(this, builder, codes, hubText("settingsHubLanguagePicker"));
}

} // namespace quorvel
