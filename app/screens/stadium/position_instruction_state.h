#pragma once

#include "models/stadium_location.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <exception>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel::stadium {

class StadiumPositionsEnvironment;

// What a position's instruction actions ask of the page that runs them.
class PositionInstructionPrompts {
public:
    enum class NoticeKind { info, success, error };
    virtual ~PositionInstructionPrompts() = default;
    // True only when the deletion of the PDF was confirmed.
    virtual QCoro::Task<bool> confirmPdfDeletion() = 0;
    virtual void notice(NoticeKind kind, const QString &message) = 0;
    virtual QCoro::Task<void> previewPdf(QByteArray bytes, QString title) = 0;
    virtual QCoro::Task<void> shareText(QString text, QString subject) = 0;
};

// A position's instruction PDF (upload, view, delete) and its check-in link (copy, share), as
// both position pages run them: the messages go to the page that owns these actions, and nothing
// is shown once that page is gone (a change the backend made stays).
class PositionInstructionState : public QObject {
    Q_OBJECT

public:
    // pickerName tells the file picker's log which page asked.
    PositionInstructionState(StadiumPositionsEnvironment &env, PositionInstructionPrompts &prompts,
                             QString organizationId, QString pickerName, QObject *parent = nullptr);
    ~PositionInstructionState() override;

    // The new storage path, or none when nothing was picked or the upload failed (then said).
    QCoro::Task<std::optional<QString>> upload(StadiumLocation position);
    QCoro::Task<void> view(StadiumLocation position);
    // True when the PDF was deleted after the user confirmed.
    QCoro::Task<bool> remove(StadiumLocation position);
    void copyLink(const QString &link);
    QCoro::Task<void> share(StadiumLocation position, QString link);

private:
    // Logs the failure under where and tells the page in the words of prefixKey.
    void reportFailure(const QString &where, const char *prefixKey, std::exception_ptr error) const;

    StadiumPositionsEnvironment &_env;
    PositionInstructionPrompts &_prompts;
    QString _organizationId;
    QString _pickerName;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::stadium
