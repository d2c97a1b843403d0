#pragma once

#include "screens/beta/beta_screen_states.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace quorvel::beta {

// The operators' beta codes: the codes with create, edit and delete, the clubs' requests with
// approve and reject, which club has which feature, and assigning a code to a club.
class BetaCodeAdminScreen : public QWidget {
    Q_OBJECT

public:
    explicit BetaCodeAdminScreen(std::shared_ptr<BetaScreenEnvironment> env, QWidget *parent = nullptr);

    BetaCodeAdminState &state() { return *_state; }
    // Opens the editor for code, or for a new one.
    void openEditor(std::optional<BetaCode> code);
    QCoro::Task<void> confirmDelete(BetaCode code);
    QComboBox *assignClub() const { return _assignClub; }
    QLineEdit *assignCode() const { return _assignCode; }
    QPushButton *assignButton() const { return _assign; }

private:
    void rebuild();
    QWidget *codeRow(const BetaCode &code);
    QWidget *requestRow(const BetaCodeRequest &request);
    QWidget *redemptionRow(const BetaRedemption &redemption);
    QCoro::Task<void> loadClubs();

    BetaCodeAdminState *_state;
    QWidget *_spinner;
    QVBoxLayout *_sections;
    QWidget *_assignCard;
    QComboBox *_assignClub;
    QLineEdit *_assignCode;
    QPushButton *_assign;
    LifetimeGuard _lifetime;
};

// The editor of one beta code, or of a new one.
class BetaCodeEditorPage : public QWidget {
    Q_OBJECT

public:
    BetaCodeEditorPage(BetaCodeAdminState &state, std::optional<BetaCode> code, QWidget *parent = nullptr);

    QLineEdit *codeField() const { return _code; }
    QLineEdit *descriptionField() const { return _description; }
    QComboBox *featureChoice() const { return _feature; }
    QSpinBox *seatsField() const { return _seats; }
    QCheckBox *activeSwitch() const { return _active; }
    QCheckBox *expirySwitch() const { return _expiry; }
    QDateTimeEdit *validUntilField() const { return _validUntil; }
    QPushButton *saveButton() const { return _save; }

private:
    QCoro::Task<void> save();

    QPointer<BetaCodeAdminState> _state;
    std::optional<QString> _id;
    QLineEdit *_code;
    QLineEdit *_description;
    QComboBox *_feature;
    QSpinBox *_seats;
    QCheckBox *_active;
    QCheckBox *_expiry;
    QDateTimeEdit *_validUntil;
    QPushButton *_save;
    LifetimeGuard _lifetime;
};

// The feature values the console offers: every catalogue feature alone, then "all".
QStringList betaAdminFeatureValues();

} // namespace quorvel::beta
