/*
 * Shows the check-in screen of one game: a header with menu and tabs above a stacked body that
 * holds a no-access notice, a loading line and the list, map and location views. A state object
 * feeds it: its changed signal runs present(), which first settles the tabs and then refills the
 * views. Taps go the other way, from a card, map pin, sheet or menu entry into the state, whose
 * outcome returns as a signal and is shown in a snack bar or dialog. Callbacks that may run late
 * check a lifetime token or a QPointer before they touch the screen.
 */
#include "screens/checkins/game_position_checkins_screen.h"

#include "generated_l10n/app_localizations.h"
#include "screens/auth/sign_in_context.h"
#include "screens/checkins/checkins_map_view.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/completion.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/geo_map_canvas.h"
#include "widgets/layout_clearing.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/page_top.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace quorvel::checkins {

namespace AppColors = theme::AppColors;

namespace {

QString checkinsText(const char *key) {
    return activeText(key);
}

// fromRgba() keeps the alpha byte of the packed colour, which the plain QColor(QRgb) constructor
// would ignore. Code that needs an opaque ink from it goes through rgb(), as the card's disc does.
QColor checkinsPositionColor(const StadiumLocation &position) {
    return QColor::fromRgba(position.getColorFromHex());
}

// A label's look is one of the sheet's QLabel[checkinsText="…"] rules.
QLabel *checkinsLook(QLabel *label, const char *look) {
    // Qt evaluates property selectors when a widget is polished. The look is therefore set while
    // the label is being built; changing it on a label already on screen would need a fresh polish
    // to show.
    label->setProperty("checkinsText", QString::fromLatin1(look));
    return label;
}

QLabel *checkinsLabel(const QString &text, const char *look, QWidget *parent) {
    return widgets::lookLabel(text, "checkinsText", look, parent);
}

// A centred notice: a glyph, a title and a line.
QWidget *checkinsNotice(const QString &glyph, const QString &title, const QString &text, const QString &name) {
    // Created without a parent, so the caller must place it: the stacked widgets adopt it through
    // addWidget(), and the card list calls setParent() on it. The stretches at both ends of the
    // column keep the notice in the middle of whatever height it gets.
    auto *notice = new QWidget;
    notice->setObjectName(name);
    auto *column = new QVBoxLayout(notice);
    column->addStretch();
    auto *icon = new QLabel(notice);
    icon->setPixmap(widgets::iconPixmap(glyph, QColor(AppColors::textFaint), 56));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *heading = checkinsLabel(title, "noticeTitle", notice);
    heading->setAlignment(Qt::AlignCenter);
    heading->setObjectName(name + QStringLiteral("_title"));
    column->addWidget(heading);
    auto *line = checkinsLabel(text, "noticeText", notice);
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    column->addStretch();
    return notice;
}

// A disc with a short text, as the avatars of positions and members show it.
// A disc with a rim: white unless a colour is given (a live member's legend row is a white disc
// with a rim and initials in its age's colour).
QPixmap checkinsDiscPixmap(const QString &text, const QColor &fill, const QColor &ink, int size,
                           const QColor &rim = Qt::white, double rimWidth = 2) {
    // Drawn at twice the size with a pixel ratio of 2, so the painting below uses logical units
    // and stays sharp on dense displays. A size of 40 gives 80 by 80 pixels that show as 40 by 40.
    QPixmap pixmap(QSize(size, size) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(rim, rimWidth));
    p.setBrush(fill);
    // A pen is centred on its path, so the ellipse moves in by half the rim to keep the whole
    // stroke inside the pixmap. With size 32 and a rim of 2.5 the ellipse runs from 1.25 to 30.75
    // and the stroke from 0 to 32.
    const double inset = rimWidth / 2;
    p.drawEllipse(QRectF(inset, inset, size - rimWidth, size - rimWidth));
    QFont font = p.font();
    font.setBold(true);
    // A third of the disc, but at least 9 pixels: size 40 gives 13, while size 14 would give 4 and
    // is raised to 9.
    font.setPixelSize(std::max(9, size / 3));
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, text);
    // The painter has to let go of the pixmap before the pixmap is returned and used elsewhere.
    p.end();
    return pixmap;
}

QLabel *checkinsDisc(const QString &text, const QColor &fill, const QColor &ink, int size, QWidget *parent,
                     const QColor &rim = Qt::white, double rimWidth = 2) {
    auto *label = new QLabel(parent);
    label->setPixmap(checkinsDiscPixmap(text, fill, ink, size, rim, rimWidth));
    label->setFixedSize(size, size);
    return label;
}

// A missing label and one of blanks both come back empty, so callers need a single isEmpty() test
// for members without a usable name.
QString checkinsTrimmedLabel(const MemberLiveLocation &live) {
    return live.memberLabel.value_or(QString()).trimmed();
}

// "Checked in at 14:05" of the newest log entry, empty without one.
QString checkinsStatusLine(const StatusEntry &entry) {
    // The line is also empty when the entry has no event time or when formatClock() can't read
    // that time. Both the card and rowHeight() rely on this: an empty line means a hidden status
    // label and a lower row.
    if (!entry || !entry->lastEventAt) {
        return {};
    }
    const std::optional<QString> clock = formatClock(*entry->lastEventAt);
    if (!clock) {
        return {};
    }
    // An entry with a time but no direction counts as a check-out.
    return checkinsText(entry->lastEventCheckedIn.value_or(false) ? "checkinsCheckedInAt" : "checkinsCheckedOutAt")
        .arg(*clock);
}

} // namespace

// The check-in button of a card, painted by itself: a change of its state is one repaint, not a
// new style for the button (a status refresh changes up to every card at once).
class CheckinToggleButton : public QPushButton {
public:
    explicit CheckinToggleButton(QWidget *parent) : QPushButton(parent) {}

    // The label goes to the accessible name and the painting only: its length changes no layout.
    void setState(const QString &label, const QString &glyph, const QColor &fill) {
        // update() schedules a repaint and leaves the layout alone, which fits the constant
        // sizeHint() below. Calling updateGeometry() here would bring back a layout pass for each
        // card that changes.
        _label = label;
        _icon = widgets::iconPixmap(glyph, Qt::white, 18);
        _fill = fill;
        setAccessibleName(label);
        update();
    }
    QString label() const { return _label; }
    // The hint is the same for any label, so card heights do not depend on the toggle's state and
    // the heights cached by PositionCardList stay valid when a position is checked in or out.
    QSize sizeHint() const override { return {160, 40}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // One pixel in on each side leaves room for the outer half of the 2 pixel focus pen, which
        // the widget's edge would otherwise cut off.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(hasFocus() ? QPen(QColor(AppColors::brand), 2) : Qt::NoPen);
        p.setBrush(isDown() ? _fill.darker(115) : _fill);
        p.drawRoundedRect(box, 10, 10);
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        const int textWidth = QFontMetrics(bold).horizontalAdvance(_label);
        const int iconSize = 18;
        // Icon, gap and text are centred as one group. In a 160 pixel wide button with a 60 pixel
        // label the group is 18 + 6 + 60 = 84 wide, so the icon starts at 38 and the text at 62.
        const qreal left = (width() - (iconSize + 6 + textWidth)) / 2.0;
        p.drawPixmap(QPointF(left, (height() - iconSize) / 2.0), _icon);
        p.setPen(Qt::white);
        // The two extra pixels leave room for bold glyphs that reach a little past their measured
        // advance.
        p.drawText(QRectF(left + iconSize + 6, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
    }

private:
    QString _label;
    QPixmap _icon;
    QColor _fill{AppColors::accentGreen};
};

// One position of the list: its disc, name, description and last event, the toggle and the log.
class PositionCard : public QFrame {
public:
    using Action = std::function<void(const StadiumLocation &)>;

    // The callbacks may be empty as long as nobody clicks the card; the measuring probe in
    // rowHeight() is built that way. The card carries no position until present() is called.
    PositionCard(QWidget *parent, Action onToggle, Action onLogs) : QFrame(parent) {
        // The background and the border are drawn in paintEvent(), so the style must not fill the
        // frame as well.
        setAttribute(Qt::WA_StyledBackground, false);
        auto *column = widgets::newLayout<QVBoxLayout>(this, {14, 12, 14, 12}, 10);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        _disc = new QLabel(this);
        _disc->setFixedSize(48, 48);
        row->addWidget(_disc, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        _name = new QLabel(this);
        checkinsLook(_name, "cardName");
        texts->addWidget(_name);
        _description = new QLabel(this);
        checkinsLook(_description, "cardDescription");
        texts->addWidget(_description);
        _status = new QLabel(this);
        checkinsLook(_status, "cardStatus");
        texts->addWidget(_status);
        row->addLayout(texts, 1);
        column->addLayout(row);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        _toggle = new CheckinToggleButton(this);
        _toggle->setCursor(Qt::PointingHandCursor);
        _toggle->setMinimumHeight(40);
        _logs = new QPushButton(widgets::icon(QStringLiteral("history"), QColor(AppColors::brand), 18),
                                checkinsText("checkinsLogs"), this);
        _logs->setProperty("checkinsButton", QStringLiteral("logs"));
        _logs->setCursor(Qt::PointingHandCursor);
        _logs->setMinimumHeight(40);
        buttons->addWidget(_toggle, 1);
        buttons->addWidget(_logs, 1);
        column->addLayout(buttons);
        // The click reads _position when it happens and not when it is connected. Cards are reused
        // for other rows, so a position captured here would soon be the wrong one.
        connect(_toggle, &QPushButton::clicked, this, [this, onToggle] { onToggle(_position); });
        connect(_logs, &QPushButton::clicked, this, [this, onLogs] { onLogs(_position); });
    }

    // The card of a position's row: a reused card takes the position's names and texts.
    void present(const StadiumLocation &position, const StatusEntry &entry, bool canEdit) {
        // Each block below first compares the new value with what the card already shows.
        // present() runs for all bound cards at every scroll step and refresh, so an unchanged
        // card must cost next to nothing.
        const bool checkedIn = entryCheckedIn(entry);
        // The test for an empty name catches fresh and released cards. Their default id could
        // equal the id of the row, and the id comparison alone would then leave them unnamed.
        if (position.id != _position.id || objectName().isEmpty()) {
            setObjectName(QStringLiteral("stadium_position_") + position.id);
            _status->setObjectName(QStringLiteral("stadium_status_") + position.id);
            _toggle->setObjectName(QStringLiteral("stadium_toggle_") + position.id);
            _logs->setObjectName(QStringLiteral("stadium_logs_") + position.id);
        }
        // _discShown is empty on a fresh or released card, which forces the disc and the texts to
        // be written even if the default position happens to compare equal.
        if (!(position == _position) || _discShown.isEmpty()) {
            _position = position;
            const QColor colour = checkinsPositionColor(position);
            QColor fill = colour;
            // The disc is a 20 percent tint of the position's colour, with the label on top in the
            // same colour at full strength. rgb() further down drops any alpha the colour brought
            // along.
            fill.setAlphaF(0.2);
            const QString label = position.getDisplayName();
            QPixmap pixmap(QSize(48, 48) * 2);
            pixmap.setDevicePixelRatio(2);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(QRectF(0, 0, 48, 48));
            QFont font = p.font();
            font.setBold(true);
            // Longer labels get a smaller font to fit the 48 pixel disc: "A1" is drawn at 16
            // pixels, "A12" at 12.
            font.setPixelSize(label.size() > 2 ? 12 : 16);
            p.setFont(font);
            p.setPen(QColor(colour.rgb()));
            p.drawText(QRectF(0, 0, 48, 48), Qt::AlignCenter, label);
            p.end();
            _disc->setPixmap(pixmap);
            _discShown = label;
            _name->setText(position.name);
            const QString description = position.description.value_or(QString());
            // Cut at a fixed 420 pixels and not at the card's width, so a resize needs no new cut
            // and the single line keeps its height.
            _description->setText(fontMetrics().elidedText(description, Qt::ElideRight, 420));
            _description->setVisible(!description.isEmpty());
        }
        const QString statusLine = checkinsStatusLine(entry);
        // isHidden() reads the label's own flag, so the comparison also works while the whole card
        // is hidden, as with pooled cards and the probe. Comparing the texts alone would miss a
        // label that is already empty but still takes up its line.
        if (statusLine != _status->text() || _status->isHidden() != statusLine.isEmpty()) {
            _status->setText(statusLine);
            _status->setVisible(!statusLine.isEmpty());
        }
        // The missing right wins over the check-in state, so a locked card looks the same whether
        // the position is checked in or not. The button stays enabled even then; a press still
        // goes to the callback, and the state decides about it.
        const QString state = !canEdit    ? QStringLiteral("locked")
                              : checkedIn ? QStringLiteral("out")
                                          : QStringLiteral("in");
        if (state != _state) {
            _state = state;
            const char *key = !canEdit    ? "checkinsNoPermissionTitle"
                              : checkedIn ? "checkinsCheckOut"
                                          : "checkinsCheckIn";
            const QString glyph = !canEdit    ? QStringLiteral("lock")
                                  : checkedIn ? QStringLiteral("logout")
                                              : QStringLiteral("login");
            _toggle->setState(checkinsText(key), glyph,
                              !canEdit    ? QColor(AppColors::accentGrey)
                              : checkedIn ? QColor(AppColors::mutedText)
                                          : QColor(AppColors::accentGreen));
        }
        // The flag only colours the border, which paintEvent() draws, so a repaint is enough.
        if (checkedIn != _checkedIn) {
            _checkedIn = checkedIn;
            update();
        }
        const QString name = position.name + QStringLiteral(", ") +
                             checkinsText(checkedIn ? "checkinsCheckedIn" : "checkinsNotCheckedIn");
        // Compared first so that refreshes without a change do not announce the card again to
        // screen readers.
        if (name != accessibleName()) {
            setAccessibleName(name);
        }
    }

    const StadiumLocation &position() const { return _position; }
    bool checkedIn() const { return _checkedIn; }
    // Back to the pool: the card no longer answers to its position's names.
    void release() {
        hide();
        // These are the four objects that present() names after the position. Left in place, the
        // names would let a lookup by object name find a hidden card, or two cards once the
        // position is bound elsewhere.
        for (QObject *named : std::initializer_list<QObject *>{this, _status, _toggle, _logs}) {
            named->setObjectName(QString());
        }
        // Clears the values that present() compares, so the next position writes its names, disc
        // and toggle in full. _checkedIn can stay, because it still matches the border as last
        // painted.
        _position = StadiumLocation{};
        _discShown.clear();
        _state.clear();
    }
    QPushButton *toggleButton() const { return _toggle; }
    QPushButton *logsButton() const { return _logs; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_checkedIn ? QColor(AppColors::accentGreen) : QColor(AppColors::inputBorder), 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }

private:
    StadiumLocation _position;
    QLabel *_disc = nullptr;
    QLabel *_name = nullptr;
    QLabel *_description = nullptr;
    QLabel *_status = nullptr;
    CheckinToggleButton *_toggle = nullptr;
    QPushButton *_logs = nullptr;
    QString _discShown;
    QString _state;
    bool _checkedIn = false;
};

// The list tab: a card per position, but only for the rows in sight and one beyond each edge.
// The cards are reused as the list scrolls, so a club with hundreds of positions opens and
// refreshes as fast as one with a few. Tab moves through the cards' buttons as through a plain
// column: the card past the edge takes the focus and scrolls into sight, which binds the next.
class PositionCardList : public QAbstractScrollArea {
public:
    // Space around the whole column: left and right of the cards, above the first and below the
    // last.
    static constexpr int kMargin = 16;
    // Gap between two cards, also used by ensureRowVisible() as the strip left free beside the
    // focused row.
    static constexpr int kSpacing = 12;

    PositionCardList(PositionCard::Action onToggle, PositionCard::Action onLogs, QWidget *parent = nullptr)
        : QAbstractScrollArea(parent), _onToggle(std::move(onToggle)), _onLogs(std::move(onLogs)) {
        setObjectName(QStringLiteral("checkinsListTab"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setObjectName(QStringLiteral("checkinsListPage"));
        // As a plain scroll area's: the page's own ground, not a text field's.
        viewport()->setBackgroundRole(QPalette::NoRole);
        verticalScrollBar()->setSingleStep(24);
        _empty = checkinsNotice(QStringLiteral("location_off"), checkinsText("checkinsNoPositionsTitle"),
                                checkinsText("checkinsNoPositionsText"), QStringLiteral("checkinsListEmpty"));
        // relayout() stretches the notice over the viewport and shows it only while there are no
        // positions.
        _empty->setParent(viewport());
    }

    void setRows(const std::vector<StadiumLocation> &positions, const StatusMap &statuses, bool canEdit) {
        // The list keeps its own copies, because rows are bound to cards later, on scrolling and
        // resizing, long after this call has returned. Cards whose row still holds the same
        // position are kept and merely updated.
        _positions = positions;
        _statuses = statuses;
        _canEdit = canEdit;
        relayout();
    }

    // The card that shows the position now, none while its row is out of sight.
    PositionCard *cardOf(const QString &positionId) const {
        for (auto it = _bound.cbegin(); it != _bound.cend(); ++it) {
            if (it.value()->position().id == positionId) {
                return it.value();
            }
        }
        return nullptr;
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        // The viewport's height sets the scroll range and the number of rows in sight, and its
        // width sets the width of the cards, so a resize goes through the full relayout().
        QAbstractScrollArea::resizeEvent(event);
        relayout();
    }
    // The distance is not needed: placeCards() reads the scroll bar's value and sets absolute
    // positions. Nothing is shifted on screen that could drift from the computed tops.
    void scrollContentsBy(int, int) override { placeCards(); }
    // newCard() installs this filter on both buttons of a card. Focus that arrives by Tab or click
    // scrolls the row fully into sight, which in turn binds the next row beyond the edge. The
    // event itself is passed on and not consumed.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::FocusIn) {
            for (auto it = _bound.cbegin(); it != _bound.cend(); ++it) {
                if (it.value()->isAncestorOf(qobject_cast<QWidget *>(watched))) {
                    ensureRowVisible(it.key());
                    // The loop has to end here. ensureRowVisible() may scroll, and scrolling runs
                    // placeCards(), which adds to and erases from _bound, so the iterator may no
                    // longer be valid.
                    break;
                }
            }
        }
        return QAbstractScrollArea::eventFilter(watched, event);
    }

private:
    // A card's height by what it shows: a description line, a status line, both or neither.
    // Cards do not wrap their texts, so the height is the same at every width.
    int rowHeight(int row) {
        // Works from the data alone, so the height of a row is known without a card for it. The
        // two conditions must match the ones by which present() shows or hides the description and
        // status labels.
        const StadiumLocation &position = _positions.at(std::size_t(row));
        const bool description = !position.description.value_or(QString()).isEmpty();
        const bool status = !checkinsStatusLine(_statuses.value(position.id)).isEmpty();
        // The index is the shape: 0 for neither line, 1 for a description, 2 for a status, 3 for
        // both. Zero in the slot means not measured yet, so even a list of 300 positions builds at
        // most four probes.
        int &height = _shapeHeights[(description ? 1 : 0) + (status ? 2 : 0)];
        if (height == 0) {
            // Measured hidden in the viewport, under the same style as the cards.
            PositionCard probe(viewport(), {}, {});
            // Only the presence of a description matters for the height, so one letter stands for
            // the text.
            StadiumLocation sample = position;
            sample.description = description ? std::optional<QString>(QStringLiteral("x")) : std::nullopt;
            probe.present(sample, _statuses.value(position.id), _canEdit);
            // Fonts from the style sheet arrive with polishing. A size hint taken before that
            // would be based on the default font.
            probe.ensurePolished();
            height = probe.sizeHint().height();
        }
        return height;
    }

    void relayout() {
        // Computes the top and height of each row without creating cards. Heights of 100 and 120
        // give tops of 16 and 128, and y ends at 260.
        _tops.resize(_positions.size());
        _heights.resize(_positions.size());
        int y = kMargin;
        for (int row = 0; row < int(_positions.size()); ++row) {
            _tops[std::size_t(row)] = y;
            _heights[std::size_t(row)] = rowHeight(row);
            y += _heights[std::size_t(row)] + kSpacing;
        }
        // Takes back the gap after the last card and adds the lower margin. For the two rows of
        // 100 and 120 that is 260 - 12 + 16 = 264, so a viewport of 200 can scroll by 64.
        const int content = _positions.empty() ? 0 : y - kSpacing + kMargin;
        QScrollBar *bar = verticalScrollBar();
        bar->setPageStep(viewport()->height());
        // The tops and heights must be complete by now: a shorter range can pull the value back,
        // and that runs placeCards() at once through scrollContentsBy().
        bar->setRange(0, std::max(0, content - viewport()->height()));
        _empty->setVisible(_positions.empty());
        _empty->setGeometry(viewport()->rect());
        // Called outright, because the scroll bar reports only a changed value and new rows or a
        // new width often leave the value as it was.
        placeCards();
    }

    void ensureRowVisible(int row) {
        // The row number comes from a bound card, so it is checked against the current layout
        // before it is used as an index.
        if (row < 0 || row >= int(_tops.size())) {
            return;
        }
        QScrollBar *bar = verticalScrollBar();
        const int top = _tops[std::size_t(row)] - kSpacing;
        const int bottom = _tops[std::size_t(row)] + _heights[std::size_t(row)] + kSpacing;
        // Scrolls by the least that shows the row with its gap. A row at 128 with height 120 ends
        // at 260 with the gap; in a viewport of 200 at value 0 the bar moves to 60. A row already
        // in sight moves nothing, and the bar itself clamps values beyond its range.
        if (top < bar->value()) {
            bar->setValue(top);
        } else if (bottom > bar->value() + viewport()->height()) {
            bar->setValue(bottom - viewport()->height());
        }
    }

    void placeCards() {
        const int offset = verticalScrollBar()->value();
        const int height = viewport()->height();
        const int n = int(_positions.size());
        // The rows in sight, and one beyond each edge for the focus to move into.
        int first = int(std::upper_bound(_tops.begin(), _tops.end(), offset) - _tops.begin()) - 1;
        // The binary search finds the last row that starts at or above the offset. With tops 16,
        // 128 and 240 and an offset of 130 that is row 1, and one more step back gives row 0.
        // Before the first card the search yields -1, hence the clamp.
        first = std::max(0, first - 1);
        int last = first;
        // Walks on while the next row still begins above the lower edge. The loop covers only the
        // rows in sight, so its cost does not grow with the length of the list.
        while (last + 1 < n && _tops[std::size_t(last + 1)] < offset + height) {
            ++last;
        }
        // Without rows n - 1 is -1, which makes the range empty: the loop below then releases all
        // bound cards and the binding loop does not run.
        last = std::min(n - 1, last + 1);
        // Cards of rows that left the range (or a list of other rows) go back to the pool.
        QWidget *focused = QApplication::focusWidget();
        for (auto it = _bound.begin(); it != _bound.end();) {
            const int row = it.key();
            PositionCard *card = it.value();
            // The same row number is not enough. After setRows() with another order or another
            // list, row 3 may hold a different position, so the id has to match too.
            const bool kept =
                row >= first && row <= last && row < n && _positions[std::size_t(row)].id == card->position().id;
            if (kept) {
                ++it;
                continue;
            }
            // A card that moves to another position must not take the focus with it.
            if (focused && card->isAncestorOf(focused)) {
                // The list takes the focus itself before release() hides the card. Qt moves the
                // focus on to another widget when the focused one is hidden, and that could be a
                // button far from the user's place.
                setFocus(Qt::OtherFocusReason);
            }
            card->release();
            _free.append(card);
            it = _bound.erase(it);
        }
        QWidget *previous = nullptr;
        const int width = viewport()->width() - 2 * kMargin;
        for (int row = first; row <= last && n > 0; ++row) {
            PositionCard *card = _bound.value(row);
            if (!card) {
                // The pool is used first, so the number of cards grows only to the largest number
                // needed at once and scrolling soon creates none.
                card = _free.isEmpty() ? newCard() : _free.takeLast();
                _bound.insert(row, card);
            }
            const StadiumLocation &position = _positions[std::size_t(row)];
            // Cards that were kept are presented again as well, since the statuses or the right to
            // edit may have changed while the rows stayed the same.
            card->present(position, _statuses.value(position.id), _canEdit);
            card->setGeometry(kMargin, _tops[std::size_t(row)] - offset, width, _heights[std::size_t(row)]);
            card->show();
            // Reused cards lie in the viewport in the order of their creation, not of their rows.
            // The chain is therefore rebuilt from top to bottom: toggle, logs, then the toggle of
            // the next row.
            if (previous) {
                QWidget::setTabOrder(previous, card->toggleButton());
            }
            QWidget::setTabOrder(card->toggleButton(), card->logsButton());
            previous = card->logsButton();
        }
    }

    PositionCard *newCard() {
        // The viewport owns the card for the life of the list; after use it goes back to _free and
        // is not deleted.
        auto *card = new PositionCard(viewport(), _onToggle, _onLogs);
        card->toggleButton()->installEventFilter(this);
        card->logsButton()->installEventFilter(this);
        return card;
    }

    PositionCard::Action _onToggle;
    PositionCard::Action _onLogs;
    std::vector<StadiumLocation> _positions;
    StatusMap _statuses;
    bool _canEdit = false;
    // Tops in content coordinates, in ascending order as the binary search in placeCards()
    // requires. The place in the viewport is the top minus the scroll offset.
    std::vector<int> _tops;
    std::vector<int> _heights;
    // Measured card heights by shape, with 0 for a shape that has not been needed yet.
    std::array<int, 4> _shapeHeights{};
    // The cards in use by row number. A card is either here or in _free, and placeCards() is what
    // moves it between the two.
    QMap<int, PositionCard *> _bound;
    QList<PositionCard *> _free;
    QWidget *_empty = nullptr;
};

// The content of a position's log dialog, following the position's log rows while it is open.
class PositionLogContent : public QWidget {
public:
    // Keeps a reference to the state, so the state must outlive this widget's use of it.
    PositionLogContent(GamePositionCheckinsState &state, const QString &positionId) : _state(state) {
        setObjectName(QStringLiteral("checkinsLogContent"));
        _column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 10);
        // Comes before the watch starts: the dialog opens with a loading or offline line, and rows
        // that arrive during watchPositionLog() are not overwritten by it.
        rebuild();
        auto alive = _lifetime.token();
        _handle = state.watchPositionLog(
            positionId,
            [this, alive](std::vector<ShownCheckinLog> rows) {
                if (alive) {
                    _rows = std::move(rows);
                    rebuild();
                }
            },
            [this, alive](const QString &error) {
                // An error is shown only while no rows have arrived. Once there are some, a later
                // failure leaves them on display.
                if (alive && !_rows) {
                    _error = error;
                    rebuild();
                }
            });
    }

private:
    void rebuild() {
        // Starts from an empty column each time, so the state line, the empty notice and the rows
        // can replace each other without tracking what was there.
        widgets::clearLayoutNow(_column);
        // No rows yet, for one of three reasons in this order: a reported error, reads not allowed
        // by the environment, or an answer still on its way.
        if (!_rows) {
            if (!_error.isEmpty()) {
                addCentred(checkinsText("checkinsLoadFailed").arg(_error), "logStateError");
            } else if (!_state.environment().allowsInteractiveReads()) {
                addCentred(checkinsText("checkinsOffline"), "logState");
            } else {
                addCentred(checkinsText("checkinsLoading"), "logState");
            }
            return;
        }
        // An empty list is an answer, the position has no history, and differs from _rows without
        // a value, where nothing has been delivered.
        if (_rows->empty()) {
            auto *row = new QWidget(this);
            row->setObjectName(QStringLiteral("checkinsLogEmpty"));
            auto *line = new QHBoxLayout(row);
            auto *icon = new QLabel(row);
            icon->setPixmap(widgets::iconPixmap(QStringLiteral("sticky_note_2"), QColor(AppColors::textMuted), 22));
            line->addWidget(icon);
            line->addWidget(checkinsLabel(checkinsText("checkinsNoHistory"), "logEmpty", row), 1);
            _column->addWidget(row);
            return;
        }
        for (const ShownCheckinLog &log : *_rows) {
            _column->addWidget(logBox(log));
        }
    }

    void addCentred(const QString &text, const char *look) {
        auto *label = checkinsLabel(text, look, this);
        label->setObjectName(QStringLiteral("checkinsLogState"));
        label->setAlignment(Qt::AlignCenter);
        _column->addWidget(label);
    }

    QWidget *logBox(const ShownCheckinLog &shown) {
        const PositionCheckinLog &log = shown.entry;
        auto *box = new QFrame(this);
        box->setObjectName(QStringLiteral("checkinsLogRow"));
        auto *column = widgets::newLayout<QVBoxLayout>(box, {12, 10, 12, 10}, 4);
        const bool checkIn = log.isCheckIn();
        auto *top = new QHBoxLayout;
        auto *icon = new QLabel(box);
        icon->setPixmap(widgets::iconPixmap(checkIn ? QStringLiteral("login") : QStringLiteral("logout"),
                                            checkIn ? QColor(AppColors::success) : QColor(AppColors::neutralStatus),
                                            18));
        top->addWidget(icon);
        auto *kind = new QLabel(checkinsText(checkIn ? "checkinsLogCheckIn" : "checkinsLogCheckOut"), box);
        kind->setObjectName(QStringLiteral("checkinsLogKind"));
        checkinsLook(kind, checkIn ? "logKindIn" : "logKindOut");
        top->addWidget(kind, 1);
        top->addWidget(new QLabel(formatLogDateTime(log.occurredAt.value_or(QString())), box));
        column->addLayout(top);
        // Adds one line of glyph and text below the top row. It holds only the pointers to the box
        // and its column, both of which live on after this method returns.
        const auto line = [box, column](const QString &glyph, const QString &text, const QString &name) {
            auto *row = new QHBoxLayout;
            auto *mark = new QLabel(box);
            mark->setPixmap(widgets::iconPixmap(glyph, QColor(AppColors::textMuted), 16));
            row->addWidget(mark);
            auto *label = new QLabel(text, box);
            label->setObjectName(name);
            checkinsLook(label, "logLine");
            row->addWidget(label, 1);
            column->addLayout(row);
        };
        // Website and app have their own labels; any other source is shown with the text for
        // unknown.
        const LogSource source = logSource(log);
        const QString sourceLabel = checkinsText(source == LogSource::website ? "checkinsSourceWebsite"
                                                 : source == LogSource::app   ? "checkinsSourceApp"
                                                                              : "checkinsUnknown");
        line(QStringLiteral("public"), checkinsText("checkinsSource").arg(sourceLabel),
             QStringLiteral("checkinsLogSource"));
        // A name of blanks counts as missing, so the line never reads as performed by nobody.
        QString actor = shown.actorName.trimmed();
        if (actor.isEmpty()) {
            actor = checkinsText("checkinsUnknown");
        }
        line(QStringLiteral("person"), checkinsText("checkinsPerformedBy").arg(actor),
             QStringLiteral("checkinsLogActor"));
        // Unlike source and actor, a missing number gets no placeholder: the line is left out.
        const QString number = log.positionNumber.value_or(QString()).trimmed();
        if (!number.isEmpty()) {
            line(QStringLiteral("push_pin"), checkinsText("checkinsPositionNumber").arg(number),
                 QStringLiteral("checkinsLogNumber"));
        }
        return box;
    }

    GamePositionCheckinsState &_state;
    QVBoxLayout *_column = nullptr;
    // Without a value until the first delivery; rebuild() uses that to tell waiting from an empty
    // history.
    std::optional<std::vector<ShownCheckinLog>> _rows;
    QString _error;
    CheckinsEnvironment::Handle _handle;
    // Issues the token that both watch callbacks test. As the last member it is destroyed first,
    // before the handle and the rows.
    LifetimeGuard _lifetime;
};

GamePositionCheckinsScreen::GamePositionCheckinsScreen(CheckinsEnvironment &env, Game game,
                                                       std::optional<QString> memberId, bool openLocationTab,
                                                       QWidget *parent)
    : QWidget(parent), _state(new GamePositionCheckinsState(env, std::move(game), std::move(memberId), this)),
      _openLocationTab(openLocationTab) {
    setObjectName(QStringLiteral("gamePositionCheckinsScreen"));
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    outer->addWidget(buildHeader());

    _body = new QStackedWidget(this);
    _body->setObjectName(QStringLiteral("checkinsBody"));
    // The order of the body's pages is fixed by showBody(): 0 is the notice for no access, 1 the
    // loading line and 2 the tab views.
    _body->addWidget(checkinsNotice(QStringLiteral("lock"), checkinsText("checkinsNoPermissionTitle"),
                                    checkinsText("checkinsNoAccess"), QStringLiteral("checkinsNoPermission")));
    auto *loading = checkinsLabel(checkinsText("checkinsLoading"), "loading", nullptr);
    loading->setObjectName(QStringLiteral("checkinsLoading"));
    loading->setAlignment(Qt::AlignCenter);
    _body->addWidget(loading);
    _views = new QStackedWidget;
    _views->setObjectName(QStringLiteral("checkinsViews"));
    // The pages must go in by the numeric values of StadiumTab, because showBody() and
    // rebuildLegend() use a tab cast to int as the page index.
    _views->addWidget(buildListTab());
    _views->addWidget(buildMapTab());
    _views->addWidget(buildLocationTab());
    _body->addWidget(_views);
    outer->addWidget(new widgets::AppBackground(_body, this), 1);
    showBody();

    connect(_state, &GamePositionCheckinsState::changed, this, &GamePositionCheckinsScreen::present);
    // Ageing alone changes marker colours and the legend's texts, so the list and the location tab
    // are left out.
    connect(_state, &GamePositionCheckinsState::liveAged, this, &GamePositionCheckinsScreen::rebuildMap);
    connect(_state, &GamePositionCheckinsState::toggled, this, [this](const QString &name, bool checkedIn) {
        widgets::CustomSnackBar::showSuccess(
            this, checkinsText(checkedIn ? "checkinsCheckedInSuffix" : "checkinsCheckedOutSuffix").arg(name));
    });
    connect(_state, &GamePositionCheckinsState::refused, this,
            [this] { widgets::UnauthorizedDialog::show(this, checkinsText("checkinsNoAccess")); });
    connect(_state, &GamePositionCheckinsState::loadFailed, this, [this](const QString &error) {
        widgets::CustomSnackBar::showError(this, checkinsText("checkinsLoadFailed").arg(error));
    });
    connect(_state, &GamePositionCheckinsState::toggleFailed, this, [this](const QString &error) {
        widgets::CustomSnackBar::showError(this, checkinsText("checkinsUpdateFailed").arg(error));
    });
    connect(_state, &GamePositionCheckinsState::logsCleared, this,
            [this] { widgets::CustomSnackBar::showSuccess(this, checkinsText("checkinsCleared")); });
    connect(_state, &GamePositionCheckinsState::clearFailed, this, [this](const QString &error) {
        widgets::CustomSnackBar::showError(this, checkinsText("checkinsDeleteFailed").arg(error));
    });
    // Comes last, so that signals sent while start() runs already find the widgets built and the
    // connections made.
    _state->start();
}

GamePositionCheckinsScreen::~GamePositionCheckinsScreen() {
    // Invalidating comes first: callbacks that still fire during the teardown see a dead token and
    // return.
    _lifetime.invalidate();
    // Zero means that no timer is pending. The clock is reached through the state, so the timer
    // has to be cancelled before the state is deleted.
    if (_personSheetTimer) {
        _state->clock().cancelTimer(_personSheetTimer);
    }
    // The state's feeds and timers end before the widgets they would reach.
    delete std::exchange(_state, nullptr);
}

QWidget *GamePositionCheckinsScreen::buildHeader() {
    auto *header = new QWidget(this);
    const Game &game = _state->game();
    const widgets::PageTop top = widgets::addPageTop(header, game.homeTeam + QStringLiteral(" vs ") + game.guestTeam,
                                                     checkinsText("checkinsBack"), QStringLiteral("checkinsBack"),
                                                     [this] { nav::closeRoute(this); });
    QVBoxLayout *column = top.column;
    widgets::AppHeaderBar *bar = top.bar;
    _menuButton = widgets::AppHeaderBar::makeButton(QStringLiteral("more_vert"), checkinsText("checkinsMenu"),
                                                    QStringLiteral("checkinsMenu"), bar);
    bar->addAction(_menuButton);
    connect(_menuButton, &QToolButton::clicked, this, &GamePositionCheckinsScreen::openMenu);
    auto *band = new QWidget(header);
    auto *bandColumn = widgets::styleBox<QVBoxLayout>(band, QStringLiteral("checkinsBand"), {16, 2, 16, 0}, 2);
    _subtitle = new QLabel(headerSubtitle(game), band);
    _subtitle->setObjectName(QStringLiteral("checkinsSubtitle"));
    bandColumn->addWidget(_subtitle);
    _tabBar = new QTabBar(band);
    _tabBar->setObjectName(QStringLiteral("checkinsTabBar"));
    _tabBar->setAccessibleName(checkinsText("checkinsTabMap"));
    _tabBar->setExpanding(true);
    _tabBar->setDrawBase(false);
    _tabBar->setIconSize(QSize(20, 20));
    _tabBar->setFocusPolicy(Qt::StrongFocus);
    // Stays hidden until syncTabs() has tabs to show.
    _tabBar->hide();
    bandColumn->addWidget(_tabBar);
    // The new index is ignored, as showBody() reads it from the bar. syncTabs() blocks this signal
    // while it changes the tabs.
    connect(_tabBar, &QTabBar::currentChanged, this, [this](int) { showBody(); });
    column->addWidget(band);
    return header;
}

QWidget *GamePositionCheckinsScreen::buildListTab() {
    _list = new PositionCardList([this](const StadiumLocation &tapped) { toggle(tapped); },
                                 [this](const StadiumLocation &tapped) { showPositionLogsDialog(tapped); });
    return _list;
}

QWidget *GamePositionCheckinsScreen::buildMapTab() {
    _mapPages = new QStackedWidget;
    _mapPages->setObjectName(QStringLiteral("checkinsMapTab"));
    // Page 0 is the notice and page 1 the scrolling map with its legend; rebuildMap() switches by
    // whether the state has an image.
    _mapPages->addWidget(checkinsNotice(QStringLiteral("map"), checkinsText("checkinsMapUnavailableTitle"),
                                        checkinsText("checkinsMapUnavailableText"),
                                        QStringLiteral("checkinsMapUnavailable")));
    auto *scroll = widgets::plainScrollArea();
    auto *page = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(page, {16, 16, 16, 16}, 24);
    auto *frame = new QFrame(page);
    frame->setObjectName(QStringLiteral("checkinsMapFrame"));
    auto *frameColumn = widgets::newLayout<QVBoxLayout>(frame, {6, 6, 6, 6});
    _mapView = new CheckinsMapView(frame);
    _mapView->setObjectName(QStringLiteral("checkinsMap"));
    _mapView->setAccessibleName(checkinsText("checkinsMapName"));
    _mapView->setAccessibleDescription(checkinsText("checkinsMapKeys"));
    // The drawn area and the scale come along with the tap, since hitsAt() needs them to compare
    // the tap with points on the map.
    _mapView->setOnTap([this](QPointF tap, QSizeF area, double scale) { onMapTapped(tap, area, scale); });
    frameColumn->addWidget(_mapView);
    column->addWidget(frame);
    _legend = new QFrame(page);
    _legend->setObjectName(QStringLiteral("checkinsLegend"));
    _legendColumn = widgets::newLayout<QVBoxLayout>(_legend, {16, 14, 16, 14}, 8);
    column->addWidget(_legend);
    column->addStretch();
    scroll->setWidget(page);
    _mapPages->addWidget(scroll);
    return _mapPages;
}

QWidget *GamePositionCheckinsScreen::buildLocationTab() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("checkinsLocationTab"));
    _locationColumn = widgets::newLayout<QVBoxLayout>(page, {16, 16, 16, 16});
    // The stretch remains the last item of the column. rebuildLocation() inserts the share card at
    // index 0, above it, so the card stays at the top.
    _locationColumn->addStretch();
    return page;
}

void GamePositionCheckinsScreen::showBody() {
    // No tabs means nothing here may be viewed, and that takes precedence over loading.
    if (_tabs.isEmpty()) {
        _body->setCurrentIndex(0);
        return;
    }
    if (_state->isLoading()) {
        _body->setCurrentIndex(1);
        return;
    }
    _body->setCurrentIndex(2);
    // currentIndex() is -1 on a bar without tabs and is then raised to 0. _tabs is known not to be
    // empty here, so the upper bound is at least 0.
    const int index = std::clamp(_tabBar->currentIndex(), 0, int(_tabs.size()) - 1);
    // The bar's index counts the visible tabs, not the pages. If the map tab comes first, index 0
    // leads to the page of StadiumTab::map.
    _views->setCurrentIndex(int(_tabs.at(index)));
    // rebuildLegend() skips its work while the map is out of sight, so switching to the map has to
    // ask for it again.
    rebuildLegend();
}

void GamePositionCheckinsScreen::present() {
    // The tabs come first, since rebuildLocation() and showBody() both read _tabs. showBody()
    // comes last, when the views it reveals are filled.
    syncTabs();
    rebuildList();
    rebuildMap();
    rebuildLocation();
    showBody();
}

void GamePositionCheckinsScreen::syncTabs() {
    const QList<StadiumTab> &next = _state->tabs();
    if (next == _tabs) {
        return;
    }
    _tabs = next;
    if (_tabs.isEmpty()) {
        return;
    }
    // Removing and adding tabs makes the bar report a new current index several times, which would
    // run showBody() on a half-built bar. present() calls showBody() itself once all is done.
    const QSignalBlocker block(_tabBar);
    if (_tabs.size() != _tabBar->count()) {
        // Read before the tabs are removed, because removal changes it; -1 from an empty bar
        // becomes 0.
        const int oldIndex = std::max(0, _tabBar->currentIndex());
        // True only for the first set of tabs. nextTabIndex() gets it together with
        // _openLocationTab, so it can tell the opening of the screen from a later change of the
        // tabs.
        const bool first = !_initialTabApplied;
        _initialTabApplied = true;
        while (_tabBar->count() > 0) {
            _tabBar->removeTab(0);
        }
        for (int i = 0; i < _tabs.size(); ++i) {
            _tabBar->addTab(QString());
        }
        _tabBar->setCurrentIndex(nextTabIndex(_tabs, oldIndex, first, _openLocationTab));
    }
    // The index stays a number when only the order changes.
    for (int i = 0; i < _tabs.size(); ++i) {
        const StadiumTab tab = _tabs.at(i);
        const char *key = tab == StadiumTab::list  ? "checkinsTabList"
                          : tab == StadiumTab::map ? "checkinsTabMap"
                                                   : "checkinsTabLocation";
        const QString glyph = tab == StadiumTab::list  ? QStringLiteral("list")
                              : tab == StadiumTab::map ? QStringLiteral("map")
                                                       : QStringLiteral("my_location");
        _tabBar->setTabText(i, checkinsText(key));
        _tabBar->setTabIcon(i, widgets::icon(glyph, Qt::white, 20));
        _tabBar->setTabToolTip(i, checkinsText(key));
    }
    _tabBar->setVisible(true);
}

// ---- menu and clearing

void GamePositionCheckinsScreen::openMenu() {
    // Not modal, so that nothing waits on the open menu.
    auto *menu = new QMenu(this);
    // popup() returns at once, so no code here could delete the menu afterwards; it frees itself
    // on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("checkinsMenuPopup"));
    if (_state->rights().canManageStadium) {
        QAction *settings = menu->addAction(widgets::icon(QStringLiteral("stadium"), QColor(AppColors::brand), 20),
                                            checkinsText("checkinsStadiumSettings"));
        settings->setObjectName(QStringLiteral("checkinsMenuStadiumSettings"));
        connect(settings, &QAction::triggered, this, [this] {
            // Asked again at the click, because the menu is not modal and the rights may have
            // changed while it was open.
            if (!_state->rights().canManageStadium) {
                return;
            }
            const GamePositionCheckinsState *state = _state;
            // The last argument is called back later, maybe after this screen has gone, hence the
            // token. It reloads the data so that changes made in the settings show up here.
            state->environment().openStadiumSettings(
                this, state->game(), state->memberId().value_or(QString()), [this, alive = _lifetime.token()] {
                    if (alive) {
                        fireAndForget(_state->loadData(), QStringLiteral("GamePositionCheckins"),
                                      QStringLiteral("reload"));
                    }
                });
        });
    }
    // Offered without regard to the right; askAndClearLogs() tests it and answers with a dialog if
    // it is missing.
    QAction *clear =
        menu->addAction(widgets::icon(QStringLiteral("cleaning_services"), QColor(AppColors::dangerAction), 20),
                        checkinsText("checkinsClearLogs"));
    clear->setObjectName(QStringLiteral("checkinsMenuClearLogs"));
    connect(clear, &QAction::triggered, this, [this] { askAndClearLogs(); });
    menu->popup(_menuButton->mapToGlobal(QPoint(0, _menuButton->height())));
}

void GamePositionCheckinsScreen::askAndClearLogs() {
    if (!_state->rights().canClearLogs) {
        widgets::UnauthorizedDialog::show(this, checkinsText("checkinsNoAccess"));
        return;
    }
    widgets::ConfirmOptions options;
    options.confirmLabel = checkinsText("checkinsClearConfirm");
    options.cancelLabel = checkinsText("checkinsCancel");
    options.destructive = true;
    options.icon = QStringLiteral("delete_outline");
    // The action holds a bare pointer to the state, which lives only as long as the screen, so the
    // lifetime token is handed over with it. The outcome arrives through logsCleared or
    // clearFailed.
    fireAndForget(page_scaffold::confirmThen(this, _lifetime.token(), checkinsText("checkinsClearTitle"),
                                             checkinsText("checkinsClearMessage"), options,
                                             [state = _state] { return state->clearLogs(); }),
                  QStringLiteral("GamePositionCheckins"), QStringLiteral("clear"));
}

void GamePositionCheckinsScreen::toggle(const StadiumLocation &position) {
    // Shared by the list's cards and the position sheet. Nothing is awaited here: the state
    // reports through toggled, refused or toggleFailed, which the constructor connects to the
    // messages.
    fireAndForget(_state->toggle(position), QStringLiteral("GamePositionCheckins"), QStringLiteral("toggle"));
}

// ---- list tab

void GamePositionCheckinsScreen::rebuildList() {
    _list->setRows(_state->positions(), _state->statuses(), _state->rights().canEditCheckins);
}

// ---- map tab

void GamePositionCheckinsScreen::tickPersonSheet() {
    // The timer is used as a single shot that starts itself again after each refresh. It thereby
    // ends by simply not being started once the sheet has closed.
    _personSheetTimer =
        _state->clock().startTimer(GamePositionCheckinsState::kRepaintInterval, [this, alive = _lifetime.token()] {
            // Has to come before any use of a member, since the screen may be gone by the time the
            // timer fires.
            if (!alive) {
                return;
            }
            // This timer has fired, so its id is forgotten at once. Otherwise the destructor or
            // the next sheet would cancel an id that is no longer pending.
            _personSheetTimer = 0;
            // _personSheetFill holds plain pointers to labels inside the sheet, so it may run only
            // while the sheet exists.
            if (!_personSheet || !_personSheetFill) {
                return;
            }
            _personSheetFill();
            tickPersonSheet();
        });
}

void GamePositionCheckinsScreen::rebuildMap() {
    if (!_mapPages) {
        return;
    }
    // The cached image shows even when its address is too old to be renewed offline.
    _mapPages->setCurrentIndex(_state->mapImage() ? 1 : 0);
    // The image goes to the view only when its revision changes. This method runs at every status
    // refresh and ageing step, most of which bring no new image.
    if (_state->mapImage() && _shownMapImage != _state->mapImageRevision()) {
        _shownMapImage = _state->mapImageRevision();
        _mapView->setImage(*_state->mapImage(), _state->mapAspectRatio());
    }
    QList<MapPin> pins;
    if (_state->rights().canViewStadium) {
        for (const StadiumLocation &position : _state->positions()) {
            // A position without a point on the map gets no pin but keeps its row in the list and
            // the legend.
            const auto point = _state->positionPoints().constFind(position.id);
            if (point != _state->positionPoints().cend()) {
                pins.append(MapPin{position.id, *point, position.getDisplayName(),
                                   entryCheckedIn(_state->statuses().value(position.id))});
            }
        }
    }
    // Set in any case, so an empty list removes the old pins when the right to view them is lost.
    // The live markers below work the same way.
    _mapView->setPins(std::move(pins));
    QList<MapLiveMarker> markers;
    if (_state->rights().canViewLiveLocations) {
        std::vector<MemberLiveLocation> ordered = _state->liveLocations();
        // The own location goes first and the others follow by ascending updatedAt, which puts the
        // most recent at the end of the markers. The stable sort keeps equal entries in the
        // state's order, so they do not swap places between refreshes.
        std::stable_sort(ordered.begin(), ordered.end(), [this](const auto &a, const auto &b) {
            const bool ownA = _state->isOwnLiveLocation(a);
            const bool ownB = _state->isOwnLiveLocation(b);
            if (ownA != ownB) {
                return ownA;
            }
            return a.updatedAt < b.updatedAt;
        });
        for (const MemberLiveLocation &live : ordered) {
            // A location that can't be placed on the map gets no marker.
            const std::optional<QPointF> point = _state->liveOffset(live);
            if (!point) {
                continue;
            }
            // The own location is navy whatever its age; the others take their age's colour.
            const std::optional<QColor> fixed =
                _state->isOwnLiveLocation(live) ? std::optional<QColor>(QColor(AppColors::brand)) : std::nullopt;
            markers.append(MapLiveMarker{live.id, *point,
                                         widgets::initialsFromLabel(live.memberLabel.value_or(QString())),
                                         _state->ageOf(live), fixed});
        }
    }
    _mapView->setLiveMarkers(std::move(markers));
    // The legend shows the ages too, so it follows each rebuild of the map; its key stops it early
    // when nothing visible has changed.
    rebuildLegend();
}

void GamePositionCheckinsScreen::rebuildLegend() {
    // A row per position and live member: built only while the map is on display, so that a
    // screen opened on its list does not build the legend of hundreds of positions as well.
    if (_views->currentIndex() != int(StadiumTab::map) || _body->currentWidget() != _views) {
        return;
    }
    // Rebuilt only when what it lists changed: a status refresh leaves it as it is.
    QStringList parts{activeLanguageCode(), QString::number(_state->rights().canViewLiveLocations)};
    // The parts make up a key of what the legend displays. Check-in states are left out on
    // purpose, as no row shows them.
    for (const StadiumLocation &position : _state->positions()) {
        parts << position.id << position.name << position.getDisplayName() << position.color;
    }
    if (_state->rights().canViewLiveLocations) {
        const QString language = activeLanguageCode();
        for (const MemberLiveLocation &live : _state->liveLocations()) {
            const int age = _state->ageOf(live);
            // The age goes in as its text and colour and not in seconds. Two ages that read alike
            // give the same key, so the legend is rebuilt only when a row would look different.
            parts << live.id << checkinsTrimmedLabel(live) << QString::number(_state->liveOffset(live).has_value())
                  << relativeAge(age, language) << freshnessColor(age).name();
        }
    }
    // The separator is a control character that names do not normally contain. Without one, "ab"
    // and "c" would give the same key as "a" and "bc".
    const QString key = parts.join(QChar(0x1F));
    // The key is kept as a property of the legend itself. The count makes sure that an empty
    // layout is filled even if the key matches.
    if (_legend->property("checkinsLegendKey").toString() == key && _legendColumn->count() > 0) {
        return;
    }
    _legend->setProperty("checkinsLegendKey", key);
    widgets::clearLayoutLater(_legendColumn);
    const auto heading = [this](const QString &text) {
        auto *label = checkinsLook(new QLabel(text, _legend), "legendHeading");
        _legendColumn->addWidget(label);
    };
    // One legend line: the disc, a text and, if given, a second text under it. A live member's
    // second text is the age, hence the suffix of its name.
    const auto row = [this](QWidget *lead, const QString &text, const QString &second, const QString &name) {
        auto *line = new QWidget(_legend);
        line->setObjectName(name);
        auto *layout = widgets::newLayout<QHBoxLayout>(line, {0, 0, 0, 0});
        // The discs are built without a parent and are taken over here, so the line owns them and
        // removes them with itself.
        lead->setParent(line);
        layout->addWidget(lead);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *label = checkinsLook(new QLabel(text, line), "legendText");
        texts->addWidget(label);
        if (!second.isEmpty()) {
            auto *sub = new QLabel(second, line);
            sub->setObjectName(name + QStringLiteral("_age"));
            checkinsLook(sub, "secondLine");
            texts->addWidget(sub);
        }
        layout->addLayout(texts, 1);
        _legendColumn->addWidget(line);
    };
    const auto divider = [this] {
        auto *line = new QFrame(_legend);
        line->setFrameShape(QFrame::HLine);
        line->setObjectName(QStringLiteral("checkinsLegendDivider"));
        _legendColumn->addWidget(line);
    };
    heading(checkinsText("checkinsLegend"));
    heading(checkinsText("checkinsLegendStatus"));
    row(checkinsDisc(QString(), QColor(AppColors::accentRed), Qt::white, 14, nullptr),
        checkinsText("checkinsNotCheckedIn"), {}, QStringLiteral("checkinsLegendRed"));
    row(checkinsDisc(QString(), QColor(AppColors::accentGreen), Qt::white, 14, nullptr),
        checkinsText("checkinsCheckedIn"), {}, QStringLiteral("checkinsLegendGreen"));
    if (!_state->positions().empty()) {
        divider();
        heading(checkinsText("checkinsLegendPositions"));
        for (const StadiumLocation &position : sortedLegendPositions(_state->positions())) {
            row(checkinsDisc(position.getDisplayName(), checkinsPositionColor(position), Qt::white, 32, nullptr),
                position.name, {}, QStringLiteral("checkinsLegendPosition_") + position.id);
        }
    }
    if (_state->rights().canViewLiveLocations && !_state->liveLocations().empty()) {
        divider();
        heading(checkinsText("checkinsLegendLive"));
        std::vector<MemberLiveLocation> listed;
        for (const MemberLiveLocation &live : _state->liveLocations()) {
            // Only members with a name and a place on the map are listed. The map is less strict
            // and marks members without a name as well.
            if (!checkinsTrimmedLabel(live).isEmpty() && _state->liveOffset(live)) {
                listed.push_back(live);
            }
        }
        // Sorted by name without regard to case; members with the same name keep the state's
        // order.
        std::stable_sort(listed.begin(), listed.end(), [](const auto &a, const auto &b) {
            return checkinsTrimmedLabel(a).toLower() < checkinsTrimmedLabel(b).toLower();
        });
        const QString language = activeLanguageCode();
        for (const MemberLiveLocation &live : listed) {
            const int age = _state->ageOf(live);
            const QColor colour = freshnessColor(age);
            row(checkinsDisc(widgets::initialsFromLabel(checkinsTrimmedLabel(live)), Qt::white, colour, 32, nullptr,
                             colour, 2.5),
                checkinsTrimmedLabel(live), checkinsText("checkinsLastShared").arg(relativeAge(age, language)),
                QStringLiteral("checkinsLegendLive_") + live.id);
        }
    }
}

void GamePositionCheckinsScreen::onMapTapped(QPointF tap, QSizeF area, double scale) {
    // The offsets are worked out at the moment of the tap from the same source as the markers, so
    // a tap is tested against the current locations.
    QList<std::pair<MemberLiveLocation, std::optional<QPointF>>> live;
    for (const MemberLiveLocation &location : _state->liveLocations()) {
        live.append({location, _state->liveOffset(location)});
    }
    // The input only borrows: it points into the state and at the local list above, so it must not
    // be kept beyond this call.
    HitInput input;
    input.positions = &_state->positions();
    input.points = &_state->positionPoints();
    input.live = &live;
    // The same rights decide in rebuildMap() what is drawn, so nothing can be hit that the map
    // does not show.
    input.withPositions = _state->rights().canViewStadium;
    input.withLive = _state->rights().canViewLiveLocations;
    const QList<MapHit> hits = hitsAt(input, tap, area, scale);
    // No hit does nothing, a single one opens directly, and several under one finger lead to the
    // chooser.
    if (hits.size() == 1) {
        openHit(hits.first());
    } else if (hits.size() > 1) {
        showOverlapChooser(hits);
    }
}

void GamePositionCheckinsScreen::showOverlapChooser(const QList<MapHit> &hits) {
    QList<QWidget *> rows;
    // The rows are built in the order of the hits, because the sheet's answer is an index that is
    // looked up in the same list.
    for (const MapHit &hit : hits) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        QString title;
        QString subtitle;
        if (hit.live) {
            title = checkinsTrimmedLabel(*hit.live);
            if (title.isEmpty()) {
                title = QStringLiteral("?");
            }
            subtitle = checkinsText("checkinsLiveLocation");
            layout->addWidget(checkinsDisc(widgets::initialsFromLabel(hit.live->memberLabel.value_or(QString())),
                                           freshnessColor(_state->ageOf(*hit.live)), Qt::white, 36, row));
        } else {
            title = hit.position->name;
            subtitle = checkinsText("checkinsStadiumPosition");
            layout->addWidget(
                checkinsDisc(hit.position->getDisplayName(), checkinsPositionColor(*hit.position), Qt::white, 36, row));
        }
        auto *texts = new QVBoxLayout;
        texts->addWidget(new QLabel(title, row));
        auto *sub = checkinsLook(new QLabel(subtitle, row), "secondLine");
        texts->addWidget(sub);
        layout->addLayout(texts, 1);
        row->setAccessibleName(title + QStringLiteral(", ") + subtitle);
        rows.append(row);
    }
    widgets::SheetOverlay *sheet = widgets::AppPickerSheet::open(this, rows, checkinsText("checkinsMultipleHere"));
    sheet->setObjectName(QStringLiteral("checkinsOverlapChooser"));
    QPointer<GamePositionCheckinsScreen> self(this);
    auto completion = sheet->completion();
    fireAndForget(
        [](QPointer<GamePositionCheckinsScreen> self, std::shared_ptr<Completion<QVariant>> completion,
           QList<MapHit> hits) -> QCoro::Task<void> {
            const QVariant result = co_await widgets::awaitOverlay(completion);
            // The result is invalid when the sheet closes without a choice, and self is null when
            // the screen was closed in the meantime.
            if (self && result.isValid()) {
                const int index = result.toInt();
                if (index >= 0 && index < hits.size()) {
                    self->openHit(hits.at(index));
                }
            }
        }(self, completion, hits),
        QStringLiteral("GamePositionCheckins"), QStringLiteral("chooser"));
}

void GamePositionCheckinsScreen::openHit(const MapHit &hit) {
    // A hit normally carries one of the two; should both be set, the position wins.
    if (hit.position) {
        showPositionSheet(*hit.position);
    } else if (hit.live) {
        showLivePersonSheet(*hit.live);
    }
}

void GamePositionCheckinsScreen::showPositionSheet(const StadiumLocation &position) {
    // The state as the sheet opens; the sheet does not follow later refreshes.
    const bool checkedIn = entryCheckedIn(_state->statuses().value(position.id));
    widgets::SheetOverlay::Config config;
    config.title = position.name;
    config.icon = QStringLiteral("location_on");
    auto *sheet = new widgets::SheetOverlay(this, config);
    sheet->setObjectName(QStringLiteral("checkinsPositionSheet"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    auto *top = new QHBoxLayout;
    top->addWidget(checkinsDisc(position.getDisplayName(), checkinsPositionColor(position), Qt::white, 40, body));
    auto *name = checkinsLook(new QLabel(position.name, body), "cardName");
    top->addWidget(name, 1);
    column->addLayout(top);
    auto *state = new QLabel(checkinsText(checkedIn ? "checkinsCheckedIn" : "checkinsNotCheckedIn"), body);
    state->setObjectName(QStringLiteral("checkinsSheetState"));
    checkinsLook(state, checkedIn ? "sheetStateIn" : "sheetStateOut");
    column->addWidget(state);
    auto *buttons = new QHBoxLayout;
    auto *logs = new QPushButton(widgets::icon(QStringLiteral("receipt_long"), QColor(AppColors::brand), 18),
                                 checkinsText("checkinsLogs"), body);
    logs->setObjectName(QStringLiteral("checkinsSheetLogs"));
    logs->setProperty("checkinsButton", QStringLiteral("logs"));
    logs->setMinimumHeight(40);
    buttons->addWidget(logs, 1);
    QPointer<widgets::SheetOverlay> guard(sheet);
    // The position is captured by value, since the click comes long after the caller's reference
    // may have ended. The sheet is closed before the log dialog opens, so that the two do not lie
    // on top of each other.
    connect(logs, &QPushButton::clicked, this, [this, guard, position] {
        if (guard) {
            guard->closeWith({});
        }
        showPositionLogsDialog(position);
    });
    // Without the right the sheet has no toggle at all, whereas the card in the list shows a
    // locked one.
    if (_state->rights().canEditCheckins) {
        auto *toggle = new QPushButton(
            widgets::icon(checkedIn ? QStringLiteral("logout") : QStringLiteral("login"), Qt::white, 18),
            checkinsText(checkedIn ? "checkinsCheckOut" : "checkinsCheckIn"), body);
        toggle->setObjectName(QStringLiteral("checkinsSheetToggle"));
        toggle->setProperty("checkinsButton", checkedIn ? QStringLiteral("out") : QStringLiteral("in"));
        toggle->setMinimumHeight(40);
        buttons->addWidget(toggle, 1);
        connect(toggle, &QPushButton::clicked, this, [this, guard, position] {
            if (guard) {
                guard->closeWith({});
            }
            this->toggle(position);
        });
    }
    column->addLayout(buttons);
    sheet->setBody(body);
    sheet->openSheet();
}

void GamePositionCheckinsScreen::showLivePersonSheet(const MemberLiveLocation &tapped) {
    widgets::SheetOverlay::Config config;
    config.icon = QStringLiteral("person_outline");
    config.title = checkinsText("checkinsLiveLocation");
    auto *sheet = new widgets::SheetOverlay(this, config);
    sheet->setObjectName(QStringLiteral("checkinsPersonSheet"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    auto *top = new QHBoxLayout;
    auto *avatar = new QLabel(body);
    top->addWidget(avatar);
    auto *name = new QLabel(body);
    name->setObjectName(QStringLiteral("checkinsPersonName"));
    checkinsLook(name, "cardName");
    top->addWidget(name, 1);
    column->addLayout(top);
    auto *age = new QLabel(body);
    age->setObjectName(QStringLiteral("checkinsPersonAge"));
    column->addWidget(age);
    auto *near = new QLabel(body);
    near->setObjectName(QStringLiteral("checkinsPersonNear"));
    column->addWidget(near);
    // Rebuilt from the newest record at every tick of the sheet's own timer.
    const auto fill = [this, tapped, avatar, name, age, near] {
        // Asks for the newest record of the tapped member each time, so a location shared while
        // the sheet is open shows at the next tick.
        const MemberLiveLocation live = _state->latestLiveLocation(tapped);
        QString shown = checkinsTrimmedLabel(live);
        if (shown.isEmpty()) {
            shown = QStringLiteral("?");
        }
        const int seconds = _state->ageOf(live);
        avatar->setPixmap(
            checkinsDiscPixmap(widgets::initialsFromLabel(shown), freshnessColor(seconds), Qt::white, 40));
        name->setText(shown);
        age->setText(checkinsText("checkinsLastShared").arg(relativeAge(seconds, activeLanguageCode())));
        std::optional<StadiumLocation> nearest;
        // The nearest position needs a point on the map. Without one, or without a result from the
        // search, the line is emptied and hidden.
        if (const std::optional<QPointF> point = _state->liveOffset(live)) {
            nearest = nearestPosition(_state->positions(), _state->positionPoints(), *point);
        }
        near->setText(nearest ? checkinsText("checkinsLastNear").arg(nearest->name) : QString());
        near->setVisible(nearest.has_value());
    };
    // Fills the labels once before the sheet opens; otherwise they would stay blank until the
    // first tick.
    fill();
    sheet->setBody(body);
    _personSheet = sheet;
    // Ages advance every second while the sheet is open; the first tick after it closed, however
    // it closed, ends the refresh.
    if (_personSheetTimer) {
        // A sheet opened before this one may still have its tick pending. Cancelling it keeps a
        // single chain running; two would both start new timers and fill the labels twice per
        // interval.
        _state->clock().cancelTimer(std::exchange(_personSheetTimer, 0));
    }
    // Both the sheet and its fill are stored before the tick starts, as the tick stops for good if
    // it finds either of them missing.
    _personSheetFill = fill;
    tickPersonSheet();
    sheet->openSheet();
}

void GamePositionCheckinsScreen::showPositionLogsDialog(const StadiumLocation &position) {
    widgets::InfoOptions options;
    options.icon = QStringLiteral("description");
    options.closeLabel = checkinsText("checkinsClose");
    // Built without a parent and handed to the dialog through the options. It follows the
    // position's log by id, so the dialog needs nothing further from here.
    options.content = new PositionLogContent(*_state, position.id);
    widgets::DialogOverlay *dialog =
        widgets::AppInfoDialog::open(this, checkinsText("checkinsLogsTitle").arg(position.name), options);
    dialog->setObjectName(QStringLiteral("checkinsLogDialog"));
}

// ---- location tab

void GamePositionCheckinsScreen::rebuildLocation() {
    const bool wanted = _tabs.contains(StadiumTab::location);
    const bool calibrated = _state->georef().has_value();
    const QString name = _state->memberName().value_or(QString());
    // The card labels the share with the member's name and warns while the map is not calibrated.
    if (_shareCard && wanted && _shareCardCalibrated == calibrated &&
        _shareCard->property("checkinsMemberName").toString() == name) {
        // present() gets here at every change of the state. A card that still fits is kept,
        // because a new one would lose whatever the shown one holds.
        return;
    }
    if (_shareCard) {
        // Deleted later and not at once, since this may run inside a signal or event that started
        // in the card. The pointer is cleared right away, so nothing below uses the old card.
        _shareCard->deleteLater();
        _shareCard = nullptr;
    }
    if (!wanted) {
        return;
    }
    _shareCard = _state->environment().makeShareCard(_state->game(), _state->memberId().value_or(QString()),
                                                     _state->memberName().value_or(QString()), _state->georef());
    _shareCardCalibrated = calibrated;
    // The factory may return no card. Nothing is inserted then, and because _shareCard stays null
    // the next call tries again.
    if (_shareCard) {
        // Stored for the comparison at the top of this method, where a changed name leads to a new
        // card.
        _shareCard->setProperty("checkinsMemberName", name);
        _locationColumn->insertWidget(0, _shareCard);
    }
}

} // namespace quorvel::checkins
