/*
 * Builds the console's club pages: the searchable list, the page of one club and its editor. Each
 * screen owns a state object that reads or writes, and draws from what that state holds. Opening a
 * card pushes the club's page, which pushes the editor; a save travels back the same way through
 * callbacks, first to the club's page and then to the list, which reads again. Pages below may be
 * gone by then, so the callbacks hold a QPointer and test it. The search works on clubs already
 * read and starts no read.
 */
#include "screens/admin/admin_organizations_tab.h"

#include "screens/admin/admin_card_list.h"
#include "screens/admin/admin_form_scaffold.h"
#include "screens/admin/admin_formats.h"
#include "screens/admin/admin_screen_parts.h"
#include "screens/admin/ui/admin_kit.h"
#include "services/branding/organization_branding_cache.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel::admin {

namespace {

const QString kAdminOrganizationsTag = QStringLiteral("AdminOrganizationsScreen");
constexpr QRgb kAdminOrganizationsListFallback = theme::AppColors::accentGrey;

// The stored text is printed beside the swatch even if it can't be read as a colour. In that case
// the square falls back to the muted ink, and the text still shows what is stored.
QWidget *adminOrganizationsSwatch(const QString &label, const QString &stored) {
    auto *chip = new QWidget;
    auto *row = widgets::newLayout<QHBoxLayout>(chip, {0, 0, 12, 0}, 6);
    auto *swatch = new QLabel(chip);
    swatch->setFixedSize(16, 16);
    const QColor colour = adminParseColor(stored).value_or(QColor(theme::AppColors::textInkMuted));
    // The style sheet is set on the label itself, while the frame is matched through this object
    // name, so both have to stay.
    swatch->setObjectName(QStringLiteral("admin_organization_swatch"));
    // The fill is the club's stored colour; the sheet draws the frame.
    swatch->setStyleSheet(QStringLiteral("background: %1;").arg(colour.name(QColor::HexArgb)));
    row->addWidget(swatch);
    row->addWidget(new QLabel(label + QStringLiteral(": ") + stored, chip));
    return chip;
}

// Stacks label and value pairs into one card. With dividerBeforeLast a line sets off the closing
// row: of five rows, it comes before index 4, after the fourth. An empty list gives a card without
// rows.
QWidget *adminOrganizationsRows(const QList<QPair<QString, QString>> &rows, bool dividerBeforeLast = false) {
    auto *box = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0});
    for (int i = 0; i < rows.size(); ++i) {
        if (dividerBeforeLast && i == rows.size() - 1) {
            auto *line = new QFrame(box);
            line->setFrameShape(QFrame::HLine);
            line->setObjectName(QStringLiteral("admin_organization_divider"));
            column->addWidget(line);
        }
        column->addWidget(adminKeyValueRow(rows[i].first, rows[i].second, box));
    }
    return adminCard(box);
}

} // namespace

// Finds the query anywhere in the name, the club id or the e-mail, ignoring case. The query isn't
// trimmed, so a blank typed before or after a word has to be found too. An empty query passes
// every club, which the state's load relies on to get the whole list sorted. A club without an
// e-mail is still found by its name or id.
bool adminOrganizationMatches(const Organization &organization, const QString &query) {
    if (query.isEmpty()) {
        return true;
    }
    const QString wanted = query.toLower();
    return organization.name.toLower().contains(wanted) || organization.organizationId.toLower().contains(wanted) ||
           (organization.email && organization.email->toLower().contains(wanted));
}

std::vector<Organization> adminFilteredOrganizations(const std::vector<Organization> &all, const QString &query) {
    std::vector<Organization> shown;
    std::copy_if(all.begin(), all.end(), std::back_inserter(shown),
                 [&](const Organization &o) { return adminOrganizationMatches(o, query); });
    // Names are compared in lower case, and the stable sort leaves equal ones in the order they
    // came: beta, Alpha, BETA turns into Alpha, beta, BETA.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Organization &a, const Organization &b) { return a.name.toLower() < b.name.toLower(); });
    return shown;
}

// Turns a club into the row that the card list draws. The card's id is the record's id, while the
// line below the title and the logo key use organizationId; the two must not be swapped.
AdminCardRow adminOrganizationCard(const Organization &organization) {
    AdminCardRow card;
    card.id = organization.id;
    card.title = organization.name;
    card.lines = {QStringLiteral("ID: ") + organization.organizationId};
    // A blank e-mail gets no line, so such a card has one line instead of two.
    if (organization.email && !organization.email->trimmed().isEmpty()) {
        card.lines.push_back(*organization.email);
    }
    // A colour that can't be read becomes grey, one by one for each of the two, so the text colour
    // and border below are worked out from usable colours in any case.
    const QColor fill = adminParseColor(organization.primaryColor).value_or(QColor(kAdminOrganizationsListFallback));
    const QColor second =
        adminParseColor(organization.secondaryColor).value_or(QColor(kAdminOrganizationsListFallback));
    card.accent = fill;
    AdminCardRow::Avatar avatar;
    avatar.fill = fill;
    avatar.text = adminReadableTextColor(fill, second);
    avatar.border = adminAvatarNeedsBorder(fill, second);
    avatar.initials = adminOrganizationInitials(organization.name);
    // Without a logo reference the key stays empty, and logo() answers an empty key with none
    // before it asks the cache.
    if (organization.logoUrl && !organization.logoUrl->trimmed().isEmpty()) {
        avatar.logoKey = organization.organizationId;
        avatar.logoReference = organization.logoUrl;
    }
    card.avatar = std::move(avatar);
    return card;
}

// The state is given the member _env, because the parameter has already been moved from; _env
// therefore has to be initialised before _state.
AdminOrganizationsScreen::AdminOrganizationsScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent)
    : AdminLoadingScreen(parent), _env(std::move(env)), _state(new AdminOrganizationsState(_env, this)) {
    setObjectName(QStringLiteral("admin_organizations_screen"));
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {16, 16, 16, 0});
    _search = adminSearchField(QStringLiteral("admin_organizations_search"), AdminText::t("adminOrgsSearch"), body);
    // Each keystroke filters the clubs in memory again.
    connect(_search, &QLineEdit::textChanged, this, [this] { render(); });
    _count = adminCountLabel(QStringLiteral("admin_organizations_count"), body);
    _body = new AdminLoadingBody(QStringLiteral("admin_organizations_progress"), body);
    column->addWidget(_search);
    column->addWidget(_count);
    column->addWidget(_body, 1);

    // One list for every read and keystroke; the empty state stands in for it when nothing passes.
    auto *content = new QWidget;
    // render() finds this layout again through the list's parent widget, so list and empty state
    // have to be direct members of this stack.
    auto *stack = new QStackedLayout(content);
    _list = new AdminCardList(QStringLiteral("admin_organizations_list"), QStringLiteral("admin_organization_card"));
    _list->setAccessibleName(AdminText::t("adminTabOrganizations"));
    _list->cardDelegate()->setLogoSource(
        [this](const AdminCardRow::Avatar &avatar) { return logo(avatar.logoKey, avatar.logoReference); });
    // The row counts the cards on show, not the clubs. _shown translates it: if the search passes
    // clubs 1 and 4, row 1 leads to _shown[1] and so to club 4. The range test covers a row that
    // no longer exists after the list shrank.
    connect(_list, &AdminCardList::opened, this, [this](int row) {
        if (row >= 0 && row < static_cast<int>(_shown.size())) {
            open(_state->organizations()[static_cast<std::size_t>(_shown[static_cast<std::size_t>(row)])]);
        }
    });
    _empty = adminEmptyState(QStringLiteral("business"), AdminText::t("adminOrgsEmpty"));
    stack->addWidget(_list);
    stack->addWidget(_empty);
    _body->setContent(content);
    if (AdminRecords *records = _env->records()) {
        if (OrganizationBrandingCache *branding = records->branding()) {
            // A loaded logo needs no new rows, a repaint is enough, since logo() is asked again
            // while the cards are drawn. With the viewport as context the connection ends when it
            // is destroyed.
            connect(branding, &OrganizationBrandingCache::changed, _list->viewport(),
                    [list = _list] { list->viewport()->update(); });
        }
    }

    auto *page = new AdminPage(AdminText::t("adminTabOrganizations"), false, body, nullptr, this);
    // The callback is how the page starts a read; the reason is passed on to fireAndForget with
    // the log tag.
    mountLoading(page, QStringLiteral("admin_organizations_refresh"),
                 [this](const QString &reason) { fireAndForget(load(), kAdminOrganizationsTag, reason); });
}

// Gives showRead the read and the answer to a failure. The read captures the state pointer alone
// and runs under the token it is handed.
QCoro::Task<void> AdminOrganizationsScreen::load() {
    return showRead([state = _state](LifetimeGuard::Token alive) { return guarded(alive, state->load()); },
                    [this](std::exception_ptr failure) {
                        widgets::CustomSnackBar::showError(
                            this, AdminText::t("adminOrgsLoadFailed").arg(adminShortError(failure)));
                    });
}

void AdminOrganizationsScreen::open(const Organization &organization) {
    // The callback runs after a club was saved, when this screen may already be deleted; the
    // QPointer is null then and the reload is skipped.
    QPointer<AdminOrganizationsScreen> self(this);
    adminPushPage(this, new AdminOrganizationOverviewScreen(_env, organization, [self] {
                      if (self) {
                          fireAndForget(self->load(), kAdminOrganizationsTag, QStringLiteral("reload"));
                      }
                  }));
}

// Answers with the picture the cache has at this moment, and none without a cache or key. The
// first call for a key also starts its load, so the picture can come with a later call, once the
// cache has reported a change.
std::optional<QImage> AdminOrganizationsScreen::logo(const QString &key, const std::optional<QString> &reference) {
    AdminRecords *records = _env->records();
    OrganizationBrandingCache *branding = records ? records->branding() : nullptr;
    if (!branding || key.isEmpty()) {
        return std::nullopt;
    }
    // Asked for when a card first comes into sight, not for every club of the list.
    if (!_logosAsked.contains(key)) {
        // Marked before the load begins, so that repaints during the load don't start it again.
        // The mark stays whether or not the load succeeds.
        _logosAsked.insert(key);
        fireAndForget(branding->ensureLoaded(key, reference), kAdminOrganizationsTag, QStringLiteral("logo load"));
    }
    // Doesn't wait for the load started above, as drawing can't be held up.
    return branding->providerFor(key);
}

// Filters the clubs by the search text and shows the matching cards with their count, or the empty
// state. It reads nothing, so it can run on each keystroke.
void AdminOrganizationsScreen::render() {
    // The clubs are in name order from the read; the search keeps that order.
    const QString query = _search->text();
    // Emptied and filled again in step with cards, so that row n of the list and _shown[n] stand
    // for the same club.
    _shown.clear();
    std::vector<AdminCardRow> cards;
    const std::vector<Organization> &organizations = _state->organizations();
    for (std::size_t i = 0; i < organizations.size(); ++i) {
        if (adminOrganizationMatches(organizations[i], query)) {
            // The same index serves clubs and cards, which holds because the state fills both in
            // one order with no await in between.
            _shown.push_back(static_cast<int>(i));
            cards.push_back(_state->cards()[i]);
        }
    }
    _count->setText(QString::number(_shown.size()) + AdminText::t("adminOrgsResults"));
    _list->setRows(std::move(cards));
    // The cast is unchecked: it holds as long as the list sits directly in the widget that carries
    // the stacked layout. Wrapping the list in another widget would break it.
    auto *stack = static_cast<QStackedLayout *>(_list->parentWidget()->layout());
    stack->setCurrentWidget(_shown.empty() ? _empty : static_cast<QWidget *>(_list));
}

// Starts with the club as the list knew it, so the title is there before the first read ends.
// onChanged is kept for the time after an edit and may be empty.
AdminOrganizationOverviewScreen::AdminOrganizationOverviewScreen(std::shared_ptr<AdminConsoleEnvironment> env,
                                                                 Organization organization,
                                                                 std::function<void()> onChanged, QWidget *parent)
    : AdminLoadingScreen(parent), _env(std::move(env)),
      _state(new AdminOrganizationOverviewState(_env, std::move(organization), this)),
      _onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("admin_organization_overview"));
    _body = new AdminLoadingBody(QStringLiteral("admin_organization_progress"));
    auto *page = new AdminPage(_state->organization().name, true, _body, nullptr, this);
    _page = page;
    mountLoading(page, QStringLiteral("admin_organization_refresh"), [this](const QString &reason) {
        // The prefix tells this page's entries from those of the list, which uses the same tag.
        fireAndForget(load(), kAdminOrganizationsTag, QStringLiteral("overview ") + reason);
    });
    // After the refresh action, as the header lists its actions in the order they come.
    QToolButton *editAction = widgets::AppHeaderBar::makeButton(
        QStringLiteral("settings"), AdminText::t("adminOrgsEdit"), QStringLiteral("admin_organization_edit"), page);
    editAction->setIcon(widgets::icon(QStringLiteral("edit"), QColor(Qt::white), 22));
    connect(editAction, &QToolButton::clicked, this, [this] { edit(); });
    page->addAction(editAction);
}

// Missing records and a club that isn't found are thrown by the state, so they reach the same
// failure handler as a broken read.
QCoro::Task<void> AdminOrganizationOverviewScreen::load() {
    return showRead([state = _state](LifetimeGuard::Token alive) { return guarded(alive, state->load()); },
                    adminReadFailure(this, "adminOrgsLoadFailed"));
}

// Opens the editor with the club as shown at present. The callback tests self first, because this
// page can be closed before the save comes back.
void AdminOrganizationOverviewScreen::edit() {
    QPointer<AdminOrganizationOverviewScreen> self(this);
    adminPushPage(this,
                  new AdminOrganizationEditScreen(_env, _state->organization(), [self](const Organization &saved) {
                      if (!self) {
                          return;
                      }
                      // Shown as saved at once: a fresh read could still answer the device's older copy.
                      self->_state->showSaved(saved);
                      // Draws the saved club together with the figures and consents read earlier;
                      // no read is started for this page.
                      self->render();
                      if (self->_onChanged) {
                          // Comes last, so this page is up to date before the list behind it
                          // starts its own read.
                          self->_onChanged();
                      }
                  }));
}

// Builds both tabs anew from the state and puts them into the body in one go. As the tab widget is
// a new one each time, the page is back on its first tab after a refresh or an edit.
void AdminOrganizationOverviewScreen::render() {
    const Organization &organization = _state->organization();
    const OrganizationAdminStats &stats = _state->stats();
    const OrganizationConsentInfo &consents = _state->consents();
    if (_page) {
        // The name can differ from the one the page was opened with, after a read as well as after
        // an edit.
        _page->header()->setTitle(organization.name);
    }
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("admin_organization_tabs"));
    tabs->setAccessibleName(organization.name);

    QVBoxLayout *column = nullptr;
    // Returns the scrolling widget and sets column to the layout inside it, which takes the cards.
    QWidget *overview = adminScrollList(&column);
    {
        auto *header = new QWidget;
        auto *rows = widgets::newLayout<QVBoxLayout>(header, {0, 0, 0, 0});
        auto *top = new QHBoxLayout;
        auto *letter = new QLabel(adminOrganizationLetter(organization.abbreviation, organization.name), header);
        letter->setObjectName(QStringLiteral("admin_organization_letter"));
        letter->setFixedSize(52, 52);
        letter->setAlignment(Qt::AlignCenter);
        auto *name = new QLabel(organization.name, header);
        name->setWordWrap(true);
        // A long name wraps, but the limit keeps it from growing past the 52 pixel letter beside
        // it.
        name->setMaximumHeight(44);
        name->setObjectName(QStringLiteral("admin_organization_name"));
        top->addWidget(letter);
        top->addWidget(name, 1);
        rows->addLayout(top);
        // A missing e-mail and one of blanks alone both end up empty here and are shown as a dash.
        const QString email = organization.email.value_or(QString()).trimmed();
        rows->addWidget(adminKeyValueRow(AdminText::t("adminOrgsClubId"), organization.organizationId));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminOrgsAbbreviation"), organization.abbreviation));
        rows->addWidget(
            adminKeyValueRow(AdminText::t("adminOrgsEmail"), email.isEmpty() ? QStringLiteral("-") : email));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminOrgsResponsible"), organization.responsiblePerson));
        auto *chips = new QHBoxLayout;
        chips->addWidget(adminOrganizationsSwatch(AdminText::t("adminOrgsPrimaryColor"), organization.primaryColor));
        chips->addWidget(
            adminOrganizationsSwatch(AdminText::t("adminOrgsSecondaryColor"), organization.secondaryColor));
        chips->addStretch(1);
        rows->addLayout(chips);
        column->addWidget(adminCard(header));
    }
    const AdminStorageBytes &storage = stats.storage;
    // The formatter takes a double; byte counts up to 2^53 pass through the conversion exactly.
    const auto bytes = [](qint64 value) { return adminFormatBytes(static_cast<double>(value)); };
    column->addWidget(adminSectionHeader(AdminText::t("adminStatisticsTitle")));
    // Serves the plain counts. The cloud tile below calls adminStatCard itself, because its value
    // is a formatted size and not an int.
    const auto card = [](const char *icon, int value, const char *label) {
        return adminStatCard(QString::fromLatin1(icon), QString::number(value), AdminText::t(label));
    };
    column->addWidget(adminFigureGrid({
        card("sports_soccer", stats.gameCount, "adminOverviewGames"),
        card("groups", stats.unitCount, "adminOverviewUnits"),
        card("calendar_month", stats.seasonCount, "adminStatisticsSeasons"),
        card("people", stats.memberCount, "adminOverviewMembers"),
        card("record_voice_over", stats.logEntryCount, "adminKitRadioMessages"),
        card("hub", stats.gameUnitCount, "adminKitGameUnits"),
        card("checklist", stats.todoCount, "adminKitTodosTotal"),
        card("task_alt", stats.todoDoneCount, "adminStatisticsTodosDone"),
        card("chat_bubble", stats.chatMessageCount, "adminStatisticsChat"),
        card("location_on", stats.checkinCount, "adminOrgsPositionCheckins"),
        card("verified", stats.completedGameCount, "adminOrgsCompletedGames"),
        adminStatCard(QStringLiteral("cloud"), bytes(storage.total()), AdminText::t("adminKitCloudTotal")),
    }));
    column->addWidget(adminSectionHeader(AdminText::t("adminStatisticsCloud")));
    // The last row is the sum, hence the divider. It uses the same storage.total() as the cloud
    // tile, so the two figures agree.
    column->addWidget(adminOrganizationsRows({{AdminText::t("adminKitImages"), bytes(storage.imageBytes)},
                                              {AdminText::t("adminKitVideos"), bytes(storage.videoBytes)},
                                              {AdminText::t("adminKitData"), bytes(storage.dataBytes)},
                                              {AdminText::t("adminKitAudio"), bytes(storage.audioBytes)},
                                              {AdminText::t("adminKitTotal"), bytes(storage.total())}},
                                             true));
    column->addStretch(1);
    tabs->addTab(overview, AdminText::t("adminTabOverview"));

    QVBoxLayout *complianceColumn = nullptr;
    QWidget *compliance = adminScrollList(&complianceColumn);
    complianceColumn->addWidget(adminSectionHeader(AdminText::t("adminOrgsConsents")));
    // A consent that was not given has no time, and an empty text goes to the formatter in its
    // place.
    const auto when = [](const std::optional<QString> &at) { return adminFormatDateTime(at.value_or(QString())); };
    complianceColumn->addWidget(
        adminOrganizationsRows({{AdminText::t("adminOrgsPrivacy"), when(consents.privacyPolicyAcceptedAt)},
                                {AdminText::t("adminOrgsLicense"), when(consents.licenseAgreementAcceptedAt)},
                                {AdminText::t("adminOrgsDpa"), when(consents.dpaAcceptedAt)}}));
    complianceColumn->addStretch(1);
    tabs->addTab(compliance, AdminText::t("adminOrgsCompliance"));
    // Mounted last, when both tabs are complete.
    _body->setContent(tabs);
}

// Fills the fields once from the club the state holds. They aren't tied to it afterwards: save()
// collects the texts, and the state reports back through its signals.
AdminOrganizationEditScreen::AdminOrganizationEditScreen(std::shared_ptr<AdminConsoleEnvironment> env,
                                                         Organization organization, Saved onSaved, QWidget *parent)
    : QWidget(parent), _state(new AdminOrganizationEditState(std::move(env), std::move(organization), this)),
      _onSaved(std::move(onSaved)) {
    setObjectName(QStringLiteral("admin_organization_edit_screen"));
    const Organization &shown = _state->organization();
    const AdminTextField name = adminTextField(AdminText::t("adminOrgsName"), QStringLiteral("admin_edit_name"));
    const AdminTextField abbreviation =
        adminTextField(AdminText::t("adminOrgsAbbreviation"), QStringLiteral("admin_edit_abbreviation"));
    const AdminTextField email = adminTextField(AdminText::t("adminOrgsEmail"), QStringLiteral("admin_edit_email"));
    const AdminTextField responsible =
        adminTextField(AdminText::t("adminOrgsResponsible"), QStringLiteral("admin_edit_responsible"));
    // The labelled widgets go into the form, while the bare input fields are kept to be read in
    // save().
    _name = name.field;
    _abbreviation = abbreviation.field;
    _email = email.field;
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _responsible = responsible.field;
    _name->setText(shown.name);
    _abbreviation->setText(shown.abbreviation);
    // A club without an e-mail shows an empty field, the same as one with an empty address.
    _email->setText(shown.email.value_or(QString()));
    _responsible->setText(shown.responsiblePerson);
    _form = new AdminFormScaffold(
        AdminText::t("adminOrgsEditTitle"),
        {adminFormSection(QString(), {name.widget, abbreviation.widget, email.widget, responsible.widget})},
        AdminText::t("adminKitSave"), QStringLiteral("save"), [this] { save(); }, this);
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    outer->addWidget(_form);
    // The busy form is also what save() tests, so this connection closes the way to a second press
    // during a write.
    connect(_state, &AdminOrganizationEditState::savingChanged, _form, &AdminFormScaffold::setBusy);
    connect(_state, &AdminOrganizationEditState::failed, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    connect(_state, &AdminOrganizationEditState::saved, this, [this](const Organization &saved, bool queued) {
        // Shown on the window, because this page is closed in the next step and would take its own
        // message with it.
        widgets::CustomSnackBar::showSuccess(window(), AdminText::t(queued ? "adminKitQueued" : "adminOrgsUpdated"));
        // Copied out first: closing the page may destroy this screen together with _onSaved. After
        // adminClosePage only locals and the signal's arguments are used.
        const Saved onSaved = _onSaved;
        adminClosePage(this);
        if (onSaved) {
            // Gets the club as the state reports it; for a queued write that is the club before
            // the edit.
            onSaved(saved);
        }
    });
}

// Sends all four fields, changed or not. A cleared field goes out as empty text rather than as
// absent, so it replaces the old value; a blank name is refused by the state, which answers with
// failed.
void AdminOrganizationEditScreen::save() {
    if (_form->busy()) {
        return;
    }
    outbox_org::OrganizationChanges changes;
    changes.name = _name->text();
    changes.abbreviation = _abbreviation->text();
    changes.email = _email->text();
    changes.responsiblePerson = _responsible->text();
    fireAndForget(_state->save(std::move(changes)), kAdminOrganizationsTag, QStringLiteral("save"));
}

} // namespace quorvel::admin
