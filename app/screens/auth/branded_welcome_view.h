#pragma once

#include <QPixmap>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace quorvel {
class OrganizationBrandingCache;
namespace widgets {
class OrganizationLogoImage;
}
} // namespace quorvel

namespace quorvel::signin {

// The dark-blue welcome of the login transition and the start-up: drifting particles, a header
// panel that grows to the full height, the product mark near the top and the greeting, the
// organisation's name and logo in the lower part. Its motion is only drawn here; the screens
// decide when to move on.
class BrandedWelcomeView : public QWidget {
    Q_OBJECT

public:
    struct Greeting {
        bool show = true;
        bool systemAdmin = false;
        std::optional<QString> memberName;
        std::optional<QString> organizationName; // none hides the line
        bool shrinkName = false;                 // private accounts shrink, clubs cut off with "…"
    };

    explicit BrandedWelcomeView(bool particlesRise, QWidget *parent = nullptr);

    void setGreeting(const Greeting &greeting);
    // Shows the organisation's logo (220 by 72, fitted) from reference, a logo address or a local
    // file; the box stays empty until the logo is there. Called again, it changes the source.
    void setOrganizationLogo(OrganizationBrandingCache *cache, const QString &organizationKey,
                             const QString &reference);
    void setParticlesVisible(bool visible);
    // Runs the header over headerMs and the content from contentDelayMs over contentMs; with all
    // zero both appear at once.
    void play(int headerMs, int contentDelayMs, int contentMs);
    void stopParticles();

    double headerProgress() const { return _header; }
    double contentProgress() const { return _content; }
    QLabel *greetingLabel() const { return _greetingLabel; }
    QLabel *organizationLabel() const { return _organizationLabel; }
    widgets::OrganizationLogoImage *logoImage() const { return _logo; }
    // What the logo is shown from: an address or a file; empty without a logo.
    const QString &logoSource() const { return _logoSource; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void timerEvent(QTimerEvent *) override;

private:
    void layoutContent();

    struct Particle {
        double x, y, size, speed, opacity;
    };
    bool _rise;
    std::vector<Particle> _particles;
    bool _particlesVisible = true;
    int _particleTimer = 0;
    double _phase = 0;
    double _header = 0;
    double _content = 0;
    QPixmap _mark;
    QWidget *_lower = nullptr;
    QLabel *_greetingLabel = nullptr;
    QLabel *_organizationLabel = nullptr;
    QVBoxLayout *_column = nullptr;
    widgets::OrganizationLogoImage *_logo = nullptr;
    Greeting _greeting;
    QString _logoSource;
};

} // namespace quorvel::signin
