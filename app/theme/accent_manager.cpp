/*
 * Keeps one accent colour for the whole process and carries it between starts through the
 * preferences. Both the start-up read and the saving setter pass their text through parseHex, so
 * only a valid colour replaces the current one.
 */
#include "theme/accent_manager.h"

#include "platform/preferences_store.h"
#include "theme/app_colors.h"
#include "utils/time_limit.h"

#include <QRegularExpression>

namespace quorvel::theme {

namespace {
// Returned by reference so that the setters can overwrite it; it starts as the brand colour on
// first use.
QColor &current() {
    static QColor accent = QColor::fromRgba(AppColors::brand);
    return accent;
}
} // namespace

QColor AccentManager::accentColor() {
    return current();
}

std::optional<QColor> AccentManager::parseHex(const QString &text) {
    static const QRegularExpression sixHex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    digits.remove(QStringLiteral("0x"));
    digits.remove(QStringLiteral("0X"));
    if (!sixHex.match(digits).hasMatch()) {
        return std::nullopt;
    }
    // The alpha byte is added because fromRgba reads it: "1A2B3C" becomes 0xFF1A2B3C, fully
    // opaque.
    return QColor::fromRgba(0xFF000000u | digits.toUInt(nullptr, 16));
}

void AccentManager::setFromHex(const QString &text) {
    if (const auto colour = parseHex(text)) {
        current() = *colour;
    }
}

QCoro::Task<void> AccentManager::initFromPrefs(PrefsOpener openPrefs, Clock *clock) {
    try {
        Clock &timeClock = clock ? *clock : Clock::system();
        auto opening = openPrefs();
        const QString label = QStringLiteral("AccentManager");
        auto limited = withTimeLimit(std::move(opening), std::chrono::seconds(2), timeClock, label);
        PreferencesStore *store = co_await std::move(limited);
        // No store counts like no saved accent.
        if (store == nullptr) {
            co_return;
        }
        const auto stored = store->getString(prefsKey);
        if (stored && !stored->isEmpty()) {
            setFromHex(*stored);
        }
    } catch (...) {
        // The brand colour stays; a missing accent is not worth a message.
    }
}

void AccentManager::setAndSaveHex(const QString &text, PreferencesStore &store) {
    setFromHex(text);
    try {
        // "0x1A2B3C" is stored as "#0x1A2B3C", which parseHex still accepts at the next start.
        store.setString(prefsKey, text.startsWith(QLatin1Char('#')) ? text : QStringLiteral("#") + text);
    } catch (...) {
    }
}

void AccentManager::clearSavedAccent(PreferencesStore &store) {
    current() = QColor::fromRgba(AppColors::brand);
    try {
        store.remove(prefsKey);
    } catch (...) {
    }
}

void AccentManager::resetForTests() {
    current() = QColor::fromRgba(AppColors::brand);
}

} // namespace quorvel::theme
