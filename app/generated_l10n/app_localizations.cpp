/*
 * Loads the German and English texts from JSON files into one process-wide catalogue and hands
 * them out by key. The catalogue is built on first use, and the two language objects point into it
 * instead of copying it. Widgets find their texts through a dynamic property on the QObject parent
 * chain, while code without a screen asks activeText, which follows the registered language
 * provider. A key without a text is answered with the key itself, but an unsupported language in
 * the lookup or a place without installed texts throws.
 */
#include "generated_l10n/app_localizations.h"

#include "utils/app_log.h"
#include "utils/json_utils.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QVariant>

namespace quorvel {

namespace {

const char *const textsProperty = "quorvel_app_localizations";
// load expects a text in each of these languages for every key. lookupAppLocalizations and
// isSupported name their languages separately, so an entry added here alone is read but has no
// texts object.
const QStringList languages = {QStringLiteral("de"), QStringLiteral("en")};

// The comparison is exact and expects lower case: "iw" becomes "he", while "IW" comes back
// unchanged.
QString replaceDeprecatedLanguage(const QString &code) {
    static const QHash<QString, QString> replacements = {
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    return replacements.value(code, code);
}

} // namespace

AppLocale AppLocale::fromTag(const QString &tag) {
    // Skipping empty parts keeps doubled separators harmless: "de--AT" still gives "de" and "AT".
    // A blank tag gives no parts and therefore an empty locale.
    const QStringList parts = tag.trimmed().split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    AppLocale locale;
    if (!parts.isEmpty()) {
        locale.languageCode = replaceDeprecatedLanguage(parts.first());
    }
    // A script subtag has four letters; the country is the first two-letter or three-digit part after it.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        // For "zh-Hans-CN" the four-letter "Hans" is passed over and "CN" taken; "es-419" matches
        // through its leading digit. The case of the part is kept as given.
        if (parts[i].size() == 2 || (parts[i].size() == 3 && parts[i].front().isDigit())) {
            locale.countryCode = parts[i];
            break;
        }
    }
    return locale;
}

AppLocale AppLocale::fromQLocale(const QLocale &locale) {
    return fromTag(locale.name());
}

QString AppLocale::toTag() const {
    return countryCode.isEmpty() ? languageCode : languageCode + u'-' + countryCode;
}

TextCatalog TextCatalog::load(const QString &folder) {
    TextCatalog catalog;
    QHash<QString, QString> keyOrigin;
    const QDir dir(folder);
    // The sort by name makes duplicates predictable: if a.json and b.json define the same key, the
    // text from a.json stays and b.json is reported. Subfolders are not searched.
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            catalog._problems << QStringLiteral("%1: cannot be read").arg(name);
            continue;
        }
        Json root;
        // A file that does not parse costs only its own texts; the parser's message joins the
        // problems and the next file is read.
        try {
            root = Json::parse(file.readAll().toStdString());
        } catch (const std::exception &e) {
            catalog._problems << QStringLiteral("%1: %2").arg(name, QString::fromUtf8(e.what()));
            continue;
        }
        if (!root.is_object()) {
            catalog._problems << QStringLiteral("%1: not a JSON object").arg(name);
            continue;
        }
        for (auto it = root.begin(); it != root.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (keyOrigin.contains(key)) {
                catalog._problems << QStringLiteral("%1: key %2 already defined in %3").arg(name, key, keyOrigin[key]);
                continue;
            }
            // The key is taken before its texts are checked, so a later file cannot supply a text
            // that this entry lacks.
            keyOrigin.insert(key, name);
            const Json &entry = it.value();
            for (const QString &language : languages) {
                const std::string code = language.toStdString();
                // The order of the tests matters: the const operator[] may only be used on an
                // object that has the key. Each language is judged alone, so an entry with only a
                // "de" text is stored for German and reported for English. An empty text counts as
                // missing.
                if (!entry.is_object() || !entry.contains(code) || !entry[code].is_string() ||
                    entry[code].get<std::string>().empty()) {
                    catalog._problems << QStringLiteral("%1: key %2 has no %3 text").arg(name, key, language);
                    continue;
                }
                catalog._byLanguage[language].insert(key, QString::fromStdString(entry[code].get<std::string>()));
            }
        }
    }
    return catalog;
}

const TextCatalog &TextCatalog::instance() {
    // The static initialiser runs once, even with several threads asking at the same time, so the
    // problems are logged a single time. They do not stop the program.
    static const TextCatalog catalog = [] {
        TextCatalog loaded = load(QStringLiteral(":/l10n"));
        for (const QString &problem : loaded.problems()) {
            appLog(QStringLiteral("[Localization] %1").arg(problem));
        }
        return loaded;
    }();
    return catalog;
}

const QHash<QString, QString> &TextCatalog::texts(const QString &language) const {
    // The method returns a reference whose address AppLocalizations keeps, so the empty result for
    // an unknown language must live as long as the process.
    static const QHash<QString, QString> none;
    const auto it = _byLanguage.constFind(language);
    return it == _byLanguage.cend() ? none : *it;
}

QStringList TextCatalog::keys(const QString &language) const {
    QStringList result = texts(language).keys();
    result.sort();
    return result;
}

QString AppLocalizations::text(const QString &key) const {
    const auto it = _texts->constFind(key);
    return it == _texts->cend() ? key : *it;
}

const AppLocalizations &AppLocalizations::of(const QObject *place) {
    // The search starts at place itself, so the nearest installed texts win over those of a parent
    // further up. A null place goes straight to the exception.
    for (const QObject *object = place; object; object = object->parent()) {
        const QVariant value = object->property(textsProperty);
        if (value.isValid()) {
            return *reinterpret_cast<const AppLocalizations *>(value.value<quintptr>());
        }
    }
    throw std::logic_error("AppLocalizations.of() called where no texts are installed");
}

// Only the address is stored, as a number, and nothing is owned: texts must not be null and must
// outlive every lookup below host. The static objects from lookupAppLocalizations meet this. A
// second call on the same host replaces the first.
void AppLocalizations::install(QObject *host, const AppLocalizations *texts) {
    host->setProperty(textsProperty, QVariant::fromValue(reinterpret_cast<quintptr>(texts)));
}

AppLocalizationsDe::AppLocalizationsDe()
    : AppLocalizations(QStringLiteral("de"), TextCatalog::instance().texts(QStringLiteral("de"))) {}

AppLocalizationsEn::AppLocalizationsEn()
    : AppLocalizations(QStringLiteral("en"), TextCatalog::instance().texts(QStringLiteral("en"))) {}

// Only the language counts, so "de-AT" gets the German texts. Each object is created at its first
// request and reused, which keeps the returned reference valid until the process ends.
const AppLocalizations &lookupAppLocalizations(const AppLocale &locale) {
    if (locale.languageCode == u"de") {
        static const AppLocalizationsDe german;
        return german;
    }
    if (locale.languageCode == u"en") {
        static const AppLocalizationsEn english;
        return english;
    }
    throw std::invalid_argument(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\"")
                                    .arg(locale.toTag())
                                    .toStdString());
}

namespace {
// As a function-local static the provider is constructed on first access, so it does not depend on
// the order in which globals are initialised.
std::function<QString()> &activeLanguageProvider() {
    static std::function<QString()> provider;
    return provider;
}
} // namespace

void setActiveLanguageProvider(std::function<QString()> provider) {
    activeLanguageProvider() = std::move(provider);
}

QString activeLanguageCode() {
    const auto &provider = activeLanguageProvider();
    return provider ? provider() : QStringLiteral("de");
}

QString activeText(const char *key) {
    // Everything except exactly "en" becomes German here, so a provider answering "fr" does not
    // run into the exception of lookupAppLocalizations.
    const bool english = activeLanguageCode() == u"en";
    return lookupAppLocalizations(AppLocale{english ? QStringLiteral("en") : QStringLiteral("de"), {}})
        .text(QLatin1String(key));
}

// Must accept the same languages as lookupAppLocalizations, since load passes the locale on to it
// without a check.
bool AppLocalizationsDelegate::isSupported(const AppLocale &locale) {
    return locale.languageCode == u"de" || locale.languageCode == u"en";
}

} // namespace quorvel
