/*
 * Stores the chosen language and then moves on through the prompts, or shows the error; a choice
 * made while another is being stored is ignored.
 */
#include "screens/launch/language_selection_state.h"

#include "services/settings/localization_service.h"
#include "widgets/friendly_error.h"

#include <exception>
#include <utility>

namespace quorvel {

LanguageSelectionState::LanguageSelectionState(LocalizationService &localization, LanguageSelectionPrompts &prompts,
                                               QObject *parent)
    : QObject(parent), _localization(localization), _prompts(prompts) {}

QCoro::Task<void> LanguageSelectionState::selectLanguage(QString code) {
    if (_isSaving) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // Set before the wait, so changed() already carries the new choice; a failure does not put the
    // old one back.
    _selected = code;
    _isSaving = true;
    emit changed();
    try {
        QCoro::Task<void> store = _localization.setLanguage(code);
        co_await store;
        if (alive) {
            _prompts.openNext();
        }
    } catch (...) {
        if (alive) {
            _prompts.showError(widgets::friendlyErrorText(std::current_exception(), code));
        }
    }
    // Tested again because the prompts called above may have ended this object.
    if (alive) {
        _isSaving = false;
        emit changed();
    }
}

} // namespace quorvel
