/*
 * Lists the published club brands, each with its badge, name and a button to the club's website
 * where there is a usable address. The list is read straight from the branding service; the state
 * object only reports changes, failures and whether a reload is running. Every change signal leads
 * to rebuild(), which empties the card column and fills it again. The signals are connected before
 * start() triggers the service's first read, so its result reaches the page.
 */
#include "screens/settings/club_brand_notices_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/home/club_identity_badge.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "services/branding/club_branding_service.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/fire_and_forget.h"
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
#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kBrandNoticesTag = QStringLiteral("ClubBrandNotices");

QString noticeText(const char *key) {
    return widgets::kitText(key);
}

// Turns a filled layout into a white card. The frame takes over the layout together with its
// widgets, so the layout must not belong to another widget yet. Margins and spacing are set here
// and override what the caller chose.
QFrame *noticeCard(const QString &objectName, QBoxLayout *layout) {
    auto *frame = new QFrame;
    frame->setObjectName(objectName);
    frame->setProperty("officeCard", QStringLiteral("white"));
    frame->setLayout(layout);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    return frame;
}

} // namespace

// A web address needs a valid URL, a host and the scheme http or https. An ftp address fails on
// the scheme, and an https address without a host fails on the host. An empty URL is not valid and
// is refused as well.
bool ClubBrandNoticesScreen::isWebAddress(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

ClubBrandNoticesScreen::ClubBrandNoticesScreen(ClubBrandingService &clubs,
                                               std::function<void(const QUrl &)> openExternally, QWidget *parent)
    : QWidget(parent), _clubs(clubs), _state(new ClubBrandNoticesState(clubs, this)),
      _openExternally(std::move(openExternally)) {
    setObjectName(QStringLiteral("clubBrandNoticesScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = page_scaffold::backHeaderBar(this, noticeText("brandNoticesTitle"), noticeText("brandNoticesBack"),
                                             QStringLiteral("brand_notices_back"));
    _reload = widgets::AppHeaderBar::makeButton(QStringLiteral("refresh"), noticeText("brandNoticesReload"),
                                                QStringLiteral("brand_notices_reload"), bar);
    bar->addAction(_reload);
    connect(_reload, &QToolButton::clicked, this,
            [this] { fireAndForget(_state->reload(), kBrandNoticesTag, QStringLiteral("reload")); });
    outer->addWidget(bar);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("brand_notices_content"));
    // The content stops growing at 820 pixels. The extra host widget around it fills the scroll
    // area, so on a wider window the content sits in the middle.
    content->setMaximumWidth(820);
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);
    auto *introColumn = new QVBoxLayout;
    introColumn->addWidget(office::officeLabel(noticeText("brandNoticesTitle"), "ink-17-bold"));
    introColumn->addWidget(office::officeLabel(noticeText("brandNoticesIntro"), "body-14"));
    column->addWidget(noticeCard(QStringLiteral("brand_notices_intro"), introColumn));
    auto *cardsHost = new QWidget;
    // Only this inner column is rebuilt; the introduction above it stays in place.
    _cards = widgets::appendListColumn(column, cardsHost, 12);
    auto *centred = new QWidget;
    auto *row = widgets::newLayout<QHBoxLayout>(centred, {0, 0, 0, 0});
    row->addWidget(content);
    auto *scroll = widgets::plainScrollArea();
    scroll->setWidget(centred);
    outer->addWidget(new widgets::AppBackground(scroll), 1);

    connect(_state, &ClubBrandNoticesState::changed, this, [this] { rebuild(); });
    connect(_state, &ClubBrandNoticesState::failed, this,
            [this](const QString &text) { widgets::CustomSnackBar::showError(this, text); });
    // Shows what the service already holds, or the empty card, without waiting for the first read.
    rebuild();
    _state->start();
}

// Runs at the start and end of a reload and whenever the service reports a change. It therefore
// derives everything, the reload button included, from current values.
void ClubBrandNoticesScreen::rebuild() {
    page_scaffold::discardItems(_cards, true);
    // While a reload runs the button is disabled and shows an hourglass. The state also ignores a
    // second call, so this is mainly a sign to the user.
    _reload->setEnabled(!_state->reloading());
    _reload->setIcon(widgets::icon(_state->reloading() ? QStringLiteral("hourglass_empty") : QStringLiteral("refresh"),
                                   QColor(Qt::white), 22));
    const QList<ClubBrandPublication> &publications = _clubs.publications();
    // With nothing published a single card says so, and the loop is skipped.
    if (publications.isEmpty()) {
        auto *empty = new QVBoxLayout;
        empty->addWidget(
            office::officeLabel(noticeText("brandNoticesEmpty"), "body-14", QStringLiteral("brand_notices_empty")));
        _cards->addWidget(noticeCard(QStringLiteral("brand_notices_empty_card"), empty));
        return;
    }
    for (const ClubBrandPublication &publication : publications) {
        auto *line = new QHBoxLayout;
        home::ClubBrand brand;
        brand.displayName = publication.displayName;
        // Logo and colour are looked up by display name, not by club key, so the name must match
        // what the service uses for its lookups.
        brand.logo = _clubs.logoImageFor(publication.displayName);
        brand.directoryColorHex = _clubs.primaryColorHexFor(publication.displayName);
        line->addWidget(new home::ClubIdentityBadge(publication.displayName, publication.abbreviation, 48,
                                                    QColor::fromRgba(theme::AppColors::focusRing), brand));
        line->addWidget(office::officeLabel(publication.displayName, "ink-15-semibold"), 1);
        // A missing website becomes an empty URL, which isWebAddress() refuses, so such a club
        // simply gets no button.
        const QUrl website(publication.officialWebsiteUrl.value_or(QString()));
        if (isWebAddress(website)) {
            auto *open = new QToolButton;
            // The club key makes each button's object name distinct, whereas the cards all share
            // one name.
            open->setObjectName(QStringLiteral("brand_notices_website_") + publication.clubKey);
            open->setToolTip(noticeText("brandNoticesWebsite"));
            open->setAccessibleName(noticeText("brandNoticesWebsite"));
            open->setIcon(widgets::icon(QStringLiteral("open_in_new"), QColor(theme::AppColors::focusRing), 22));
            open->setAutoRaise(true);
            open->setFocusPolicy(Qt::StrongFocus);
            // The address is captured by value, because the publication belongs to the service's
            // list and may be replaced before the click.
            connect(open, &QToolButton::clicked, this, [this, website] {
                // Calling an empty std::function would throw, so a page built without an opener
                // ignores the click.
                if (_openExternally) {
                    _openExternally(website);
                }
            });
            line->addWidget(open);
        }
        _cards->addWidget(noticeCard(QStringLiteral("brand_notices_card"), line));
    }
}

} // namespace quorvel
