/*
 * Draws an animated welcome and places the labels and the logo in its lower part. Two progress
 * values from 0 to 1 steer it: play animates _header for the painted panel, and _content for the
 * painted mark and the lower part. A separate timer advances _phase, from which paintEvent
 * computes where a particle stands; it runs once setParticlesVisible(true) was called. New
 * greetings, logos, resizes and steps of the content animation lead to layoutContent, which works
 * out texts, font sizes and geometry anew from the stored greeting and the current size.
 */
#include "screens/auth/branded_welcome_view.h"

#include "screens/auth/sign_in_context.h"
#include "theme/app_colors.h"
#include "widgets/organization_logo_image.h"

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorvel::signin {

namespace {
const QColor kBackground(theme::AppColors::brand);
const QColor kPanel(theme::AppColors::brandPanel);
} // namespace

BrandedWelcomeView::BrandedWelcomeView(bool particlesRise, QWidget *parent) : QWidget(parent), _rise(particlesRise) {
    setObjectName(QStringLiteral("brandedWelcomeView"));
    QRandomGenerator *random = QRandomGenerator::global();
    // Positions are fractions of the widget's size, so they hold for any window. The size serves
    // as a radius of 2 to 6 pixels; the speed runs from 0.2 to 0.7 and the opacity from 0.1 to
    // 0.4.
    for (int i = 0; i < 15; ++i) {
        _particles.push_back({random->generateDouble(), random->generateDouble(), 2 + random->generateDouble() * 4,
                              0.2 + random->generateDouble() * 0.5, 0.1 + random->generateDouble() * 0.3});
    }
    const QString asset = QStringLiteral(":/assets/logo_light_nobg.png");
    if (QFile::exists(asset)) {
        _mark.load(asset);
    }
    _lower = new QWidget(this);
    _lower->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(_lower);
    _column = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _greetingLabel = new QLabel(_lower);
    _greetingLabel->setObjectName(QStringLiteral("welcomeGreeting"));
    _greetingLabel->setAlignment(Qt::AlignCenter);
    // The sizes are the widget's own: they shrink until the words fit (setGreeting).
    QFont greetingFont = _greetingLabel->font();
    greetingFont.setPixelSize(22);
    _greetingLabel->setFont(greetingFont);
    column->addWidget(_greetingLabel);
    _organizationLabel = new QLabel(_lower);
    _organizationLabel->setObjectName(QStringLiteral("welcomeOrganization"));
    _organizationLabel->setAlignment(Qt::AlignCenter);
    QFont organizationFont = _organizationLabel->font();
    organizationFont.setPixelSize(34);
    _organizationLabel->setFont(organizationFont);
    column->addWidget(_organizationLabel);
    auto *bar = new QWidget(_lower);
    bar->setObjectName(QStringLiteral("welcomeAccentBar"));
    bar->setFixedSize(64, 4);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    // Comes last because it lays out the labels, which must exist by then. _content is still 0, so
    // the lower part stays hidden until play.
    setGreeting(_greeting);
}

void BrandedWelcomeView::setGreeting(const Greeting &greeting) {
    _greeting = greeting;
    layoutContent();
}

void BrandedWelcomeView::setOrganizationLogo(OrganizationBrandingCache *cache, const QString &organizationKey,
                                             const QString &reference) {
    // The logo widget is built on the first call and added below the accent bar. Later calls reuse
    // it and pass on just the key and the reference, so their cache argument has no effect.
    if (!_logo) {
        _logo = new widgets::OrganizationLogoImage(cache, QSize(220, 72), 0, nullptr, _lower);
        _logo->setObjectName(QStringLiteral("org_logo_transition"));
        _column->addWidget(_logo, 0, Qt::AlignHCenter);
    }
    _logoSource = reference;
    _logo->setSource(organizationKey, reference);
    layoutContent();
}

void BrandedWelcomeView::setParticlesVisible(bool visible) {
    _particlesVisible = visible;
    // A timer id of 0 means that none runs. Without this test a repeated call would overwrite the
    // id of the running timer, which could then no longer be killed.
    if (visible && !_particleTimer) {
        _particleTimer = startTimer(33);
    }
    if (!visible) {
        stopParticles();
    }
    update();
}

void BrandedWelcomeView::stopParticles() {
    if (_particleTimer) {
        killTimer(_particleTimer);
        _particleTimer = 0;
    }
}

void BrandedWelcomeView::play(int headerMs, int contentDelayMs, int contentMs) {
    // With both durations at zero the end state is set at once and contentDelayMs is ignored.
    // layoutContent has to run here too, since it shows the lower part only when _content is above
    // 0.01.
    if (headerMs <= 0 && contentMs <= 0) {
        _header = 1;
        _content = 1;
        layoutContent();
        update();
        return;
    }
    auto *header = new QVariantAnimation(this);
    header->setDuration(headerMs);
    header->setStartValue(0.0);
    header->setEndValue(1.0);
    header->setEasingCurve(QEasingCurve::OutCubic);
    connect(header, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _header = v.toDouble();
        update();
    });
    header->start(QAbstractAnimation::DeleteWhenStopped);
    QPointer<BrandedWelcomeView> self(this);
    // The content animation is created after the delay, so the two may overlap: play(600, 400,
    // 500) starts it at 400 ms, while the header still runs, and ends it at about 900 ms.
    QTimer::singleShot(contentDelayMs, this, [self, contentMs] {
        if (!self) {
            return;
        }
        auto *content = new QVariantAnimation(self);
        content->setDuration(contentMs);
        content->setStartValue(0.0);
        content->setEndValue(1.0);
        content->setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(content, &QVariantAnimation::valueChanged, self, [self](const QVariant &v) {
            self->_content = v.toDouble();
            self->layoutContent();
            self->update();
        });
        content->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void BrandedWelcomeView::timerEvent(QTimerEvent *event) {
    if (event->timerId() == _particleTimer) {
        // One tick of 33 ms adds 0.011, so a full cycle takes about 91 ticks or 3 seconds.
        // Subtracting 1 instead of setting 0 keeps the remainder and the motion even.
        _phase += 33.0 / 3000.0;
        if (_phase > 1) {
            _phase -= 1;
        }
        update();
    }
}

void BrandedWelcomeView::resizeEvent(QResizeEvent *) {
    layoutContent();
}

void BrandedWelcomeView::layoutContent() {
    const Greeting &g = _greeting;
    QString greeting;
    std::optional<QString> organization;
    if (g.systemAdmin) {
        greeting = text("welcomeBackGreeting");
        organization = text("welcomeBackSystemAdmin");
    } else if (g.show) {
        greeting = text("welcomeBackGreeting");
        if (g.memberName && !g.memberName->isEmpty()) {
            greeting += QStringLiteral(", <i>%1</i>").arg(g.memberName->toHtmlEscaped());
        }
        organization = g.organizationName;
    }
    // Leaves 24 pixels free on either side, within the bounds of 120 and 400: a width of 320 gives
    // 272, 1000 gives 400 and 100 gives 120.
    const int maxWidth = std::min(400, std::max(120, width() - 48));
    _greetingLabel->setVisible(!greeting.isEmpty());
    if (!greeting.isEmpty()) {
        QFont font = _greetingLabel->font();
        // Each layout starts again from 22, so a text that had shrunk grows back when the window
        // gets wider.
        int size = 22;
        const QString plain = QString(greeting).remove(QStringLiteral("<i>")).remove(QStringLiteral("</i>"));
        font.setPixelSize(size);
        if (g.shrinkName || g.systemAdmin) {
            while (size > 12 && QFontMetrics(font).horizontalAdvance(plain) > maxWidth) {
                font.setPixelSize(--size);
            }
            _greetingLabel->setText(greeting);
        } else {
            // A club greeting stays on one line and ends in an ellipsis.
            const QString elided = QFontMetrics(font).elidedText(plain, Qt::ElideRight, maxWidth);
            _greetingLabel->setText(elided == plain ? greeting : elided.toHtmlEscaped());
        }
        _greetingLabel->setFont(font);
        _greetingLabel->setFixedWidth(maxWidth);
    }
    _organizationLabel->setVisible(organization.has_value() && !organization->isEmpty());
    if (organization) {
        QFont font = _organizationLabel->font();
        font.setBold(true);
        int size = 34;
        font.setPixelSize(size);
        while (size > 14 && QFontMetrics(font).horizontalAdvance(*organization) > maxWidth) {
            font.setPixelSize(--size);
        }
        _organizationLabel->setText(*organization);
        _organizationLabel->setFont(font);
        _organizationLabel->setFixedWidth(maxWidth);
    }
    _lower->adjustSize();
    const QSize hint = _lower->sizeHint();
    // The lower part is centred at 85 % of the height and rises into place from 30 pixels below.
    // With a height of 800, a hint of 100 and _content at 0.5, its top is 680 - 50 + 15 = 645.
    const int slide = static_cast<int>((1.0 - _content) * 30);
    _lower->setGeometry((width() - hint.width()) / 2, static_cast<int>(height() * 0.85 - hint.height() / 2.0) + slide,
                        hint.width(), hint.height());
    auto *effect = _lower->graphicsEffect();
    Q_UNUSED(effect);
    _lower->setVisible(_content > 0.01);
}

void BrandedWelcomeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kBackground);
    if (_particlesVisible) {
        for (std::size_t i = 0; i < _particles.size(); ++i) {
            const Particle &p = _particles[i];
            // Offsets by index spread the dots over the cycle, and taking off the whole part keeps
            // t below 1. For rising dots, _phase 0.5 and i = 4 give t = 0.7 and y = 1.1 - 0.84 =
            // 0.26; they start below the bottom edge and leave above the top.
            double t = _phase + (_rise ? 0.05 * i : i / 30.0);
            t -= std::floor(t);
            const double y = _rise ? (1.1 - t * 1.2) : std::fmod(p.y + t * p.speed * 2, 1.2) - 0.1;
            if (y < -0.1 || y > 1.1) {
                continue;
            }
            QColor dot = _rise ? kBackground.lighter(260) : QColor(Qt::white);
            dot.setAlphaF(_rise ? std::min(1.0, p.opacity * 0.8 + 0.05) : p.opacity);
            painter.setPen(Qt::NoPen);
            painter.setBrush(dot);
            painter.drawEllipse(QPointF(p.x * width(), y * height()), p.size, p.size);
        }
    }
    // The header panel grows from the top edge; its lower corners are round while it grows.
    const double panelHeight = height() * _header;
    if (panelHeight > 0) {
        QPainterPath panel;
        // While the panel grows, its rectangle starts 36 pixels above the widget, so the upper
        // round corners are out of sight. At a height of 600 and _header 0.5 it runs from -36 to
        // 300.
        const double radius = _header < 1 ? 36 : 0;
        panel.addRoundedRect(QRectF(0, -radius, width(), panelHeight + radius), radius, radius);
        QColor fill = kPanel;
        fill.setAlphaF(0.55);
        painter.fillPath(panel, fill);
    }
    painter.setOpacity(_content);
    const int markSize = std::clamp(height() / 6, 64, 160);
    // The mark slides down by up to 24 pixels as _content grows: at a height of 600 it is 100
    // pixels large, and its top moves from 24 to 48.
    const int top = static_cast<int>(height() * 0.08) - static_cast<int>((1.0 - _content) * 24);
    const QRect markBox((width() - markSize) / 2, top, markSize, markSize);
    if (!_mark.isNull()) {
        const QPixmap scaled = _mark.scaled(markBox.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap(markBox.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
    }
    QFont font = painter.font();
    font.setPixelSize(std::clamp(markSize / 4, 20, 36));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(theme::AppColors::inputBorder));
    painter.drawText(QRect(0, markBox.bottom() + 8, width(), QFontMetrics(font).height()), Qt::AlignCenter,
                     QStringLiteral("Quorvel"));
}

} // namespace quorvel::signin
