#pragma once

#include "models/radio_partner_layout.h"
#include "models/unit.h"
#include "services/repositories/radio_partner_slots.h"
#include "utils/lifetime_guard.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

class UnitsEnvironment;

// A layout holds at most this many radio partners: four pages of eight less the two kept slots.
constexpr int kMaxLayoutUnits = 30;
constexpr int kLayoutWizardPages = 4;

// The positions a save sends, in selection order: a positioned partner keeps its slot, the others
// follow after the highest slot taken (from 0 when none is), passing over 6 and 7.
radio_slots::UnitPositions wizardSavePositions(const QStringList &selected, const QHash<QString, qint64> &positions);

// The four steps of creating or editing a layout: name, radio partners, optional positioning and
// the summary whose button writes the layout to the backend.
class RadioPartnerLayoutWizardState : public QObject {
    Q_OBJECT

public:
    enum Step { nameStep = 0, unitsStep = 1, positioningStep = 2, confirmStep = 3 };

    RadioPartnerLayoutWizardState(UnitsEnvironment &env, QString organizationId,
                                  std::optional<RadioPartnerLayout> layout, QObject *parent = nullptr);
    ~RadioPartnerLayoutWizardState() override;

    bool isEdit() const { return _layout.has_value(); }
    const std::optional<RadioPartnerLayout> &layout() const { return _layout; }
    const QString &organizationId() const { return _organizationId; }
    int currentStep() const { return _currentStep; }
    const QString &layoutName() const { return _layoutName; }
    const std::vector<Unit> &availableUnits() const { return _availableUnits; }
    const QStringList &selectedUnitIds() const { return _selectedUnitIds; }
    const QHash<QString, qint64> &unitPositions() const { return _unitPositions; }
    const std::vector<RadioPartnerLayout> &existingLayouts() const { return _existingLayouts; }
    bool isLoading() const { return _isLoading; }
    bool isSaving() const { return _isSaving; }
    // The create wizard with five layouts stored shows only the limit.
    bool blockedByLimit() const;
    bool hasUnsavedChanges() const;
    bool isLayoutNameExists(const QString &name) const;
    bool canContinue() const;
    // The positioning screen's game id: "temp-layout", or "layout-" and the layout's id.
    QString positioningId() const;

    QCoro::Task<void> load();
    void setLayoutName(const QString &name);
    void toggleUnit(const QString &unitId);
    // True when the wizard saved (then saved() follows) and closes.
    QCoro::Task<bool> nextStep();
    void previousStep();
    // The entries handed to the positioning screen, and what it handed back.
    std::vector<GameUnit> positioningEntries() const;
    void applyPositioning(const std::vector<GameUnit> &entries);
    QCoro::Task<bool> saveLayout();

signals:
    void changed();
    void failed(QString message);
    void info(QString message);
    // The last step stored the layout.
    void saved();

private:
    UnitsEnvironment &_env;
    QString _organizationId;
    std::optional<RadioPartnerLayout> _layout;
    int _currentStep = nameStep;
    QString _layoutName;
    std::vector<Unit> _availableUnits;
    QStringList _selectedUnitIds;
    QHash<QString, qint64> _unitPositions;
    std::vector<RadioPartnerLayout> _existingLayouts;
    bool _isLoading = false;
    bool _isSaving = false;
    QString _baselineName;
    QStringList _baselineUnitIds;
    QHash<QString, qint64> _baselinePositions;
    // The layout a failed create already made: a retry fills it instead of making another.
    std::optional<RadioPartnerLayout> _created;
    // While the first copy has brought no units yet, the local table is followed until they come.
    std::shared_ptr<void> _unitsWatch;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
