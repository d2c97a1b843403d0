#pragma once

#include "screens/home/stadium_dashboard_state.h"
#include "services/home/stadium_dashboard.h"

#include <QString>
#include <QWidget>

#include <exception>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel::widgets {
class QrCodeView;
}

namespace quorvel::home {

// The stadium screen's "Dashboard" section: the web dashboard's link as text and QR code, and
// the PIN the web page asks for, edited only after "Edit PIN" and written only by "Save".
class StadiumDashboardPanel : public QWidget, private StadiumDashboardPrompts {
    Q_OBJECT

public:
    StadiumDashboardPanel(std::shared_ptr<StadiumDashboardSource> source, QString organizationUuid,
                          QWidget *parent = nullptr);
    ~StadiumDashboardPanel() override;

    StadiumDashboardState &state() { return *_state; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void toggleEditing();
    void generatePin();
    // Validates, then saves; the outcome shows as a notice.
    void save();
    void copyLink();
    void openLink();
    void showState();

    // StadiumDashboardPrompts
    void failed(const char *prefixKey, std::exception_ptr error) override;
    void loaded() override;
    void pinSaved(const QString &pin) override;

    StadiumDashboardState *_state;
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
};

} // namespace quorvel::home
