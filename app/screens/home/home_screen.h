#pragma once

#include "models/game.h"
#include "platform/preferences_store.h"
#include "services/home/home_data_source.h"
#include "services/home/home_screen_state.h"
#include "utils/clock.h"

#include <QWidget>

#include <memory>

namespace quorvel {

class OrganizationBrandingCache;

namespace home {
class DashboardView;
}

// Where the home screen's entries lead; the composition root answers.
class HomeNavigation {
public:
    virtual ~HomeNavigation() = default;
    virtual void openGameDay(QWidget *from, const Game &game) = 0;
    virtual void openSwitchAccount(QWidget *from) = 0;
    virtual void openOwnAccount(QWidget *from) = 0;
};

// What the home screen works with.
struct HomeContext {
    std::unique_ptr<HomeDataSource> data; // the screen's own
    PreferencesStore &preferences;
    Clock &clock;
    HomeNavigation &navigation;
    OrganizationBrandingCache *branding = nullptr; // none: the logo tile shows the initials
    // The two account entries on the body, while no frame around it carries them.
    bool showAccountEntries = true;
};

// The page a signed-in member lands on: the organisation's dashboard with its games. It is the
// body of the home frame (header and drawer around it); its state starts with the screen and
// ends with it.
class HomeScreen : public QWidget {
    Q_OBJECT

public:
    HomeScreen(HomeContext context, HomeScreenArguments arguments, QWidget *parent = nullptr);
    ~HomeScreen() override;

    HomeScreenState &state() { return *_state; }
    home::DashboardView &dashboard() { return *_dashboard; }
    // The organisation id other screens are opened with (the UUID once known) and the member's id.
    QString organizationKey() const { return _state->organizationKey(); }
    QString memberId() const { return _state->memberId(); }

signals:
    // The unread notifications for the header's badge.
    void unreadCountChanged(int count);

private:
    void refresh();

    HomeContext _context;
    std::unique_ptr<HomeScreenState> _state;
    home::DashboardView *_dashboard;
};

} // namespace quorvel
