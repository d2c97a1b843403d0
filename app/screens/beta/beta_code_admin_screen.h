#pragma once

#include "screens/beta/beta_code_admin_state.h"
#include "utils/lifetime_guard.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QTabBar;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace quorvel::beta {

// The checklist of the offered beta features with "All" and "None" and a summary above; "all" is a
// choice of its own (every present and future feature), which a single untick leaves.
class BetaFeaturePicker : public QWidget {
    Q_OBJECT

public:
    explicit BetaFeaturePicker(const QString &objectName, QWidget *parent = nullptr);

    // A stored feature value: "all", one key or keys joined by ","; keys not offered are dropped,
    // and nothing left ticks "app_background".
    void setFeatureValue(const QString &value);
    // What saving stores: "all", or the ticked keys as one value (empty when none is ticked).
    QString featureValue() const;
    bool allSelected() const { return _all; }
    QStringList selectedKeys() const { return _keys; }
    QLabel *summary() const { return _summary; }
    QCheckBox *featureBox(const QString &key) const;

private:
    void select(const QStringList &keys, bool all);

    QStringList _keys;
    bool _all = false;
    QLabel *_summary;
    QList<QCheckBox *> _boxes;
};

// The badge of a code: an expired active code first, then its seats; an inactive code whatever
// its dates.
enum class BetaCodeStatus { expired, active, full, inactive };
BetaCodeStatus betaCodeStatus(const BetaCode &code, const Timestamp &now);

// The end of the chosen day, local time, as a code's valid-until time.
Timestamp betaValidUntilOfDay(const QDate &day);

// The operators' beta codes: the codes with create, edit and delete, which club has which feature
// with the way to assign a code to a club, and the clubs' requests, each decided on a page of its own.
class BetaCodeAdminScreen : public QWidget {
    Q_OBJECT

public:
    explicit BetaCodeAdminScreen(std::shared_ptr<BetaScreenEnvironment> env, QWidget *parent = nullptr);

    BetaCodeAdminState &state() { return *_state; }
    // Opens the editor for code, or for a new one.
    void openEditor(std::optional<BetaCode> code);
    void openRequest(const BetaCodeRequest &request);
    void openAssign();
    QCoro::Task<void> confirmDelete(BetaCode code);
    QTabBar *tabs() const { return _tabs; }
    // The clubs' tab's way to the assigning, offered while a code exists.
    QPushButton *assignButton() const { return _assign; }

private:
    void rebuild();
    QWidget *codeRow(const BetaCode &code);
    QWidget *requestRow(const BetaCodeRequest &request);
    QWidget *redemptionRow(const BetaRedemption &redemption);

    BetaCodeAdminState *_state;
    QTabBar *_tabs;
    QWidget *_spinner;
    QVBoxLayout *_sections;
    QPushButton *_assign;
    LifetimeGuard _lifetime;
};

// One pending request decided: unlocked with the chosen features (a code made for the club and
// redeemed for it) or rejected with a reason. Closes once it is decided.
class BetaRequestPage : public QWidget {
    Q_OBJECT

public:
    BetaRequestPage(BetaCodeAdminState &state, BetaCodeRequest request, QWidget *parent = nullptr);

    BetaFeaturePicker *featurePicker() const { return _feature; }
    QLineEdit *reasonField() const { return _reason; }
    QPushButton *unlockButton() const { return _unlock; }
    QPushButton *rejectButton() const { return _reject; }
    void approve();
    void reject();

private:
    void setBusy(bool approving, bool rejecting);
    // Unbusy once the state has decided, and closed when it decided.
    void awaitDecision();

    QPointer<BetaCodeAdminState> _state;
    BetaCodeRequest _request;
    BetaFeaturePicker *_feature;
    QLineEdit *_reason;
    QPushButton *_unlock;
    QPushButton *_reject;
};

// One of the listed codes redeemed for a chosen club. Closes once it is assigned.
class BetaAssignPage : public QWidget {
    Q_OBJECT

public:
    BetaAssignPage(BetaCodeAdminState &state, QList<BetaCode> codes, QWidget *parent = nullptr);

    QComboBox *codePicker() const { return _code; }
    QComboBox *clubPicker() const { return _club; }
    QPushButton *assignButton() const { return _assign; }
    bool loading() const { return _loading; }
    void assign();

private:
    void showForm();

    QPointer<BetaCodeAdminState> _state;
    bool _loading = true;
    QWidget *_spinner;
    QWidget *_form;
    QComboBox *_code;
    QComboBox *_club;
    QPushButton *_assign;
};

// The editor of one beta code, or of a new one.
class BetaCodeEditorPage : public QWidget {
    Q_OBJECT

public:
    BetaCodeEditorPage(BetaCodeAdminState &state, std::optional<BetaCode> code, QWidget *parent = nullptr);

    QLineEdit *codeField() const { return _code; }
    QLineEdit *descriptionField() const { return _description; }
    BetaFeaturePicker *featurePicker() const { return _feature; }
    QSpinBox *seatsField() const { return _seats; }
    QCheckBox *activeSwitch() const { return _active; }
    QCheckBox *expirySwitch() const { return _expiry; }
    QDateEdit *validUntilField() const { return _validUntil; }
    QPushButton *saveButton() const { return _save; }

private:
    void save();

    QPointer<BetaCodeAdminState> _state;
    std::optional<QString> _id;
    QLineEdit *_code;
    QLineEdit *_description;
    BetaFeaturePicker *_feature;
    QSpinBox *_seats;
    QCheckBox *_active;
    QCheckBox *_expiry;
    QDateEdit *_validUntil;
    QPushButton *_save;
};

} // namespace quorvel::beta
