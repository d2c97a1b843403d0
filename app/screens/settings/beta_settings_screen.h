#pragma once

#include "screens/beta/beta_environment.h"
#include "screens/settings/beta_settings_state.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorvel::beta {

// Where a club redeems a beta code, asks for one, and switches its unlocked beta features.
class BetaSettingsScreen : public QWidget {
    Q_OBJECT

public:
    BetaSettingsScreen(std::shared_ptr<BetaScreenEnvironment> env, QString organizationRoute,
                       std::optional<QString> memberId, QWidget *parent = nullptr);

    BetaSettingsState &state() { return *_state; }
    QLineEdit *codeField() const { return _code; }
    QPushButton *redeemButton() const { return _redeem; }
    // The request button, or null while the card offers none.
    QPushButton *requestButton() const;
    // The switch of a feature key, or null.
    QCheckBox *switchFor(const QString &featureKey) const;

private:
    void rebuild();
    QWidget *buildRequestCard();
    QWidget *buildFeaturesCard();

    std::shared_ptr<BetaScreenEnvironment> _env;
    BetaSettingsState *_state;
    QWidget *_spinner;
    QWidget *_scroll;
    QLineEdit *_code;
    QPushButton *_redeem;
    QVBoxLayout *_cards;
};

} // namespace quorvel::beta
