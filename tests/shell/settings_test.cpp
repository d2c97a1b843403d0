/*
 * Exercises the services behind the shell's settings: backend environment, language, display
 * settings and debug log. A typical test builds a service over the fixture's preferences store in
 * a temporary folder, drives its tasks with runTask, and compares what the service answers with
 * what the store holds. A second PreferencesStore on the same path shows what reached the disk,
 * while a second service on the same store plays a restart. The order of set-up matters, because
 * several services behave differently before and after initialize.
 */
#include "shell_fixture.h"

#include "generated_l10n/app_localizations.h"
#include "services/core/log_manager.h"
#include "services/settings/display_settings_service.h"
#include "services/settings/localization_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gmock/gmock.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using EnvironmentTest = ShellFixture;

// resolveConfig deletes the stored choice instead of applying it: with "staging" stored, the
// answer is still the compile-time default and isOverride stays false.
TEST_F(EnvironmentTest, AStoredOverrideIsRemovedAndHasNoEffect) {
    prefs().setString(SupabaseEnvironmentService::overridePreferenceKey, QStringLiteral("staging"));
    SupabaseEnvironmentService service(prefs());
    const SupabaseEnvironmentConfig config = runTask(service.resolveConfig());
    EXPECT_FALSE(prefs().contains(SupabaseEnvironmentService::overridePreferenceKey));
    // Opens a second store on the same file, so the removal must have been written out and not
    // just dropped from the first store's memory.
    EXPECT_FALSE(PreferencesStore(prefsPath()).contains(SupabaseEnvironmentService::overridePreferenceKey));
    EXPECT_EQ(config, SupabaseEnvironmentService::compileTimeDefaultConfig());
    EXPECT_FALSE(config.isOverride);
    EXPECT_FALSE(config.url.endsWith(u'/'));
    // Nothing stored: nothing to remove, same answer.
    EXPECT_EQ(runTask(service.resolveConfig()), config);
}

TEST_F(EnvironmentTest, AStoreThatCannotRemoveTheOverrideFails) {
    const QString blocked = _dir.filePath(QStringLiteral("blocked"));
    // Creates a plain file named blocked, so the store's path asks for a folder that cannot be
    // created and its writes cannot succeed.
    QFile(blocked).open(QIODevice::WriteOnly); // a file where the folder should be
    PreferencesStore store(blocked + QStringLiteral("/preferences.json"));
    store.setString(SupabaseEnvironmentService::overridePreferenceKey, QStringLiteral("staging"));
    SupabaseEnvironmentService service(store);
    EXPECT_THROW(runTask(service.resolveConfig()), AppException);
}

// ---- Localisation ----

using LocalizationTest = ShellFixture;

TEST_F(LocalizationTest, AFreshInstallationIsAFirstLaunchInGermanUntilALanguageIsChosen) {
    LocalizationService service(prefs());
    EXPECT_FALSE(service.isFirstLaunch());
    runTask(service.initialize());
    EXPECT_FALSE(prefs().contains(LocalizationService::languagePreferenceKey));
    EXPECT_EQ(service.languageCode(), "de");
    EXPECT_TRUE(service.isFirstLaunch());
    // Choosing the language already shown still stores it and ends the first launch.
    QSignalSpy changed(&service, &LocalizationService::changed);
    runTask(service.setLanguage(QStringLiteral("de")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(prefs().getString(LocalizationService::languagePreferenceKey), QStringLiteral("de"));
    EXPECT_FALSE(service.isFirstLaunch());
}

TEST_F(LocalizationTest, SetLanguageStoresAndNotifiesOnlyOnAChange) {
    LocalizationService service(prefs());
    runTask(service.initialize());
    QSignalSpy changed(&service, &LocalizationService::changed);
    runTask(service.setLanguage(QStringLiteral("en")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(prefs().getString(LocalizationService::languagePreferenceKey), QStringLiteral("en"));
    EXPECT_EQ(service.texts().localeName(), "en");
    // A repeat of the current language leaves the count at 1. The first-launch case differs: there
    // nothing was stored yet, so setting the language already shown does notify.
    runTask(service.setLanguage(QStringLiteral("en")));
    EXPECT_EQ(changed.count(), 1);

    LocalizationService restarted(prefs());
    runTask(restarted.initialize());
    EXPECT_EQ(restarted.languageCode(), "en");
}

TEST_F(LocalizationTest, SetLanguageBeforeInitializeFailsAndChangesNothing) {
    LocalizationService service(prefs());
    QSignalSpy changed(&service, &LocalizationService::changed);
    // The refusal comes before any effect: the language is still "de", no signal is sent, and no
    // key is stored that a later initialize would pick up as a choice.
    EXPECT_THROW(runTask(service.setLanguage(QStringLiteral("en"))), AppException);
    EXPECT_EQ(service.languageCode(), "de");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(prefs().contains(LocalizationService::languagePreferenceKey));
}

TEST_F(LocalizationTest, AnUnknownStoredLanguageIsKeptButShowsGerman) {
    prefs().setString(LocalizationService::languagePreferenceKey, QStringLiteral("fr"));
    LocalizationService service(prefs());
    runTask(service.initialize());
    // languageCode reports the stored "fr" unaltered, while resolvedLocale and texts go through
    // the fallback. Code that needs the language actually shown has to use the resolved locale and
    // not this raw code.
    EXPECT_EQ(service.languageCode(), "fr");
    EXPECT_EQ(service.resolvedLocale().languageCode, "de");
    EXPECT_EQ(service.texts().localeName(), "de");
}

TEST(LocaleResolution, MatchesTheLanguageAndFallsBackToGerman) {
    struct Case {
        std::optional<QString> requested;
        QString expected;
    };
    // Only the language part decides: "en-US" and "en_GB" both give "en", so hyphen and underscore
    // both work as separators. "fr-FR" and the three-part "zh-Hant-TW" have no supported language
    // and end at "de", as does a request with no locale.
    const Case cases[] = {{QStringLiteral("en-US"), "en"}, {QStringLiteral("de-AT"), "de"},
                          {QStringLiteral("fr-FR"), "de"}, {std::nullopt, "de"},
                          {QStringLiteral("en_GB"), "en"}, {QStringLiteral("zh-Hant-TW"), "de"}};
    for (const Case &c : cases) {
        std::optional<AppLocale> requested;
        if (c.requested) {
            requested = AppLocale::fromTag(*c.requested);
        }
        EXPECT_EQ(LocalizationService::localeResolutionCallback(requested, LocalizationService::supportedLocales())
                      .languageCode,
                  c.expected)
            << c.requested.value_or("<none>").toStdString();
    }
    EXPECT_EQ(AppLocale::fromTag(QStringLiteral("zh-Hant-TW")).countryCode, "TW");
    EXPECT_EQ(AppLocale::fromTag(QStringLiteral("iw")).languageCode, "he");
}

TEST(AppLocalizationsDelegate, SupportsGermanAndEnglishOnly) {
    EXPECT_TRUE(AppLocalizationsDelegate::isSupported(AppLocale::fromTag(QStringLiteral("en-GB"))));
    EXPECT_TRUE(AppLocalizationsDelegate::isSupported(AppLocale::fromTag(QStringLiteral("de"))));
    EXPECT_FALSE(AppLocalizationsDelegate::isSupported(AppLocale::fromTag(QStringLiteral("fr"))));
    EXPECT_FALSE(AppLocalizationsDelegate::shouldReload());
    EXPECT_EQ(lookupAppLocalizations(AppLocale::fromTag(QStringLiteral("en-GB"))).localeName(), "en");
    EXPECT_EQ(lookupAppLocalizations(AppLocale::fromTag(QStringLiteral("de-CH"))).localeName(), "de");
    // Unlike localeResolutionCallback, the lookup has no fallback: callers must resolve the locale
    // first, or "fr" ends in std::invalid_argument. The try block is written out so that the
    // message can be checked as well as the type.
    try {
        lookupAppLocalizations(AppLocale::fromTag(QStringLiteral("fr")));
        FAIL() << "an unsupported locale must not load";
    } catch (const std::invalid_argument &e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("unsupported locale \"fr\""));
    }
}

TEST(AppLocalizationsTexts, EveryKeyHasAGermanAndAnEnglishText) {
    const TextCatalog &catalog = TextCatalog::instance();
    EXPECT_TRUE(catalog.problems().isEmpty()) << catalog.problems().join(u'\n').toStdString();
    // Guards the comparison below, since two empty key lists would also be equal.
    EXPECT_FALSE(catalog.keys(QStringLiteral("de")).isEmpty());
    EXPECT_EQ(catalog.keys(QStringLiteral("de")), catalog.keys(QStringLiteral("en")));
    EXPECT_EQ(AppLocalizationsDe().appTitle(), "Quorvel");
    EXPECT_EQ(AppLocalizationsEn().appTitle(), "Quorvel");
}

TEST_F(LocalizationTest, TheCatalogReportsMissingAndDuplicateTexts) {
    const QString folder = _dir.filePath(QStringLiteral("texts"));
    QDir().mkpath(folder);
    // ASSERT_TRUE returns from the lambda alone, so a failed open marks the test as failed but the
    // lines after the call still run. The file closes when the lambda ends, before load reads the
    // folder.
    const auto write = [&](const QString &name, const QByteArray &content) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write(QStringLiteral("a.json"), R"({"ok": {"de": "Ja", "en": "Yes"}, "onlyGerman": {"de": "Nur"}})");
    write(QStringLiteral("b.json"), R"({"ok": {"de": "Doch", "en": "Again"}, "emptyEn": {"de": "Leer", "en": ""}})");
    write(QStringLiteral("c.json"), "not json");
    const TextCatalog catalog = TextCatalog::load(folder);
    // Four defects go in: "onlyGerman" has no English text, "ok" appears in two files, "emptyEn"
    // has an empty English text, and c.json does not parse. They are collected rather than thrown,
    // and the rest still loads.
    EXPECT_EQ(catalog.problems().size(), 4) << catalog.problems().join(u'\n').toStdString();
    // For the duplicate key the text from a.json is kept and "Doch" from b.json is dropped.
    EXPECT_EQ(catalog.texts(QStringLiteral("de")).value(QStringLiteral("ok")), "Ja");
    EXPECT_NE(catalog.keys(QStringLiteral("de")), catalog.keys(QStringLiteral("en")));
}

// ---- Display settings ----

using DisplaySettingsTest = ShellFixture;

TEST_F(DisplaySettingsTest, LoadsOnceAndCombinesWithThePlatformFlag) {
    prefs().setBool(DisplaySettingsService::animationsPreferenceKey, false);
    DisplaySettingsService service(prefs());
    EXPECT_TRUE(service.animationsEnabled()); // on until loaded
    EXPECT_FALSE(runTask(service.getAnimationsEnabled()));
    // Changes the store after the service has loaded false from it. The initialize that follows
    // must not pick up the new value.
    prefs().setBool(DisplaySettingsService::animationsPreferenceKey, true);
    runTask(service.initialize());
    EXPECT_FALSE(service.animationsEnabled()); // read only once

    DisplaySettingsService fresh(prefs());
    runTask(fresh.initialize());
    EXPECT_TRUE(fresh.effectiveAnimationsEnabled());
    fresh.setSystemAnimationsDisabled(true);
    EXPECT_FALSE(fresh.effectiveAnimationsEnabled());
}

TEST_F(DisplaySettingsTest, NotifiesOnlyOnChanges) {
    DisplaySettingsService service(prefs());
    QSignalSpy changed(&service, &DisplaySettingsService::changed);
    service.setSystemAnimationsDisabled(false); // unchanged
    drainEvents();
    EXPECT_EQ(changed.count(), 0);
    service.setSystemAnimationsDisabled(true);
    EXPECT_EQ(changed.count(), 0); // posted after the current step
    drainEvents();
    EXPECT_EQ(changed.count(), 1);

    runTask(service.setAnimationsEnabled(false));
    EXPECT_EQ(changed.count(), 2);
    // Without removing the key, the false stored by the previous call would satisfy the getBool
    // check and a skipped write would go unnoticed.
    prefs().remove(DisplaySettingsService::animationsPreferenceKey);
    runTask(service.setAnimationsEnabled(false)); // already off: stored again, nobody told
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(prefs().getBool(DisplaySettingsService::animationsPreferenceKey), false);
    EXPECT_TRUE(service.isLoaded());
}

// ---- Debug log ----

using LogManagerTest = ShellFixture;

TEST_F(LogManagerTest, TheLineCarriesTheLocalTime) {
    FakeClock clock(Timestamp::parse(u"2026-03-01T09:05:03")); // no zone: local time
    LogManager log(prefs(), &clock);
    log.addLog(QStringLiteral("[main] hello"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[09:05:03] [main] hello")});
}

TEST_F(LogManagerTest, KeepsTheNewest200LinesAndStoresThem) {
    FakeClock clock(Timestamp::parse(u"2026-03-01T23:59:59"));
    LogManager log(prefs(), &clock);
    runTask(log.initialize());
    for (int i = 1; i <= 201; ++i) {
        log.addLog(QStringLiteral("line %1").arg(i));
    }
    ASSERT_EQ(log.lines().size(), 200);
    EXPECT_EQ(log.lines().front(), "[23:59:59] line 2");
    EXPECT_EQ(log.lines().back(), "[23:59:59] line 201");
    EXPECT_EQ(PreferencesStore(prefsPath()).getStringList(LogManager::logsPreferenceKey), log.lines());
}

TEST_F(LogManagerTest, LinesBeforeInitializeAreReplacedByTheStoredOnes) {
    prefs().setStringList(LogManager::logsPreferenceKey, {QStringLiteral("[01:02:03] old")});
    FakeClock clock;
    LogManager log(prefs(), &clock);
    // addLog before initialize keeps the line in memory only. Saving it would overwrite the stored
    // history that has not been read yet.
    log.addLog(QStringLiteral("early"));
    EXPECT_EQ(prefs().getStringList(LogManager::logsPreferenceKey), QStringList{"[01:02:03] old"}); // not saved
    runTask(log.initialize());
    EXPECT_EQ(log.lines(), QStringList{"[01:02:03] old"});
}

TEST_F(LogManagerTest, AFailedSaveNeverReachesTheCaller) {
    const QString blocked = _dir.filePath(QStringLiteral("blocked"));
    QFile(blocked).open(QIODevice::WriteOnly);
    PreferencesStore store(blocked + QStringLiteral("/preferences.json"));
    FakeClock clock;
    LogManager log(store, &clock);
    runTask(log.initialize());
    // The store's own failure line comes back through the log sink into the debug log.
    setAppLogSink([&log](const QString &line) { log.addLog(line); });
    // One call can feed itself: the save fails, the failure is logged, the sink calls addLog, and
    // that line would be saved in turn. The test passes only if this chain ends and no exception
    // escapes.
    log.addLog(QStringLiteral("x"));
    // Removes the sink while log is still alive, as the lambda holds a reference to it and the
    // fixture restores the earlier sink only after the test's locals are gone.
    setAppLogSink({});
    EXPECT_GE(log.lines().size(), 1);
}

} // namespace
