#pragma once

#include "models/radio_partner_layout.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

class RepeatingCheck;
class UnitsEnvironment;

// An organisation keeps at most this many layouts.
constexpr int kMaxRadioPartnerLayouts = 5;

// The cards' order: the home layout first, then the other typed layouts as loaded, then the
// untyped ones by name in lower case (equal names as loaded).
struct SortedLayouts {
    std::vector<RadioPartnerLayout> typed;
    std::vector<RadioPartnerLayout> untyped;
};
SortedLayouts sortLayoutsForCards(const std::vector<RadioPartnerLayout> &layouts);
// Id, name, type and created time of each layout, so that a quiet reload of the same list
// rebuilds nothing.
QString layoutsSignature(const std::vector<RadioPartnerLayout> &layouts);

// The questions the layouts screen asks the member.
class RadioPartnerLayoutsPrompts {
public:
    virtual ~RadioPartnerLayoutsPrompts() = default;
    virtual QCoro::Task<bool> confirmDeletion(RadioPartnerLayout layout) = 0;
};

// The organisation's layouts behind the 5 s rights check, which also reloads them quietly.
class RadioPartnerLayoutsState : public QObject {
    Q_OBJECT

public:
    static constexpr int kPermissionPollMs = 5000;

    RadioPartnerLayoutsState(UnitsEnvironment &env, RadioPartnerLayoutsPrompts &prompts, QString organizationId,
                             std::optional<QString> memberId, QObject *parent = nullptr);
    ~RadioPartnerLayoutsState() override;

    const QString &organizationId() const { return _organizationId; }
    const std::optional<QString> &memberId() const { return _memberId; }
    const std::vector<RadioPartnerLayout> &layouts() const { return _layouts; }
    bool loading() const { return _loading; }
    bool mayManage() const { return _mayManage; }
    bool checkingPermission() const { return _checkingPermission; }
    const std::optional<QString> &loadError() const { return _loadError; }
    bool mayAdd() const { return int(_layouts.size()) < kMaxRadioPartnerLayouts; }
    std::optional<RadioPartnerLayout> layoutById(const QString &id) const;
    // How many times the list was taken over (tests tell a quiet no-change reload by it).
    int rebuilds() const { return _rebuilds; }

    void start();
    QCoro::Task<void> checkPermissions();
    QCoro::Task<void> loadLayouts(bool showLoading = true);
    // type none removes the marking; a given type is first taken from every other layout.
    QCoro::Task<void> setLayoutType(QString layoutId, std::optional<QString> type);
    QCoro::Task<void> deleteLayout(QString layoutId);
    // Asks first.
    QCoro::Task<void> confirmAndDelete(QString layoutId);

signals:
    void changed();
    void permissionLost();
    void failed(QString message);
    void info(QString message);

private:
    QCoro::Task<void> writeLayoutType(QString layoutId, std::optional<QString> type);
    // Awaits a change of the list: a failure is logged and told, a success told and the list reloaded.
    QCoro::Task<void> applyChange(QString what, QCoro::Task<void> change, const char *doneKey);

    UnitsEnvironment &_env;
    RadioPartnerLayoutsPrompts &_prompts;
    QString _organizationId;
    std::optional<QString> _memberId;
    std::vector<RadioPartnerLayout> _layouts;
    bool _loading = true;
    bool _mayManage = false;
    bool _checkingPermission = true;
    std::optional<QString> _loadError;
    int _rebuilds = 0;
    std::unique_ptr<RepeatingCheck> _poll;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
