#pragma once

#include "screens/launch/language_selection_state.h"
#include "services/accounts/start_decision.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QProgressBar;

namespace quorvel {

class AppNavigator;
class LocalizationService;

// The branded loading view of the start, the same in both languages.
class StartupUnifiedView : public QWidget {
    Q_OBJECT

public:
    explicit StartupUnifiedView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPixmap _logo;
};

// Where the start screens lead; each builder makes the page (an empty page when missing).
struct StartupScreenTargets {
    // The start screen, told to skip its own check for an existing sign-in.
    std::function<QWidget *()> startScreen;
    std::function<QWidget *(StartupWithOrgArgs)> startupWithOrgScreen;
    std::function<bool()> animationsEnabled;
    // What every start decision opened from these targets reads, shared with them.
    std::shared_ptr<StartDecisionState::Services> decision;
};

// Replaces page's route with next; with animate the new page fades in and rises from 6 % of
// its height below over 280 ms (ease-out cubic).
void replaceRouteWith(QWidget *page, QWidget *next, bool animate);

// Shows the loading view, then hands over to the start screen once.
class StartupUnifiedScreen : public QWidget {
    Q_OBJECT

public:
    explicit StartupUnifiedScreen(StartupScreenTargets targets, QWidget *parent = nullptr);
    bool routed() const { return _routed; }
    void routeNext();

protected:
    void showEvent(QShowEvent *event) override;

private:
    StartupScreenTargets _targets;
    bool _routed = false;
};

// The first screen of every start: the loading view while it decides, then the next screen.
class StartDecisionScreen : public QWidget, private StartDecisionState::HandOver {
    Q_OBJECT

public:
    explicit StartDecisionScreen(StartupScreenTargets targets, QWidget *parent = nullptr);
    StartDecisionState &state() { return *_state; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showStartScreen();
    void replaceWithStartupUnified() override;
    void replaceWithStartupWithOrg(StartupWithOrgArgs args) override;

    StartupScreenTargets _targets;
    StartDecisionState *_state;
    QStackedLayout *_stack;
    bool _started = false;
};

// The first-launch choice between German and English of its state.
class LanguageSelectionScreen : public QWidget, private LanguageSelectionPrompts {
    Q_OBJECT

public:
    LanguageSelectionScreen(LocalizationService &localization, std::function<QWidget *()> next,
                            QWidget *parent = nullptr);

    LanguageSelectionState *state() const { return _state; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void showError(const QString &message) override;
    void openNext() override;
    void updateCards();

    std::function<QWidget *()> _next;
    LanguageSelectionState *_state;
    QList<QWidget *> _cards;
    QProgressBar *_progress = nullptr;
};

} // namespace quorvel
