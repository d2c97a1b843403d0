/*
 * Builds the club settings page as a stack of four pages and keeps it in step with an
 * OrganizationSettingsState, which holds the club and does the asynchronous work. Control runs in
 * a loop: a button starts a task on the state, the state emits a signal, and the screen redraws
 * from the state's getters. Two signals are kept apart on purpose: "changed" redraws pages, header
 * and logo, while "formFilled" alone overwrites the input fields, so typed text survives ordinary
 * updates. Chosen colours live in the screen until saving. The logo has two layers, a cached copy
 * and a rendered picture, of which one is visible at a time.
 */
#include "screens/settings/organization_settings_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/color_picker.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/organization_logo_image.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kOrgSettingsScreenTag = QStringLiteral("OrgSettings");

QString orgText(const char *key) {
    return widgets::kitText(key);
}

// The label is returned without a parent; the layout or widget it is handed to takes ownership.
QLabel *orgIconLabel(const QString &name, const QColor &colour, int size) {
    auto *label = new QLabel;
    label->setPixmap(widgets::iconPixmap(name, colour, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Adds a caption and its line edit to the column and returns the edit, so that the caller can keep
// the pointer for reading and filling.
QLineEdit *orgField(QVBoxLayout *column, const QString &label, const QString &objectName) {
    auto *caption = office::officeLabel(label, "body-13");
    auto *edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    // Object names differ from field to field, so this shared property is what a style sheet can
    // use to select all the form's fields at once.
    edit->setProperty("orgField", true);
    caption->setBuddy(edit);
    column->addWidget(caption);
    column->addWidget(edit);
    return edit;
}

// The tile shows the club's chosen colour: that is the data's, not the theme's, so it stays on the tile;
// its frame and size come from the settings sheet.
QString orgTileCss(const QColor &colour) {
    // The text colour follows the HSL lightness so that it stays readable: white has lightness 1.0
    // and gets the dark text colour, pure red has 0.5 and gets white.
    return QStringLiteral("QPushButton { background: %1; color: %2; }")
        .arg(colour.name(),
             colour.lightnessF() > 0.6 ? QColor(theme::AppColors::textPrimary).name() : QStringLiteral("white"));
}

} // namespace

OrganizationSettingsScreen::OrganizationSettingsScreen(OrganizationSettingsEnvironment &env,
                                                       OrganizationBrandingCache *logoCache, QString organizationId,
                                                       std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("organizationSettingsScreen"));
    // Created before any widget because the handlers and refresh() below read it. As a child of
    // the screen it is deleted with it.
    _state = new OrganizationSettingsState(env, organizationId, memberId, this);

    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = page_scaffold::backHeaderBar(this, orgText("orgSettingsTitle"), orgText("orgSettingsBack"),
                                             QStringLiteral("org_settings_back"));
    // The header's menu with its single entry, "Neu laden".
    auto *more = widgets::AppHeaderBar::makeButton(QStringLiteral("more_vert"), widgets::kitText("kitOptions"),
                                                   QStringLiteral("org_settings_options"), bar);
    // QToolButton::setMenu() does not take ownership, so the menu gets the button as its parent to
    // be deleted with it.
    _menu = new QMenu(more);
    _menu->setObjectName(QStringLiteral("org_settings_options_menu"));
    QAction *reload =
        _menu->addAction(widgets::icon(QStringLiteral("refresh"), QColor(theme::AppColors::textPrimary), 18),
                         orgText("orgSettingsReload"));
    reload->setObjectName(QStringLiteral("org_settings_reload"));
    more->setMenu(_menu);
    // A press opens the menu at once, since the button has no action of its own.
    more->setPopupMode(QToolButton::InstantPopup);
    bar->addAction(more);
    connect(reload, &QAction::triggered, this, [this] {
        // The state's reload() ends in the form view without asking for permission again. This
        // condition keeps the entry without effect while the check or the first load is running
        // and on the no-permission page.
        if (_state->view() == OrganizationSettingsState::View::form ||
            _state->view() == OrganizationSettingsState::View::failed) {
            fireAndForget(_state->reload(), kOrgSettingsScreenTag, QStringLiteral("reload"));
        }
    });
    // Asked once, at construction. The route and member are read at the click instead, because the
    // member is only worked out during the permission check.
    if (_env.offersDrawer()) {
        page_scaffold::addDrawerButton(this, bar, orgText("orgSettingsMenu"), QStringLiteral("org_settings_menu"),
                                       [this] { _env.openDrawer(this, _state->route(), _state->member()); });
    }
    outer->addWidget(bar);

    // The order in which pages are added is their index in refresh(): 0 loading, 1 no permission,
    // 2 load failed, 3 form. A page inserted in between shifts those numbers.
    _pages = new QStackedWidget;
    outer->addWidget(new widgets::AppBackground(_pages), 1);

    auto *spinner = new QLabel(orgText("orgSettingsLoading"));
    spinner->setObjectName(QStringLiteral("org_settings_loading"));
    spinner->setAlignment(Qt::AlignCenter);
    _pages->addWidget(spinner);

    auto *denied = new QWidget;
    denied->setObjectName(QStringLiteral("org_settings_no_permission"));
    auto *deniedColumn = new QVBoxLayout(denied);
    deniedColumn->addStretch(1);
    deniedColumn->addWidget(orgIconLabel(QStringLiteral("lock"), QColor(theme::AppColors::textFaint), 56));
    auto *deniedTitle = office::officeLabel(orgText("orgSettingsNoPermissionTitle"), "ink-18-bold");
    deniedTitle->setAlignment(Qt::AlignCenter);
    deniedColumn->addWidget(deniedTitle);
    auto *deniedText = office::officeLabel(orgText("orgSettingsNoPermissionText"), "body-14");
    deniedText->setAlignment(Qt::AlignCenter);
    deniedColumn->addWidget(deniedText);
    deniedColumn->addStretch(1);
    _pages->addWidget(denied);

    // Created empty; refresh() puts in the text with the load error each time the failed view is
    // shown.
    _failed = office::officeLabel(QString(), "error-15", QStringLiteral("org_settings_load_failed"));
    _failed->setAlignment(Qt::AlignCenter);
    _pages->addWidget(_failed);

    auto *scroll = widgets::plainScrollArea();
    scroll->setObjectName(QStringLiteral("org_settings_scroll"));
    // The form exists from the start, even while another page is in front, so refresh() and
    // fillForm() can use its widgets without null checks.
    scroll->setWidget(buildForm(logoCache));
    _pages->addWidget(scroll);

    connect(_state, &OrganizationSettingsState::changed, this, [this] { refresh(); });
    // Kept apart from "changed" because filling replaces whatever has been typed. The state emits
    // it after a first load and after a reload.
    connect(_state, &OrganizationSettingsState::formFilled, this, [this] { fillForm(); });
    connect(_state, &OrganizationSettingsState::renderedLogoLoaded, this,
            &OrganizationSettingsScreen::showRenderedLogo);
    connect(_state, &OrganizationSettingsState::notice, this, [this](OrganizationNoticeKind kind, const QString &text) {
        page_scaffold::showOutcome(this, kind == OrganizationNoticeKind::success, text);
    });
    connect(_state, &OrganizationSettingsState::refused, this, [this] {
        // The dialog may be closed by hand before the timer fires. QPointer turns null once the
        // dialog is deleted, so the callback can tell the two cases apart without touching a
        // dangling pointer. With the screen as the timer's context, the callback does not run
        // after the screen is gone.
        QPointer<widgets::DialogOverlay> dialog =
            widgets::UnauthorizedDialog::show(this, orgText("orgSettingsRefused"));
        // The dialog when it is still open, else the screen itself.
        QTimer::singleShot(1000, this, [this, dialog] {
            if (dialog) {
                dialog->requestDismiss();
                return;
            }
            nav::closeRoute(this);
        });
    });
    // Shows the state's initial view before any signal has arrived.
    refresh();
    // Started last: the task runs up to its first suspension within this call and may already
    // emit, so the connections above must be in place.
    fireAndForget(_state->checkPermissions(), kOrgSettingsScreenTag, QStringLiteral("opening"));
}

// Creates the scrolled content of page 3 and stores the widgets that are read or changed later.
// The order inside matters: the arrange methods need the cards and layouts, and the colour setters
// at the end need the tiles and the header card.
QWidget *OrganizationSettingsScreen::buildForm(OrganizationBrandingCache *logoCache) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("org_settings_form"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 16);

    _headerCard = new QFrame;
    _headerCard->setObjectName(QStringLiteral("org_settings_header_card"));
    auto *headerRow = new QBoxLayout(QBoxLayout::LeftToRight, _headerCard);
    // Kept as a plain QBoxLayout because arrangeHeader() changes its direction, which a
    // QHBoxLayout pointer would hide from the reader.
    _headerRow = headerRow;
    headerRow->setContentsMargins(20, 20, 20, 20);
    headerRow->setSpacing(20);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    _clubName = office::officeLabel(QString(), "white-22-bold", QStringLiteral("org_settings_club_name"));
    _clubId = office::officeLabel(QString(), "org-header-id", QStringLiteral("org_settings_club_id"));
    texts->addWidget(_clubName);
    texts->addWidget(_clubId);
    texts->addWidget(office::officeLabel(orgText("orgSettingsLogoHint"), "org-header-hint"));
    auto *buttons = new QHBoxLayout;
    _upload = new QPushButton(orgText("orgSettingsUpload"));
    _upload->setObjectName(QStringLiteral("org_settings_upload"));
    _upload->setIcon(widgets::icon(QStringLiteral("upload"), QColor(theme::AppColors::brand), 18));
    _remove = new QPushButton(orgText("orgSettingsRemove"));
    _remove->setObjectName(QStringLiteral("org_settings_remove"));
    _remove->setIcon(widgets::icon(QStringLiteral("delete"), QColor(theme::AppColors::errorNotice), 18));
    // Both logo buttons share one style hook; refresh() later decides on label, visibility and
    // whether they can be pressed.
    for (QPushButton *button : {_upload, _remove}) {
        button->setProperty("orgLogoButton", true);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    texts->addLayout(buttons);
    texts->addStretch(1);
    headerRow->addLayout(texts, 1);
    auto *logoBox = new QFrame;
    logoBox->setObjectName(QStringLiteral("org_settings_logo_box"));
    logoBox->setAccessibleName(orgText("orgSettingsLogo"));
    // The fixed size keeps the header from jumping when the cached and the rendered picture change
    // places.
    logoBox->setFixedSize(140, 140);
    auto *logoLayout = widgets::newLayout<QVBoxLayout>(logoBox, {0, 0, 0, 0});
    _logoFallback = orgIconLabel(QStringLiteral("image"), QColor(theme::AppColors::textFaint), 56);
    _logo = new widgets::OrganizationLogoImage(logoCache, QSize(140, 140), 8, _logoFallback, logoBox);
    logoLayout->addWidget(_logo);
    // The logo as its render address shows it; the cached copy above stands in until it arrives
    // and whenever it cannot be loaded.
    _renderedLogo = new QLabel(logoBox);
    _renderedLogo->setObjectName(QStringLiteral("org_settings_logo_rendered"));
    _renderedLogo->setAccessibleName(orgText("orgSettingsLogo"));
    _renderedLogo->setAlignment(Qt::AlignCenter);
    // Hidden widgets take no room in a layout, so _logo fills the box alone until
    // showRenderedLogo() swaps the two.
    _renderedLogo->hide();
    logoLayout->addWidget(_renderedLogo);
    _logoBox = logoBox;
    headerRow->addWidget(logoBox, 0, Qt::AlignTop);
    column->addWidget(_headerCard);

    QVBoxLayout *general = nullptr;
    auto *generalCard = page_scaffold::whiteCard(QStringLiteral("org_settings_general"), &general);
    general->addWidget(office::officeLabel(orgText("orgSettingsGeneral"), "ink-17-bold"));
    _clubIdField = orgField(general, orgText("orgSettingsClubId"), QStringLiteral("org_settings_club_id_field"));
    // The id is shown but cannot be edited, and form() does not read it, so it never becomes part
    // of a save.
    _clubIdField->setEnabled(false);
    _name = orgField(general, orgText("orgSettingsName"), QStringLiteral("org_settings_name"));
    _abbreviation = orgField(general, orgText("orgSettingsAbbreviation"), QStringLiteral("org_settings_abbreviation"));
    _venue = orgField(general, orgText("orgSettingsVenue"), QStringLiteral("org_settings_venue"));
    general->addStretch(1);
    QVBoxLayout *contact = nullptr;
    auto *contactCard = page_scaffold::whiteCard(QStringLiteral("org_settings_contact"), &contact);
    contact->addWidget(office::officeLabel(orgText("orgSettingsContact"), "ink-17-bold"));
    _responsible = orgField(contact, orgText("orgSettingsResponsible"), QStringLiteral("org_settings_responsible"));
    _email = orgField(contact, orgText("orgSettingsEmail"), QStringLiteral("org_settings_email"));
    // This only suggests a keyboard layout to input methods; it does not check what is entered.
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    contact->addStretch(1);
    _general = generalCard;
    _contact = contactCard;
    _sections = new QGridLayout;
    _sections->setSpacing(16);
    column->addLayout(_sections);
    // Puts the two cards into the grid for the first time. The width is provisional here, and
    // resizeEvent() arranges them again once the real size is known.
    arrangeSections();
    arrangeHeader();

    QVBoxLayout *colours = nullptr;
    auto *coloursCard = page_scaffold::whiteCard(QStringLiteral("org_settings_colors"), &colours);
    colours->addWidget(office::officeLabel(orgText("orgSettingsColors"), "ink-17-bold"));
    auto *tiles = new QHBoxLayout;
    _primaryTile = new QPushButton(orgText("orgSettingsPrimary"));
    _primaryTile->setObjectName(QStringLiteral("org_settings_primary"));
    _secondaryTile = new QPushButton(orgText("orgSettingsSecondary"));
    _secondaryTile->setObjectName(QStringLiteral("org_settings_secondary"));
    tiles->addWidget(_primaryTile);
    tiles->addWidget(_secondaryTile);
    colours->addLayout(tiles);
    column->addWidget(coloursCard);

    _save = widgets::primaryButton(orgText("orgSettingsSave"), QColor(theme::AppColors::brand),
                                   QStringLiteral("org_settings_save"));
    column->addWidget(_save);
    column->addStretch(1);

    connect(_primaryTile, &QPushButton::clicked, this,
            [this] { fireAndForget(selectColor(true), kOrgSettingsScreenTag, QStringLiteral("primary colour")); });
    connect(_secondaryTile, &QPushButton::clicked, this,
            [this] { fireAndForget(selectColor(false), kOrgSettingsScreenTag, QStringLiteral("secondary colour")); });
    // form() is evaluated at the click, so the save works on a snapshot; typing while it runs does
    // not alter what is written.
    connect(_save, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->save(form()), kOrgSettingsScreenTag, QStringLiteral("save")); });
    connect(_upload, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->uploadLogo(this), kOrgSettingsScreenTag, QStringLiteral("logo upload")); });
    connect(_remove, &QPushButton::clicked, this,
            [this] { fireAndForget(confirmDeleteLogo(), kOrgSettingsScreenTag, QStringLiteral("logo removal")); });
    // Applies the default colours through the setters so that tiles and header are painted before
    // a club has been loaded.
    setPrimaryColor(_primary);
    setSecondaryColor(_secondary);
    return content;
}

// Places the general and contact cards beside or below each other. It can be called any number of
// times and does nothing until buildForm() has created the grid.
void OrganizationSettingsScreen::arrangeSections() {
    if (!_sections) {
        return;
    }
    // This limit is wider than the header's 640. At a width of 700 the cards are stacked while the
    // header is still side by side; at 800 both are side by side.
    const bool sideBySide = width() >= 760;
    // Both cards leave the grid before they are placed again, so neither keeps its old cell. On
    // the first call there is nothing to remove.
    _sections->removeWidget(_general);
    _sections->removeWidget(_contact);
    _sections->addWidget(_general, 0, 0);
    _sections->addWidget(_contact, sideBySide ? 0 : 1, sideBySide ? 1 : 0);
}

// Turns the header between a row and a column by changing the layout's direction, without moving
// any item. It does nothing before the header row exists.
void OrganizationSettingsScreen::arrangeHeader() {
    if (!_headerRow) {
        return;
    }
    // Narrow: the logo centred above the texts (the texts come first in the row).
    const bool sideBySide = headerSideBySide();
    // The direction alone decides where the logo lands: the texts are item one and the logo item
    // two, so BottomToTop puts the logo on top.
    _headerRow->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::BottomToTop);
    _headerRow->setAlignment(_logoBox, sideBySide ? Qt::AlignTop : Qt::AlignHCenter);
}

bool OrganizationSettingsScreen::headerSideBySide() const {
    return width() >= 640;
}

// Both arrange methods read width(), which already holds the new size when this event is
// delivered.
void OrganizationSettingsScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrangeSections();
    arrangeHeader();
}

// Brings the rendered layer in line with the state's render address. It runs at the end of every
// refresh(), so it must do nothing when the address is unchanged; otherwise each "changed" signal
// would start another download.
void OrganizationSettingsScreen::followRenderUrl() {
    const std::optional<QString> &reference = _state->logoReference();
    // Without a logo a leftover render address is ignored, so the picture disappears together with
    // the reference.
    const bool hasLogo = reference && !reference->trimmed().isEmpty();
    std::optional<QString> url = hasLogo ? _state->renderUrl() : std::nullopt;
    // A blank address counts as none, which avoids a pointless fetch.
    if (url && url->trimmed().isEmpty()) {
        url.reset();
    }
    // The address is remembered before the fetch, so a failed one is not repeated until the
    // address changes. The state clears its address when the logo is replaced, so even an
    // identical address is then fetched anew.
    if (url == _renderedUrl) {
        return;
    }
    // Another address: what the old one showed goes, the cached logo stands in meanwhile.
    _renderedUrl = url;
    _renderedLogo->clear();
    _renderedLogo->hide();
    _logo->show();
    if (url) {
        fireAndForget(_state->fetchRenderedLogo(*url), kOrgSettingsScreenTag, QStringLiteral("logo render"));
    }
}

// Receives the decoded picture from the state, fits it into the logo box and swaps it in for the
// cached logo. Fetches may overlap, which is why the address comes along with the image.
void OrganizationSettingsScreen::showRenderedLogo(const QString &url, const QImage &image) {
    // A picture of an address the logo no longer has is not shown.
    if (_renderedUrl != url) {
        return;
    }
    // Fitted inside the box with rounded corners, as the cached logo is.
    const qreal ratio = devicePixelRatioF();
    // Leaves 8 px free on each side of the 140 px box: 140 - 16 = 124 logical pixels.
    const QSize box = QSize(140 - 16, 140 - 16);
    // Scaled to device pixels to stay sharp. With a ratio of 2 the target is 248 x 248, so a 400 x
    // 200 picture becomes 248 x 124 pixels, shown as 124 x 62.
    const QImage fitted = image.scaled(box * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap rounded(fitted.size());
    rounded.fill(Qt::transparent);
    {
        // The extra scope ends the painter before the pixmap is used any further.
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The pixmap still has a ratio of 1 here, so the radius is scaled by hand: 8 logical
        // pixels are 16 at a ratio of 2.
        clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(fitted.size())), 8 * ratio, 8 * ratio);
        painter.setClipPath(clip);
        painter.drawImage(QPointF(0, 0), fitted);
    }
    // Set only after painting; set earlier, it would scale the painter's coordinates a second
    // time.
    rounded.setDevicePixelRatio(ratio);
    _renderedLogo->setPixmap(rounded);
    _renderedLogo->show();
    _logo->hide();
}

// The single place that changes _primary, so that the value form() reports, the tile and the
// header gradient cannot drift apart. The tile and the header card must already exist.
void OrganizationSettingsScreen::setPrimaryColor(const QColor &colour) {
    _primary = colour;
    _primaryTile->setStyleSheet(orgTileCss(colour));
    // The header previews the chosen colour before it is saved (the club's colour, the data's own).
    _headerCard->setStyleSheet(
        QStringLiteral("QFrame#org_settings_header_card { border-radius: 20px; background: qlineargradient(x1:0, "
                       "y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
            .arg(colour.name(), colour.darker(150).name()));
}

// Counterpart of setPrimaryColor(); the secondary colour appears on its tile only, not in the
// header.
void OrganizationSettingsScreen::setSecondaryColor(const QColor &colour) {
    _secondary = colour;
    _secondaryTile->setStyleSheet(orgTileCss(colour));
}

// Collects the input as it stands, without trimming; organizationFormChanges() trims when it
// compares. The logo reference stays unset here, because the state adds its own in save().
OrganizationForm OrganizationSettingsScreen::form() const {
    OrganizationForm form;
    form.name = _name->text();
    form.abbreviation = _abbreviation->text();
    form.responsiblePerson = _responsible->text();
    form.email = _email->text();
    form.stadiumName = _venue->text();
    form.primary = _primary;
    form.secondary = _secondary;
    return form;
}

// Overwrites every field and both colours with the stored club, discarding unsaved input. Without
// a held club the fields are left alone.
void OrganizationSettingsScreen::fillForm() {
    const std::optional<Organization> &held = _state->held();
    if (!held) {
        return;
    }
    _name->setText(held->name);
    _abbreviation->setText(held->abbreviation);
    _responsible->setText(held->responsiblePerson);
    // A missing address is shown as an empty field. The comparison in organizationFormChanges()
    // treats missing as empty too, so an untouched field is not taken for a change.
    _email->setText(held->email.value_or(QString()));
    _venue->setText(held->stadiumName.value_or(QString()));
    _clubIdField->setText(held->organizationId.toLower());
    // A stored colour that cannot be read falls back to the same defaults the members start with.
    setPrimaryColor(organizationColor(held->primaryColor, QColor::fromRgb(theme::AppColors::brand)));
    setSecondaryColor(organizationColor(held->secondaryColor, QColor::fromRgb(theme::AppColors::presetWhite)));
}

// Redraws everything that depends on the state except the input fields. It can be called at any
// time, and repeated calls with the same state give the same result.
void OrganizationSettingsScreen::refresh() {
    using View = OrganizationSettingsState::View;
    switch (_state->view()) {
    case View::checking:
    case View::loading:
        _pages->setCurrentIndex(0);
        break;
    case View::noPermission:
        _pages->setCurrentIndex(1);
        break;
    case View::failed:
        // The error text is read together with the view, since a later load may fail for another
        // reason.
        _failed->setText(orgText("orgSettingsLoadFailed") + _state->loadError());
        _pages->setCurrentIndex(2);
        break;
    case View::form:
        _pages->setCurrentIndex(3);
        break;
    }
    const std::optional<Organization> &held = _state->held();
    // The header shows the stored name, not the one being typed, so it changes only after a save
    // or a load.
    if (held) {
        _clubName->setText(held->name);
        _clubId->setText(orgText("orgSettingsClubId") + QStringLiteral(": ") + held->organizationId.toLower());
    }
    const std::optional<QString> &reference = _state->logoReference();
    // A blank reference counts as no logo, the same test as in followRenderUrl(); both need to
    // agree or the button label and the picture would contradict each other.
    const bool hasLogo = reference && !reference->trimmed().isEmpty();
    const bool busy = _state->logoBusy();
    widgets::setButtonBusy(_upload, busy, hasLogo ? orgText("orgSettingsChange") : orgText("orgSettingsUpload"));
    _upload->setEnabled(!busy);
    _remove->setVisible(hasLogo);
    // Upload and removal share one busy flag, so neither can be started while the other is
    // running.
    _remove->setEnabled(!busy);
    if (held) {
        // A blank reference is passed on as none. The cache is addressed by the club's id, so
        // nothing is set before a club is held.
        _logo->setSource(held->id, hasLogo ? reference : std::nullopt);
    }
    // Comes last because it may start a fetch; the cached logo beneath has its source by then.
    followRenderUrl();
}

// Opens the colour sheet and takes over the result for one of the two tiles. The choice is only a
// preview: it is written when the save button passes form() to the state.
QCoro::Task<void> OrganizationSettingsScreen::selectColor(bool primary) {
    auto alive = _lifetime.token();
    // Copied before the sheet opens, and captured by value below, so the builder needs no access
    // to the screen.
    const QColor initial = primary ? _primary : _secondary;
    widgets::AppFormSheet::BodyBuilder body = [initial](widgets::SheetOverlay *sheet) -> QWidget * {
        widgets::ColorPickerConfig config;
        using namespace theme::AppColors;
        config.presets = {QColor(presetRed),      QColor(presetBlack),  QColor(presetWhite),    QColor(presetBlue),
                          QColor(presetGreen),    QColor(presetYellow), QColor(presetBurgundy), QColor(presetOrange),
                          QColor(presetCharcoal), QColor(presetPurple), QColor(presetBrown),    QColor(presetSilver)};
        config.initialColor = initial;
        config.applyLabel = orgText("orgSettingsApply");
        // The picker uses the same pair of functions as the stored data, so text typed there
        // follows the club's own "#rrggbb" form.
        config.toHex = organizationColorToHex;
        config.parseHex = parseOrganizationHex;
        // Applying closes the sheet with the colour as its result, which is the value awaited
        // below.
        config.onApply = [sheet](const QColor &colour) { sheet->closeWith(QVariant::fromValue(colour)); };
        return new widgets::AppColorPickerContent(config);
    };
    auto choosing =
        guarded(alive, widgets::AppFormSheet::show<QColor>(this, body, QStringLiteral("palette"),
                                                           primary ? orgText("orgSettingsSelectPrimary")
                                                                   : orgText("orgSettingsSelectSecondary")));
    const std::optional<QColor> chosen = co_await choosing;
    // Closed without applying: the current colour stays as it is.
    if (!chosen) {
        co_return;
    }
    if (primary) {
        setPrimaryColor(*chosen);
    } else {
        setSecondaryColor(*chosen);
    }
}

// Hands the confirmation task straight to the caller. The follow-up captures the state pointer
// rather than the screen, and deleteLogo() takes its own lifetime token.
QCoro::Task<void> OrganizationSettingsScreen::confirmDeleteLogo() {
    return page_scaffold::confirmThen(this, _lifetime.token(), orgText("orgSettingsDeleteLogoTitle"),
                                      orgText("orgSettingsDeleteLogoText"), orgText("orgSettingsDelete"),
                                      orgText("orgSettingsCancel"), [state = _state] { return state->deleteLogo(); });
}

} // namespace quorvel
