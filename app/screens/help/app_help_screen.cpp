/*
 * Shows device preferences as cards and writes each change back to the preferences store. The
 * constructor sets up the header and an empty scrolling body, then loadSettings() reads the stored
 * values into the fields and rebuild() makes the cards from those fields. After that, control
 * signals call the save methods, which write the store and update the matching field. The slider
 * has an extra step: previewPopupSeconds() moves the shown number during a drag, and the write
 * waits for the release.
 */
#include "screens/help/app_help_screen.h"

#include "platform/preference_reads.h"
#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "screens/settings/settings_switch_cards.h"
#include "theme/app_colors.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

// Lays out icon, title and optional control in one row, then the text, then the optional widget
// below. The parts are made without a parent and pass to the frame through its layout; the frame
// itself is returned without a parent, so the caller has to place it in a layout.
QWidget *helpCard(const QString &icon, const QString &title, const QString &text, QWidget *control,
                  QWidget *below = nullptr) {
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("appHelpCard"));
    auto *column = widgets::newLayout<QVBoxLayout>(frame, {16, 14, 16, 14}, 8);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *symbol = new QLabel;
    symbol->setPixmap(widgets::iconPixmap(icon, QColor(theme::AppColors::brand), 22));
    row->addWidget(symbol);
    auto *heading = new QLabel(title);
    heading->setWordWrap(true);
    heading->setObjectName(QStringLiteral("appHelpCardTitle"));
    row->addWidget(heading, 1);
    if (control) {
        row->addWidget(control);
        heading->setBuddy(control);
    }
    column->addLayout(row);
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("appHelpCardText"));
    column->addWidget(label);
    if (below) {
        column->addWidget(below);
    }
    return frame;
}

} // namespace

// The clamp runs on 64 bits, before the narrowing to int, so a huge stored number cannot wrap:
// 5000000000 gives 10, 0 gives 1 and a missing value gives 3.
int AppHelpScreen::clampPopupSeconds(std::optional<qint64> stored) {
    return static_cast<int>(std::clamp<qint64>(stored.value_or(3), 1, 10));
}

AppHelpScreen::AppHelpScreen(DeviceSettingsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                             QWidget *parent)
    : QWidget(parent), _env(env), _organizationId(std::move(organizationId)), _memberId(std::move(memberId)) {
    setObjectName(QStringLiteral("appHelpScreen"));
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    widgets::AppHeaderBar *bar =
        page_scaffold::backHeaderBar(this, widgets::kitText("appHelpTitle"), widgets::kitText("appHelpBack"),
                                     QStringLiteral("appHelpBack"), [this] { handleBackToSettings(); });
    if (_env.offersDrawer()) {
        page_scaffold::addDrawerButton(this, bar, widgets::kitText("appHelpMenu"), QStringLiteral("appHelpMenu"),
                                       [this] { _env.openDrawer(this, _organizationId, _memberId); });
    }
    outer->addWidget(bar);
    _body = new QWidget;
    // rebuild() fetches this layout through _body->layout() and casts it to QVBoxLayout, so it
    // must exist, with this type, before loadSettings() runs.
    new QVBoxLayout(_body);
    outer->addWidget(new widgets::AppBackground(widgets::backgroundScroll(_body)), 1);
    loadSettings();
}

// Each of the three setting reads has its own try block, so one that throws falls back to its
// default without costing the others their stored values.
void AppHelpScreen::loadSettings() {
    PreferencesStore &prefs = _env.preferences();
    const std::optional<QString> accountType = preference::readString(prefs, QStringLiteral("account_type"));
    // A missing account type counts as not private, which leaves the season switch on the page.
    _private = accountType && *accountType == u"private";
    std::optional<qint64> seconds;
    std::optional<bool> mapFirst;
    std::optional<bool> redirect;
    try {
        seconds = prefs.getInt(kGamedayEntryPopupSecondsKey);
    } catch (...) {
        seconds.reset();
    }
    try {
        mapFirst = prefs.getBool(kCheckinsMapFirstKey);
    } catch (...) {
        mapFirst.reset();
    }
    try {
        redirect = prefs.getBool(kAutoRedirectCurrentSeasonKey);
    } catch (...) {
        redirect.reset();
    }
    _popupSeconds = clampPopupSeconds(seconds);
    _mapFirst = mapFirst.value_or(false);
    // A private account gets false whatever is stored; for the others a missing or unreadable
    // value means true.
    _autoRedirect = _private ? false : redirect.value_or(true);
    _loading = false;
    rebuild();
}

// Changes the field and the number beside the slider but stores nothing. The label is null until
// rebuild() has made it, hence the check.
void AppHelpScreen::previewPopupSeconds(int value) {
    _popupSeconds = std::clamp(value, 1, 10);
    if (_sliderValue) {
        _sliderValue->setText(widgets::kitText("appHelpSeconds").arg(_popupSeconds));
    }
}

void AppHelpScreen::saveEntryPopupSeconds(int value) {
    const int seconds = std::clamp(value, 1, 10);
    _env.preferences().setInt(kGamedayEntryPopupSecondsKey, seconds);
    _popupSeconds = seconds;
}

// The store is written first: if setBool() throws, the field keeps its old value and no success
// message appears. saveAutoRedirect() uses the same order.
void AppHelpScreen::saveMapFirstForCheckins(bool value) {
    _env.preferences().setBool(kCheckinsMapFirstKey, value);
    _mapFirst = value;
    widgets::CustomSnackBar::showSuccess(this, widgets::kitText(value ? "appHelpMapOn" : "appHelpMapOff"));
}

void AppHelpScreen::saveAutoRedirect(bool value) {
    _env.preferences().setBool(kAutoRedirectCurrentSeasonKey, value);
    _autoRedirect = value;
    widgets::CustomSnackBar::showSuccess(this, widgets::kitText(value ? "appHelpSeasonOn" : "appHelpSeasonOff"));
}

// When popTop() returns false, the settings page is put in this page's place, so the button still
// leads there.
void AppHelpScreen::handleBackToSettings() {
    if (!nav::popTop(this)) {
        _env.replaceWithSettings(this, _organizationId, _memberId);
    }
}

// Appends to the body's column and removes nothing, so it is meant to run once, from
// loadSettings(), after the fields are set. A second call would add the cards again.
void AppHelpScreen::rebuild() {
    auto *column = static_cast<QVBoxLayout *>(_body->layout());
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    column->addWidget(settings_cards::infoBox(QStringLiteral("info"), widgets::kitText("appHelpInfo")));

    auto *sliderRow = new QWidget;
    auto *line = widgets::newLayout<QHBoxLayout>(sliderRow, {0, 0, 0, 0});
    _slider = new QSlider(Qt::Horizontal);
    _slider->setObjectName(QStringLiteral("appHelpPopupSlider"));
    _slider->setRange(1, 10);
    _slider->setPageStep(1);
    _slider->setTickPosition(QSlider::TicksBelow);
    // Set before valueChanged is connected, so showing the stored value does not write it back.
    _slider->setValue(_popupSeconds);
    _slider->setAccessibleName(widgets::kitText("appHelpPopupTitle"));
    line->addWidget(_slider, 1);
    _sliderValue = new QLabel(widgets::kitText("appHelpSeconds").arg(_popupSeconds));
    _sliderValue->setObjectName(QStringLiteral("appHelpPopupValue"));
    line->addWidget(_sliderValue);
    // Dragging from 3 to 7 previews the values passed on the way while the slider is down, then
    // sliderReleased stores 7 once. An arrow key from 3 to 4 previews 4 and stores it in the same
    // call.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        previewPopupSeconds(value);
        // Keys and clicks on the groove change the value without a drag: they are written at once.
        if (!_slider->isSliderDown()) {
            saveEntryPopupSeconds(value);
        }
    });
    connect(_slider, &QSlider::sliderReleased, this, [this] { saveEntryPopupSeconds(_slider->value()); });
    column->addWidget(helpCard(QStringLiteral("timer"), widgets::kitText("appHelpPopupTitle"),
                               widgets::kitText("appHelpPopupText"), nullptr, sliderRow));

    // The switch receives its state before toggled is connected, so building the row neither saves
    // nor raises a snack bar. The season row below relies on the same order.
    auto *mapRow = settings_cards::switchRow(QStringLiteral("map"), widgets::kitText("appHelpMapTitle"),
                                             widgets::kitText("appHelpMapText"), _mapFirst, true, false);
    mapRow->toggle()->setObjectName(QStringLiteral("appHelpSwitch_mapFirst"));
    connect(mapRow->toggle(), &QCheckBox::toggled, this, [this](bool checked) { saveMapFirstForCheckins(checked); });
    column->addWidget(settings_cards::card({mapRow}));

    if (!_private) {
        auto *seasonRow =
            settings_cards::switchRow(QStringLiteral("auto_awesome"), widgets::kitText("appHelpSeasonTitle"),
                                      widgets::kitText("appHelpSeasonText"), _autoRedirect, true, false);
        seasonRow->toggle()->setObjectName(QStringLiteral("appHelpSwitch_autoRedirect"));
        connect(seasonRow->toggle(), &QCheckBox::toggled, this, [this](bool checked) { saveAutoRedirect(checked); });
        column->addWidget(settings_cards::card({seasonRow}));
    }
    column->addStretch(1);
}

} // namespace quorvel
