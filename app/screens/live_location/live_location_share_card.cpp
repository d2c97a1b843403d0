/*
 * Builds the card once and afterwards only refreshes the switch and its label. A click goes to the
 * share state, which asks for permission and starts or stops the service; the service's change
 * signal comes back through that state and ends in rebuild. The card keeps no on/off value of its
 * own, so a refused or failed request leaves the switch as the service has it.
 */
#include "screens/live_location/live_location_share_card.h"

#include "generated_l10n/app_localizations.h"
#include "screens/settings/office_look.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/styled_box.h"
#include "widgets/switch_toggle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

namespace quorvel {

LiveLocationShareCard::LiveLocationShareCard(LiveLocationSharingService &sharing, GeoLocationService &geo, Share share,
                                             QWidget *parent)
    : QFrame(parent), _geo(geo), _share(std::move(share)) {
    _state = new LiveLocationShareState(sharing, _prompts, this);
    setObjectName(QStringLiteral("liveLocationShareCard"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {16, 14, 16, 14}, 8);
    auto *title = new QLabel(activeText("liveLocationShareTitle"), this);
    title->setObjectName(QStringLiteral("liveLocationShareTitle"));
    office::setOfficeText(title, "ink-16-bold");
    column->addWidget(title);
    auto *text = new QLabel(activeText("liveLocationShareText"), this);
    text->setWordWrap(true);
    office::setOfficeText(text, "slate-14");
    column->addWidget(text);
    // A missing calibration only adds this notice. The switch below still works, and the share is
    // then started with an empty transform.
    if (!_share.georef) {
        auto *notice = new QLabel(activeText("liveLocationShareNotCalibrated"), this);
        notice->setObjectName(QStringLiteral("liveLocationNotCalibrated"));
        notice->setWordWrap(true);
        column->addWidget(notice);
    }
    auto *row = new QHBoxLayout;
    _switchLabel = new QLabel(this);
    _switchLabel->setObjectName(QStringLiteral("liveLocationSwitchLabel"));
    office::setOfficeText(_switchLabel, "ink-15");
    _toggle = new widgets::SwitchToggle(QColor(theme::AppColors::accentTeal), this);
    _toggle->setObjectName(QStringLiteral("liveLocationShareSwitch"));
    _switchLabel->setBuddy(_toggle);
    row->addWidget(_switchLabel, 1);
    row->addWidget(_toggle);
    column->addLayout(row);
    // The handler listens to clicked, which setChecked does not emit, so rebuild cannot start a
    // request. The wanted value arrives as on and survives the rebuild that turns the switch back.
    connect(_toggle, &QAbstractButton::clicked, this, [this](bool on) {
        // Back to what the service does until it reports the change.
        rebuild();
        fireAndForget(_state->setSharing(on, _share, _geo), QStringLiteral("LiveLocationShareCard"),
                      QStringLiteral("toggle"));
    });
    connect(_state, &LiveLocationShareState::changed, this, &LiveLocationShareCard::rebuild);
    rebuild();
}

void LiveLocationShareCard::rebuild() {
    const QString label = _state->switchLabel(_share.game.id);
    _switchLabel->setText(label);
    _toggle->setAccessibleName(label);
    // setChecked would emit toggled for a change that only mirrors the service, so signals are
    // held back until the end of this method.
    const QSignalBlocker block(_toggle);
    _toggle->setChecked(_state->sharesGame(_share.game.id));
}

} // namespace quorvel
