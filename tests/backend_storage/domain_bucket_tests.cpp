// The application's buckets: who may write and read club logos, maps, recordings and legal
// documents, decided by the club's roles on the server.

#include "storage_fixture.h"

#include "domain_seed.h"

#include <QUuid>

using namespace quorvel::test;

namespace {
// Boils an upload down to one number. Refusals carry their real code as a string in the body's
// "statusCode", so that is parsed instead of returning the HTTP status. Upsert is set on each
// upload, so storing the same key twice is not refused as a duplicate and the result reflects
// roles and content type.
int upload(BackendHttp &http, const QString &bucket, const QString &key, const QByteArray &type = {}) {
    // These two buckets refuse other types with 415, which would hide the role decision under
    // test. They therefore default to a PDF type unless the caller names one.
    const bool pdfOnly = bucket == "instructions_pdf" || bucket == "legal_documents";
    const QByteArray contentType =
        !type.isEmpty() ? type : QByteArray(pdfOnly ? "application/pdf" : "application/octet-stream");
    auto r = http.send("POST", "/storage/v1/object/" + bucket + "/" + key, "bytes",
                       {{"Content-Type", contentType}, {"x-upsert", "true"}});
    return r.status == 200 ? 200 : std::stoi(r.json()["statusCode"].get<std::string>());
}
// Reads through the authenticated route and reports the status the same way as upload(), so that a
// hidden object shows up as 404.
int download(BackendHttp &http, const QString &bucket, const QString &key) {
    auto r = http.send("GET", "/storage/v1/object/authenticated/" + bucket + "/" + key);
    return r.status == 200 ? 200 : std::stoi(r.json()["statusCode"].get<std::string>());
}
} // namespace

// Three members of one club hold one role each, and a fourth belongs to another club without a
// role. Each of them acts only through their own access token, so the server has to work out the
// rights itself.
TEST_F(StorageTest, ClubRolesDecideOnTheApplicationsBuckets) {
    DomainSeed seed(b);
    seed.reset();
    const auto org = seed.organization("FC Example", "12");
    const auto otherOrg = seed.organization("SV Other", "34");
    const auto season = seed.season(org, "2026/27");
    const auto game = seed.game(org, season);
    const auto admin = seed.role(org, "Admin", {"settings_manage_organization_data", "stadium_manage"});
    const auto scribe = seed.role(org, "Scribe", {"gameday_protocol_edit"});
    const auto viewer = seed.role(org, "Viewer", {"gameday_protocol_view"});
    // Builds a separate HTTP client for each member, so that one member's bearer never leaks into
    // another's requests.
    auto client = [&](const SeededMember &m) {
        BackendHttp http(url, b.anonKey());
        http.setBearer(m.accessToken);
        return http;
    };
    auto lead = client(seed.member(org, "12-1", {admin}));
    auto writer = client(seed.member(org, "12-2", {scribe}));
    auto reader = client(seed.member(org, "12-3", {viewer}));
    auto stranger = client(seed.member(otherOrg, "34-1", {}));
    const QString o = QString::fromStdString(org);
    const QString g = QString::fromStdString(game);

    // The folder in each key ties the object to its owner: the club's id for logos, maps and PDFs,
    // the game's id for recordings.
    const QString logo = "org_icons/" + o + "/" + o + "_1700000000000.png";
    const QString map = "stadium_maps/" + o + "/" + o + "_1700000000000.jpg";
    const QString clip = "game_logs/" + g + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "_1.m4a";
    const QString pdf = o + "/" + o + "_" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "_1.pdf";
    struct Case {
        const char *what;
        BackendHttp *http;
        QString bucket;
        QString key;
        int write;
        int read; // after the permitted writer stored it
    };
    // The order matters, since the cases share their objects: the permitted writer comes first for
    // each key, and later rows read what it stored. A refused write is 403, while an object the
    // caller may not see is 404, as if it did not exist. The legal document is 404 even for the
    // admin because nothing has been stored there yet.
    const Case cases[] = {
        {"admin stores the logo", &lead, "images", logo, 200, 200},
        {"scribe may not change the logo", &writer, "images", logo, 403, 200},
        {"other club sees no logo", &stranger, "images", logo, 403, 404},
        {"admin stores the map", &lead, "images", map, 200, 200},
        {"admin stores a position PDF", &lead, "instructions_pdf", pdf, 200, 200},
        {"other club sees no PDF", &stranger, "instructions_pdf", pdf, 403, 404},
        {"scribe records audio", &writer, "audio", clip, 200, 200},
        {"viewer hears but may not record", &reader, "audio", clip, 403, 200},
        {"other club hears nothing", &stranger, "audio", clip, 403, 404},
        {"no one but the service publishes legal documents", &lead, "legal_documents", "terms/de/v1/1_a.pdf", 403, 404},
    };
    // Writing comes before reading in each case, so the read also shows that a refused write left
    // the earlier object in place.
    for (const auto &c : cases) {
        EXPECT_EQ(upload(*c.http, c.bucket, c.key), c.write) << c.what;
        EXPECT_EQ(download(*c.http, c.bucket, c.key), c.read) << c.what;
    }
    // Legal documents are readable before sign-in.
    EXPECT_EQ(upload(*service, "legal_documents", "terms/de/v1/1_a.pdf"), 200);
    // The same key gave the club's admin 404 above; now that the service has stored it, a caller
    // without a session can read it.
    EXPECT_EQ(download(*anon, "legal_documents", "terms/de/v1/1_a.pdf"), 200);
    // The PDF buckets take PDFs only, and nothing is served for a browser to sniff.
    EXPECT_EQ(upload(lead, "instructions_pdf", pdf, "text/html"), 415);
    // The service may write here, as the upload above shows, yet the bucket's type rule holds for
    // it too.
    EXPECT_EQ(upload(*service, "legal_documents", "terms/de/v1/2_b.pdf", "text/html"), 415);
    // The refused text/html upload aimed at this same key with upsert, so the type seen here also
    // shows that the stored PDF was not replaced.
    auto served = lead.send("GET", "/storage/v1/object/authenticated/instructions_pdf/" + pdf);
    EXPECT_EQ(served.header("Content-Type"), "application/pdf");
    EXPECT_EQ(served.header("X-Content-Type-Options"), "nosniff");
    // A name whose folder is no id is simply not writable; it does not break the request.
    EXPECT_EQ(upload(lead, "images", "org_icons/not-a-uuid/x.png"), 403);
}
