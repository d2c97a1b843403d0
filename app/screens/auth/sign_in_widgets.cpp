/*
 * Builds the parts of the sign-in forms: a turning spinner, a labelled field with an error line,
 * three kinds of button, a text label and a scrolling card. Each part brings its own style sheet
 * or painting, and the caller supplies the texts and most object names. setButtonBusy() and
 * BusySpinner depend on each other: the spinner is found again by the object name that its
 * constructor sets, so that name has to change in both places.
 */
#include "screens/auth/sign_in_widgets.h"

#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace quorvel::signin {

BusySpinner::BusySpinner(QColor color, int size, QWidget *parent) : QWidget(parent), _color(color), _size(size) {
    setObjectName(QStringLiteral("busySpinner"));
    setFixedSize(size, size);
    // Clicks go through to the widget underneath, which is the button when setButtonBusy() lays
    // the spinner on one.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BusySpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Whole-number division with a floor of 2: a size of 36 gives a width of 4, a size of 22 gives
    // 2.
    QPen pen(_color, std::max(2, _size / 9), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const int margin = pen.width();
    // Qt counts these angles in sixteenths of a degree and anticlockwise, so the minus sign makes
    // the arc turn clockwise. It spans 270 degrees and leaves a quarter open.
    painter.drawArc(rect().adjusted(margin, margin, -margin, -margin), -_angle * 16, 270 * 16);
}

void BusySpinner::timerEvent(QTimerEvent *event) {
    if (event->timerId() == _timer) {
        // 30 steps of 12 degrees at 33 ms each make one turn in about a second. The remainder
        // keeps the angle below 360.
        _angle = (_angle + 12) % 360;
        update();
    }
}

void BusySpinner::showEvent(QShowEvent *) {
    // Zero stands for no timer. The test keeps a repeated show event from starting a second one
    // whose id would replace the first.
    if (!_timer) {
        _timer = startTimer(33);
    }
}

// The timer runs only between show and hide, so a hidden spinner causes no repaints.
void BusySpinner::hideEvent(QHideEvent *) {
    if (_timer) {
        killTimer(_timer);
        _timer = 0;
    }
}

// The names of the parts derive from objectName: "pin" gives "pinLabel" for the title, "pin" for
// the edit and "pinError" for the message.
LoginField::LoginField(const QString &label, bool obscure, const QString &objectName, QWidget *parent)
    : QWidget(parent), _edit(new QLineEdit(this)), _error(new QLabel(this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *title = new QLabel(label, this);
    title->setObjectName(objectName + QStringLiteral("Label"));
    title->setStyleSheet(QStringLiteral("color: #1F2937; font-weight: bold; font-size: 14px;"));
    // The buddy link ties the title to the edit, which lets assistive tools name the field.
    title->setBuddy(_edit);
    column->addWidget(title);
    _edit->setObjectName(objectName);
    _edit->setMinimumHeight(46);
    _edit->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: none; border: 1px solid #CBD5E1;"
                                        " border-radius: 10px; padding: 0 12px; font-size: 15px; }"
                                        "QLineEdit:focus { border: 2px solid #001A4D; }"));
    if (obscure) {
        _edit->setEchoMode(QLineEdit::Password);
    }
    column->addWidget(_edit);
    _error->setObjectName(objectName + QStringLiteral("Error"));
    _error->setStyleSheet(QStringLiteral("color: #B91C1C; font-size: 12px;"));
    _error->setWordWrap(true);
    // A hidden label takes no room in the column, so the form grows only once setError() has
    // something to show.
    _error->hide();
    column->addWidget(_error);
    connect(_edit, &QLineEdit::returnPressed, this, &LoginField::submitted);
}

// Returns true if the message is empty, that is, if the field has no error. A caller can thus set
// the result of a check and learn in the same call whether the field passed.
bool LoginField::setError(const QString &message) {
    _error->setText(message);
    _error->setVisible(!message.isEmpty());
    return message.isEmpty();
}

void LoginField::setLeadingIcon(widgets::KitIcon icon) {
    // Without a text of its own the icon is a picture to a screen reader, not a button (the kit).
    _edit->addAction(widgets::kitIconSet(icon, QColor(0x64, 0x74, 0x8B), 20), QLineEdit::LeadingPosition);
}

void LoginField::addVisibilityToggle() {
    auto *toggle = _edit->addAction(widgets::kitIconSet(widgets::KitIcon::Lock, QColor(0x64, 0x74, 0x8B), 20),
                                    QLineEdit::TrailingPosition);
    toggle->setObjectName(_edit->objectName() + QStringLiteral("Visibility"));
    toggle->setCheckable(true);
    toggle->setText(widgets::kitText("kitShowPassword"));
    toggle->setToolTip(widgets::kitText("kitShowPassword"));
    // Runs only when the toggle changes, and the toggle starts unchecked. The field therefore has
    // to be created with obscure set for the first state to match.
    connect(toggle, &QAction::toggled, this,
            [this](bool shown) { _edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
}

// The disabled background is derived from the colour, 65 percent brighter. name() leaves out the
// alpha channel, so a translucent colour is painted opaque.
QPushButton *primaryButton(const QString &text, const QColor &color, const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                       " font-size: 15px; font-weight: 600; padding: 0 16px; min-height: 48px; }"
                       "QPushButton:disabled { background: %2; color: rgba(255,255,255,0.85); }")
            .arg(color.name(), color.lighter(165).name()));
    return button;
}

QPushButton *outlinedButton(const QString &text, const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    // With a sheet of its own the button no longer gets the platform's greying, so the disabled
    // look is spelled out here.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: white; color: #001A4D; border: 1.5px solid #001A4D;"
                       " border-radius: 10px; font-size: 14px; font-weight: 600; padding: 0 14px; min-height: 44px; }"
                       "QPushButton:disabled { color: #94A3B8; border-color: #CBD5E1; }"));
    return button;
}

QPushButton *textButton(const QString &text, const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(36);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #001A4D; border: none;"
                                         " font-size: 14px; font-weight: 600; padding: 0 8px; }"
                                         "QPushButton:disabled { color: #94A3B8; }"));
    return button;
}

// Swaps the button's text for a spinner and back. The text argument is what the button shows once
// it is no longer busy. Whether the button can be pressed meanwhile is left to the caller, as the
// enabled state is not touched.
void setButtonBusy(QPushButton *button, bool busy, const QString &text) {
    // The spinner has no meta object of its own, so it is found by name.
    QWidget *spinner = button->findChild<QWidget *>(QStringLiteral("busySpinner"), Qt::FindDirectChildrenOnly);
    if (busy) {
        // The spinner takes the text's place on screen, not in the button's name.
        button->setAccessibleName(button->text().isEmpty() ? text : button->text());
        // Only after the accessible name was read from the text. On a second busy call the text is
        // already empty, and the argument supplies the name.
        button->setText(QString());
        if (!spinner) {
            spinner = new BusySpinner(Qt::white, 22, button);
        }
        // Centred for the button's present size: at 200 by 48 the spinner of 22 goes to 89, 13. No
        // layout moves it later.
        spinner->move((button->width() - spinner->width()) / 2, (button->height() - spinner->height()) / 2);
        spinner->show();
        spinner->raise();
    } else {
        button->setText(text);
        // An empty accessible name lets the visible text serve as the name again.
        button->setAccessibleName(QString());
        if (spinner) {
            spinner->deleteLater();
            // deleteLater() waits for the event loop; hiding removes the spinner at once and stops
            // its timer through hideEvent().
            spinner->hide();
        }
    }
}

// Wraps the content in a card that stays centred while there is room and scrolls when there is
// not. The content becomes a child of the card, and the returned scroll area belongs to host.
QWidget *centredCard(QWidget *content, int maxWidth, QWidget *host) {
    auto *scroll = new QScrollArea(host);
    scroll->setObjectName(QStringLiteral("signInScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; }"
                       " QScrollArea > QWidget > QWidget#signInScrollBody { background: transparent; }"));
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("signInScrollBody"));
    auto *row = new QHBoxLayout(body);
    // The bottom keeps clear of the error notice that floats over the window's lower edge, so the
    // card's last links can always be scrolled above it.
    row->setContentsMargins(20, 28, 20, kNoticeClearance);
    row->addStretch(1);
    auto *card = new QFrame(body);
    card->setObjectName(QStringLiteral("signInCard"));
    // The selector names the card, since QLabel is a QFrame too and a general rule would draw the
    // border around labels inside it.
    card->setStyleSheet(QStringLiteral("QFrame#signInCard { background: white; border-radius: 18px;"
                                       " border: 1px solid #E2E8F0; }"));
    card->setMaximumWidth(maxWidth);
    // Maximum keeps the card no taller than its content, which leaves the spare height to the
    // stretches above and below.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(28, 28, 28, 28);
    inner->addWidget(content);
    auto *column = new QVBoxLayout;
    column->addStretch(1);
    column->addWidget(card);
    column->addStretch(1);
    row->addLayout(column, 100);
    row->addStretch(1);
    // Called once the body has its layout, as QScrollArea expects.
    scroll->setWidget(body);
    return scroll;
}

QLabel *styledLabel(const QString &text, const QString &css, const QString &objectName, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(css);
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
    }
    return label;
}

} // namespace quorvel::signin
