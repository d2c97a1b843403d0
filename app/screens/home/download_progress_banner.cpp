/*
 * Shows how far the download of the club's data has come and names the area of the table in
 * progress. The constructor builds the title, the two labels and the bar once and leaves the
 * banner hidden. After that setState drives everything: each call either hides the banner or
 * rewrites bar and labels from the state passed in and shows it. downloadAreaText turns the
 * state's table name into the wording for the right-hand label.
 */
#include "screens/home/download_progress_banner.h"

#include "widgets/kit_environment.h"
#include "widgets/styled_box.h"

#include <QLocale>
#include <algorithm>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace quorvel::home {

// Compares the name with the list from top to bottom, case-sensitively, and translates the key of
// the first match. A table that is not listed, such as a newly added one, falls through to the
// "other" text, so the result does not expose the raw table name.
QString downloadAreaText(const QString &table) {
    static const std::pair<const char *, const char *> areas[] = {
        {"organizations", "homeDownloadAreaClub"},
        {"legal_document_versions", "homeDownloadAreaClub"},
        {"club_brand_publications", "homeDownloadAreaClub"},
        {"org_beta_features", "homeDownloadAreaClub"},
        {"organization_legal_document_acceptances", "homeDownloadAreaClub"},
        {"organization_legal_consent_log", "homeDownloadAreaClub"},
        {"members", "homeDownloadAreaMembers"},
        {"roles", "homeDownloadAreaMembers"},
        {"permissions", "homeDownloadAreaMembers"},
        {"member_roles", "homeDownloadAreaMembers"},
        {"role_permissions", "homeDownloadAreaMembers"},
        {"member_legal_document_acceptances", "homeDownloadAreaMembers"},
        {"member_legal_document_consent_log", "homeDownloadAreaMembers"},
        {"game_seasons", "homeDownloadAreaSeason"},
        {"competitions", "homeDownloadAreaSeason"},
        {"game_ties", "homeDownloadAreaSeason"},
        {"games", "homeDownloadAreaSeason"},
        {"dashboard_dismissed_games", "homeDownloadAreaSeason"},
        {"units", "homeDownloadAreaUnits"},
        {"game_units", "homeDownloadAreaUnits"},
        {"game_unit_layouts", "homeDownloadAreaUnits"},
        {"radio_roles", "homeDownloadAreaUnits"},
        {"radio_partner_layouts", "homeDownloadAreaUnits"},
        {"radio_partner_layout_units", "homeDownloadAreaUnits"},
        {"game_todos", "homeDownloadAreaTasks"},
        {"game_logs", "homeDownloadAreaLog"},
        {"game_files", "homeDownloadAreaLog"},
        {"game_log_audio", "homeDownloadAreaLog"},
        {"game_chat_messages", "homeDownloadAreaChat"},
        {"game_chat_read_status", "homeDownloadAreaChat"},
        {"member_notifications", "homeDownloadAreaChat"},
        {"game_invite_codes", "homeDownloadAreaGuests"},
        {"game_guest_access", "homeDownloadAreaGuests"},
        {"game_member_invitations", "homeDownloadAreaGuests"},
        {"stadium_locations", "homeDownloadAreaStadium"},
        {"stadium_maps", "homeDownloadAreaStadium"},
        {"geo_stadium_maps", "homeDownloadAreaStadium"},
        {"position_coordinates", "homeDownloadAreaStadium"},
        {"position_checkins", "homeDownloadAreaStadium"},
        {"position_checkin_logs", "homeDownloadAreaStadium"},
        {"game_stadium_maps", "homeDownloadAreaStadium"},
        {"game_stadium_map_positions", "homeDownloadAreaStadium"},
        {"member_live_locations", "homeDownloadAreaStadium"},
    };
    for (const auto &[name, key] : areas) {
        if (table == QLatin1String(name)) {
            return widgets::kitText(key);
        }
    }
    return widgets::kitText("homeDownloadAreaOther");
}

DownloadProgressBanner::DownloadProgressBanner(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homeDownloadProgress"));
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    auto *column = widgets::newLayout<QVBoxLayout>(this, {14, 10, 14, 10}, 6);
    auto *title = new QLabel(widgets::kitText("homeDownloadTitle"), this);
    title->setObjectName(QStringLiteral("homeDownloadTitle"));
    column->addWidget(title);
    auto *row = new QHBoxLayout;
    _counts = new QLabel(this);
    _counts->setObjectName(QStringLiteral("homeDownloadCounts"));
    _table = new QLabel(this);
    _table->setObjectName(QStringLiteral("homeDownloadTable"));
    row->addWidget(_counts);
    row->addStretch(1);
    row->addWidget(_table);
    column->addLayout(row);
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("homeDownloadBar"));
    _bar->setTextVisible(false);
    _bar->setFixedHeight(6);
    _bar->setAccessibleName(widgets::kitText("homeDownloadTitle"));
    column->addWidget(_bar);
    setVisible(false);
}

// A state that is not running only hides the banner and leaves the old texts in place. The next
// running state overwrites them all before the banner is shown again, so stale numbers do not
// appear.
void DownloadProgressBanner::setState(const MirrorDownloadState &state) {
    if (!state.running) {
        setVisible(false);
        return;
    }
    // QProgressBar shows a busy animation when minimum and maximum are both 0, so the maximum is
    // at least 1. With 0 tables the range is 0 to 1 and the value 0, an empty bar.
    _bar->setRange(0, std::max(1, state.tables));
    // Keeps the value inside the range, as QProgressBar ignores a value outside it. With 45 done
    // of 40 the bar stands full at 40, while the label below still gets the unclamped 45.
    _bar->setValue(std::clamp(state.tablesDone, 0, std::max(1, state.tables)));
    // Each arg call fills the lowest-numbered place marker left, so the order here is fixed for
    // translators: tables done, tables in all, rows. The row count is written with the default
    // locale's digit grouping.
    _counts->setText(widgets::kitText("homeDownloadProgress")
                         .arg(state.tablesDone)
                         .arg(state.tables)
                         .arg(QLocale().toString(state.rows)));
    _table->setText(state.table.isEmpty() ? QString()
                                          : widgets::kitText("homeDownloadTable").arg(downloadAreaText(state.table)));
    // The bar draws no text of its own, so assistive technology gets the same counts as its
    // description.
    _bar->setAccessibleDescription(_counts->text());
    setVisible(true);
}

// Reads the label itself, so it is empty until the first running state and keeps the last counts
// while the banner is hidden.
QString DownloadProgressBanner::progressText() const {
    return _counts->text();
}

} // namespace quorvel::home
