#pragma once

#include "screens/live_location/live_location_host_prompts.h"
#include "screens/live_location/live_location_share_state.h"
#include "services/live_location/live_location_sharing_service.h"

#include <qcoro/qcorotask.h>

#include <QAbstractButton>
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel {

// The strip above every screen while the member shares the own position: it names the game and,
// after asking, opens the game's location tab. It takes no space while nothing is shared.
class LiveLocationShareStatusBanner : public QAbstractButton {
    Q_OBJECT
public:
    // Loads the share's game and opens its location tab over from; may throw (nothing opens then).
    using OpenShare = std::function<QCoro::Task<void>(QWidget *from, LiveShareSession session)>;

    LiveLocationShareStatusBanner(LiveLocationSharingService &sharing, OpenShare open, QWidget *parent = nullptr);

    // The text as shown, empty while hidden.
    QString shownText() const { return _text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QFont textFont() const;
    QStringList shownLines(int width) const;

    OpenShare _open;
    LiveLocationHostPrompts _prompts{this};
    LiveLocationShareState *_state = nullptr;
    QString _text;
};

} // namespace quorvel
