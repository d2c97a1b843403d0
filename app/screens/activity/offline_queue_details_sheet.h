#pragma once

#include "utils/lifetime_guard.h"
#include "widgets/material_icons.h"
#include "widgets/modal_overlay.h"

#include "screens/activity/offline_queue_details_sheet_state.h"

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <QObject>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace quorvel {

class PullToRefreshArea;

// The sheet's content: drag handle, header, summary card and the queue.
class OfflineQueueDetailsSheet : public QWidget {
    Q_OBJECT
public:
    OfflineQueueDetailsSheet(OfflineActivityEnvironment &environment, const AppLocalizations &texts,
                             QWidget *parent = nullptr);
    OfflineQueueDetailsSheetState &state() { return *_state; }
    // The list with its pull-to-refresh; shown while there are entries.
    PullToRefreshArea *list() const { return _listPage; }
    // Set by the overlay; closes the sheet.
    std::function<void()> onClose;

private:
    void rebuild();
    QWidget *buildSummaryCard();
    QWidget *buildQueueCard(const OfflineQueueEntry &entry);
    QWidget *buildSectionTitle(const QString &title, int count);
    QWidget *buildEmptyState();
    void askToDiscard(const OfflineQueueEntry &entry);

    OfflineQueueDetailsSheetState *_state;
    QLabel *_sentence = nullptr;
    QVBoxLayout *_summaryHost = nullptr;
    QStackedLayout *_body = nullptr;
    QWidget *_loadingPage = nullptr;
    QWidget *_emptyPage = nullptr;
    PullToRefreshArea *_listPage = nullptr;
};

// The modal sheet over the window: three quarters of its height, at most kMaxWidth wide.
class OfflineQueueSheetOverlay : public widgets::ModalOverlay {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 720;
    OfflineQueueSheetOverlay(QWidget *host, OfflineActivityEnvironment &environment, const AppLocalizations &texts);
    OfflineQueueDetailsSheet *sheet() const { return _sheet; }

protected:
    QWidget *surface() const override { return _sheet; }
    void layoutSurface() override;

private:
    OfflineQueueDetailsSheet *_sheet;
};

// Opens the sheet over context's window; completes when it closes.
QCoro::Task<void> showOfflineQueueDetailsSheet(QWidget *context, OfflineActivityEnvironment &environment);

} // namespace quorvel
