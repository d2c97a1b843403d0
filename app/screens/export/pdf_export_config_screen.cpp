/*
 * Builds and refreshes the screen on which a member chooses what goes into a game's protocol PDF.
 * The constructor makes the parts that stay for the screen's life, the header, the loading page
 * and the bottom bar, while rebuild() makes the panels anew whenever the state emits changed.
 * Input takes the opposite path: a click or drag calls a state method, which alters its own values
 * and signals back, so no widget here is the source of a setting. Signals must be connected before
 * loadSettings(), because that call emits changed before it returns and so brings up the first
 * panels.
 */
#include "screens/export/pdf_export_config_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/export/pdf_preview_screen.h"
#include "screens/export/pdf_viewer.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Handed to fireAndForget() with a short action name at each call, which tells this screen's
// background tasks apart from others.
const QString kPdfConfigTag = QStringLiteral("PdfExportConfigScreen");
// Passed on as it stands rather than looked up through configText(), so the preview's title stays
// German whatever language the interface uses.
const QString kPreviewTitle = QStringLiteral("Spielbericht Vorschau");

QString configText(const char *key) {
    return widgets::kitText(key);
}

// One row of a column list: its title, subtitle and the switch it ticks (a fixed one is never
// changeable).
struct ColumnRow {
    // The title and subtitle are text keys for configText(), not display text. A null subtitle
    // means the row has none, so it must be tested before the lookup. The mapKey is the state's
    // name for the switch, and buildSwitchRow() uses it to read and write the value.
    const char *title;
    const char *subtitle;
    const char *mapKey;
};

// Finds the texts and the switch for one stored column identifier. The identifiers come from the
// saved order, so an unfamiliar one is possible and yields nullopt instead of a default row. The
// result is a copy of pointers to string literals, which stay valid for the whole run.
std::optional<ColumnRow> columnRow(PdfColumnPanel panel, const QString &id) {
    // The tables are static, so they are filled on the first call and reused by each later
    // rebuild. Their keys must match the identifiers in the stored column orders exactly, since
    // the lookup is case sensitive.
    static const QHash<QString, ColumnRow> responsibles = {
        {QStringLiteral("function"), {"pdfConfigColFunction", "pdfConfigRequiredColumn", "showResponsibleFunction"}},
        {QStringLiteral("abbreviation"), {"pdfConfigColAbbreviation", nullptr, "showResponsibleAbbreviation"}},
        {QStringLiteral("name"), {"pdfConfigColResponsible", "pdfConfigColResponsibleSubtitle", "showResponsibleName"}},
        {QStringLiteral("phone"), {"pdfConfigColPhone", "pdfConfigColPhoneSubtitle", "showResponsiblePhone"}},
        {QStringLiteral("signature"), {"pdfConfigColSignature", nullptr, "showResponsibleSignature"}},
    };
    static const QHash<QString, ColumnRow> log = {
        {QStringLiteral("realtime"), {"pdfConfigColClockTime", "pdfConfigRequiredColumn", "showRealTime"}},
        {QStringLiteral("gametime"), {"pdfConfigColGameTime", nullptr, "showGameTime"}},
        {QStringLiteral("reporter"), {"pdfConfigColReporter", nullptr, "showReporter"}},
        {QStringLiteral("radiopartner"), {"pdfConfigColRadioPartner", nullptr, "showRadioPartner"}},
        {QStringLiteral("information"), {"pdfConfigColInformation", "pdfConfigRequiredColumn", "showInformation"}},
        {QStringLiteral("attachment"),
         {"pdfConfigColAttachments", "pdfConfigColAttachmentsSubtitle", "showAttachmentColumn"}},
    };
    static const QHash<QString, ColumnRow> checkins = {
        {QStringLiteral("time"), {"pdfConfigColTime", "pdfConfigRequiredColumn", "showCheckinTime"}},
        {QStringLiteral("eventtype"), {"pdfConfigColEventType", nullptr, "showCheckinEventType"}},
        {QStringLiteral("position"), {"pdfConfigColPosition", nullptr, "showCheckinPosition"}},
        {QStringLiteral("positionnumber"), {"pdfConfigColPositionNumber", nullptr, "showCheckinPositionNumber"}},
        {QStringLiteral("member"), {"pdfConfigColMember", nullptr, "showCheckinMember"}},
        {QStringLiteral("source"), {"pdfConfigColSource", nullptr, "showCheckinSource"}},
    };
    // Whatever is neither responsibles nor log falls through to the check-in table, so a further
    // panel kind would need its own branch here.
    const QHash<QString, ColumnRow> &table =
        panel == PdfColumnPanel::responsibles ? responsibles : (panel == PdfColumnPanel::log ? log : checkins);
    const auto it = table.find(id);
    if (it == table.end()) {
        return std::nullopt;
    }
    return *it;
}

// Gives the prefix that keeps row names apart between panels: the log column "gametime" becomes
// "log_gametime". Where a name for the whole panel is needed, buildColumnPanel() cuts off the
// trailing underscore with chopped(1), so each prefix has to end in exactly one character that can
// go.
QString rowKeyPrefix(PdfColumnPanel panel) {
    switch (panel) {
    case PdfColumnPanel::responsibles:
        return QStringLiteral("responsible_");
    case PdfColumnPanel::log:
        return QStringLiteral("log_");
    case PdfColumnPanel::checkins:
        return QStringLiteral("checkin_");
    }
    return {};
}

// A plain wrapping label; the application's sheet styles it by its role.
QLabel *configLabel(const QString &text, const char *role, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    theme::AppTheme::setRole(label, role);
    return label;
}

QPushButton *configButton(const QString &text, QString icon, bool filled, const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(46);
    // The icon colour follows the fill: white on a filled button, the info text colour on an
    // outlined one. showBusy() sets the preview button's icon again with its own name, colour and
    // size, so a change here has to be made there too.
    button->setIcon(widgets::icon(icon, filled ? QColor(Qt::white) : QColor(theme::AppColors::infoText), 20));
    theme::AppTheme::setRole(button, filled ? "pdfConfigFilled" : "pdfConfigOutlined");
    return button;
}

} // namespace

// The state is created as a child of this widget and takes over the game id. Everything below
// needs it, since the header's actions and the signal connections refer to it.
PdfExportConfigScreen::PdfExportConfigScreen(PdfExportEnvironment &env, QString gameId, QWidget *parent)
    : QWidget(parent), _state(new PdfExportConfigState(env, std::move(gameId), this)) {
    setObjectName(QStringLiteral("pdfExportConfigScreen"));
    setAttribute(Qt::WA_StyledBackground);

    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    auto *bar = new widgets::AppHeaderBar(configText("pdfConfigTitle"), this);
    bar->setCenterTitle(false);
    auto *backButton = widgets::AppHeaderBar::makeButton(QStringLiteral("arrow_back"), configText("pdfConfigBack"),
                                                         QStringLiteral("pdf_config_back"), bar);
    bar->setLeading(backButton);
    // The arrow and the Escape key below both go through the state's back() rather than closing
    // the screen directly. That way the choices are saved and the result is set before the closed
    // signal pops the page.
    connect(backButton, &QToolButton::clicked, this,
            [this] { fireAndForget(_state->back(), kPdfConfigTag, QStringLiteral("back")); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this,
            [this] { fireAndForget(_state->back(), kPdfConfigTag, QStringLiteral("back")); });
    outer->addWidget(bar);

    auto *body = new QWidget(this);
    _stack = new QStackedLayout(body);
    // The loading page is added first and made current further down. It gives way once rebuild()
    // runs with the state no longer loading.
    _loadingPage = pdfBusyPage(QStringLiteral("pdf_config_loading"), configText("pdfConfigLoading"), body);
    _stack->addWidget(_loadingPage);

    _contentPage = new QWidget(body);
    auto *contentColumn = widgets::newLayout<QVBoxLayout>(_contentPage, {0, 0, 0, 0}, 0);
    auto *scroll = widgets::plainScrollArea(_contentPage);
    scroll->setObjectName(QStringLiteral("pdf_config_scroll"));
    // Created without a parent because setWidget() takes ownership. Its layout has to exist before
    // that call, as QScrollArea requires, which is why _panelsColumn is made first. The panels are
    // put in later by rebuild().
    auto *scrolled = new QWidget;
    scrolled->setObjectName(QStringLiteral("pdf_config_panels"));
    _panelsColumn = widgets::newLayout<QVBoxLayout>(scrolled, {16, 16, 16, 16}, 12);
    scroll->setWidget(scrolled);
    contentColumn->addWidget(scroll, 1);
    // The bar sits outside the scroll area, so the two buttons stay in view while the panels
    // scroll. It is also outside what rebuild() clears, so its button pointers stay valid from one
    // rebuild to the next.
    contentColumn->addWidget(buildBottomBar());
    _stack->addWidget(_contentPage);
    // The connection's banners sit under the header, as on every page with one.
    outer->addWidget(widgets::AppBackground::wrapInStatusBanners(body), 1);

    _stack->setCurrentWidget(_loadingPage);
    // These connections come before loadSettings(). If changed were connected later, its first
    // emission would be missed and the loading page would stay up until some other change.
    connect(_state, &PdfExportConfigState::changed, this, &PdfExportConfigScreen::rebuild);
    connect(_state, &PdfExportConfigState::busyChanged, this, &PdfExportConfigScreen::showBusy);
    connect(_state, &PdfExportConfigState::previewReady, this, &PdfExportConfigScreen::openPreview);
    connect(_state, &PdfExportConfigState::failed, this, &PdfExportConfigScreen::showFailure);
    connect(_state, &PdfExportConfigState::closed, this, [this] { nav::popTop(this); });
    // Settings are read at once, while the gameday comment arrives asynchronously and emits
    // changed again. The panels are therefore usable before the comment is there, and a rebuild
    // can come without any input from the member.
    _state->loadSettings();
    fireAndForget(_state->loadGamedayComment(), kPdfConfigTag, QStringLiteral("load comment"));
}

PdfExportConfigScreen::~PdfExportConfigScreen() {
    // Before the widget's base goes: the application's environment ends with the screen's
    // destroyed signal, ahead of the children.
    _state->dispose();
}

// Runs inside the emission of previewReady, while the state's preview() is still on the stack and
// still marked busy. Waiting here would hold back the step that clears the busy flag.
void PdfExportConfigScreen::openPreview(const QByteArray &bytes) {
    PdfExportEnvironment &env = _state->env();
    // Not awaited: the configuration is idle again beneath the open preview.
    fireAndForget(PdfPreviewLauncher::openBytes(QPointer<QWidget>(this), env.rasterizer(), env.pdfShare(), bytes,
                                                kPreviewTitle, true),
                  kPdfConfigTag, QStringLiteral("open preview"));
}

void PdfExportConfigScreen::showFailure(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

// Brings the bottom bar in line with the state's busy flag. Both buttons are locked together,
// because preview() and exportSettings() each return without effect while a preview is running.
void PdfExportConfigScreen::showBusy() {
    // The button pointer is null until buildBottomBar() has run, and there is nothing to update
    // before then.
    if (!_previewButton) {
        return;
    }
    const bool busy = _state->busy();
    _previewButton->setEnabled(!busy);
    _exportButton->setEnabled(!busy);
    _previewButton->setText(configText(busy ? "pdfConfigPreviewBusy" : "pdfConfigPreview"));
    // The icon is removed while busy because the spinner occupies the same left edge of the
    // button.
    _previewButton->setIcon(busy ? QIcon()
                                 : widgets::icon(QStringLiteral("visibility"), QColor(theme::AppColors::infoText), 20));
    _previewSpinner->setVisible(busy);
}

// Called once, from the constructor, after _contentPage exists, since the bar is created as its
// child. It fills _previewButton, _exportButton and _previewSpinner, which showBusy() uses from
// then on.
QWidget *PdfExportConfigScreen::buildBottomBar() {
    auto *barWidget = new QWidget(_contentPage);
    barWidget->setObjectName(QStringLiteral("pdf_config_bottom_bar"));
    barWidget->setAttribute(Qt::WA_StyledBackground);
    auto *shadow = new QGraphicsDropShadowEffect(barWidget);
    shadow->setBlurRadius(12);
    // The negative vertical offset throws the shadow upwards, over the scrolling panels, because
    // the bar lies at the bottom of the page.
    shadow->setOffset(0, -2);
    shadow->setColor(theme::withOpacity(Qt::black, 30 / 255.0));
    barWidget->setGraphicsEffect(shadow);
    auto *column = widgets::newLayout<QVBoxLayout>(barWidget, {16, 12, 16, 16}, 10);
    _previewButton = configButton(configText("pdfConfigPreview"), QStringLiteral("visibility"), false,
                                  QStringLiteral("pdf_config_preview"), barWidget);
    // The layout is placed on the button itself, so the spinner is drawn inside it beside the
    // text. The stretch after it keeps it at the left.
    auto *spinnerRow = widgets::newLayout<QHBoxLayout>(_previewButton, {16, 0, 16, 0});
    _previewSpinner = new QProgressBar(_previewButton);
    auto *spinner = static_cast<QProgressBar *>(_previewSpinner);
    // A range from 0 to 0 puts QProgressBar into its indeterminate mode, which fits work whose
    // progress is not known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 4);
    spinner->setAccessibleName(configText("pdfConfigPreviewBusy"));
    spinnerRow->addWidget(spinner, 0, Qt::AlignVCenter);
    spinnerRow->addStretch();
    spinner->hide();
    connect(_previewButton, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->preview(), kPdfConfigTag, QStringLiteral("preview")); });
    column->addWidget(_previewButton);
    _exportButton = configButton(configText("pdfConfigExport"), QStringLiteral("description"), true,
                                 QStringLiteral("pdf_config_export"), barWidget);
    connect(_exportButton, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->exportSettings(), kPdfConfigTag, QStringLiteral("export")); });
    column->addWidget(_exportButton);
    return barWidget;
}

// Replaces the whole content of the scrolled column with widgets made from the state's present
// values. One switch can alter rows in other panels: turning off exportEventLog, for example,
// fades the log columns and shows their notice. Building everything again spares each such
// dependency its own update code, at the price that no pointer to a panel widget may be kept
// across a change.
void PdfExportConfigScreen::rebuild() {
    if (_state->loading()) {
        _stack->setCurrentWidget(_loadingPage);
        return;
    }
    const QWidget *focused = QApplication::focusWidget();
    const QString focusName = focused && _contentPage->isAncestorOf(focused) ? focused->objectName() : QString();
    // takeAt() hands over the layout item but not the widget it manages, so the two are disposed
    // of separately. The widget is hidden at once, since deleteLater() leaves it alive until
    // control returns to the event loop and it would show among the new ones. The closing stretch
    // is an item without a widget, hence the inner check.
    while (QLayoutItem *item = _panelsColumn->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These collections hold plain pointers to the widgets just scheduled for deletion, so they
    // are emptied before new ones are registered.
    _boxes.clear();
    _lists = {};
    _bodies = {};

    auto *info = new QWidget;
    info->setObjectName(QStringLiteral("pdf_config_info"));
    info->setAttribute(Qt::WA_StyledBackground);
    auto *infoRow = widgets::newLayout<QHBoxLayout>(info, {12, 10, 12, 10});
    auto *icon = new QLabel(info);
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("info_outline"), QColor(theme::AppColors::infoText), 20));
    infoRow->addWidget(icon, 0, Qt::AlignTop);
    infoRow->addWidget(configLabel(configText("pdfConfigInfo"), "pdfConfigInfoText", info), 1);
    _panelsColumn->addWidget(info);
    for (int place = 1; place <= 5; ++place) {
        _panelsColumn->addWidget(buildPanel(place));
    }
    _panelsColumn->addStretch();
    _stack->setCurrentWidget(_contentPage);
    showBusy();
    if (!focusName.isEmpty()) {
        if (auto *again = _contentPage->findChild<QWidget *>(focusName)) {
            again->setFocus();
        }
    }
}

// Builds one collapsible panel: a header button and the body below it. The place is the position
// on screen, from 1 to 5, and is not the number under which the panel is stored. The state's
// placeCategory() translates between them, so place 2 has category 3 and shows the responsibles.
QWidget *PdfExportConfigScreen::buildPanel(int place) {
    // Indexed by place, not by category, so the texts stand in the order in which they appear on
    // screen. Reordering the panels means changing this array together with the state's place
    // table.
    static const std::array<const char *, 5> headers = {"pdfConfigPanelContent", "pdfConfigPanelResponsibles",
                                                        "pdfConfigPanelLog", "pdfConfigPanelCheckins",
                                                        "pdfConfigPanelOther"};
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("pdf_config_panel_%1").arg(place));
    panel->setAttribute(Qt::WA_StyledBackground);
    theme::AppTheme::setRole(panel, "pdfConfigPanel");
    auto *column = widgets::newLayout<QVBoxLayout>(panel, {0, 0, 0, 0}, 0);
    const bool expanded = _state->panelExpanded(place);
    auto *header = new QToolButton(panel);
    header->setObjectName(QStringLiteral("pdf_config_panel_header_%1").arg(place));
    header->setText(configText(headers[size_t(place - 1)]));
    header->setCheckable(true);
    header->setChecked(expanded);
    header->setToolButtonStyle(Qt::ToolButtonTextOnly);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setCursor(Qt::PointingHandCursor);
    theme::AppTheme::setRole(header, "pdfConfigPanelHeader");
    header->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Right-to-left layout puts the arrow to the right of the header text, where the button style
    // would otherwise place it on the left.
    header->setLayoutDirection(Qt::RightToLeft);
    connect(header, &QToolButton::clicked, this, [this, place] {
        // Rebuilt after the click has returned, so the button does not die in its own signal.
        QTimer::singleShot(0, this, [this, place] { _state->togglePanel(place); });
    });
    column->addWidget(header);

    QWidget *content = nullptr;
    // The case labels are categories, which explains their uneven order. Going through places 1 to
    // 5, the cases taken are 1, 3, 2, 5 and the default for category 4.
    switch (PdfExportConfigState::placeCategory(place)) {
    case 1:
        content = buildContentPanel();
        break;
    case 3:
        content = buildColumnPanel(PdfColumnPanel::responsibles);
        break;
    case 2:
        content = buildColumnPanel(PdfColumnPanel::log);
        break;
    case 5:
        content = buildColumnPanel(PdfColumnPanel::checkins);
        break;
    default:
        content = buildOtherPanel();
        break;
    }
    // The builders return bodies without a parent. Reparenting hides a widget, so visibility is
    // set afterwards; showing the body before it had a parent would open it as a window of its
    // own.
    content->setParent(panel);
    content->setVisible(expanded);
    _bodies[size_t(place - 1)] = content;
    column->addWidget(content);
    return panel;
}

// Makes one checkbox row whose value and enabled state both come from the state under mapKey. The
// content, column and other panels share it. The column lists pass no parent, because the list
// takes the row over, and set handle to get the grip icon.
QWidget *PdfExportConfigScreen::buildSwitchRow(const QString &mapKey, const QString &title, const QString &subtitle,
                                               QWidget *parent, bool handle) {
    auto *row = new QWidget(parent);
    auto *line = widgets::newLayout<QHBoxLayout>(row, {12, 6, 12, 6}, 10);
    auto *box = new QCheckBox(row);
    box->setObjectName(QStringLiteral("pdf_switch_") + mapKey);
    // The value is set before toggled is connected, so filling the row does not count as input and
    // cannot start another rebuild.
    box->setChecked(_state->switchValue(mapKey));
    box->setEnabled(_state->switchChangeable(mapKey));
    box->setAccessibleName(title);
    if (!subtitle.isEmpty()) {
        box->setAccessibleDescription(subtitle);
    }
    connect(box, &QCheckBox::toggled, this, [this, mapKey](bool checked) {
        // Deferred for the same reason as the header click: setSwitch() emits changed, and the
        // rebuild would replace this checkbox while it is still sending its signal. The key and
        // value are copied into the timer's function, so they do not depend on the box.
        QTimer::singleShot(0, this, [this, mapKey, checked] { _state->setSwitch(mapKey, checked); });
    });
    _boxes.insert(mapKey, box);
    line->addWidget(box, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = configLabel(title, "pdfConfigRowTitle", row);
    titleLabel->setBuddy(box);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        texts->addWidget(configLabel(subtitle, "pdfConfigRowSubtitle", row));
    }
    line->addLayout(texts, 1);
    if (handle) {
        auto *grip = new QLabel(row);
        grip->setPixmap(widgets::iconPixmap(QStringLiteral("menu"), QColor(theme::AppColors::textFaint), 20));
        // The grip is only a picture with a tooltip. The dragging itself is done by the list that
        // holds the row.
        grip->setToolTip(configText("pdfConfigDragHandle"));
        line->addWidget(grip, 0, Qt::AlignVCenter);
    }
    return row;
}

QWidget *PdfExportConfigScreen::buildContentPanel() {
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {4, 0, 4, 10}, 0);
    column->addWidget(buildSwitchRow(QStringLiteral("exportGameData"), configText("pdfConfigGameData"),
                                     configText("pdfConfigAlwaysEnabled"), body));
    column->addWidget(
        buildSwitchRow(QStringLiteral("exportRefereeTeam"), configText("pdfConfigRefereeTeam"), QString(), body));
    // This switch, like the event log and check-in ones below, also governs a column panel: while
    // it is off, the matching panel is shown disabled with a notice.
    column->addWidget(
        buildSwitchRow(QStringLiteral("exportResponsibles"), configText("pdfConfigRadioPartners"), QString(), body));
    column->addWidget(
        buildSwitchRow(QStringLiteral("exportEventLog"), configText("pdfConfigEventLog"), QString(), body));
    column->addWidget(buildSwitchRow(QStringLiteral("exportCheckinCheckoutLogs"), configText("pdfConfigCheckinLogs"),
                                     configText("pdfConfigCheckinLogsSubtitle"), body));
    column->addWidget(buildSwitchRow(QStringLiteral("exportGamedayComment"), configText("pdfConfigComment"),
                                     configText("pdfConfigCommentSubtitle"), body));
    column->addWidget(buildSwitchRow(QStringLiteral("exportSignatureField"), configText("pdfConfigSignature"),
                                     configText("pdfConfigSignatureSubtitle"), body));
    return body;
}

// Builds the sortable column list of one panel, with a row for each identifier in the state's
// order. Dragging a row changes the list first and then reports the move to the state, which
// applies it to its own order and triggers a rebuild from that.
QWidget *PdfExportConfigScreen::buildColumnPanel(PdfColumnPanel panel) {
    // The numeric value of the enum serves as the index here, for _lists and for the state's
    // stored orders. The enum's order and that of this array must therefore agree.
    static const std::array<const char *, 3> notices = {"pdfConfigNoticeResponsibles", "pdfConfigNoticeLog",
                                                        "pdfConfigNoticeCheckins"};
    const bool disabled = _state->panelDisabled(panel);
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {12, 0, 12, 12}, 6);
    if (disabled) {
        auto *notice = new QWidget(body);
        notice->setObjectName(QStringLiteral("pdf_config_notice_") + rowKeyPrefix(panel).chopped(1));
        notice->setAttribute(Qt::WA_StyledBackground);
        theme::AppTheme::setRole(notice, "pdfConfigNotice");
        auto *noticeRow = widgets::newLayout<QHBoxLayout>(notice, {10, 8, 10, 8});
        auto *icon = new QLabel(notice);
        icon->setPixmap(widgets::iconPixmap(QStringLiteral("info_outline"), QColor(theme::AppColors::noticeText), 18));
        noticeRow->addWidget(icon, 0, Qt::AlignTop);
        noticeRow->addWidget(configLabel(configText(notices[size_t(panel)]), "pdfConfigNoticeText", notice), 1);
        column->addWidget(notice);
    }
    auto *hint = configLabel(configText("pdfConfigSortHint"), "pdfConfigSortHint", body);
    column->addWidget(hint);

    auto *list = new QListWidget(body);
    list->setObjectName(QStringLiteral("pdf_config_columns_") + rowKeyPrefix(panel).chopped(1));
    list->setAccessibleName(configText("pdfConfigSortHint"));
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Both scroll bars are off because the list is given the full height of its rows below.
    // Scrolling is left to the page around it.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::NoFrame);
    theme::AppTheme::setRole(list, "pdfConfigColumns");
    int height = 0;
    // Each identifier gets an item, even an unknown one, so a row number in the list equals the
    // index in the state's order. moveColumn() relies on this; skipping an item would make it move
    // the wrong column.
    for (const QString &id : _state->columnOrder(panel)) {
        auto *item = new QListWidgetItem(list);
        const std::optional<ColumnRow> row = columnRow(panel, id);
        if (!row) {
            // An identifier no row knows: an empty row of no size.
            item->setData(Qt::UserRole, panel == PdfColumnPanel::checkins ? QStringLiteral("unknown_checkin")
                                                                          : QStringLiteral("unknown"));
            item->setSizeHint(QSize(0, 0));
            item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
            continue;
        }
        const QString mapKey = QLatin1String(row->mapKey);
        QString subtitle = row->subtitle ? configText(row->subtitle) : QString();
        // While the responsible person's name is off, the phone switch is locked by
        // switchChangeable(). The subtitle changes on the same condition so that the row explains
        // why it cannot be ticked.
        if (mapKey == QLatin1String("showResponsiblePhone") &&
            !_state->switchValue(QStringLiteral("showResponsibleName"))) {
            subtitle = configText("pdfConfigColPhoneUnavailable");
        }
        QWidget *rowWidget = buildSwitchRow(mapKey, configText(row->title), subtitle, nullptr, true);
        rowWidget->setObjectName(rowKeyPrefix(panel) + id);
        item->setData(Qt::UserRole, rowKeyPrefix(panel) + id);
        item->setData(Qt::AccessibleTextRole, configText(row->title));
        // The item does not measure the widget placed on it, so the row's size hint is handed over
        // explicitly. The same height is added up below for the list as a whole.
        item->setSizeHint(rowWidget->sizeHint());
        list->setItemWidget(item, rowWidget);
        height += rowWidget->sizeHint().height();
    }
    // The height is the sum of the known rows plus 4 pixels. Unknown rows add nothing, matching
    // their zero size.
    list->setFixedHeight(height + 4);
    // The model reports the destination as the row before which the item lands, counted before the
    // move. Dragging row 0 below row 2 gives start 0 and row 3, and moveColumn() corrects for
    // that. The call is deferred because the rebuild it causes replaces the list that is still
    // handling the drop.
    connect(list->model(), &QAbstractItemModel::rowsMoved, this,
            [this, panel](const QModelIndex &, int start, int, const QModelIndex &, int row) {
                QTimer::singleShot(0, this, [this, panel, start, row] { _state->moveColumn(panel, start, row); });
            });
    column->addWidget(list);
    _lists[size_t(panel)] = list;

    if (disabled) {
        // Drawn at half opacity and deaf to every pointer input.
        auto *fade = new QGraphicsOpacityEffect(body);
        fade->setOpacity(0.5);
        body->setGraphicsEffect(fade);
        // Disabling the list also disables the row widgets inside it, whatever their own switches
        // allow. The opacity effect covers the whole body, including the notice and the sorting
        // hint.
        list->setEnabled(false);
        list->setDragDropMode(QAbstractItemView::NoDragDrop);
    }
    return body;
}

QWidget *PdfExportConfigScreen::buildOtherPanel() {
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {4, 0, 4, 10}, 0);
    column->addWidget(buildSwitchRow(QStringLiteral("showReporterAbbreviation"),
                                     configText("pdfConfigReporterAbbreviation"), QString(), body));
    column->addWidget(buildSwitchRow(QStringLiteral("showRadioPartnerAbbreviation"),
                                     configText("pdfConfigRadioPartnerAbbreviation"), QString(), body));
    column->addWidget(buildSwitchRow(QStringLiteral("startAttachmentsOnNewPage"),
                                     configText("pdfConfigAttachmentsNewPage"),
                                     configText("pdfConfigAttachmentsNewPageSubtitle"), body));
    // The subtitle follows exportSignatureField, the same switch that decides in
    // switchChangeable() whether this row can be changed. The two conditions need to stay equal,
    // or the text would contradict the checkbox.
    column->addWidget(buildSwitchRow(QStringLiteral("showExporterDescriptionInSignature"),
                                     configText("pdfConfigExporterDescription"),
                                     configText(_state->switchValue(QStringLiteral("exportSignatureField"))
                                                    ? "pdfConfigExporterDescriptionSubtitle"
                                                    : "pdfConfigExporterDescriptionUnavailable"),
                                     body));
    return body;
}

} // namespace quorvel
