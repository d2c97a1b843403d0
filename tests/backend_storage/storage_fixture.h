/*
 * Gives storage tests a gateway on the suite's shared database, with a temporary folder for its
 * files. SetUp clears stored rows and users, then starts the gateway, whose address in url is what
 * the HTTP helpers and library clients connect to. Tests act through signUp, as or serviceClient
 * and judge the outcome by the replies, by SQL through b and by storedFiles. The database outlives
 * a test, so its rows are cleared at the start; the folder goes with the fixture object.
 */
#pragma once

#include "backend_harness.h"
#include "storage_paths.h"

#include "support/coro_test.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <string>

namespace quorvel::test {

// A gateway of its own (on the suite's database) whose objects live in a fresh temporary folder,
// users signed up through it, and library clients signed in as them.
class StorageTest : public ::testing::Test {
public:
    struct User {
        std::string id;
        std::string accessToken;
        std::string email;
        std::unique_ptr<supabase::SupabaseClient> client;
    };

protected:
    StorageTest() : b(BackendHarness::instance()) {}

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // Objects go before buckets, so no object row is left naming a bucket that the next
        // statement removes. The listed buckets stay.
        b.sql("DELETE FROM storage.objects");
        b.sql("DELETE FROM storage.buckets WHERE id NOT IN ('audio', 'images', 'legal_documents', 'instructions_pdf', "
              "'t_private', 't_public', 't_limited')");
        b.sql("TRUNCATE auth.users CASCADE");
        // config is a copy, so setting storageDir leaves the harness's own configuration alone.
        auto config = b.config();
        config.storageDir = root.path();
        // startGateway fills in url, so the HTTP helpers can only be built after it.
        gateway = b.startGateway(config, &url);
        anon = std::make_unique<BackendHttp>(url, b.anonKey());
        service = std::make_unique<BackendHttp>(url, b.serviceKey());
        service->setBearer(b.serviceKey());
    }

    void TearDown() override {
        // Clients first: their transports may still reference the gateway's event-loop objects.
        gateway.reset();
    }

    User signUp(const std::string &name) {
        User u;
        u.email = name + "@example.org";
        auto r = anon->sendJson("POST", "/auth/v1/signup", {{"email", u.email}, {"password", "secret-pass-1"}});
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        auto j = r.json();
        u.id = j["user"]["id"];
        u.accessToken = j["access_token"];
        supabase::ClientOptions options;
        options.url = QUrl(url);
        options.anonKey = QString::fromLatin1(b.anonKey());
        options.autoRefreshToken = false;
        options.timeout = std::chrono::seconds(15);
        u.client = std::make_unique<supabase::SupabaseClient>(options);
        // The client opens a session of its own here; accessToken stays the one from the sign-up
        // reply.
        runTask(u.client->auth().signInWithPassword(
            {QString::fromStdString(u.email), {}, QStringLiteral("secret-pass-1")}));
        return u;
    }

    std::unique_ptr<supabase::SupabaseClient> serviceClient() {
        supabase::ClientOptions options;
        options.url = QUrl(url);
        // The service key takes the anon key's place, and no user signs in.
        options.anonKey = QString::fromLatin1(b.serviceKey());
        options.autoRefreshToken = false;
        options.timeout = std::chrono::seconds(15);
        return std::make_unique<supabase::SupabaseClient>(options);
    }

    BackendHttp as(const User &u) {
        BackendHttp c(url, b.anonKey());
        c.setBearer(QByteArray::fromStdString(u.accessToken));
        return c;
    }

    // Every regular file below the storage folder, relative to it.
    QStringList storedFiles() const {
        QStringList out;
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root.path()).relativeFilePath(it.next());
        // QDirIterator promises no order, so sorting makes the lists comparable.
        out.sort();
        return out;
    }

    static QByteArray image(int w, int h, const char *format) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        // w / 2 rounds down: with w = 5, columns 0 and 1 turn red and 2 to 4 stay green.
        for (int x = 0; x < w / 2; ++x)
            for (int y = 0; y < h; ++y)
                img.setPixel(x, y, qRgb(200, 10, 10));
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, format);
        return bytes;
    }

    // The storage error body's real status ("statusCode") of a thrown backend error.
    template <typename T> static int storageStatusOf(QCoro::Task<T> task) {
        try {
            runTask(std::move(task));
        } catch (const supabase::BackendException &e) {
            return e.effectiveStatus();
        }
        // 0 means the task threw nothing; exceptions other than BackendException pass through to
        // the test.
        return 0;
    }

    BackendHarness &b;
    QTemporaryDir root;
    QString url;
    std::unique_ptr<gateway::Gateway> gateway;
    std::unique_ptr<BackendHttp> anon;
    std::unique_ptr<BackendHttp> service;
};

} // namespace quorvel::test
