#pragma once

#include "screens/help/setup_tutorial_guide.h"
#include "screens/settings/settings_rules.h"
#include "screens/settings/settings_state.h"
#include "utils/lifetime_guard.h"

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <QString>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

struct LegalDocumentArguments;
namespace widgets {
class AppHeaderBar;
}

// Where the hub's tiles lead.
class SettingsHubNavigation {
public:
    virtual ~SettingsHubNavigation() = default;
    virtual void openTile(QWidget *from, SettingsTileId tile, const SettingsScreenArguments &arguments) = 0;
    // Completes when the document screen was closed.
    virtual QCoro::Task<void> openLegalDocument(QWidget *from, LegalDocumentArguments arguments) = 0;
    // The navigation drawer over host; selected tells the drawer's own entry.
    virtual void openDrawer(QWidget *host, const SettingsScreenArguments &arguments) = 0;
    // Whether openDrawer has a drawer to open (the menu button shows only then).
    virtual bool hasDrawer() const { return true; }
    // The set-up tutorial's screen behind tile, in its tutorial mode; completes with what it
    // answered when it closed.
    virtual QCoro::Task<SetupTutorialResult> openSetupTutorialStep(QWidget *from, SettingsTileId tile,
                                                                   SettingsScreenArguments arguments) {
        openTile(from, tile, arguments);
        co_return SetupTutorialResult::none;
    }
    // The tutorials list in place of every page.
    virtual void leaveSetupTutorial(QWidget *from, const SettingsScreenArguments &arguments) {
        (void)from;
        (void)arguments;
    }
    // The dashboard in place of the hub, when the hub is the only page (its back is never a dead end).
    virtual void replaceWithHome(QWidget *from, const SettingsScreenArguments &arguments) {
        (void)from;
        (void)arguments;
    }
};

// The one entry to every setting: collapsible categories of tiles by scope, rights, private
// account and restricted mode (a consent gate's entry while a legal consent is missing).
class SettingsScreen : public QWidget, private SettingsPrompts {
    Q_OBJECT

public:
    SettingsScreen(SettingsHubEnvironment &env, SettingsHubNavigation &navigation, SettingsScreenArguments arguments,
                   QWidget *parent = nullptr);
    ~SettingsScreen() override;

    SettingsState &state() { return *_state; }
    QString headerTitle() const;
    QLineEdit *searchField() const { return _search; }
    QToolButton *menuButton() const { return _menu; }
    void openTile(SettingsTileId tile);
    void showLanguagePicker();

    widgets::TutorialSpotlightOverlay *setupSpotlight() const { return _setupGuide ? _setupGuide->current() : nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A language switch sets every text of the hub again, at once.
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void retranslate();
    QWidget *buildCategory(const QString &category, const QList<SettingsTileId> &tiles);
    QWidget *buildTile(const SettingsTileSpec &spec);
    QCoro::Task<void> openLegalDocument(LegalDocumentArguments arguments) override;
    QCoro::Task<std::optional<QString>> chooseLanguage(QString current) override;
    QCoro::Task<SetupTutorialResult> openSetupTutorialStep(SettingsTileId tile) override;
    // The document behind a legal tile: its asset, title and consent column.
    LegalDocumentArguments legalArguments(const SettingsTileSpec &spec) const;
    void syncSetupSpotlight();
    void scheduleSetupScroll();
    QWidget *findSetupTile() const;
    QWidget *highlightedText(const QString &text, const char *look, QWidget *parent);

    SettingsHubEnvironment &_env;
    SettingsHubNavigation &_navigation;
    SettingsState *_state;
    QToolButton *_back = nullptr;
    QToolButton *_menu = nullptr;
    QToolButton *_clear = nullptr;
    QWidget *_loadingBar = nullptr;
    QLineEdit *_search = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_list = nullptr;
    QWidget *_loading = nullptr;
    QScrollArea *_scroll = nullptr;
    widgets::AppHeaderBar *_header = nullptr;
    QWidget *_page = nullptr;
    bool _setupTargetReady = false;
    bool _setupScrollScheduled = false;
    int _setupOverlayStep = -1;
    SetupTutorialGuide *_setupGuide = nullptr;
};

} // namespace quorvel
