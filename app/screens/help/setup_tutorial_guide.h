#pragma once

#include "utils/lifetime_guard.h"
#include "widgets/tutorial_spotlight_overlay.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorvel {

// What a screen of the club set-up tutorial tells the settings hub when it closes.
enum class SetupTutorialResult { none, nextStep, finished };

// One screen's part of the set-up tutorial: the coach mark it shows now, and the way out
// ("End tutorial" asks first, then leaves the tutorials list as the only page).
class SetupTutorialGuide : public QObject {
    Q_OBJECT

public:
    // leave: puts the tutorials list in place of every page (from is the screen).
    SetupTutorialGuide(QWidget *screen, std::function<void(QWidget *from)> leave);
    ~SetupTutorialGuide() override;

    QWidget *screen() const { return _screen; }
    // Shows this coach mark in place of the current one; its end button asks to leave.
    widgets::TutorialSpotlightOverlay *show(widgets::TutorialSpotlightOptions options);
    widgets::TutorialSpotlightOverlay *current() const { return _overlay; }
    void clear();
    QCoro::Task<void> confirmAndExit();

private:
    QPointer<QWidget> _screen;
    std::function<void(QWidget *)> _leave;
    QPointer<widgets::TutorialSpotlightOverlay> _overlay;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
