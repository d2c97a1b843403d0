/*
 * Builds bottom sheets and the fields, buttons and rows that go in them. AppFormSheet::open and
 * AppPickerSheet::open each fill a Config, create a SheetOverlay, hand it a body and then call
 * openSheet, in that order. The overlay computes its surface's place from the window size, the
 * opening progress and the current drag offset, so animation, resizing and dragging share one
 * layout function. A form's busy flag is shared with its caller and locks the body while it is
 * true. A picker row closes its sheet with its own index as the result.
 */
#include "widgets/app_sheet.h"

#include "widgets/keyboard_access.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/overlay_shadow.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace quorvel::widgets {

using namespace theme::AppColors;

namespace {
// Wider windows show the sheet at this width, centred. Both surfaceHeight and layoutSurface apply
// the cap, because the height of wrapped text has to be measured at the width it is shown at.
constexpr int kSheetMaxWidth = 640;
// Shared by the painted surface and its shadow, so the two outlines keep the same curve.
constexpr int kTopRadius = 20;

// The white surface with its two top corners rounded.
class SheetSurfaceWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Each top corner is a quadratic curve whose control point is the corner itself, starting and
    // ending kTopRadius away from it. The bottom corners stay square because the open sheet rests
    // on the window's lower edge.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + kTopRadius);
        path.quadTo(r.left(), r.top(), r.left() + kTopRadius, r.top());
        path.lineTo(r.right() - kTopRadius, r.top());
        path.quadTo(r.right() + 1, r.top(), r.right() + 1, r.top() + kTopRadius);
        path.lineTo(r.right() + 1, r.bottom() + 1);
        path.closeSubpath();
        p.fillPath(path, Qt::white);
    }
};

// Only draws the grip and sets the cursor. It leaves mouse events unhandled, so they pass up to
// the sheet's _chrome, where SheetOverlay::eventFilter turns them into a drag. Accepting them here
// would stop dragging by the handle.
class DragHandle : public QWidget {
public:
    explicit DragHandle(QWidget *parent) : QWidget(parent) {
        setFixedHeight(20);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(theme::AppColors::inputBorder));
        // A grip 40 by 4, centred across: in a sheet 640 wide it runs from x 300 to 340.
        p.drawRoundedRect(QRectF((width() - 40) / 2.0, 10, 40, 4), 2, 2);
    }
};

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    theme::AppTheme::setRole(line, "divider");
    return line;
}

// A tappable row of a picker sheet.
class PickerRow : public QWidget {
public:
    // Takes ownership of content by making it a child. onTap may be empty, in which case a press
    // does nothing.
    PickerRow(QWidget *content, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _onTap(std::move(onTap)) {
        auto *layout = widgets::newLayout<QHBoxLayout>(this, {20, 12, 20, 12});
        content->setParent(this);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(content);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(52);
        setAttribute(Qt::WA_Hover);
        makePressable(this, shownText(content), [this] {
            if (_onTap) {
                _onTap();
            }
        });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (underMouse()) {
            QPainter p(this);
            QColor hover(theme::AppColors::brand);
            hover.setAlpha(12);
            p.fillRect(rect(), hover);
        }
    }
    // The tint in paintEvent depends on underMouse(), so entering and leaving both ask for a
    // repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    std::function<void()> _onTap;
};
} // namespace

// Stacks a fixed header (_chrome) over a scroll area that takes the remaining height, so a long
// body scrolls while the title and close button stay put. config has been moved from by the time
// the body runs; read _config instead.
SheetOverlay::SheetOverlay(QWidget *host, Config config)
    : ModalOverlay(host, 0.45, 250, 200), _config(std::move(config)) {
    setObjectName(QStringLiteral("app_sheet"));
    _surface = new SheetSurfaceWidget(this);
    _surface->setObjectName(QStringLiteral("app_sheet_surface"));
    auto *column = widgets::newLayout<QVBoxLayout>(_surface, {0, 0, 0, 0}, 0);

    _chrome = new QWidget(_surface);
    auto *chrome = widgets::newLayout<QVBoxLayout>(_chrome, {0, 0, 0, 0}, 0);
    chrome->addWidget(new DragHandle(_chrome));
    // Created without a parent, since _chrome already has its column layout; addLayout below gives
    // it an owner.
    auto *header = widgets::newLayout<QHBoxLayout>(nullptr, {20, 4, 12, 14}, 12);
    if (_config.icon) {
        auto *tile = new IconTile(*_config.icon, QColor::fromRgba(brand), 0.10, _chrome);
        tile->setObjectName(QStringLiteral("app_sheet_icon"));
        header->addWidget(tile);
    }
    auto *title = new QLabel(_config.title, _chrome);
    title->setObjectName(QStringLiteral("app_sheet_title"));
    title->setWordWrap(true);
    theme::AppTheme::setRole(title, "dialogTitle");
    header->addWidget(title, 1);
    _close = new QToolButton(_chrome);
    _close->setObjectName(QStringLiteral("app_sheet_close"));
    _close->setIcon(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::neutralStatus), 22));
    _close->setIconSize(QSize(22, 22));
    _close->setToolTip(kitText("kitClose"));
    _close->setCursor(Qt::PointingHandCursor);
    _close->setFixedSize(40, 40);
    connect(_close, &QToolButton::clicked, this, &SheetOverlay::requestDismiss);
    header->addWidget(_close, 0, Qt::AlignTop);
    chrome->addLayout(header);
    chrome->addWidget(divider(_chrome));
    column->addWidget(_chrome);
    // Drags are caught by this filter, including those that begin on the handle or another header
    // child that leaves the mouse event unhandled.
    _chrome->installEventFilter(this);

    _scroll = widgets::plainScrollArea(_surface);
    _scroll->setObjectName(QStringLiteral("app_sheet_scroll"));
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _bodyHost = new QWidget;
    // Needed before any other use of the sheet: setBody, setBodyMargins and surfaceHeight all use
    // this layout without checking for null.
    widgets::newLayout<QVBoxLayout>(_bodyHost, {20, 18, 20, 24});
    _scroll->setWidget(_bodyHost);
    column->addWidget(_scroll, 1);

    // The flag is optional and not owned. isBusy() reads it through a plain pointer, so it must
    // outlive the sheet.
    if (_config.busy) {
        connect(_config.busy, &ObservableBool::changed, this, [this] { applyBusy(); });
    }
}

// The busy state is applied at once, because the flag may already be true and would then send no
// change signal. The surface is laid out again because its height follows the body.
void SheetOverlay::setBody(QWidget *body) {
    _body = body;
    _bodyHost->layout()->addWidget(body);
    applyBusy();
    layoutSurface();
}

// Does not lay the surface out again, so call it before setBody, which does.
void SheetOverlay::setBodyMargins(const QMargins &margins) {
    _bodyHost->layout()->setContentsMargins(margins);
}

void SheetOverlay::applyBusy() {
    if (_body) {
        // A busy form ignores all pointer input; the sheet refuses to close meanwhile.
        _body->setAttribute(Qt::WA_TransparentForMouseEvents, isBusy());
        for (auto *child : _body->findChildren<QWidget *>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents, isBusy());
        }
    }
}

// Gives focus to the first descendant whose "autofocus" property is true; AppSheetField sets that
// property on its editor. A widget without the property reads as false, and if none asks for
// focus, none is given here.
void SheetOverlay::openSheet() {
    open();
    for (auto *child : findChildren<QWidget *>()) {
        if (child->property("autofocus").toBool()) {
            child->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

int SheetOverlay::surfaceHeight() const {
    const int w = std::min(width(), kSheetMaxWidth);
    const int chromeH = _chrome->sizeHint().height();
    QLayout *layout = _bodyHost->layout();
    // Wrapped text grows taller as the sheet gets narrower, so such a body is measured at the real
    // width; its plain size hint would assume another one.
    const int bodyH = layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
    const int limit = qRound(height() * _config.maxHeightFraction);
    return std::min(chromeH + bodyH, limit);
}

void SheetOverlay::layoutSurface() {
    const int w = std::min(width(), kSheetMaxWidth);
    const int h = surfaceHeight();
    // The sheet slides at full height instead of growing. With a window 800 high and a sheet of
    // 570, y is 800 (just out of sight) at progress 0, 515 at 0.5 and 230 at 1; a drag of 40 then
    // moves it to 270.
    const int y = height() - qRound(h * progress()) + _dragOffset;
    const QRect next((width() - w) / 2, y, w, h);
    if (_surface->geometry() != next) {
        _surface->setGeometry(next);
        // The shadow is painted here, around the sheet: a sheet that moved (its content shrank, say)
        // left its old shadow's edge on screen as a stray line.
        update();
    }
}

void SheetOverlay::paintBehindSurface(QPainter &p) {
    paintSurfaceShadow(p, QRectF(_surface->geometry()), 6, 0, kTopRadius, progress());
}

// Follows a drag on the header with _dragStartY, which is -1 when no drag is under way. The test
// is on the busy pointer, not its value: a sheet that was given a flag cannot be dragged even
// while the flag is false. Handled events still return false, so they go on to their widget.
bool SheetOverlay::eventFilter(QObject *watched, QEvent *event) {
    const bool mouseEvent = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                            event->type() == QEvent::MouseButtonRelease;
    if (watched == _chrome && mouseEvent && _config.dragDismissible && !_config.busy) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Global coordinates, because the header moves with the sheet and a local position
            // would shift under the pointer.
            _dragStartY = qRound(mouse->globalPosition().y());
            return false;
        case QEvent::MouseMove:
            if (_dragStartY >= 0) {
                // Clamped at 0 so the sheet cannot be pulled above its resting place: from a press
                // at 300, moving to 340 gives 40, moving to 250 gives 0.
                _dragOffset = std::max(0, qRound(mouse->globalPosition().y()) - _dragStartY);
                layoutSurface();
                update();
            }
            return false;
        case QEvent::MouseButtonRelease:
            if (_dragStartY >= 0) {
                // More than a third of the sheet's height closes it: for 570 that is 191 or more,
                // while 190 puts it back. When it closes, _dragOffset is kept, so layoutSurface
                // goes on from the dragged position.
                const bool farEnough = _dragOffset > _surface->height() / 3;
                _dragStartY = -1;
                if (farEnough) {
                    requestDismiss();
                } else {
                    _dragOffset = 0;
                    layoutSurface();
                    update();
                }
            }
            return false;
        default:
            break;
        }
    }
    return ModalOverlay::eventFilter(watched, event);
}

// Creates either _line or _multi, and the other stays null, which editor(), text() and setText()
// rely on. The initial text is set before the change signals are connected, so onChanged is not
// called for it.
AppSheetField::AppSheetField(SheetFieldOptions options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)) {
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 6);
    auto *label = new QLabel(_options.label, this);
    label->setObjectName(QStringLiteral("app_sheet_field_label"));
    theme::AppTheme::setRole(label, "fieldLabel");
    column->addWidget(label);

    // An obscured field is always one line.
    const int lines = _options.obscureText ? 1 : std::max(1, _options.maxLines);
    if (lines == 1) {
        _line = new QLineEdit(this);
        _line->setObjectName(QStringLiteral("app_sheet_field_input"));
        _line->setEchoMode(_options.obscureText ? QLineEdit::Password : QLineEdit::Normal);
        if (_options.hint) {
            _line->setPlaceholderText(*_options.hint);
        }
        if (_options.maxLength) {
            // Set before the initial text, so a longer initial value is cut to fit.
            _line->setMaxLength(*_options.maxLength);
        }
        if (_options.prefixIcon) {
            _line->addAction(widgets::icon(*_options.prefixIcon, QColor::fromRgba(mutedText), 18),
                             QLineEdit::LeadingPosition);
        }
        switch (_options.keyboardType) {
        case SheetFieldOptions::Input::Number:
            // Limits typing to digits and also accepts an empty field. QLineEdit does not validate
            // text given to setText, so an initial value is not filtered.
            _line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), _line));
            _line->setInputMethodHints(Qt::ImhDigitsOnly);
            break;
        case SheetFieldOptions::Input::SignedDecimal:
            // Takes a point or a comma: "-3,5" and ".5" pass, "1.2.3" does not. Half-typed input
            // such as "-" or an empty field also counts as acceptable, so whoever parses the text
            // must handle it.
            _line->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d*([.,]\\d*)?")), _line));
            _line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            break;
        case SheetFieldOptions::Input::Email:
            _line->setInputMethodHints(Qt::ImhEmailCharactersOnly);
            break;
        case SheetFieldOptions::Input::Phone:
            _line->setInputMethodHints(Qt::ImhDialableCharactersOnly);
            break;
        case SheetFieldOptions::Input::Url:
            _line->setInputMethodHints(Qt::ImhUrlCharactersOnly);
            break;
        case SheetFieldOptions::Input::Text:
            break;
        }
        _line->setText(_options.initialValue.value_or(QString()));
        connect(_line, &QLineEdit::textChanged, this, &AppSheetField::changed);
        connect(_line, &QLineEdit::returnPressed, this, [this] {
            if (_options.onSubmitted) {
                _options.onSubmitted(_line->text());
            }
        });
        column->addWidget(_line);
    } else {
        _multi = new QPlainTextEdit(this);
        _multi->setObjectName(QStringLiteral("app_sheet_field_input"));
        if (_options.hint) {
            _multi->setPlaceholderText(*_options.hint);
        }
        _multi->setPlainText(_options.initialValue.value_or(QString()));
        const int lineHeight = _multi->fontMetrics().lineSpacing();
        // Fixed at the requested number of lines, so longer text scrolls inside: 3 lines of 16
        // give 72.
        _multi->setFixedHeight(lines * lineHeight + 24);
        connect(_multi, &QPlainTextEdit::textChanged, this, [this] {
            // QPlainTextEdit has no length limit of its own, so the excess is cut here.
            // setPlainText emits textChanged again, and that nested call reports the shortened
            // text through changed(); returning avoids a second report. With a limit of 5, a sixth
            // character leads to one onChanged with 5.
            if (_options.maxLength && _multi->toPlainText().size() > *_options.maxLength) {
                QString text = _multi->toPlainText().left(*_options.maxLength);
                _multi->setPlainText(text);
                // setPlainText puts the cursor back at the start, where further typing would land
                // in front of the text.
                _multi->moveCursor(QTextCursor::End);
                return;
            }
            changed();
        });
        column->addWidget(_multi);
    }
    editor()->setProperty("autofocus", _options.autofocus);
    if (_options.maxLength) {
        _counter = new QLabel(this);
        _counter->setObjectName(QStringLiteral("app_sheet_field_counter"));
        _counter->setAlignment(Qt::AlignRight);
        theme::AppTheme::setRole(_counter, "cardDetail");
        column->addWidget(_counter);
        // Filled by hand because the initial text sent no change. size() counts UTF-16 units, so
        // an emoji outside the basic plane counts as 2.
        _counter->setText(QStringLiteral("%1/%2").arg(text().size()).arg(*_options.maxLength));
    }
}

QWidget *AppSheetField::editor() const {
    return _line ? static_cast<QWidget *>(_line) : _multi;
}

QString AppSheetField::text() const {
    return _line ? _line->text() : _multi->toPlainText();
}

void AppSheetField::setText(const QString &text) {
    if (_line) {
        _line->setText(text);
    } else {
        _multi->setPlainText(text);
    }
}

// Common end of both editors' change signals. The counter exists only when maxLength is set, which
// makes reading *_options.maxLength valid inside this check.
void AppSheetField::changed() {
    const QString current = text();
    if (_counter) {
        _counter->setText(QStringLiteral("%1/%2").arg(current.size()).arg(*_options.maxLength));
    }
    if (_options.onChanged) {
        _options.onChanged(current);
    }
}

AppSheetPrimaryButton::AppSheetPrimaryButton(const QString &label, std::function<void()> onPressed, bool busy,
                                             std::optional<QString> icon, QWidget *parent)
    : QPushButton(parent), _label(label), _onPressed(std::move(onPressed)), _busy(busy), _icon(icon) {
    setObjectName(QStringLiteral("app_sheet_primary_button"));
    AppPopup::stylePrimaryButton(this);
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(20, 20));
    connect(this, &QPushButton::clicked, this, [this] {
        // Tested here as well as in refresh(), since a busy button stays enabled and a call to
        // click() still gets this far.
        if (!_busy && _onPressed) {
            _onPressed();
        }
    });
    _spin = new QTimer(this);
    _spin->setInterval(16);
    connect(_spin, &QTimer::timeout, this, [this] {
        // 8 degrees every 16 ms makes 45 steps, about 720 ms, for a full turn.
        _angle = (_angle + 8) % 360;
        update();
    });
    // Must come after _spin is created, because refresh() starts or stops it.
    refresh();
}

void AppSheetPrimaryButton::setBusy(bool busy) {
    _busy = busy;
    refresh();
}

void AppSheetPrimaryButton::setOnPressed(std::function<void()> onPressed) {
    _onPressed = std::move(onPressed);
    refresh();
}

// Derives the whole appearance from _busy, _label, _icon and _onPressed, so each setter only
// stores its value and calls this. The text is cleared while busy and restored from _label
// afterwards.
void AppSheetPrimaryButton::refresh() {
    setText(_busy ? QString() : _label);
    setIcon(!_busy && _icon ? widgets::icon(*_icon, Qt::white, 20) : QIcon());
    // Busy shows like an enabled button with a spinner, but takes no presses.
    setEnabled(_busy || static_cast<bool>(_onPressed));
    setAttribute(Qt::WA_TransparentForMouseEvents, _busy);
    setFocusPolicy(_busy ? Qt::NoFocus : Qt::StrongFocus);
    // With animations turned off the timer stays stopped and paintEvent draws the arc standing
    // still.
    if (_busy && KitEnvironment::animationsEnabled()) {
        _spin->start();
    } else {
        _spin->stop();
    }
    update();
}

void AppSheetPrimaryButton::paintEvent(QPaintEvent *event) {
    // The base class draws the button first, with no text or icon while busy, and the ring goes on
    // top.
    QPushButton::paintEvent(event);
    if (!_busy) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
    QColor track(theme::AppColors::surface);
    track.setAlpha(70);
    p.setPen(QPen(track, 2.4));
    p.drawEllipse(circle);
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negative start
    // makes the 100 degree arc turn clockwise as _angle grows.
    p.drawArc(circle, -_angle * 16, 100 * 16);
}

SheetOverlay *AppFormSheet::open(QWidget *host, const BodyBuilder &body, QString icon, const QString &title,
                                 Options options) {
    SheetOverlay::Config config;
    config.title = title;
    config.icon = icon;
    config.maxHeightFraction = 0.92;
    config.isDismissible = options.isDismissible;
    config.dragDismissible = true;
    config.busy = options.busyListenable;
    auto *sheet = new SheetOverlay(host, config);
    sheet->setObjectName(QStringLiteral("app_form_sheet"));
    // The builder receives the sheet before it is shown, so the form can keep the pointer for
    // closeWith. Without a builder an empty widget stands in, as setBody needs one to add.
    sheet->setBody(body ? body(sheet) : new QWidget);
    sheet->openSheet();
    return sheet;
}

SheetOverlay *AppPickerSheet::open(QWidget *host, QList<QWidget *> rows, const QString &title,
                                   std::optional<QString> icon) {
    SheetOverlay::Config config;
    config.title = title;
    config.icon = icon;
    config.maxHeightFraction = 0.80;
    auto *sheet = new SheetOverlay(host, config);
    sheet->setObjectName(QStringLiteral("app_picker_sheet"));
    auto *list = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(list, {0, 0, 0, 0}, 0);
    // Three rows get two dividers, none above the first. The index is captured by value in each
    // row's callback: tapping the third closes with 2, which show() uses to look up its options,
    // so rows must keep the order of those options.
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            column->addWidget(divider(list));
        }
        auto *row = new PickerRow(
            rows.at(i), [sheet, i] { sheet->closeWith(i); }, list);
        row->setObjectName(QStringLiteral("app_picker_option_%1").arg(i));
        column->addWidget(row);
    }
    sheet->setBodyMargins(QMargins(0, 4, 0, 12)); // rows run to the sheet's edges
    sheet->setBody(list);
    sheet->openSheet();
    return sheet;
}

} // namespace quorvel::widgets
