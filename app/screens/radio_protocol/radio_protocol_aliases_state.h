#pragma once

#include "models/radio_protocol.h"
#include "screens/radio_protocol/radio_protocol_context.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <optional>

namespace quorvel {

// The organisation's radio names: hints that map call signs and phrases to people and roles,
// added, changed and deleted by the radio managers.
class RadioProtocolAliasesState : public QObject {
    Q_OBJECT

public:
    RadioProtocolAliasesState(std::shared_ptr<RadioProtocolScreenContext> context, QString organizationId,
                              QString memberId, RadioProtocolPrompts &prompts, QObject *parent = nullptr);
    ~RadioProtocolAliasesState() override;

    QCoro::Task<void> load();
    // Asks for the values of a new (none) or an existing radio name, then saves them.
    QCoro::Task<void> edit(std::optional<RadioProtocolAlias> alias);
    // A name without its canonical label is not saved; a refusal says so and keeps the list.
    QCoro::Task<void> save(std::optional<RadioProtocolAlias> alias, RadioProtocolAliasValues values);
    QCoro::Task<void> remove(QString aliasId);

    const QString &organizationId() const { return _organizationId; }
    const QString &memberId() const { return _memberId; }
    const QList<RadioProtocolAlias> &aliases() const { return _aliases; }
    bool loading() const { return _loading; }

signals:
    void changed();

private:
    QCoro::Task<void> changeThenReload(QCoro::Task<void> change, const char *failedKey);

    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    QString _organizationId;
    QString _memberId;
    RadioProtocolPrompts &_prompts;
    QList<RadioProtocolAlias> _aliases;
    bool _loading = true;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
