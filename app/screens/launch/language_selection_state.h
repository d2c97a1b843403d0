#pragma once

#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

class LocalizationService;

// What the first-launch language choice asks of its page.
class LanguageSelectionPrompts {
public:
    virtual ~LanguageSelectionPrompts() = default;
    virtual void showError(const QString &message) = 0;
    // The language is kept: the next page takes this one's place.
    virtual void openNext() = 0;
};

// The first-launch choice between German and English: keeps the chosen language, then goes on.
class LanguageSelectionState : public QObject {
    Q_OBJECT

public:
    LanguageSelectionState(LocalizationService &localization, LanguageSelectionPrompts &prompts,
                           QObject *parent = nullptr);

    std::optional<QString> selectedLanguage() const { return _selected; }
    bool isSaving() const { return _isSaving; }
    QCoro::Task<void> selectLanguage(QString code);

signals:
    void changed();

private:
    LocalizationService &_localization;
    LanguageSelectionPrompts &_prompts;
    std::optional<QString> _selected;
    bool _isSaving = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
