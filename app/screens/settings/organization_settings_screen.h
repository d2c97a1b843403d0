#pragma once

#include "screens/settings/organization_settings_state.h"
#include "theme/app_colors.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QGridLayout;
class QMenu;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quorvel {

class OrganizationBrandingCache;

namespace widgets {
class OrganizationLogoImage;
}

// The club data screen ("Vereinsdaten"): the club's name, abbreviation, venue, contact and colours,
// and its logo. Only what differs from the stored club is saved.
class OrganizationSettingsScreen : public QWidget {
    Q_OBJECT

public:
    // logoCache may be null (the logo box then shows its placeholder).
    OrganizationSettingsScreen(OrganizationSettingsEnvironment &env, OrganizationBrandingCache *logoCache,
                               QString organizationId, std::optional<QString> memberId, QWidget *parent = nullptr);

    OrganizationSettingsState &state() { return *_state; }
    // Whether the texts stand beside the logo (640 px and wider) rather than under it.
    bool headerSideBySide() const;
    // What the fields and the colour tiles hold now.
    OrganizationForm form() const;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    QWidget *buildForm(OrganizationBrandingCache *logoCache);
    void fillForm();
    void refresh();
    void arrangeSections();
    void arrangeHeader();
    void followRenderUrl();
    void showRenderedLogo(const QString &url, const QImage &image);
    void setPrimaryColor(const QColor &colour);
    void setSecondaryColor(const QColor &colour);
    QCoro::Task<void> selectColor(bool primary);
    QCoro::Task<void> confirmDeleteLogo();

    OrganizationSettingsEnvironment &_env;
    OrganizationSettingsState *_state;
    QStackedWidget *_pages = nullptr;
    QLabel *_failed = nullptr;
    QWidget *_headerCard = nullptr;
    QLabel *_clubName = nullptr;
    QLabel *_clubId = nullptr;
    QLineEdit *_clubIdField = nullptr;
    QLineEdit *_name = nullptr;
    QLineEdit *_abbreviation = nullptr;
    QLineEdit *_venue = nullptr;
    QLineEdit *_responsible = nullptr;
    QLineEdit *_email = nullptr;
    QPushButton *_upload = nullptr;
    QPushButton *_remove = nullptr;
    QPushButton *_primaryTile = nullptr;
    QPushButton *_secondaryTile = nullptr;
    QPushButton *_save = nullptr;
    widgets::OrganizationLogoImage *_logo = nullptr;
    QLabel *_logoFallback = nullptr;
    QLabel *_renderedLogo = nullptr;
    std::optional<QString> _renderedUrl;
    QBoxLayout *_headerRow = nullptr;
    QWidget *_logoBox = nullptr;
    QMenu *_menu = nullptr;
    QGridLayout *_sections = nullptr;
    QWidget *_general = nullptr;
    QWidget *_contact = nullptr;
    QColor _primary = QColor::fromRgb(theme::AppColors::brand);
    QColor _secondary = QColor::fromRgb(theme::AppColors::presetWhite);
    LifetimeGuard _lifetime;
};

} // namespace quorvel
