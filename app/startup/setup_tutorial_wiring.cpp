/*
 * Runs one step of the setup tutorial on a real settings page, led by coach marks. The runner
 * opens the page, attaches a guide and suspends on a shared answer. The guide function for the
 * step shows its cards and reacts to the page's signals, until a tap on the back control settles
 * the answer and pops the page. The units step differs: it first opens a completion page and
 * answers when that closes. A page destroyed in any other way answers with none, so the waiting
 * hub always resumes. Callbacks hold guarded pointers because pages can vanish between cards.
 */
#include "startup/setup_tutorial_wiring.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/core/settings_routes.h"
#include "screens/planning/competitions_screen.h"
#include "screens/unit/unit_edit_screen.h"
#include "screens/unit/units_screen.h"
#include "startup/tutorials_wiring.h"
#include "utils/app_log.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace quorvel {

namespace {

using SetupAnswer = std::shared_ptr<Completion<SetupTutorialResult>>;

// The three-argument arg() fills all places in one pass, so a percent sign followed by a digit
// inside line is left as it is. The time stamp is local time with milliseconds.
void setupStepLog(const QString &screen, const QString &line) {
    appLog(QStringLiteral("[%1][Tutorial][%2] %3")
               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), screen, line));
}

// The search by object name is put off until the returned function is called, so a control that
// was created or rebuilt after the card is still found. It yields null once the screen is gone or
// has no child of that name.
std::function<QWidget *()> setupChild(QWidget *screen, const QString &name) {
    QPointer<QWidget> guard(screen);
    return [guard, name]() -> QWidget * { return guard ? guard->findChild<QWidget *>(name) : nullptr; };
}

// Clicks the control a coach mark lights up, as a tap on it would.
std::function<void()> setupClick(std::function<QWidget *()> find) {
    // The control is looked up at the moment of the click. If it is missing or is not a button,
    // nothing happens, and click() does nothing on a disabled button.
    return [find] {
        if (auto *button = qobject_cast<QAbstractButton *>(find())) {
            button->click();
        }
    };
}

// Closes screen with result: the hub below goes on.
void setupAnswer(QWidget *screen, const SetupAnswer &answer, SetupTutorialResult result) {
    // The result must be set before the page is popped. Popping leads to the page's destruction,
    // and that handler sets the same answer to none.
    answer->setValue(result);
    nav::popTop(screen);
}

// A coach mark of one step: its text, the step's progress and the tag its log lines carry.
widgets::TutorialSpotlightOptions setupCard(const char *messageKey, const char *progressKey, double progress,
                                            const QString &logTag) {
    widgets::TutorialSpotlightOptions card;
    card.message = widgets::kitText(messageKey);
    card.progressLabel = widgets::kitText(progressKey);
    card.progress = progress;
    card.logTag = logTag;
    return card;
}

// A coach mark that lights up the control named on screen.
widgets::TutorialSpotlightOptions setupCardOn(QWidget *screen, const QString &controlName, const char *messageKey,
                                              const char *progressKey, double progress, const QString &logTag) {
    widgets::TutorialSpotlightOptions card = setupCard(messageKey, progressKey, progress, logTag);
    card.findTarget = setupChild(screen, controlName);
    return card;
}

// The first card of a step: it lights up the screen's add button, and "Open" taps it.
void showSetupOpenCard(SetupTutorialGuide *guide, widgets::TutorialSpotlightOptions card) {
    card.actionLabel = widgets::kitText("tutOverlayOpen");
    // Copies the card's finder, so findTarget must already be set, as setupCardOn does. The action
    // button and a tap on the lit control then do the same thing.
    card.onAction = setupClick(card.findTarget);
    card.onTargetTap = card.onAction;
    guide->show(std::move(card));
}

// Shows two cards in a row: the form at progress 0, then the back control at one third. "Next"
// moves on without checking whether anything was edited or saved.
void guideClubData(SetupTutorialGuide *guide, const SetupAnswer &answer) {
    QPointer<SetupTutorialGuide> self(guide);
    // First the form is free to edit; the card only waits for "Next".
    widgets::TutorialSpotlightOptions edit =
        setupCard("tutOrgEditMessage", "tutStep1Progress", 0, QStringLiteral("OrganizationSettings/EditData"));
    // Leaving the page undimmed keeps the form in view while the member fills it in.
    edit.dimmed = false;
    edit.actionLabel = widgets::kitText("tutNext");
    edit.onAction = [self, answer] {
        if (!self) {
            return;
        }
        // The page is asked for only now, when "Next" is pressed, since the guide may have
        // outlived the first card by a long time.
        QWidget *page = self->screen();
        auto back = setupCardOn(page, QStringLiteral("org_settings_back"), "tutOrgBackMessage", "tutStep1Progress",
                                1.0 / 3.0, QStringLiteral("OrganizationSettings/BackButton"));
        back.actionLabel = widgets::kitText("tutBackLabel");
        QPointer<QWidget> guard(page);
        back.onAction = [guard, answer] {
            setupStepLog(QStringLiteral("OrganizationSettings"), QStringLiteral("step action: back to Settings"));
            if (guard) {
                setupAnswer(guard, answer, SetupTutorialResult::nextStep);
            }
        };
        // Both the card's button and the back control itself finish the step, through the same
        // callback.
        back.onTargetTap = back.onAction;
        self->show(std::move(back));
    };
    guide->show(std::move(edit));
}

// The create card stands at one third until the page reports a new competition; then the back card
// takes over at two thirds. Opening the form alone does not advance the step.
void guideCompetitions(SetupTutorialGuide *guide, CompetitionsScreen *screen, const SetupAnswer &answer) {
    showSetupOpenCard(guide, setupCardOn(screen, QStringLiteral("competitionsAdd"), "tutCompCreateMessage",
                                         "tutStep2Progress", 1.0 / 3.0, QStringLiteral("Competitions/CreateButton")));
    QPointer<SetupTutorialGuide> self(guide);
    QPointer<QWidget> guard(screen);
    // The guide is the connection's context, so the handler is dropped together with it. Each
    // further competition shows the back card again.
    QObject::connect(screen, &CompetitionsScreen::competitionCreated, guide, [self, guard, answer] {
        if (!self || !guard) {
            return;
        }
        auto back = setupCardOn(guard, QStringLiteral("competitionsBack"), "tutCompBackMessage", "tutStep2Progress",
                                2.0 / 3.0, QStringLiteral("Competitions/BackButton"));
        // Only a tap on the lit back control answers here, as this card is given no action of its
        // own. Setting the answer and popping the page are left to setupAnswer.
        back.onTargetTap = [guard, answer] {
            setupStepLog(QStringLiteral("Competitions"), QStringLiteral("step action: back to Settings for step 3"));
            if (guard) {
                setupAnswer(guard, answer, SetupTutorialResult::nextStep);
            }
        };
        self->show(std::move(back));
    });
}

// Has three stages: the add card on the list, a card on the editor of a new unit, and the back
// card once that unit is saved. The editor is a page of its own, so it is found by watching the
// navigator and not the list.
void guideUnits(std::optional<home::AppMenuDrawerContext> drawer, SetupTutorialGuide *guide, UnitsScreen *screen,
                const SetupAnswer &answer, QString organizationId, std::optional<QString> memberId) {
    showSetupOpenCard(guide, setupCardOn(screen, QStringLiteral("unitsAddUnit"), "tutUnitsCreateMessage",
                                         "tutStep3Progress", 2.0 / 3.0, QStringLiteral("Units/CreateButton")));
    QPointer<SetupTutorialGuide> self(guide);
    QPointer<QWidget> guard(screen);
    // The editor of a new unit is the step's form: a card that waits for Save.
    if (AppNavigator *navigator = nav::navigatorOf(screen)) {
        QObject::connect(navigator, &AppNavigator::routesChanged, guide, [navigator, guard, self] {
            auto *editor = qobject_cast<UnitEditScreen *>(navigator->topPage());
            // routesChanged fires for any navigation, so the page on top is checked each time.
            // Editors of existing units are passed over, and so are editors that already carry the
            // card.
            if (!editor || !self || !guard || !editor->state().startedAsNew() ||
                editor->property("setupCard").toBool()) {
                return;
            }
            // Marked before the overlay exists. If another route change arrives while the timer
            // below is pending, the mark keeps a second overlay from being stacked on the same
            // editor.
            editor->setProperty("setupCard", true);
            widgets::TutorialSpotlightOptions form =
                setupCard("tutUnitEditMessage", "tutStep3Progress", 2.0 / 3.0, QStringLiteral("UnitEdit/Form"));
            form.dimmed = false;
            QPointer<QWidget> page(editor);
            // This overlay is created directly on the editor and not shown through the guide, so
            // ending the tutorial from it has to be passed on to the guide by hand.
            form.onEndTutorial = [self, page] {
                if (self && page) {
                    fireAndForget(self->confirmAndExit(), QStringLiteral("SetupTutorial"),
                                  QStringLiteral("end tutorial"));
                }
            };
            // Waits for one turn of the event loop so that the editor is laid out first. With the
            // editor as context the timer is dropped if it closes before that.
            QTimer::singleShot(0, editor, [editor, form] { new widgets::TutorialSpotlightOverlay(editor, form); });
        });
    }
    QObject::connect(
        screen, &UnitsScreen::newUnitSaved, guide, [drawer, self, guard, answer, organizationId, memberId] {
            if (!self || !guard) {
                return;
            }
            auto back = setupCardOn(guard, QStringLiteral("unitsBack"), "tutUnitsBackMessage", "tutStep3Progress",
                                    2.0 / 3.0, QStringLiteral("Units/BackButton"));
            // Unlike the other steps, the tap does not answer yet. It opens the completion page
            // above the list, and the hub keeps waiting until that page is closed.
            back.onTargetTap = [drawer, guard, answer, organizationId, memberId] {
                if (!guard) {
                    return;
                }
                QWidget *done =
                    nav::open(guard.data(), SetupTutorialCompletionRoute{{drawer, organizationId, memberId}}, false);
                if (!done) {
                    return;
                }
                // When the completion page closes by its back arrow, this list closes
                // too and the hub learns that the tutorial is done.
                QObject::connect(done, &QObject::destroyed, guard.data(), [guard, answer] {
                    QTimer::singleShot(0, guard.data(), [guard, answer] {
                        AppNavigator *navigator = guard ? nav::navigatorOf(guard) : nullptr;
                        // The list must be the topmost page and have one below it to return to. If
                        // the completion page went away because the pages were replaced, popping
                        // here would hit the wrong page; the list's own destruction then gives the
                        // answer.
                        if (guard && navigator && navigator->canPop() && navigator->isTopmost(guard)) {
                            setupAnswer(guard, answer, SetupTutorialResult::finished);
                        }
                    });
                });
            };
            self->show(std::move(back));
        });
}

} // namespace

// Returns nextStep when the step was finished by its back card, finished after the completion
// page, and none when no page opened or the page closed in another way. The services must outlive
// the guide, whose leave callback refers to them.
QCoro::Task<SetupTutorialResult> runSetupTutorialScreen(AppServices &services, BackendServices &backend,
                                                        std::optional<home::AppMenuDrawerContext> drawer, QWidget *from,
                                                        SetupTutorialScreen which, QString organizationId,
                                                        std::optional<QString> memberId) {
    auto answer = std::make_shared<Completion<SetupTutorialResult>>();
    const MenuPageArguments page{drawer, organizationId, memberId};
    QWidget *screen = nullptr;
    switch (which) {
    case SetupTutorialScreen::clubData:
        screen = nav::open(from, ClubDataRoute{page});
        break;
    case SetupTutorialScreen::competitions:
        screen = nav::open(from, CompetitionSettingsRoute{page});
        break;
    case SetupTutorialScreen::radioPartners:
        screen = nav::open(from, UnitsSettingsRoute{page});
        break;
    }
    if (!screen) {
        co_return SetupTutorialResult::none;
    }
    auto *guide =
        new SetupTutorialGuide(screen, [&services, &backend, drawer, organizationId, memberId](QWidget *page) {
            leaveSetupTutorial(services, backend, drawer, page, organizationId, memberId);
        });
    // Keeps the coroutine from waiting for ever when the member leaves the page by other means.
    // After a regular finish it fires too, but by then the answer already holds its result.
    QObject::connect(screen, &QObject::destroyed, [answer] { answer->setValue(SetupTutorialResult::none); });
    // Laid out first, so that the coach mark covers the shown page.
    QPointer<SetupTutorialGuide> started(guide);
    QTimer::singleShot(0, guide, [drawer, started, which, answer, organizationId, memberId] {
        if (!started) {
            return;
        }
        switch (which) {
        case SetupTutorialScreen::clubData:
            guideClubData(started, answer);
            break;
        case SetupTutorialScreen::competitions:
            guideCompetitions(started, qobject_cast<CompetitionsScreen *>(started->screen()), answer);
            break;
        case SetupTutorialScreen::radioPartners: {
            // The list can sit inside the opened page or be that page itself. findChild looks only
            // at descendants, so the page is cast separately. If neither gives a list, no card
            // appears and the step ends when the page closes.
            auto *units = started->screen()->findChild<UnitsScreen *>();
            if (!units) {
                units = qobject_cast<UnitsScreen *>(started->screen());
            }
            if (units) {
                guideUnits(drawer, started, units, answer, organizationId, memberId);
            }
            break;
        }
        }
    });
    co_return co_await Completion<SetupTutorialResult>::wait(answer);
}

void leaveSetupTutorial(AppServices &services, BackendServices &backend,
                        std::optional<home::AppMenuDrawerContext> drawer, QWidget *from, QString organizationId,
                        std::optional<QString> memberId) {
    // Replaces the whole stack, not just the step's page. A step still waiting is released with
    // none when its page is destroyed.
    nav::replaceAll(from, makeTutorialsScreen(services, backend, std::move(drawer), organizationId, memberId), false);
}

} // namespace quorvel
