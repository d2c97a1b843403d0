#pragma once

#include "services/mirror/mirror_progress_board.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace quorvel::home {

// The catalogue name of the area a downloaded table belongs to, as a member knows it; the
// tables' own names are the backend's.
QString downloadAreaText(const QString &table);

// The home's line while the club's copy downloads: tables done of all, rows so far, and the
// area at work. Hidden when no download runs.
class DownloadProgressBanner final : public QWidget {
    Q_OBJECT

public:
    explicit DownloadProgressBanner(QWidget *parent = nullptr);

    void setState(const MirrorDownloadState &state);
    QString progressText() const;

private:
    QLabel *_counts = nullptr;
    QLabel *_table = nullptr;
    QProgressBar *_bar = nullptr;
};

} // namespace quorvel::home
