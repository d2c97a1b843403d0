#pragma once

#include "services/accounts/saved_account.h"
#include "services/accounts/saved_account_validation_service.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QVBoxLayout;
class QPushButton;

namespace quorvel {

class OrganizationBrandingCache;

enum class SavedAccountSelectionMode { loginPicker, switchAccount };

// The view of saved accounts as cards. It keeps no data of its own: its owner sets what it shows
// (again whenever something changes) and receives every action.
class SavedAccountSelectionScreen : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<QCoro::Task<void>(SavedAccount)> onAccountSelected;
        std::function<QCoro::Task<void>(SavedAccount)> onDeleteAccount; // optional
        std::function<void()> onBottomAction;
    };

    // branding: where the cards' organisation logos come from; none shows initials only.
    SavedAccountSelectionScreen(SavedAccountSelectionMode mode, Actions actions,
                                OrganizationBrandingCache *branding = nullptr, QWidget *parent = nullptr);

    void setLoading(bool loading);
    void setCurrentAccount(std::optional<SavedAccount> account);
    void setAccounts(std::vector<SavedAccount> accounts);
    void setOrganizationLogos(std::map<QString, QString> logos);
    void setValidationResults(std::map<QString, SavedAccountValidationResult> results);
    void setBusyAccountKey(std::optional<QString> key);

    // While an account is busy, taps and the way back are blocked.
    bool blocksInput() const { return _busyKey.has_value(); }
    QPushButton *bottomButton() const { return _bottom; }

    // Status line texts and frame colours by status (none for unknown and valid).
    static QString statusText(SavedAccountValidationStatus status);
    static std::optional<QColor> statusFrameColor(SavedAccountValidationStatus status);

private:
    void rebuild();
    QWidget *buildCard(const SavedAccount &account, bool current);

    SavedAccountSelectionMode _mode;
    Actions _actions;
    OrganizationBrandingCache *_branding;
    bool _loading = false;
    std::optional<SavedAccount> _current;
    std::vector<SavedAccount> _accounts;
    std::map<QString, QString> _logos;
    std::map<QString, SavedAccountValidationResult> _results;
    std::optional<QString> _busyKey;
    QWidget *_content = nullptr;
    QVBoxLayout *_list = nullptr;
    QPushButton *_bottom = nullptr;
};

} // namespace quorvel
