#include "screens/live_location/live_location_share_card.h"

#include "generated_l10n/app_localizations.h"
#include "screens/settings/office_look.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/styled_box.h"
#include "widgets/switch_toggle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

LiveLocationShareCard::LiveLocationShareCard(LiveLocationSharingService &sharing, GeoLocationService &geo, Share share,
                                             QWidget *parent)
    : QFrame(parent), _sharing(sharing), _geo(geo), _share(std::move(share)) {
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
    connect(_toggle, &QAbstractButton::clicked, this, [this](bool on) {
        // Back to what the service does until it reports the change.
        rebuild();
        fireAndForget(_toggleSharing(on), QStringLiteral("LiveLocationShareCard"), QStringLiteral("toggle"));
    });
    connect(&_sharing, &LiveLocationSharingService::changed, this, &LiveLocationShareCard::rebuild);
    rebuild();
}

void LiveLocationShareCard::rebuild() {
    const bool sharing = _sharing.isSharingGame(_share.game.id);
    // The switch stays on while the share waits for the device, and says why nothing is shared.
    const char *key = sharing ? "liveLocationSharingOn" : "liveLocationShareTitle";
    if (sharing) {
        switch (_sharing.deviceState()) {
        case LiveShareDeviceState::denied:
            key = "liveLocationSwitchDenied";
            break;
        case LiveShareDeviceState::off:
            key = "liveLocationSwitchOff";
            break;
        case LiveShareDeviceState::noFix:
            key = "liveLocationSwitchNoFix";
            break;
        case LiveShareDeviceState::waiting:
        case LiveShareDeviceState::sharing:
            break;
        }
    }
    const QString label = activeText(key);
    _switchLabel->setText(label);
    _toggle->setAccessibleName(label);
    const QSignalBlocker block(_toggle);
    _toggle->setChecked(sharing);
}

QCoro::Task<void> LiveLocationShareCard::_toggleSharing(bool on) {
    auto alive = _lifetime.token();
    try {
        if (!on) {
            auto stopping = guarded(alive, _sharing.stop());
            co_await stopping;
            co_return;
        }
        if (_share.memberId.isEmpty()) {
            co_return;
        }
        auto asking = guarded(alive, _geo.ensurePermission());
        const LocationPermissionState permission = co_await asking;
        if (permission != LocationPermissionState::granted) {
            widgets::CustomSnackBar::showError(this, activeText("liveLocationPermissionRequired"));
            co_return;
        }
        LiveShareSession session;
        session.orgUuid = _share.game.organizationId;
        session.gameId = _share.game.id;
        session.memberId = _share.memberId;
        session.memberLabel = _share.memberName;
        session.homeAbbr = _share.game.homeTeam;
        session.guestAbbr = _share.game.guestTeam;
        session.transform = _share.georef;
        auto starting = guarded(alive, _sharing.start(session));
        co_await starting;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        widgets::CustomSnackBar::showError(this, activeText("liveLocationShareFailed"));
    }
}

} // namespace quorvel
