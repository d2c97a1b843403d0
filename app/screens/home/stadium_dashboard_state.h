#pragma once

#include "models/organization.h"
#include "services/home/stadium_dashboard.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvel::home {

// What the dashboard state tells its panel.
class StadiumDashboardPrompts {
public:
    virtual ~StadiumDashboardPrompts() = default;
    // A load or a save failed (logged already); prefixKey names the notice's lead-in.
    virtual void failed(const char *prefixKey, std::exception_ptr error) = 0;
    // The organisation was read: a PIN not being edited shows the stored one.
    virtual void loaded() = 0;
    // pin was written.
    virtual void pinSaved(const QString &pin) = 0;
};

// The stadium dashboard's organisation, its PIN's editing and the load and save of it.
class StadiumDashboardState : public QObject {
    Q_OBJECT

public:
    enum class Phase { loading, notFound, viewing, editing, saving };

    StadiumDashboardState(std::shared_ptr<StadiumDashboardSource> source, QString organizationUuid,
                          QObject *parent = nullptr);

    void setPrompts(StadiumDashboardPrompts *prompts) { _prompts = prompts; }

    Phase phase() const;
    bool editing() const { return _editing; }
    bool saving() const { return _saving; }
    const std::optional<Organization> &organization() const { return _organization; }
    // The web dashboard's address; empty without an organisation.
    QString link() const;
    // The PIN the backend holds; empty when none.
    QString storedPin() const;

    // Editing starts or is cancelled; nothing while a save runs. False when nothing changed.
    bool toggleEditing();
    // Saves a PIN that passed dashboardPinProblem.
    void save(QString pin);
    void reload();
    // Hands the link to the system browser: false without an organisation or when it cannot.
    bool openLink();

signals:
    void changed();
    // A load or a save came to an end (for whoever waits on the panel).
    void settled();

private:
    QCoro::Task<void> loadOrganization();
    QCoro::Task<void> saveDashboardCode(QString pin);
    void fail(const QString &what, const char *prefixKey, std::exception_ptr error);

    std::shared_ptr<StadiumDashboardSource> _source;
    QString _organizationUuid;
    std::optional<Organization> _organization;
    StadiumDashboardPrompts *_prompts = nullptr;
    bool _loading = true;
    bool _editing = false;
    bool _saving = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::home
