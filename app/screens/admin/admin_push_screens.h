#pragma once

#include "screens/admin/admin_push_state.h"

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quorvel::admin {

// A person row's name: first and last name, trimmed (may be empty); its club, "-" without one.
QString adminPushMemberName(const AdminMember &member);
QString adminPushMemberClub(const AdminMember &member);
// The rows whose first name, last name, member number or club (each alone) holds the query,
// compared in lower case; an empty query passes every row.
std::vector<AdminMember> adminPushFilterMembers(const std::vector<AdminMember> &rows, const QString &query);

// A refused push in the catalogue's words, by the server's error code; an unknown code gets the
// general text, never the code itself.
QString adminPushRefusal(const AdminPushAnswer &answer);
// A push's link: blank (none) or a web address with its host.
bool adminPushLinkValid(const QString &link);

// The personal push's request; a blank link sends no "data".
Json adminDirectPushBody(const AdminMember &recipient, const QString &title, const QString &message,
                         const QString &link);

// The update notice's request in the administrator's language.
Json adminUpdatePushBody(const QString &platform, const AdminPushRelease &entry, const QString &targetUrl);

// The menu of the two kinds of push.
class AdminPushScreen : public QWidget {
    Q_OBJECT

public:
    explicit AdminPushScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent = nullptr);

private:
    std::shared_ptr<AdminSystemBackend> _backend;
};

// The searchable list of every person; a tap hands the row on and closes the page.
class AdminPushMemberSelectScreen : public QWidget {
    Q_OBJECT

public:
    AdminPushMemberSelectScreen(std::shared_ptr<AdminSystemBackend> backend, std::function<void(AdminMember)> chosen,
                                QWidget *parent = nullptr);

    QLineEdit *searchField() const { return _search; }
    void load();

private:
    void showRows();
    void loaded();

    std::shared_ptr<AdminSystemBackend> _backend;
    AdminPushState *_state;
    std::function<void(AdminMember)> _chosen;
    bool _loading = true;
    QProgressBar *_progress;
    QWidget *_content;
    QLineEdit *_search;
    QLabel *_count;
    QVBoxLayout *_list;
};

// A push to one chosen person.
class AdminPushMemberScreen : public QWidget {
    Q_OBJECT

public:
    explicit AdminPushMemberScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent = nullptr);

    void setRecipient(AdminMember member);
    QLineEdit *titleField() const { return _title; }
    QPlainTextEdit *messageField() const { return _message; }
    QLineEdit *linkField() const { return _link; }
    QPushButton *sendButton() const { return _send; }
    void send();

private:
    void refresh();
    void sent();
    void refused(const QString &text);

    std::shared_ptr<AdminSystemBackend> _backend;
    AdminPushState *_state;
    std::optional<AdminMember> _recipient;
    // Whom the push under way goes to.
    std::optional<AdminMember> _sendingTo;
    QPushButton *_recipientBox;
    QLineEdit *_title;
    QPlainTextEdit *_message;
    QLineEdit *_link;
    QPushButton *_send;
};

// The notice of a new version to every device of one platform.
class AdminPushUpdateScreen : public QWidget {
    Q_OBJECT

public:
    explicit AdminPushUpdateScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent = nullptr);

    void load();
    void send(const QString &platform);
    QPushButton *sendButton(const QString &platform) const;

private:
    void refresh();
    void loaded();
    void sent(const AdminPushAnswer &answer);
    void refused(const QString &text);

    std::shared_ptr<AdminSystemBackend> _backend;
    AdminPushState *_state;
    bool _loading = true;
    QString _sending;
    QLineEdit *_version;
    QPushButton *_reload;
    QVBoxLayout *_previews;
    QPushButton *_android;
    QPushButton *_ios;
};

} // namespace quorvel::admin
