/*
 * Shows an operator the beta codes, the clubs' redemptions and the open or decided requests, and
 * opens pages to edit a code, decide a request or assign a code to a club. The lists live in one
 * BetaCodeAdminState, a child of the screen; its changed signal makes the screen redraw its
 * current tab from scratch. The pages share that state: each checks its input, disables its
 * buttons, connects a one-time listener for the finishing signal and then starts the work. On
 * success the page closes itself, on failure it stays open with its entries.
 */
#include "screens/beta/beta_code_admin_screen.h"

#include "screens/admin/ui/admin_kit.h"
#include "screens/auth/sign_in_context.h"
#include "screens/beta/beta_texts.h"
#include "screens/beta/beta_widgets.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/icon_tool_button.h"
#include "widgets/kit_environment.h"
#include "widgets/layout_clearing.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::beta {

namespace {

const QString kAdminTag = QStringLiteral("BetaAdmin");

// Read at each call and not kept, so rows built by a later rebuild() use the language set by then.
QString adminLanguage() {
    return widgets::KitEnvironment::languageCode();
}

QLabel *sectionTitle(const QString &text) {
    return betaLabel(text, "sectionTitle");
}

QLabel *lineText(const QString &text, const QString &objectName = {}) {
    return betaLabel(text, "line", objectName);
}

// One list of the page into its card: a row for each item, or the line saying there is none.
template <typename Item, typename MakeRow>
void addBetaAdminRows(QVBoxLayout *column, const QList<Item> &items, const char *emptyKey, MakeRow makeRow) {
    // No return is needed after the empty line: with no items the loop below runs zero times.
    if (items.isEmpty()) {
        column->addWidget(lineText(betaText(emptyKey)));
    }
    for (const Item &item : items) {
        column->addWidget(makeRow(item));
    }
}

// A list's own card: its title over the list's rows.
template <typename Item, typename MakeRow>
QWidget *betaAdminListCard(const QString &objectName, const char *titleKey, const QList<Item> &items,
                           const char *emptyKey, MakeRow makeRow) {
    // betaCard() hands the card's column back through this pointer, so it has to run before
    // anything is added. The row maker is called before this function returns, so callers may pass
    // lambdas that capture this.
    QVBoxLayout *column = nullptr;
    auto *card = betaCard(objectName, &column);
    column->addWidget(sectionTitle(betaText(titleKey)));
    addBetaAdminRows(column, items, emptyKey, makeRow);
    return card;
}

// Any kind other than success is shown as an error.
void notify(QWidget *context, BetaNoticeKind kind, const QString &text) {
    if (kind == BetaNoticeKind::success) {
        widgets::CustomSnackBar::showSuccess(context, text);
    } else {
        widgets::CustomSnackBar::showError(context, text);
    }
}

// The last badge is the fallback: a request that is neither pending nor approved is shown as
// rejected.
QWidget *requestBadge(const BetaCodeRequest &request) {
    if (request.isPending()) {
        return admin::adminBadge(betaText("betaAdminBadgeOpen"), admin::AdminStatus::warning);
    }
    if (request.isApproved()) {
        return admin::adminBadge(betaText("betaAdminBadgeDone"), admin::AdminStatus::success);
    }
    return admin::adminBadge(betaText("betaAdminBadgeRejected"), admin::AdminStatus::danger);
}

// The table is indexed by the number of the status, so its rows must keep the order of the
// BetaCodeStatus values; a status added or moved there without the same change here would take a
// wrong row or read past the end. The time is taken when the badge is built, so a code that runs
// out while the page is open keeps its badge until the next rebuild().
QWidget *codeBadge(const BetaCode &code) {
    static const struct {
        const char *key;
        admin::AdminStatus status;
    } kShown[] = {{"betaAdminBadgeExpired", admin::AdminStatus::danger},
                  {"betaAdminBadgeActive", admin::AdminStatus::success},
                  {"betaAdminBadgeFull", admin::AdminStatus::warning},
                  {"betaAdminBadgeInactive", admin::AdminStatus::neutral}};
    const auto &shown = kShown[static_cast<int>(betaCodeStatus(code, Timestamp::nowUtc()))];
    return admin::adminBadge(betaText(shown.key), shown.status);
}

} // namespace

// The order of the checks decides which state wins: a code that is switched off is inactive even
// if it has also expired, and an expired one is expired even if its seats are gone. With 5 seats
// at most, 4 used gives active and 5 used gives full. The time is passed in, so the result depends
// on the arguments alone.
BetaCodeStatus betaCodeStatus(const BetaCode &code, const Timestamp &now) {
    if (!code.isActive) {
        return BetaCodeStatus::inactive;
    }
    if (code.isExpired(now)) {
        return BetaCodeStatus::expired;
    }
    return code.seatsUsed < code.maxSeats ? BetaCodeStatus::active : BetaCodeStatus::full;
}

// Takes the last full second of the day in the operator's own zone and converts it to UTC. One
// hour ahead of UTC, 5 March 2025 becomes 22:59:59 UTC on that day. The editor goes the other way
// with toLocalTime().date(), which gives 5 March again in the same zone.
Timestamp betaValidUntilOfDay(const QDate &day) {
    return Timestamp::fromQDateTime(QDateTime(day, QTime(23, 59, 59), Qt::LocalTime).toUTC());
}

// The choice is held in _keys and _all, and the boxes only mirror it. Each user action builds a
// new key list and passes it to select(), which stores it and redraws boxes and summary together.
BetaFeaturePicker::BetaFeaturePicker(const QString &objectName, QWidget *parent) : QWidget(parent) {
    setObjectName(objectName);
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 6);
    auto *head = new QHBoxLayout;
    _summary = lineText(QString(), objectName + QStringLiteral("_summary"));
    head->addWidget(_summary, 1);
    auto *all = widgets::textButton(betaText("betaPickerAll"), objectName + QStringLiteral("_all"));
    auto *none = widgets::textButton(betaText("betaPickerNone"), objectName + QStringLiteral("_none"));
    head->addWidget(all);
    head->addWidget(none);
    column->addLayout(head);
    for (const BetaFeature &feature : betaFeatures()) {
        auto *box = new QCheckBox(betaFeatureTitle(adminLanguage(), feature.key));
        box->setObjectName(objectName + QStringLiteral("_") + feature.key);
        // The key travels with the box, so select() and featureBox() can match a box to its
        // feature without relying on the order of the list.
        box->setProperty("featureKey", feature.key);
        box->setAccessibleDescription(betaFeatureDescription(adminLanguage(), feature.key));
        column->addWidget(box);
        auto *description = betaLabel(betaFeatureDescription(adminLanguage(), feature.key), "rowDetail");
        description->setContentsMargins(24, 0, 0, 0);
        // One line each: a wrapped label asks for too little height inside the form.
        description->setWordWrap(false);
        column->addWidget(description);
        _boxes << box;
        // Listens to clicked and not to toggled: select() calls setChecked() on the boxes, which
        // emits toggled but not clicked, so redrawing them does not come back into this handler.
        // The key is copied because the loop's reference is gone by the time of a click.
        connect(box, &QCheckBox::clicked, this, [this, key = feature.key](bool checked) {
            // Unticking one feature of "all" keeps the others ticked, and "all" goes.
            QStringList keys = _all ? QStringList() : _keys;
            if (_all) {
                for (const BetaFeature &offered : betaFeatures()) {
                    keys << offered.key;
                }
            }
            // Removing the key first covers both cases: an unticked feature is gone, a ticked one
            // is appended once without a duplicate. With a, b and c under "all", unticking b
            // starts from a, b, c and leaves a, c.
            keys.removeAll(key);
            if (checked) {
                keys << key;
            }
            // "All" is false here even when the last open box has just been ticked. Ticking the
            // boxes one by one therefore yields the list of keys, and the button for all is what
            // yields "all".
            select(keys, false);
        });
    }
    connect(all, &QPushButton::clicked, this, [this] {
        QStringList keys;
        for (const BetaFeature &feature : betaFeatures()) {
            keys << feature.key;
        }
        select(keys, true);
    });
    connect(none, &QPushButton::clicked, this, [this] { select({}, false); });
    // Gives a new picker a valid choice from the start; BetaRequestPage relies on this and sets no
    // value of its own.
    setFeatureValue(QStringLiteral("app_background"));
}

// Turns a stored value into a choice. "all", with surrounding spaces ignored but case respected,
// ticks the whole offer. Otherwise keys that are not offered are dropped, and if none is left, as
// with an empty value or unknown keys alone, the app background is chosen. So this method never
// leaves the picker empty, while the button for none can.
void BetaFeaturePicker::setFeatureValue(const QString &value) {
    QStringList offered;
    for (const BetaFeature &feature : betaFeatures()) {
        offered << feature.key;
    }
    if (value.trimmed() == QLatin1String("all")) {
        select(offered, true);
        return;
    }
    QStringList keys;
    for (const QString &key : betaFeatureKeysFromValue(value)) {
        if (offered.contains(key)) {
            keys << key;
        }
    }
    select(keys.isEmpty() ? QStringList{QStringLiteral("app_background")} : keys, false);
}

// "all" is written as that word and not as a list of the present keys. After the button for none,
// the key list passed on is empty, which is why BetaRequestPage::approve() tests the result before
// using it.
QString BetaFeaturePicker::featureValue() const {
    return _all ? QStringLiteral("all") : betaFeatureValueFromKeys(_keys);
}

// Returns null for a key that is not offered. The box stays the picker's own.
QCheckBox *BetaFeaturePicker::featureBox(const QString &key) const {
    for (QCheckBox *box : _boxes) {
        if (box->property("featureKey").toString() == key) {
            return box;
        }
    }
    return nullptr;
}

// The one place where the choice is stored, so _keys, _all, the ticks and the summary change
// together. With all set, each box is ticked whatever the keys say; callers still pass the full
// list then, so that _keys agrees with the boxes.
void BetaFeaturePicker::select(const QStringList &keys, bool all) {
    _keys = keys;
    _all = all;
    for (QCheckBox *box : std::as_const(_boxes)) {
        box->setChecked(all || keys.contains(box->property("featureKey").toString()));
    }
    _summary->setText(all              ? betaText("betaPickerAllSelected")
                      : keys.isEmpty() ? betaText("betaPickerNoneSelected")
                                       : betaText("betaPickerSelected").arg(keys.size()));
}

// Builds the bar, tabs and body, and connects the state's signals before the first load. rebuild()
// uses _state, _tabs, _spinner, _assign and _sections, so all five must exist before anything can
// call it.
BetaCodeAdminScreen::BetaCodeAdminScreen(std::shared_ptr<BetaScreenEnvironment> env, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("betaCodeAdminScreen"));
    _state = new BetaCodeAdminState(env, this);
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    auto *bar = betaHeader(this, betaText("betaAdminTitle"), QStringLiteral("beta_admin"), {});
    auto *refresh = widgets::AppHeaderBar::makeButton(QStringLiteral("refresh"), betaText("betaAdminRefresh"),
                                                      QStringLiteral("beta_admin_refresh"), bar);
    auto *create = widgets::AppHeaderBar::makeButton(QStringLiteral("add"), betaText("betaAdminNewCode"),
                                                     QStringLiteral("beta_admin_create"), bar);
    bar->addAction(create);
    bar->addAction(refresh);
    outer->addWidget(bar);
    // No code given means the editor starts a new one.
    connect(create, &QToolButton::clicked, this, [this] { openEditor(std::nullopt); });
    _tabs = new QTabBar(this);
    _tabs->setObjectName(QStringLiteral("beta_admin_tabs"));
    _tabs->setExpanding(true);
    _tabs->setDocumentMode(true);
    // rebuild() picks the list by tab number: 0 for codes, 1 for clubs, anything else for
    // requests. The order here must match it.
    for (const char *key : {"betaAdminTabCodes", "betaAdminTabClubs", "betaAdminTabRequests"}) {
        _tabs->addTab(betaText(key));
    }
    // Connected after the tabs are added, because the first tab added to an empty QTabBar becomes
    // current and emits currentChanged. Connected earlier, that would run rebuild() while the
    // spinner and the sections do not exist yet.
    connect(_tabs, &QTabBar::currentChanged, this, [this] { rebuild(); });
    outer->addWidget(_tabs);

    auto *body = new QWidget;
    auto *bodyColumn = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    _spinner = new widgets::BusySpinner(kBetaNavy, 28, body);
    _spinner->setAccessibleName(betaText("betaLoading"));
    bodyColumn->addWidget(_spinner, 0, Qt::AlignHCenter);
    auto *scroll = widgets::plainScrollArea(body);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("beta_admin_content"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);

    // The clubs' tab opens with the way to assign a code; it stays put while the lists reload.
    _assign = widgets::outlinedButton(betaText("betaAdminAssignOpen"), QStringLiteral("beta_admin_assign_open"));
    _assign->setIcon(widgets::icon(QStringLiteral("link"), QColor(kBetaNavy), 20));

    // The lists get a host of their own below the assign button. rebuild() empties this inner
    // layout alone, so the button and the stretch at the end survive.
    auto *sectionsHost = new QWidget(content);
    _sections = widgets::newLayout<QVBoxLayout>(sectionsHost, {0, 0, 0, 0}, 12);
    column->addWidget(_assign);
    column->addWidget(sectionsHost);
    column->addStretch(1);
    scroll->setWidget(content);
    bodyColumn->addWidget(scroll, 1);
    outer->addWidget(new widgets::AppBackground(body), 1);

    connect(refresh, &QToolButton::clicked, this,
            [this] { fireAndForget(_state->load(), kAdminTag, QStringLiteral("refresh")); });
    connect(_assign, &QPushButton::clicked, this, [this] { openAssign(); });
    connect(_state, &BetaCodeAdminState::changed, this, [this] { rebuild(); });
    // The state reports by signal and knows no widgets; the screen gives the snack bar its
    // context.
    connect(_state, &BetaCodeAdminState::notice, this,
            [this](BetaNoticeKind kind, const QString &text) { notify(this, kind, text); });
    // Draws the page once from the state as it is, then starts loading; the later changed signals
    // redraw it. By now both signals are connected, so nothing the load reports is missed.
    rebuild();
    fireAndForget(_state->load(), kAdminTag, QStringLiteral("opening"));
}

// Throws away the shown cards and builds those of the current tab anew; it runs on a tab change
// and on each changed signal. No row is updated in place, so a row must not hold anything that has
// to outlast a reload.
void BetaCodeAdminScreen::rebuild() {
    _spinner->setVisible(_state->loading());
    widgets::clearLayoutLater(_sections);
    // The error card comes on top of the list and does not replace it: rows the state still holds
    // stay visible and usable below the message.
    if (const std::optional<QString> &error = _state->errorText()) {
        QVBoxLayout *column = nullptr;
        auto *card = betaCard(QStringLiteral("beta_admin_error"), &column);
        column->addWidget(betaLabel(*error, "error", QStringLiteral("beta_admin_error_text")));
        _sections->addWidget(card);
    }
    // The clubs' tab opens with the assigning, which stays put while the lists reload.
    const int tab = _tabs->currentIndex();
    _assign->setVisible(tab == 1);
    // Without codes there is nothing to assign. openAssign() repeats this test for itself.
    _assign->setEnabled(!_state->codes().isEmpty());
    if (tab == 0) {
        _sections->addWidget(betaAdminListCard(QStringLiteral("beta_admin_codes"), "betaAdminCodes", _state->codes(),
                                               "betaAdminNoCodes",
                                               [this](const BetaCode &code) { return codeRow(code); }));
    } else if (tab == 1) {
        _sections->addWidget(betaAdminListCard(
            QStringLiteral("beta_admin_redemptions"), "betaAdminRedemptions", _state->redemptions(),
            "betaAdminNoRedemptions", [this](const BetaRedemption &redemption) { return redemptionRow(redemption); }));
    } else {
        _sections->addWidget(betaAdminListCard(QStringLiteral("beta_admin_requests"), "betaAdminRequests",
                                               _state->requests(), "betaAdminNoRequests",
                                               [this](const BetaCodeRequest &request) { return requestRow(request); }));
    }
}

// The buttons' handlers take a copy of the code, because a reload can replace the state's list
// while the row is still on the page.
QWidget *BetaCodeAdminScreen::codeRow(const BetaCode &code) {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("beta_admin_code_") + code.code);
    auto *line = widgets::newLayout<QHBoxLayout>(row, {0, 4, 0, 4});
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(betaLabel(code.code + QStringLiteral("  ·  ") + betaFeatureLabel(adminLanguage(), code.featureKey),
                               "rowTitle"));
    // Parts are collected first and joined afterwards, so a missing description or expiry leaves
    // no stray separator. A code without either shows just its seats, for instance 3 of 10.
    QStringList details;
    if (!code.description.isEmpty()) {
        details.push_back(code.description);
    }
    details.push_back(betaText("betaAdminSeats").arg(code.seatsUsed).arg(code.maxSeats));
    // Shown in local time, so a code saved for the end of a day reads as 23:59 of that day in the
    // operator's zone and not as the UTC time behind it.
    if (code.validUntil) {
        details.push_back(betaText("betaAdminExpires")
                              .arg(QLocale(adminLanguage())
                                       .toString(code.validUntil->toQDateTime().toLocalTime(), QLocale::ShortFormat)));
    }
    texts->addWidget(betaLabel(details.join(QStringLiteral("  ·  ")), "rowDetail"));
    line->addLayout(texts, 1);
    line->addWidget(codeBadge(code), 0, Qt::AlignVCenter);
    auto *edit = widgets::iconToolButton(QStringLiteral("description"), kBetaNavy,
                                         betaText("betaAdminEdit").arg(code.code), QStringLiteral("beta_admin_edit"));
    auto *remove =
        widgets::iconToolButton(QStringLiteral("delete_outline"), QColor(theme::AppColors::danger),
                                betaText("betaAdminDelete").arg(code.code), QStringLiteral("beta_admin_delete"));
    line->addWidget(edit);
    line->addWidget(remove);
    connect(edit, &QToolButton::clicked, this, [this, code] { openEditor(code); });
    // The deletion asks first and runs on after the click, so its task is handed to
    // fireAndForget() with the tag for the log.
    connect(remove, &QToolButton::clicked, this,
            [this, code] { fireAndForget(confirmDelete(code), kAdminTag, QStringLiteral("delete")); });
    return row;
}

// A decided request ends as plain text with its badge; a pending one also gets the button to its
// page. A club without a name shows a dash here, while BetaRequestPage falls back to the club's
// id.
QWidget *BetaCodeAdminScreen::requestRow(const BetaCodeRequest &request) {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("beta_admin_request_") + request.id);
    auto *column = widgets::newLayout<QVBoxLayout>(row, {0, 4, 0, 4});
    const QString club = request.organizationName.value_or(QStringLiteral("—"));
    QStringList parts{club};
    if (request.code) {
        parts.push_back(*request.code);
    }
    if (request.createdAt) {
        parts.push_back(
            QLocale(adminLanguage()).toString(request.createdAt->toQDateTime().toLocalTime(), QLocale::ShortFormat));
    }
    auto *head = new QHBoxLayout;
    head->addWidget(betaLabel(parts.join(QStringLiteral("  ·  ")), "rowTitle"), 1);
    head->addWidget(requestBadge(request));
    column->addLayout(head);
    // A reason made of spaces alone counts as none, so no blank line appears under the request.
    if (request.isRejected() && request.rejectionReason && !request.rejectionReason->trimmed().isEmpty()) {
        column->addWidget(lineText(*request.rejectionReason));
    }
    if (!request.isPending()) {
        return row;
    }
    // Only an open request is decided, on its own page.
    auto *open = new QToolButton(row);
    open->setObjectName(QStringLiteral("beta_admin_request_open"));
    open->setIcon(widgets::icon(QStringLiteral("edit"), QColor(kBetaNavy), 20));
    open->setToolTip(betaText("betaAdminOpenRequest").arg(club));
    // The button has an icon and no text, so a screen reader needs the tooltip's words as its
    // name.
    open->setAccessibleName(open->toolTip());
    open->setAutoRaise(true);
    head->addWidget(open);
    // The request is copied into the handler, as in codeRow(), and stays valid after a reload.
    connect(open, &QToolButton::clicked, this, [this, request] { openRequest(request); });
    return row;
}

// A missing club name shows as a dash and a missing code is left out. The badge follows the
// redemption's own switch, not the state of the code behind it.
QWidget *BetaCodeAdminScreen::redemptionRow(const BetaRedemption &redemption) {
    QStringList parts{redemption.organizationName.value_or(QStringLiteral("—")),
                      betaFeatureLabel(adminLanguage(), redemption.featureKey)};
    if (redemption.code) {
        parts.push_back(*redemption.code);
    }
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("beta_admin_redemption"));
    auto *line = widgets::newLayout<QHBoxLayout>(row, {0, 4, 0, 4});
    line->addWidget(lineText(parts.join(QStringLiteral("  ·  "))), 1);
    line->addWidget(redemption.enabled
                        ? admin::adminBadge(betaText("betaAdminBadgeActive"), admin::AdminStatus::success)
                        : admin::adminBadge(betaText("betaAdminBadgeOff"), admin::AdminStatus::neutral));
    return row;
}

// The page gets the screen's own state, so a save there reaches this screen through the same
// signals. The state belongs to the screen and not to the page, which is why the pages test their
// pointer before starting work.
void BetaCodeAdminScreen::openEditor(std::optional<BetaCode> code) {
    nav::push(this, new BetaCodeEditorPage(*_state, std::move(code)), true);
}

void BetaCodeAdminScreen::openRequest(const BetaCodeRequest &request) {
    nav::push(this, new BetaRequestPage(*_state, request), true);
}

// The page receives its own list of the codes, so a reload while it is open does not change the
// choice under the operator's hand.
void BetaCodeAdminScreen::openAssign() {
    if (_state->codes().isEmpty()) {
        return;
    }
    nav::push(this, new BetaAssignPage(*_state, _state->codes()), true);
}

// Hands back the task of confirmThen() and is no coroutine itself. The action therefore captures
// the state's pointer and the id by value: the parameter is gone when the answer comes. The code's
// digits serve the question, the id names what is deleted.
QCoro::Task<void> BetaCodeAdminScreen::confirmDelete(BetaCode code) {
    return page_scaffold::confirmThen(this, _lifetime.token(), betaText("betaAdminDeleteTitle"),
                                      betaText("betaAdminDeleteText").arg(code.code),
                                      betaText("betaAdminDeleteConfirm"), betaText("betaAdminCancel"),
                                      [state = _state, id = code.id] { return state->deleteCode(id); });
}

// ---------------------------------------------------------------------------------------------

BetaCodeEditorPage::BetaCodeEditorPage(BetaCodeAdminState &state, std::optional<BetaCode> code, QWidget *parent)
    : QWidget(parent), _state(&state) {
    setObjectName(QStringLiteral("betaCodeEditorPage"));
    // Stays unset for a new code. save() passes it on, and it is what tells a changed code from a
    // new one in that call.
    if (code) {
        _id = code->id;
    }
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    outer->addWidget(betaHeader(this, betaText("betaAdminEditorTitle"), QStringLiteral("beta_code_editor"), {}));
    auto *body = new QWidget;
    auto *bodyColumn = widgets::newLayout<QVBoxLayout>(body, {16, 16, 16, 16});
    QVBoxLayout *column = nullptr;
    auto *card = betaCard(QStringLiteral("beta_code_editor_card"), &column);
    // Wide enough for the features' descriptions on one line each.
    card->setMaximumWidth(800);
    auto *form = new QFormLayout;
    form->setSpacing(10);

    auto *codeRow = new QHBoxLayout;
    // A new code starts with a drawn one, so the field is filled from the beginning; the button
    // draws another and the operator may type over it.
    _code = new QLineEdit(code ? code->code : state.environment().service().drawCode());
    _code->setObjectName(QStringLiteral("beta_code_editor_code"));
    _code->setMaxLength(6);
    // Accepts zero to six digits, since a stricter pattern would hinder typing digit by digit and
    // clearing the field. That the code is complete is checked in save().
    _code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), _code));
    auto *draw = widgets::textButton(betaText("betaAdminDraw"), QStringLiteral("beta_code_editor_draw"));
    codeRow->addWidget(_code, 1);
    codeRow->addWidget(draw);
    auto *codeLabel = lineText(betaText("betaAdminCode"));
    codeLabel->setBuddy(_code);
    form->addRow(codeLabel, codeRow);

    _description = new QLineEdit(code ? code->description : QString());
    _description->setObjectName(QStringLiteral("beta_code_editor_description"));
    _description->setMaxLength(500);
    auto *descriptionLabel = lineText(betaText("betaAdminDescription"));
    descriptionLabel->setBuddy(_description);
    form->addRow(descriptionLabel, _description);

    // A new code unlocks the app background until the operator chooses otherwise.
    _feature = new BetaFeaturePicker(QStringLiteral("beta_code_editor_feature"));
    _feature->setFeatureValue(code ? code->featureKey : QStringLiteral("app_background"));
    // The checklist spans the form, so that the features' descriptions wrap in its full width.
    form->addRow(lineText(betaText("betaPickerTitle")));
    form->addRow(_feature);

    _seats = new QSpinBox;
    _seats->setObjectName(QStringLiteral("beta_code_editor_seats"));
    _seats->setRange(1, 100000);
    // The spin box pulls the value into its range: a stored 0 would show as 1, and a number above
    // 100000 as 100000.
    _seats->setValue(code ? static_cast<int>(code->maxSeats) : 1);
    auto *seatsLabel = lineText(betaText("betaAdminMaxSeats"));
    seatsLabel->setBuddy(_seats);
    form->addRow(seatsLabel, _seats);

    _active = new QCheckBox(betaText("betaAdminActive"));
    _active->setObjectName(QStringLiteral("beta_code_editor_active"));
    _active->setChecked(code ? code->isActive : true);
    form->addRow(QString(), _active);

    _expiry = new QCheckBox(betaText("betaAdminHasExpiry"));
    _expiry->setObjectName(QStringLiteral("beta_code_editor_expiry"));
    _expiry->setChecked(code && code->validUntil);
    form->addRow(QString(), _expiry);
    // A code is valid through the end of its last day, today at the earliest and ten years on at
    // the latest.
    _validUntil = new QDateEdit;
    _validUntil->setObjectName(QStringLiteral("beta_code_editor_valid_until"));
    _validUntil->setCalendarPopup(true);
    _validUntil->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    const QDate today = QDate::currentDate();
    // The range also bounds the date set next, so a code that ran out earlier opens with today in
    // this field. Without a stored expiry the proposal is 30 days ahead: on 5 March 2025 that is 4
    // April.
    _validUntil->setDateRange(today, today.addDays(3650));
    _validUntil->setDate(code && code->validUntil ? code->validUntil->toQDateTime().toLocalTime().date()
                                                  : today.addDays(30));
    // Sets the starting state by hand, because the connection to toggled is made further down,
    // after the box got its tick, and reports later changes alone.
    _validUntil->setEnabled(_expiry->isChecked());
    auto *untilLabel = lineText(betaText("betaAdminValidUntil"));
    untilLabel->setBuddy(_validUntil);
    form->addRow(untilLabel, _validUntil);
    column->addLayout(form);

    _save = widgets::outlinedButton(betaText("betaAdminSave"), QStringLiteral("beta_code_editor_save"));
    column->addWidget(_save, 0, Qt::AlignRight);
    bodyColumn->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    bodyColumn->addStretch(1);
    outer->addWidget(new widgets::AppBackground(body), 1);

    BetaCodeAdminState *admin = &state;
    connect(draw, &QPushButton::clicked, this,
            [this, admin] { _code->setText(admin->environment().service().drawCode()); });
    connect(_expiry, &QCheckBox::toggled, _validUntil, &QWidget::setEnabled);
    connect(_save, &QPushButton::clicked, this, [this] { save(); });
}

// Checks the code, locks the button, connects the listener and starts the save, in this order. The
// locked button keeps a second click from starting another save and adding a second listener.
void BetaCodeEditorPage::save() {
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    // The field lets shorter entries through while typing, so "123" gets this far and is refused
    // here, before the button is locked.
    if (!_state || !sixDigits.match(_code->text().trimmed()).hasMatch()) {
        widgets::CustomSnackBar::showError(this, betaText("betaAdminCodeSixDigits"));
        return;
    }
    _save->setEnabled(false);
    // Stays empty when the expiry box is not ticked, whatever day the disabled field shows.
    std::optional<Timestamp> validUntil;
    if (_expiry->isChecked()) {
        validUntil = betaValidUntilOfDay(_validUntil->date());
    }
    // Connected before startSave(), so that even a result reported during that call is heard. The
    // connection ends after one signal, and also when the page is destroyed, as the page is its
    // context. A failed save unlocks the button and keeps the entries for another try.
    connect(
        _state.data(), &BetaCodeAdminState::saveFinished, this,
        [this](bool saved) {
            _save->setEnabled(true);
            if (saved) {
                nav::popTop(this);
            }
        },
        Qt::SingleShotConnection);
    _state->startSave(_code->text(), _description->text().trimmed(), _feature->featureValue(), _id,
                      _active->isChecked(), _seats->value(), validUntil);
}

// ---------------------------------------------------------------------------------------------

namespace {

// A page of one decision: its header and a card in a scrolling column on the app background.
QVBoxLayout *betaDecisionPage(QWidget *page, const QString &title, const QString &prefix) {
    // Returns the column of the card and not that of the page, so the caller's widgets land inside
    // the card. The prefix names the header and the card, and so keeps the object names of the two
    // pages apart.
    QVBoxLayout *outer = page_scaffold::pageColumn(page);
    outer->addWidget(betaHeader(page, title, prefix, {}));
    auto *body = new QWidget;
    auto *bodyColumn = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    auto *scroll = widgets::plainScrollArea(body);
    auto *content = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);
    QVBoxLayout *cardColumn = nullptr;
    auto *card = betaCard(prefix + QStringLiteral("_card"), &cardColumn);
    card->setMaximumWidth(800);
    column->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    column->addStretch(1);
    // The content has its layout by now, which QScrollArea needs: a layout added after setWidget()
    // would leave the content invisible.
    scroll->setWidget(content);
    bodyColumn->addWidget(scroll, 1);
    outer->addWidget(new widgets::AppBackground(body), 1);
    return cardColumn;
}

// The stored day as written, without a change of zone: 05.03.2025.
QString betaStoredDay(const Timestamp &at) {
    // requestRow() converts the same time to the local zone, so for a request made near midnight
    // the list and this page may show neighbouring days.
    return at.toQDateTime().toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

BetaRequestPage::BetaRequestPage(BetaCodeAdminState &state, BetaCodeRequest request, QWidget *parent)
    : QWidget(parent), _state(&state), _request(std::move(request)) {
    setObjectName(QStringLiteral("betaRequestPage"));
    QVBoxLayout *column = betaDecisionPage(this, betaText("betaDecideTitle"), QStringLiteral("beta_request"));
    // Reads the member and not the parameter, whose content was moved away in the initialiser
    // list. Without a name the id stands in, so the operator can still tell which club is being
    // decided.
    const QString club = _request.organizationName.value_or(_request.organizationId);

    column->addWidget(sectionTitle(betaText("betaDecideSection")));
    column->addWidget(betaLabel(club, "rowTitle", QStringLiteral("beta_request_club")));
    if (_request.createdAt) {
        column->addWidget(lineText(betaText("betaDecideRequestedOn").arg(betaStoredDay(*_request.createdAt)),
                                   QStringLiteral("beta_request_date")));
    }

    column->addSpacing(8);
    column->addWidget(sectionTitle(betaText("betaDecideUnlockSection")));
    column->addWidget(lineText(betaText("betaAdminFeature")));
    // An approval starts with the app background, as a new code does.
    _feature = new BetaFeaturePicker(QStringLiteral("beta_request_feature"));
    column->addWidget(_feature);
    column->addWidget(lineText(betaText("betaDecideUnlockNote"), QStringLiteral("beta_request_note")));
    _unlock = widgets::outlinedButton(betaText("betaDecideUnlock"), QStringLiteral("beta_request_unlock"));
    _unlock->setIcon(widgets::icon(QStringLiteral("check"), QColor(kBetaNavy), 20));
    column->addWidget(_unlock, 0, Qt::AlignRight);

    column->addSpacing(8);
    column->addWidget(sectionTitle(betaText("betaDecideRejectSection")));
    auto *reasonLabel = lineText(betaText("betaDecideReason"));
    column->addWidget(reasonLabel);
    _reason = new QLineEdit;
    _reason->setObjectName(QStringLiteral("beta_request_reason"));
    _reason->setMaxLength(500);
    _reason->setPlaceholderText(betaText("betaDecideReasonHint"));
    _reason->setAccessibleName(betaText("betaDecideReason"));
    reasonLabel->setBuddy(_reason);
    column->addWidget(_reason);
    _reject = widgets::outlinedButton(betaText("betaDecideReject"), QStringLiteral("beta_request_reject"));
    _reject->setIcon(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::destructive), 20));
    column->addWidget(_reject);

    connect(_unlock, &QPushButton::clicked, this, [this] { approve(); });
    connect(_reject, &QPushButton::clicked, this, [this] { reject(); });
}

// Puts both buttons into one of three states. While approving, both are locked and the unlock
// button reads "…"; while rejecting, the other one does; with both arguments false, the buttons
// are free again and have their texts back.
void BetaRequestPage::setBusy(bool approving, bool rejecting) {
    // Approving and rejecting exclude each other.
    _unlock->setEnabled(!approving && !rejecting);
    _reject->setEnabled(!approving && !rejecting);
    _unlock->setText(approving ? QStringLiteral("…") : betaText("betaDecideUnlock"));
    _reject->setText(rejecting ? QStringLiteral("…") : betaText("betaDecideReject"));
}

// Shared by approve() and reject(), which call it after setBusy() and before starting the work, so
// a quick answer is not missed. As setBusy() locks both buttons, one listener waits at a time, and
// it is gone after one signal. A failed decision frees the buttons and leaves the page open.
void BetaRequestPage::awaitDecision() {
    connect(
        _state.data(), &BetaCodeAdminState::decisionFinished, this,
        [this](bool decided) {
            setBusy(false, false);
            if (decided) {
                nav::popTop(this);
            }
        },
        Qt::SingleShotConnection);
}

void BetaRequestPage::approve() {
    // The lock is tested here as well as on the button, so a direct call during a running decision
    // does nothing.
    if (!_state || !_unlock->isEnabled()) {
        return;
    }
    const QString features = _feature->featureValue();
    // Tested before setBusy(), so that after the message the operator can tick a feature and press
    // again.
    if (features.isEmpty()) {
        widgets::CustomSnackBar::showError(this, betaText("betaAdminSelectFeature"));
        return;
    }
    setBusy(true, false);
    const QString club = _request.organizationName.value_or(_request.organizationId);
    awaitDecision();
    // The whole request goes along with the chosen features, and the code made for it is described
    // by a text with the club's name. A rejection needs just the id and the reason.
    _state->startApprove(_request, betaText("betaDecideAutoDescription").arg(club), features);
}

void BetaRequestPage::reject() {
    if (!_state || !_reject->isEnabled()) {
        return;
    }
    // Spaces alone are no reason. The trimmed text is what is sent, and requestRow() later shows a
    // rejected request's reason.
    const QString reason = _reason->text().trimmed();
    if (reason.isEmpty()) {
        widgets::CustomSnackBar::showError(this, betaText("betaDecideReasonMissing"));
        return;
    }
    setBusy(false, true);
    awaitDecision();
    _state->startReject(_request.id, reason);
}

// Opens with the spinner in view and the form hidden, then waits for the list of clubs. The codes
// are there from the start, since the screen passes them in.
BetaAssignPage::BetaAssignPage(BetaCodeAdminState &state, QList<BetaCode> codes, QWidget *parent)
    : QWidget(parent), _state(&state) {
    setObjectName(QStringLiteral("betaAssignPage"));
    QVBoxLayout *column = betaDecisionPage(this, betaText("betaAssignTitle"), QStringLiteral("beta_assign"));
    _spinner = new widgets::BusySpinner(kBetaNavy, 28);
    _spinner->setAccessibleName(betaText("betaLoading"));
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    _form = new QWidget;
    auto *form = widgets::newLayout<QVBoxLayout>(_form, {0, 0, 0, 0}, 8);
    form->addWidget(sectionTitle(betaText("betaAssignSelection")));
    auto *codeLabel = lineText(betaText("betaAssignCode"));
    form->addWidget(codeLabel);
    // One of the listed codes with its features and seats, so that no code is typed blind.
    _code = new QComboBox;
    _code->setObjectName(QStringLiteral("beta_assign_code"));
    _code->setAccessibleName(betaText("betaAssignCode"));
    for (const BetaCode &code : codes) {
        // The entry reads for example "123456 · label · 3/10". The first arg() fills %1 and %2 in
        // one pass, and the next two each take the lowest place still open. The bare code is
        // stored as the entry's data, so assign() need not take the text apart.
        _code->addItem(QStringLiteral("%1 · %2 · %3/%4")
                           .arg(code.code, betaFeatureLabel(adminLanguage(), code.featureKey))
                           .arg(code.seatsUsed)
                           .arg(code.maxSeats),
                       code.code);
    }
    codeLabel->setBuddy(_code);
    form->addWidget(_code);
    auto *clubLabel = lineText(betaText("betaAssignClub"));
    form->addWidget(clubLabel);
    _club = new QComboBox;
    _club->setObjectName(QStringLiteral("beta_assign_club"));
    _club->setAccessibleName(betaText("betaAssignClub"));
    _club->setPlaceholderText(betaText("betaAssignChooseClub"));
    clubLabel->setBuddy(_club);
    form->addWidget(_club);
    _assign = widgets::outlinedButton(betaText("betaAssignSubmit"), QStringLiteral("beta_assign_submit"));
    _assign->setIcon(widgets::icon(QStringLiteral("link"), QColor(kBetaNavy), 20));
    form->addWidget(_assign, 0, Qt::AlignRight);
    _form->hide();
    column->addWidget(_form);
    connect(_assign, &QPushButton::clicked, this, [this] { assign(); });
    // Both outcomes are connected before the loading starts at the end of the constructor, so
    // neither can slip by, and both lead to showForm().
    connect(&state, &BetaCodeAdminState::organizationsLoaded, this, [this](const QList<BetaOrganization> &clubs) {
        for (const BetaOrganization &club : clubs) {
            _club->addItem(club.name, club.id);
        }
        // Leaves no club chosen, so the placeholder shows and assign() refuses until the operator
        // picks one. The code list, by contrast, has its first entry selected at once.
        _club->setCurrentIndex(-1);
        showForm();
    });
    // The form appears after a failure too, in place of an endless spinner. Its club list is then
    // empty, and assign() answers with the message to choose.
    connect(&state, &BetaCodeAdminState::organizationsFailed, this, [this](const QString &text) {
        widgets::CustomSnackBar::showError(this, text);
        showForm();
    });
    state.startLoadingOrganizations();
}

void BetaAssignPage::showForm() {
    _loading = false;
    _spinner->hide();
    _form->show();
}

// Follows the same steps as BetaCodeEditorPage::save(): check, lock, listen once, start. A failure
// unlocks the button and keeps both choices.
void BetaAssignPage::assign() {
    const QString code = _code->currentData().toString();
    // An index of -1 means no club is chosen. It is turned into an empty id, so one test below
    // covers a missing code and a missing club.
    const QString club = _club->currentIndex() < 0 ? QString() : _club->currentData().toString();
    if (!_state || code.isEmpty() || club.isEmpty()) {
        widgets::CustomSnackBar::showError(this, betaText("betaAdminChooseCodeAndClub"));
        return;
    }
    _assign->setEnabled(false);
    connect(
        _state.data(), &BetaCodeAdminState::assignFinished, this,
        [this](bool assigned) {
            _assign->setEnabled(true);
            if (assigned) {
                nav::popTop(this);
            }
        },
        Qt::SingleShotConnection);
    // Names the code by its digits, not by its id as deleting and saving do, and the club by its
    // id.
    _state->startAssign(code, club);
}

} // namespace quorvel::beta
