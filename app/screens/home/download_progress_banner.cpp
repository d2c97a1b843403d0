#include "screens/home/download_progress_banner.h"

#include "widgets/kit_environment.h"

#include <QLocale>
#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace quorvel::home {

DownloadProgressBanner::DownloadProgressBanner(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homeDownloadProgress"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#homeDownloadProgress { background: #EFF6FF; border: 1px solid #BFDBFE; "
                                 "border-radius: 10px; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);
    auto *title = new QLabel(widgets::kitText("homeDownloadTitle"), this);
    title->setObjectName(QStringLiteral("homeDownloadTitle"));
    title->setStyleSheet(QStringLiteral("color: #001A4D; font-size: 14px; font-weight: bold;"));
    column->addWidget(title);
    auto *row = new QHBoxLayout;
    _counts = new QLabel(this);
    _counts->setObjectName(QStringLiteral("homeDownloadCounts"));
    _counts->setStyleSheet(QStringLiteral("color: #1E3A8A; font-size: 13px;"));
    _table = new QLabel(this);
    _table->setObjectName(QStringLiteral("homeDownloadTable"));
    _table->setStyleSheet(QStringLiteral("color: #475569; font-size: 12px;"));
    row->addWidget(_counts);
    row->addStretch(1);
    row->addWidget(_table);
    column->addLayout(row);
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("homeDownloadBar"));
    _bar->setTextVisible(false);
    _bar->setFixedHeight(6);
    _bar->setStyleSheet(QStringLiteral("QProgressBar { background: #DBEAFE; border: none; border-radius: 3px; }"
                                       "QProgressBar::chunk { background: #2563EB; border-radius: 3px; }"));
    _bar->setAccessibleName(widgets::kitText("homeDownloadTitle"));
    column->addWidget(_bar);
    setVisible(false);
}

void DownloadProgressBanner::setState(const MirrorDownloadState &state) {
    if (!state.running) {
        setVisible(false);
        return;
    }
    _bar->setRange(0, std::max(1, state.tables));
    _bar->setValue(std::clamp(state.tablesDone, 0, std::max(1, state.tables)));
    _counts->setText(widgets::kitText("homeDownloadProgress")
                         .arg(state.tablesDone)
                         .arg(state.tables)
                         .arg(QLocale().toString(state.rows)));
    _table->setText(state.table.isEmpty() ? QString() : widgets::kitText("homeDownloadTable").arg(state.table));
    _bar->setAccessibleDescription(_counts->text());
    setVisible(true);
}

QString DownloadProgressBanner::progressText() const {
    return _counts->text();
}

} // namespace quorvel::home
