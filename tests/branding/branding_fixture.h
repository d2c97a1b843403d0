#pragma once

#include "services/accounts/account_session.h"
#include "services/branding/organization_branding_cache.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/solid_png.h"
#include "utils/completion.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

namespace quorvel::test {

inline const QUrl kLogoBackend(QStringLiteral("http://127.0.0.1:54321"));
inline const QString kOrg = QStringLiteral("6f1c2a7e-0000-4000-8000-00000000000a");
inline const QString kPath = QStringLiteral("org_icons/77/77.png");

inline QString ownAddress(const QString &path) {
    return kLogoBackend.toString() + QStringLiteral("/storage/v1/object/public/images/") + path;
}

// The bytes of a small PNG of one colour.
inline QByteArray pngOf(QColor color, QSize size = QSize(40, 20)) {
    return solidPng(color, size);
}

// Resolves a storage path to a freshly signed address of the backend's images bucket, as the
// backend does (a new token every time); addresses stay as they are.
struct SigningLogoResolver final : OrganizationLogoResolver {
    int signings = 0;
    QCoro::Task<std::optional<QString>> networkUrl(QString reference) override {
        if (reference.startsWith(QLatin1String("http"))) {
            co_return reference;
        }
        co_return kLogoBackend.toString() + QStringLiteral("/storage/v1/object/sign/images/") + reference +
            QStringLiteral("?token=t") + QString::number(++signings);
    }
};

// Answers every request with the answer of the first path ending that matches, else answer (or a
// refused connection), recording the addresses; with hang set, the answer waits until released.
struct ScriptedLogoHttp final : supabase::HttpClient {
    supabase::HttpResponse answer;
    std::vector<std::pair<QString, supabase::HttpResponse>> byPath;
    bool refuse = false;
    bool hang = false;
    QList<QUrl> requests;
    std::shared_ptr<Completion<int>> hanging = std::make_shared<Completion<int>>();

    ~ScriptedLogoHttp() override { release(); }
    void release() {
        if (!hanging->isDone()) {
            hanging->setValue(0);
        }
    }
    void answerWith(int status, QByteArray body) {
        answer.status = status;
        answer.body = std::move(body);
    }
    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        requests << request.url;
        if (hang) {
            co_await Completion<int>::wait(hanging);
        }
        if (refuse) {
            throw supabase::TransportException::connectionRefused(request.url.toString());
        }
        for (const auto &[ending, response] : byPath) {
            if (request.url.path().endsWith(ending)) {
                co_return response;
            }
        }
        co_return supabase::HttpResponse(answer);
    }
};

// A logo cache over preferences and a folder of its own, downloading through the scripted
// transport.
struct LogoCacheWorld {
    LogoCacheWorld() : prefs(dir.filePath(QStringLiteral("prefs.json"))) { cache = makeCache(true); }

    std::unique_ptr<OrganizationBrandingCache> makeCache(bool online) {
        auto made = std::make_unique<OrganizationBrandingCache>(prefs, account,
                                                                dir.filePath(QStringLiteral("branding")), clock);
        if (online) {
            made->setNetwork(OrganizationBrandingCache::Network{&resolver, http, kLogoBackend});
        }
        return made;
    }

    QTemporaryDir dir;
    PreferencesStore prefs;
    AccountSession account{prefs};
    FakeClock clock;
    SigningLogoResolver resolver;
    std::shared_ptr<ScriptedLogoHttp> http = std::make_shared<ScriptedLogoHttp>();
    std::unique_ptr<OrganizationBrandingCache> cache;
};

} // namespace quorvel::test
