/*
 * Shows one coach mark at a time over a screen and handles leaving the tutorial. show() replaces
 * the current overlay and wires its end button to confirmAndExit(), which asks first and calls the
 * leave callback only on a yes.
 */
#include "screens/help/setup_tutorial_guide.h"

#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/kit_environment.h"

namespace quorvel {

SetupTutorialGuide::SetupTutorialGuide(QWidget *screen, std::function<void(QWidget *)> leave)
    : QObject(screen), _screen(screen), _leave(std::move(leave)) {}

SetupTutorialGuide::~SetupTutorialGuide() {
    // Ends the guide's tokens, so a question still open does not resume into a destroyed guide.
    _lifetime.invalidate();
}

widgets::TutorialSpotlightOverlay *SetupTutorialGuide::show(widgets::TutorialSpotlightOptions options) {
    clear();
    if (!_screen) {
        return nullptr;
    }
    options.onEndTutorial = [this] {
        fireAndForget(confirmAndExit(), QStringLiteral("SetupTutorial"), QStringLiteral("end tutorial"));
    };
    _overlay = new widgets::TutorialSpotlightOverlay(_screen, std::move(options));
    return _overlay;
}

void SetupTutorialGuide::clear() {
    if (_overlay) {
        _overlay->hide();
        // Deletion waits for the event loop, since the call may come from within the overlay's own
        // event handling.
        _overlay->deleteLater();
        _overlay = nullptr;
    }
}

QCoro::Task<void> SetupTutorialGuide::confirmAndExit() {
    const LifetimeGuard::Token alive = _lifetime.token();
    widgets::ConfirmOptions options;
    options.destructive = false;
    options.confirmLabel = widgets::kitText("tutEndConfirm");
    options.cancelLabel = widgets::kitText("tutEndCancel");
    options.icon = QStringLiteral("info_outline");
    auto asking = guarded(alive, widgets::AppConfirmDialog::show(_screen, widgets::kitText("tutEndTitle"),
                                                                 widgets::kitText("tutEndMessage"), options));
    const bool confirmed = co_await asking;
    // The screen may have been deleted while the dialog was open; the QPointer is then null.
    if (confirmed && _screen && _leave) {
        _leave(_screen);
    }
}

} // namespace quorvel
