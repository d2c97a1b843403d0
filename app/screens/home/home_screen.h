#pragma once

#include "models/game.h"
#include "platform/preferences_store.h"
#include "services/home/home_data_source.h"
#include "services/home/home_screen_state.h"
#include "utils/clock.h"
#include "widgets/tutorial_spotlight_overlay.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace quorvel {

class AccountSession;

class OrganizationBrandingCache;

namespace home {
class DashboardView;
class DownloadProgressBanner;
class HomeFrame;
} // namespace home

// The gate's rows for the missing consent columns, in the active language.
QStringList homeConsentRequiredActions(const QStringList &missingColumns);

// Where the home screen's entries lead; the composition root answers. The pages are returned
// (none when nothing opened), so that the screen can wait until they are closed.
class HomeNavigation {
public:
    virtual ~HomeNavigation() = default;
    virtual QWidget *openGameDay(QWidget *from, const Game &game) = 0;
    virtual void openSwitchAccount(QWidget *from) = 0;
    virtual void openOwnAccount(QWidget *from) = 0;
    virtual QWidget *openGameManagement(QWidget *from, const Game &game) = 0;
    // The workspace on the given tab (a new away game opens on its stadium tab, say); where the
    // navigation knows no tabs, its management route.
    virtual QWidget *openGameManagementOnTab(QWidget *from, const Game &game, int /*tabKey*/) {
        return openGameManagement(from, game);
    }
    // The finish page reports through finished whether the game day was finished there.
    virtual QWidget *openGameFinish(QWidget *from, const Game &game, std::function<void(bool)> finished) = 0;
    // The settings restricted to the missing legal consents.
    virtual QWidget *openRestrictedSettings(QWidget *from) = 0;
    // Signs out on this device and ends on the start screen.
    virtual QCoro::Task<void> signOut(QWidget *from) = 0;
    virtual void openShortcut(QWidget *from, DashboardShortcut shortcut, const QString &organizationId,
                              const QString &memberId) = 0;
    // The games-overview shortcut's target: that season's games (back returns to the dashboard),
    // or the season list without a season.
    virtual void openSeasonGames(QWidget *from, const QString &organizationId, const QString &memberId,
                                 std::optional<GameSeason> /*season*/) {
        openShortcut(from, DashboardShortcut::gamesCurrentSeason, organizationId, memberId);
    }
    // The navigation drawer over host with the game overview marked (the season lists offer it);
    // false where this navigation has no drawer.
    virtual bool hasDrawer() const { return false; }
    virtual void openGameOverviewDrawer(QWidget * /*host*/, const QString & /*organizationId*/,
                                        const std::optional<QString> & /*memberId*/) {}
    virtual void openPositionQrScanner(QWidget *from) = 0;
    // The settings hub in its set-up tutorial mode; the tutorial list in place of every page.
    virtual void openSetupSettings(QWidget *from) = 0;
    virtual void openTutorials(QWidget *from) = 0;
};

// What the home screen works with.
struct HomeContext {
    std::unique_ptr<HomeDataSource> data; // the screen's own
    PreferencesStore &preferences;
    AccountSession &account;
    Clock &clock;
    HomeNavigation &navigation;
    OrganizationBrandingCache *branding = nullptr; // none: the logo tile shows the initials
    // The two account entries on the body, while no frame around it carries them.
    bool showAccountEntries = true;
};

// The page a signed-in member lands on: the organisation's dashboard with its games. It is the
// body of the home frame (header and drawer around it); its state starts with the screen and
// ends with it.
class HomeScreen : public QWidget, private HomeScreenUi {
    Q_OBJECT

public:
    HomeScreen(HomeContext context, HomeScreenArguments arguments, QWidget *parent = nullptr);
    ~HomeScreen() override;

    HomeScreenState &state() { return *_state; }
    home::DashboardView &dashboard() { return *_dashboard; }
    // The organisation id other screens are opened with (the UUID once known) and the member's id.
    QString organizationKey() const { return _state->organizationKey(); }
    QString memberId() const { return _state->memberId(); }

    // The set-up tutorial's coach mark while it is shown on the dashboard (or its drawer).
    widgets::TutorialSpotlightOverlay *setupSpotlight() const { return _spotlight; }
    home::DownloadProgressBanner *downloadBanner() const { return _download; }

signals:
    // The unread notifications for the header's badge.
    void unreadCountChanged(int count);
    // The set-up tutorial asks the frame to open its navigation drawer.
    void drawerRequested();

protected:
    void showEvent(QShowEvent *event) override;
    // A language switch shows the dashboard in the new language at once.
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void onAppBackgroundChanged();
    // HomeScreenUi
    QString languageCode() const override;
    bool isOnScreen() const override { return isVisible(); }
    QCoro::Task<ConsentChoice> showConsentGate(QStringList missingColumns) override;
    QObject *openRestrictedSettings() override;
    QCoro::Task<void> signOutFromConsentGate() override;
    QObject *openGameDay(Game game) override;
    QObject *openGameManagement(Game game) override;
    QObject *openGameFinish(Game game, std::function<void(bool finished)> finished) override;
    QCoro::Task<void> showRefusal(Refusal refusal) override;
    void showFinishFailed() override;
    void showFinished() override;
    void showOrganizationNotFound() override;
    void openSeasonGames(std::optional<GameSeason> season) override;
    QCoro::Task<std::optional<SetupAnswer>> askSetupTutorial() override;
    void openShortcut(DashboardShortcut shortcut);
    home::HomeFrame *frame() const;
    void syncSetupSpotlight();
    void openTutorialMenu();
    void openTutorialSettings();
    QCoro::Task<void> confirmAndExitTutorial();

    HomeContext _context;
    std::unique_ptr<HomeScreenState> _state;
    home::DashboardView *_dashboard;
    QPointer<widgets::TutorialSpotlightOverlay> _spotlight;
    int _spotlightStep = -1;
    home::DownloadProgressBanner *_download = nullptr;
};

} // namespace quorvel
