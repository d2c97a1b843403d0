#pragma once

#include "models/stadium_location.h"
#include "utils/lifetime_guard.h"

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel::stadium {

class StadiumPositionsEnvironment;

// What the add form hands back: the checked values as they are stored.
struct NewPositionValues {
    QString name;
    std::optional<QString> shortName;
    QString description;
    QString color;
    QString positionTag;
};

// The add form's check: the error text of the first failed rule, or the stored values.
struct NewPositionCheck {
    std::optional<QString> error;
    NewPositionValues values;
};
NewPositionCheck checkNewPosition(const QString &name, const QString &shortName, const QString &description,
                                  const QColor &color, const QString &tag);

// The questions the stadium page asks the member, and the pages and actions it opens.
class StadiumSettingsPrompts {
public:
    // The position editor the page pushed, and its saved position (read once it closed).
    struct OpenedEditor {
        QPointer<QWidget> page;
        std::shared_ptr<std::optional<StadiumLocation>> saved;
    };

    virtual ~StadiumSettingsPrompts() = default;
    // The add form's checked values; none when dismissed.
    virtual QCoro::Task<std::optional<NewPositionValues>> askNewPosition() = 0;
    virtual OpenedEditor openPositionEditor(StadiumLocation position) = 0;
    virtual QCoro::Task<bool> confirmDeletion() = 0;
    // A position's instruction PDF: the new storage path or none; shown; true when it was deleted.
    virtual QCoro::Task<std::optional<QString>> uploadInstruction(StadiumLocation position) = 0;
    virtual QCoro::Task<void> viewInstruction(StadiumLocation position) = 0;
    virtual QCoro::Task<bool> removeInstruction(StadiumLocation position) = 0;
};

// The organisation's positions as the page shows them: the local copy's watch and the one-shot
// local-first loads replace the list, whichever arrives last.
class StadiumSettingsState : public QObject {
    Q_OBJECT

public:
    StadiumSettingsState(StadiumPositionsEnvironment &env, StadiumSettingsPrompts &prompts, QString organizationId,
                         QObject *parent = nullptr);
    ~StadiumSettingsState() override;

    const QString &organizationId() const { return _organizationId; }
    const QList<StadiumLocation> &positions() const { return _positions; }
    bool loading() const { return _loading; }
    std::optional<StadiumLocation> positionById(const QString &id) const;

    void startWatching();
    QCoro::Task<void> loadLocations();
    // True when the position was created (then the list is loaded again).
    QCoro::Task<bool> createPosition(NewPositionValues values);
    // True when the position was in the list and its deletion was stored.
    QCoro::Task<bool> deletePosition(QString positionId);
    // The editor's saved position replaces the entry with its id; none with that id: nothing.
    void replaceEntry(const StadiumLocation &position);

    // What the page's controls run: each asks first where it must.
    QCoro::Task<void> addPosition();
    // The position editor; the saved position (also taken into the list), or none.
    QCoro::Task<std::optional<StadiumLocation>> editPosition(QString positionId);
    QCoro::Task<void> removePosition(QString positionId);
    QCoro::Task<void> uploadInstruction(QString positionId);
    QCoro::Task<void> viewInstruction(QString positionId);
    QCoro::Task<void> deleteInstruction(QString positionId);

signals:
    void changed();
    void failed(QString message);
    void succeeded(QString message);

private:
    StadiumPositionsEnvironment &_env;
    StadiumSettingsPrompts &_prompts;
    QString _organizationId;
    QList<StadiumLocation> _positions;
    bool _loading = true;
    std::shared_ptr<void> _watch;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::stadium

Q_DECLARE_METATYPE(quorvel::stadium::NewPositionValues)
