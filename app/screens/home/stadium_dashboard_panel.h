#pragma once

#include "models/organization.h"
#include "services/home/stadium_dashboard.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel::widgets {
class QrCodeView;
}

namespace quorvel::home {

// The stadium screen's "Dashboard" section: the web dashboard's link as text and QR code, and
// the PIN the web page asks for, edited only after "Edit PIN" and written only by "Save".
class StadiumDashboardPanel : public QWidget {
    Q_OBJECT

public:
    StadiumDashboardPanel(std::shared_ptr<StadiumDashboardSource> source, QString organizationUuid,
                          QWidget *parent = nullptr);

    enum class Phase { loading, notFound, viewing, editing, saving };
    Phase phase() const;
    QString pin() const;
    QString link() const;
    const std::optional<Organization> &organization() const { return _organization; }

    void toggleEditing();
    void generatePin();
    // Validates, then saves; the outcome shows as a notice.
    void save();
    void copyLink();
    void openLink();
    void reload();

signals:
    // A load or a save came to an end (for whoever waits on the panel).
    void settled();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> loadOrganization();
    QCoro::Task<void> saveDashboardCode(QString pin);
    void showState();
    QString storedPin() const;

    std::shared_ptr<StadiumDashboardSource> _source;
    QString _organizationUuid;
    std::optional<Organization> _organization;
    bool _loading = true;
    bool _editing = false;
    bool _saving = false;
    bool _pinVisible = false;

    QWidget *_progress = nullptr;
    QLabel *_notFound = nullptr;
    QWidget *_content = nullptr;
    widgets::QrCodeView *_qr = nullptr;
    QLabel *_link = nullptr;
    QLabel *_stateMark = nullptr;
    QLineEdit *_pin = nullptr;
    QLabel *_counter = nullptr;
    QPushButton *_visibility = nullptr;
    QPushButton *_edit = nullptr;
    QPushButton *_generate = nullptr;
    QPushButton *_save = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::home
