/*
 * Reads the signed-in user's id in a form that screens can test for presence, and wraps the widget
 * kit's text, language and colour lookups.
 */
#include "screens/auth/sign_in_context.h"

#include "generated_l10n/app_localizations.h"
#include "theme/app_colors.h"
#include "widgets/kit_environment.h"

namespace quorvel {

std::optional<QString> SignInContext::currentUserId() const {
    const Json user = auth.currentUser();
    if (!user.is_object()) {
        return std::nullopt;
    }
    // A blank id counts as no user, so a returned id has content; " 42 " comes back as "42".
    const auto id = json::lenientString(user, "id");
    if (!id || id->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return id->trimmed();
}

namespace signin {

QString text(const char *key) {
    return widgets::kitText(key);
}

bool english() {
    return widgets::KitEnvironment::isEnglish();
}

QString brandBlueCss() {
    return QColor(theme::AppColors::brand).name().toUpper();
}

} // namespace signin
} // namespace quorvel
