#pragma once

#include "generated_l10n/app_localizations.h"
#include "platform/preferences_store.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

// The application's language, chosen on this device. German is the default and the fallback.
class LocalizationService : public QObject {
    Q_OBJECT

public:
    static inline const QString languagePreferenceKey = QStringLiteral("app_language");

    // Tests build their own; the application uses instance().
    explicit LocalizationService(PreferencesStore &preferences, QObject *parent = nullptr);

    static LocalizationService &instance();

    static void setInstance(LocalizationService *instance);
    static const QList<AppLocale> &supportedLocales();

    // Takes the stored code as is; with none stored the locale is German and
    // isFirstLaunch holds until setLanguage stores the choice.
    QCoro::Task<void> initialize();

    AppLocale locale() const { return _locale; }
    QString languageCode() const { return _locale.languageCode; }
    bool isInitialized() const { return _isInitialized; }
    bool isFirstLaunch() const;

    // Fails (and changes nothing) before initialize.
    QCoro::Task<void> setLanguage(QString languageCode);

    // The first supported locale with the requested language, else German.
    static AppLocale localeResolutionCallback(const std::optional<AppLocale> &requested,
                                              const QList<AppLocale> &supported);

    // The texts of the current language.
    const AppLocalizations &texts() const { return lookupAppLocalizations(resolvedLocale()); }
    AppLocale resolvedLocale() const { return localeResolutionCallback(_locale, supportedLocales()); }

signals:
    void changed();

private:
    PreferencesStore &_prefs;
    bool _isInitialized = false;
    AppLocale _locale{QStringLiteral("de"), {}};
};

} // namespace quorvel
