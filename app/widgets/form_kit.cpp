/*
 * Builds the pieces of the app's form pages: the busy spinner, the labelled field with its error
 * line, the button and label looks, and the page top and card that frame a form. Looks are mostly
 * handed to the theme's style sheet through the "shellRole" property and the object names, so
 * renaming either cuts a widget off from its rules. A page usually takes the form from
 * formPageTop, fills its column and passes it to centredCard. Busy buttons find their spinner
 * again by its object name, which BusySpinner sets itself.
 */
#include "widgets/form_kit.h"

#include "theme/app_colors.h"
#include "widgets/app_header_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace quorvel::widgets {

BusySpinner::BusySpinner(QColor color, int size, QWidget *parent) : QWidget(parent), _color(color), _size(size) {
    setObjectName(QStringLiteral("busySpinner"));
    setFixedSize(size, size);
    // Clicks go through to the widget beneath, so a spinner on a button does not swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BusySpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the size but is at least 2: 22 / 9 gives 2, 36 / 9 gives 4. The arc is
    // then drawn in by a full pen width so that its round caps are not cut off at the edge.
    QPen pen(_color, std::max(2, _size / 9), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const int margin = pen.width();
    // Qt counts arc angles in sixteenths of a degree and counterclockwise; the minus sign makes
    // the growing angle turn clockwise. The span of 270 degrees leaves a quarter open, which makes
    // the turning visible.
    painter.drawArc(rect().adjusted(margin, margin, -margin, -margin), -_angle * 16, 270 * 16);
}

void BusySpinner::timerEvent(QTimerEvent *event) {
    if (event->timerId() == _timer) {
        // With 12 degrees every 33 milliseconds a full turn takes 30 ticks, about one second.
        _angle = (_angle + 12) % 360;
        update();
    }
}

void BusySpinner::showEvent(QShowEvent *) {
    // The timer runs only while the spinner is shown. _timer being 0 means that none is running,
    // so repeated show events do not start a second one whose id would be lost.
    if (!_timer) {
        _timer = startTimer(33);
    }
}

void BusySpinner::hideEvent(QHideEvent *) {
    if (_timer) {
        killTimer(_timer);
        _timer = 0;
    }
}

LoginField::LoginField(const QString &label, bool obscure, const QString &objectName, QWidget *parent)
    : QWidget(parent), _edit(new QLineEdit(this)), _error(new QLabel(this)) {
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 6);
    auto *title = new QLabel(label, this);
    title->setObjectName(objectName + QStringLiteral("Label"));
    title->setProperty("shellRole", QStringLiteral("signInFieldTitle"));
    title->setBuddy(_edit);
    column->addWidget(title);
    _edit->setObjectName(objectName);
    _edit->setMinimumHeight(46);
    _edit->setProperty("shellRole", QStringLiteral("signInField"));
    if (obscure) {
        _edit->setEchoMode(QLineEdit::Password);
    }
    column->addWidget(_edit);
    _error->setObjectName(objectName + QStringLiteral("Error"));
    _error->setProperty("shellRole", QStringLiteral("signInFieldError"));
    _error->setWordWrap(true);
    _error->hide();
    column->addWidget(_error);
    // Return in the line edit is passed on as the field's own signal, so a page can connect to the
    // field without reaching for its edit.
    connect(_edit, &QLineEdit::returnPressed, this, &LoginField::submitted);
}

// The text is replaced even when the label is hidden, so error() returns an empty string again
// after a valid check. The returned value lets a validator set the message and learn the outcome
// in one call.
bool LoginField::setError(const QString &message) {
    _error->setText(message);
    _error->setVisible(!message.isEmpty());
    return message.isEmpty();
}

void LoginField::setLeadingIcon(QString icon) {
    // Without a text of its own the icon is a picture to a screen reader, not a button (the kit).
    _edit->addAction(widgets::icon(icon, QColor(theme::AppColors::textMuted), 20), QLineEdit::LeadingPosition);
}

void LoginField::addVisibilityToggle() {
    // The action starts unchecked and changes the echo mode only when toggled, so it suits a field
    // built with obscure set: there unchecked and hidden agree from the start.
    auto *toggle =
        _edit->addAction(widgets::icon(QStringLiteral("lock_outline"), QColor(theme::AppColors::textMuted), 20),
                         QLineEdit::TrailingPosition);
    toggle->setObjectName(_edit->objectName() + QStringLiteral("Visibility"));
    toggle->setCheckable(true);
    toggle->setText(widgets::kitText("kitShowPassword"));
    toggle->setToolTip(widgets::kitText("kitShowPassword"));
    connect(toggle, &QAction::toggled, this,
            [this](bool shown) { _edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
}

namespace {

// The tones the sheet knows for a filled button; the value names its rules.
const char *signInPrimaryTone(const QColor &color) {
    // The comparison includes the alpha channel, so a half transparent brand colour is not the
    // brand tone and ends in the default branch.
    switch (color.rgba()) {
    case theme::AppColors::brand:
        return "brand";
    case theme::AppColors::successNotice:
        return "success";
    case theme::AppColors::actionRetry:
        return "retry";
    case theme::AppColors::danger:
        return "danger";
    case theme::AppColors::dangerStrong:
        return "signOut";
    default:
        return nullptr;
    }
}

} // namespace

QPushButton *primaryButton(const QString &text, const QColor &color, const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("shellRole", QStringLiteral("signInPrimary"));
    // A known tone leaves the fill to the theme. Otherwise the button gets a sheet of its own,
    // which outranks the theme's; it therefore has to give the disabled fill too, or a disabled
    // button would keep the full colour.
    if (const char *tone = signInPrimaryTone(color)) {
        button->setProperty("signInTone", QString::fromLatin1(tone));
    } else {
        // A colour the caller chose at run time, outside the theme's tones: only its fill is the widget's own.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; } QPushButton:disabled { background: %2; }")
                                  .arg(color.name(), color.lighter(165).name()));
    }
    return button;
}

QPushButton *outlinedButton(const QString &text, const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("shellRole", QStringLiteral("signInOutlined"));
    return button;
}

QPushButton *textButton(const QString &text, const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(36);
    button->setProperty("shellRole", QStringLiteral("signInText"));
    return button;
}

// The button does not remember its text: the call that ends the busy state has to pass the text to
// show. Turning busy on again while it is already on is allowed; the spinner found is reused, and
// as the button's text is empty by then, the text argument becomes the accessible name.
void setButtonBusy(QPushButton *button, bool busy, const QString &text) {
    // The spinner has no meta object of its own, so it is found by name.
    QWidget *spinner = button->findChild<QWidget *>(QStringLiteral("busySpinner"), Qt::FindDirectChildrenOnly);
    if (busy) {
        // The spinner takes the text's place on screen, not in the button's name.
        button->setAccessibleName(button->text().isEmpty() ? text : button->text());
        button->setText(QString());
        if (!spinner) {
            spinner = new BusySpinner(Qt::white, 22, button);
        }
        // The place is computed once from the button's present size, so the button should have
        // been laid out before: at 200 by 48 a spinner of 22 lands at 89, 13.
        spinner->move((button->width() - spinner->width()) / 2, (button->height() - spinner->height()) / 2);
        spinner->show();
        spinner->raise();
    } else {
        button->setText(text);
        button->setAccessibleName(QString());
        if (spinner) {
            spinner->deleteLater();
            spinner->hide();
        }
    }
}

// Both outer and column are written without a check, so the caller has to pass valid addresses for
// them. The returned form has no parent yet; it gets one when the caller places it, for example
// through centredCard.
QWidget *formPageTop(QWidget *screen, const QString &title, QString icon, const QColor &colour, int iconSize,
                     QVBoxLayout **outer, QVBoxLayout **column) {
    *outer = new QVBoxLayout(screen);
    (*outer)->setContentsMargins(0, 0, 0, 0);
    (*outer)->setSpacing(0);
    auto *bar = new widgets::AppHeaderBar(title, screen);
    bar->setCenterTitle(true);
    (*outer)->addWidget(bar);

    auto *form = new QWidget;
    *column = new QVBoxLayout(form);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(14);
    auto *picture = new QLabel(form);
    picture->setPixmap(widgets::iconPixmap(icon, colour, iconSize));
    picture->setAlignment(Qt::AlignCenter);
    (*column)->addWidget(picture);
    return form;
}

// Takes content into the card, which thereby becomes its parent. The Maximum policy keeps the card
// from growing higher than its content asks, and the stretches above and below centre it while
// there is room to spare.
QWidget *centredCard(QWidget *content, int maxWidth, QWidget *host) {
    auto *scroll = widgets::plainScrollArea(host);
    scroll->setObjectName(QStringLiteral("signInScroll"));
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("signInScrollBody"));
    auto *row = new QHBoxLayout(body);
    // The bottom keeps clear of the error notice that floats over the window's lower edge, so the
    // card's last links can always be scrolled above it.
    row->setContentsMargins(20, 28, 20, kNoticeClearance);
    row->addStretch(1);
    auto *card = new QFrame(body);
    card->setObjectName(QStringLiteral("signInCard"));
    card->setMaximumWidth(maxWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *inner = widgets::newLayout<QVBoxLayout>(card, {28, 28, 28, 28});
    inner->addWidget(content);
    auto *column = new QVBoxLayout;
    column->addStretch(1);
    column->addWidget(card);
    column->addStretch(1);
    // At 100 to 1 the card takes nearly all the width until its maximum stops it; the two outer
    // stretches then share the rest evenly and keep it centred.
    row->addLayout(column, 100);
    row->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

// lookLabel takes the parent before the object name, the reverse of the order here.
QLabel *roleLabel(const QString &text, const char *role, const QString &objectName, QWidget *parent) {
    return widgets::lookLabel(text, "shellRole", role, parent, objectName);
}

QLabel *styledLabel(const QString &text, const QString &css, const QString &objectName, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // The caller's own style, for screens that have not moved their label looks into the theme.
    label->setStyleSheet(css);
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
    }
    return label;
}

} // namespace quorvel::widgets
