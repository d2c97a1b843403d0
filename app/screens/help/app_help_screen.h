#pragma once

#include "screens/settings/display_settings_screen.h"
#include "utils/lifetime_guard.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QSlider;

namespace quorvel {

inline const QString kGamedayEntryPopupSecondsKey = QStringLiteral("gameday_entry_popup_seconds");
inline const QString kCheckinsMapFirstKey = QStringLiteral("checkins_map_first");
inline const QString kAutoRedirectCurrentSeasonKey = QStringLiteral("auto_redirect_current_season");

// Three working aids kept on the device: how long the confirmation pop-up stays after a new game
// entry, whether the check-ins start on the map, and whether game management opens the current
// season (not offered to private accounts).
class AppHelpScreen : public QWidget {
    Q_OBJECT

public:
    // A stored duration as it is shown and used: 1 to 10 s, 3 s when there is none.
    static int clampPopupSeconds(std::optional<qint64> stored);

    AppHelpScreen(DeviceSettingsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                  QWidget *parent = nullptr);

    int popupSeconds() const { return _popupSeconds; }
    bool mapFirst() const { return _mapFirst; }
    bool autoRedirect() const { return _autoRedirect; }
    bool privateAccount() const { return _private; }
    QSlider *popupSlider() const { return _slider; }

    // The slider moved to value: shown at once, written when the drag ends.
    void previewPopupSeconds(int value);
    void saveEntryPopupSeconds(int value);
    void saveMapFirstForCheckins(bool value);
    void saveAutoRedirect(bool value);
    void handleBackToSettings();

private:
    void loadSettings();
    void rebuild();

    DeviceSettingsEnvironment &_env;
    QString _organizationId;
    std::optional<QString> _memberId;
    bool _loading = true;
    int _popupSeconds = 3;
    bool _mapFirst = false;
    bool _autoRedirect = false;
    bool _private = false;
    QWidget *_body = nullptr;
    QSlider *_slider = nullptr;
    QLabel *_sliderValue = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
