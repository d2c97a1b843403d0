/*
 * Keeps one download state for the screens and emits changed() whenever it updates it. A Run
 * raises the depth when built and lowers it when destroyed; only the outermost one resets the
 * state and ends it, and reports outside a run are dropped.
 */
#include "services/mirror/mirror_progress_board.h"

#include <QPointer>

namespace quorvel {

MirrorProgressBoard::Run::Run(MirrorProgressBoard *board) : _board(board) {
    if (_board) {
        _board->begin();
    }
}

MirrorProgressBoard::Run::~Run() {
    if (_board) {
        _board->end();
    }
}

void MirrorProgressBoard::begin() {
    if (_depth++ > 0) {
        return;
    }
    _state = MirrorDownloadState{};
    _state.running = true;
    _rowsOfDoneTables = 0;
    emit changed();
}

void MirrorProgressBoard::end() {
    if (_depth == 0 || --_depth > 0) {
        return;
    }
    _state.running = false;
    emit changed();
}

void MirrorProgressBoard::report(const OrganizationMirrorProgress &progress) {
    if (!_state.running) {
        return;
    }
    _state.table = progress.table;
    _state.tables = progress.total;
    // progress.rows counts within one table, so the finished tables are added: after a table of
    // 300 rows, a report of 50 from the next shows 350.
    _state.rows = _rowsOfDoneTables + progress.rows;
    if (progress.done) {
        _rowsOfDoneTables += progress.rows;
        _state.tablesDone = progress.index + 1;
    } else {
        _state.tablesDone = progress.index;
    }
    emit changed();
}

OrganizationMirrorService::ProgressCallback
MirrorProgressBoard::reporter(OrganizationMirrorService::ProgressCallback next) {
    // The callback may outlive the board; then only next is told.
    QPointer<MirrorProgressBoard> self(this);
    return [self, next = std::move(next)](const OrganizationMirrorProgress &progress) {
        if (self) {
            self->report(progress);
        }
        if (next) {
            next(progress);
        }
    };
}

} // namespace quorvel
