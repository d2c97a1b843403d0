/*
 * Finds a colour role by its name, in a table generated from the role list.
 */
#include "theme/app_colors.h"

#include <QLatin1StringView>

namespace quorvel::theme::AppColors {

std::optional<QRgb> named(QStringView name) {
    struct Named {
        QLatin1StringView name;
        QRgb rgb;
    };
#define QUORVEL_NAMED_COLOUR(n, scaleStep) Named{QLatin1StringView(#n), n},
    // Built from the same list as the constants, so names and values cannot drift apart.
    static constexpr Named kAll[] = {QUORVEL_COLOUR_ROLES(QUORVEL_NAMED_COLOUR)};
#undef QUORVEL_NAMED_COLOUR
    for (const Named &entry : kAll) {
        if (name == entry.name) {
            return entry.rgb;
        }
    }
    return std::nullopt;
}

} // namespace quorvel::theme::AppColors
