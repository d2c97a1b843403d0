#pragma once

#include "screens/gameday/gameday_management_state.h"
#include "theme/app_colors.h"
#include "widgets/material_icons.h"

#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace quorvel {

namespace widgets {
class SheetOverlay;
}

// One button of the game management: an icon tile and a bold label of at most two lines, in its
// colour while enabled, grey while not.
class ManagementButton : public QPushButton {
    Q_OBJECT

public:
    static inline const QColor kNavy{theme::AppColors::brand};

    ManagementButton(const QString &label, const QString &icon, QColor color, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyleForState();

    QString _icon; // the glyph name
    QColor _color;
    QLabel *_tile = nullptr;
    QLabel *_label = nullptr;
};

// Lays its items out in lines 10 pixels apart: two side by side from 560 pixels on, else one a
// line.
class ManagementButtonFlow : public QWidget {
public:
    explicit ManagementButtonFlow(QWidget *parent = nullptr) : QWidget(parent) {}
    void addItem(QWidget *item);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override {
        return {width() > 0 ? width() : 600, heightForWidth(width() > 0 ? width() : 600)};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(width(), true); }

private:
    int arrange(int width, bool apply) const;
    QList<QWidget *> _items;
};

// The content of the game management sheet: the check-in code, the status and time sections,
// the full reset and the button to the game's administration. Every opening starts collapsed;
// the enabled states follow the game's status when the content is built.
QWidget *buildGameManagementContent(GameDayManagementState &part, widgets::SheetOverlay *sheet);

// Asks a question of the game's controls in the shared confirmation dialog over host's window;
// true only when confirmed (false once host is gone). The match controls ask theirs alike.
QCoro::Task<bool> confirmGameQuestion(QPointer<QWidget> host, GameManagementDialogs::Confirm question);

// How the two correction sheets look: the game day's, unless a screen gives its own.
struct CorrectionSheetLook {
    QString customTimeIcon = QStringLiteral("calendar_today");
    std::optional<QString> customTimeSetIcon = QStringLiteral("check_circle_outline");
    // The catalogue key of a note under the second half's box; none: no note.
    const char *customTimeNoteKey = nullptr;
    // A refused time is said as information rather than as an error.
    bool customTimeChecksAsInfo = false;
    QString endIcon = QStringLiteral("emoji_events");
    std::optional<QString> endFinishIcon = QStringLiteral("emoji_events");
};

// The game page's questions and sheets over host's window.
class ManagementSheetDialogs final : public GameManagementDialogs {
public:
    using SheetLook = CorrectionSheetLook;

    ManagementSheetDialogs(QWidget *host, std::function<bool(const Game &)> openWorkspace = {}, SheetLook look = {})
        : _host(host), _openWorkspace(std::move(openWorkspace)), _look(look) {}

    QCoro::Task<bool> confirm(Confirm question) override;
    QCoro::Task<void> managementSheet(GameDayManagementState &part) override;
    QCoro::Task<std::optional<CustomTime>> customGameTime(bool secondHalf) override;
    QCoro::Task<std::optional<Timestamp>> gameEndMoment(Timestamp now) override;
    void openWorkspace(const Game &game, const std::optional<QString> &memberId) override;

private:
    QPointer<QWidget> _host;
    std::function<bool(const Game &)> _openWorkspace;
    SheetLook _look;
};

} // namespace quorvel
