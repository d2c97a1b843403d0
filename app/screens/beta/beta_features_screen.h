#pragma once

#include "screens/beta/beta_environment.h"
#include "screens/beta/beta_features_state.h"

#include <QWidget>

class QVBoxLayout;

namespace quorvel::beta {

// The launcher of the beta features that are unlocked and switched on for the club.
class BetaFeaturesScreen : public QWidget {
    Q_OBJECT

public:
    BetaFeaturesScreen(std::shared_ptr<BetaScreenEnvironment> env, QString organizationRoute,
                       std::optional<QString> memberId, QWidget *parent = nullptr);

    BetaFeaturesState &state() { return *_state; }
    // The card of a listed feature, or null.
    QWidget *cardFor(const QString &featureKey) const;

private:
    void rebuild();
    void openFeature(const QString &featureKey);
    QWidget *emptyHint();
    QWidget *featureCard(const BetaFeature &feature);

    std::shared_ptr<BetaScreenEnvironment> _env;
    QString _route;
    std::optional<QString> _memberId;
    BetaFeaturesState *_state;
    QWidget *_spinner;
    QWidget *_scroll;
    QVBoxLayout *_list;
};

} // namespace quorvel::beta
