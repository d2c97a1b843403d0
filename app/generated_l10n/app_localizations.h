#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class QObject;

namespace quorvel {

// A locale as the application handles it: a language code and an optional country code.
struct AppLocale {
    QString languageCode;
    QString countryCode;

    // "en", "en-US" or "en_US". Deprecated language subtags are replaced ("iw" -> "he").
    static AppLocale fromTag(const QString &tag);
    static AppLocale fromQLocale(const QLocale &locale);
    QString toTag() const;
    bool operator==(const AppLocale &) const = default;
};

// All texts of all features, read once from the resources (":/l10n/*.json").
class TextCatalog {
public:
    static const TextCatalog &instance();

    // Loads every *.json file under folder (a resource path or a directory).
    static TextCatalog load(const QString &folder);

    // The texts of language ("de" or "en"), key -> text.
    const QHash<QString, QString> &texts(const QString &language) const;
    QStringList keys(const QString &language) const;
    // Problems found while loading: unreadable files, duplicate keys, keys without both texts.
    const QStringList &problems() const { return _problems; }

private:
    QHash<QString, QHash<QString, QString>> _byLanguage;
    QStringList _problems;
};

// The texts one screen shows, in one language. Screens use the typed accessors; each one reads
// the key of the same name.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    QString localeName() const { return _localeName; }
    // The text of key; a missing key gives the key itself so that the gap shows on screen.
    QString text(const QString &key) const;

    // Texts of the shell.
    QString appTitle() const { return text(QStringLiteral("appTitle")); }

    // The texts installed at place (its own or a parent's); none installed is a programming error.
    static const AppLocalizations &of(const QObject *place);
    // Installs texts on host for everything below it.
    static void install(QObject *host, const AppLocalizations *texts);

protected:
    AppLocalizations(QString localeName, const QHash<QString, QString> &texts)
        : _localeName(std::move(localeName)), _texts(&texts) {}

private:
    QString _localeName;
    const QHash<QString, QString> *_texts;
};

class AppLocalizationsDe final : public AppLocalizations {
public:
    AppLocalizationsDe();
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    AppLocalizationsEn();
};

// The texts object for locale's language; any language but "de" and "en" is a programming error.
const AppLocalizations &lookupAppLocalizations(const AppLocale &locale);

// The language the app shows now ("de", "en", ...), for code that has no screen to ask: the shell
// names its provider once at start-up; until then, and with an empty one, it is German.
void setActiveLanguageProvider(std::function<QString()> provider);
QString activeLanguageCode();
// The catalogue text of key in the active language (English while it is English, otherwise German).
QString activeText(const char *key);

// What the root component installs for the texts.
struct AppLocalizationsDelegate {
    static bool isSupported(const AppLocale &locale);
    static const AppLocalizations &load(const AppLocale &locale) { return lookupAppLocalizations(locale); }
    static bool shouldReload() { return false; }
};

} // namespace quorvel
