#pragma once

#include "screens/stadium/position_instruction_state.h"

#include <QByteArray>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace quorvel::stadium {

class StadiumPositionsEnvironment;

// The instruction actions' answers on one position page: the notices as snack bars over it, the
// deletion question, and the preview and the share sheet opened from it.
class PositionInstructionPage : public PositionInstructionPrompts {
public:
    PositionInstructionPage(StadiumPositionsEnvironment &env, QWidget *page) : _env(env), _page(page) {}

    QCoro::Task<bool> confirmPdfDeletion() override;
    void notice(NoticeKind kind, const QString &message) override;
    QCoro::Task<void> previewPdf(QByteArray bytes, QString title) override;
    QCoro::Task<void> shareText(QString text, QString subject) override;

private:
    StadiumPositionsEnvironment &_env;
    QWidget *_page;
};

} // namespace quorvel::stadium
