// The storage and functions clients speak the hosted service's wire format (checked against a
// recording server, since our own gateway would accept its own mistakes).

#include "client_fixture.h"
#include "support/raised_by.h"

using namespace quorvel::test;

using StorageWire = ClientFixture;

// Each exchange is scripted: the answer is queued first, runTask drives the client call to its
// end, and the last request the server recorded is then compared piece by piece.
TEST_F(StorageWire, UploadSendsTheServicesHeadersAndPath) {
    signIn(QStringLiteral("access-1"));
    server.enqueue(CannedResponse::json(200, {{"Id", "id-1"}, {"Key", "audio/game_logs/g/e_1.m4a"}}));
    supabase::FileOptions options;
    options.upsert = true;
    // The key has a leading and a doubled slash on purpose. Both must be gone from the returned
    // path and from the address: "/game_logs//g/e_1.m4a" becomes "game_logs/g/e_1.m4a".
    const auto stored = runTask(client->storage()
                                    .from(QStringLiteral("audio"))
                                    .upload(QStringLiteral("/game_logs//g/e_1.m4a"), "abc", options));
    // The path is given without the bucket, although the answer's "Key" has "audio/" in front of
    // it. The id is taken from the answer.
    EXPECT_EQ(stored.path, QStringLiteral("game_logs/g/e_1.m4a"));
    EXPECT_EQ(stored.id, QStringLiteral("id-1"));
    const auto &r = server.requests().last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path(), "/storage/v1/object/audio/game_logs/g/e_1.m4a");
    EXPECT_EQ(r.header("x-upsert"), "true");
    // The options set neither a cache lifetime nor a content type, so this value and the next are
    // what the client sends by default.
    EXPECT_EQ(r.header("cache-control"), "max-age=3600");
    EXPECT_EQ(r.header("Content-Type"), "text/plain;charset=UTF-8");
    // After sign-in the two credentials differ: the bearer is the session's token, while apikey
    // stays the project's key.
    EXPECT_EQ(r.header("Authorization"), "Bearer access-1");
    EXPECT_EQ(r.header("apikey"), "anon-key");
    EXPECT_EQ(r.body, "abc");

    // Blanks and other reserved characters are percent-encoded per segment.
    server.enqueue(CannedResponse::json(200, {{"Id", "id-2"}, {"Key", "x"}}));
    // The slash stays a separator while the rest is encoded: blank to %20, "(" to %28, ")" to %29
    // and "?" to %3F. A bare "?" would end the path and start the query.
    runTask(
        client->storage().from(QStringLiteral("legal_documents")).update(QStringLiteral("terms/AGB (1)?.pdf"), "%PDF"));
    EXPECT_EQ(server.requests().last().method, "PUT");
    EXPECT_EQ(server.requests().last().path(), "/storage/v1/object/legal_documents/terms/AGB%20%281%29%3F.pdf");
}

TEST_F(StorageWire, ErrorsAndAddressesInTheServicesShape) {
    // The HTTP status and the "statusCode" in the body disagree here. The exception has to keep
    // both: 400 as httpStatus and 409 as effectiveStatus, the latter parsed from a string.
    server.enqueue(CannedResponse::json(
        400, {{"statusCode", "409"}, {"error", "Duplicate"}, {"message", "The resource already exists"}}));
    const auto e = raisedBy<supabase::BackendException>(
        client->storage().from(QStringLiteral("images")).upload(QStringLiteral("a.png"), "x"));
    ASSERT_TRUE(e) << "no error";
    EXPECT_EQ(e->source(), supabase::ErrorSource::Storage);
    EXPECT_EQ(e->httpStatus(), 400);
    EXPECT_EQ(e->effectiveStatus(), 409);
    EXPECT_EQ(e->message(), QStringLiteral("The resource already exists"));

    // The service answers with an address relative to its storage root, so the client has to put
    // the server's address and "/storage/v1" in front of it.
    server.enqueue(CannedResponse::json(200, {{"signedURL", "/object/sign/audio/a.m4a?token=t.k.n"}}));
    const QString signedUrl = runTask(client->storage()
                                          .from(QStringLiteral("audio"))
                                          .createSignedUrl(QStringLiteral("a.m4a"), 3600, {}, QStringLiteral("")));
    EXPECT_EQ(signedUrl,
              server.url().toString() + QStringLiteral("/storage/v1/object/sign/audio/a.m4a?token=t.k.n&download="));
    // The download argument shows up in the returned address only. The request itself carries
    // nothing but the lifetime.
    EXPECT_EQ(server.requests().last().path(), "/storage/v1/object/sign/audio/a.m4a");
    EXPECT_EQ(server.requests().last().json(), (nlohmann::ordered_json{{"expiresIn", 3600}}));

    supabase::TransformOptions t;
    t.width = 64;
    t.resize = QStringLiteral("contain");
    // No answer is queued and no task is run, because a public address is put together locally. A
    // transform switches the route from object to render/image, and only the fields that were set,
    // width and resize, enter the query.
    EXPECT_EQ(client->storage().from(QStringLiteral("images")).getPublicUrl(QStringLiteral("maps/m.png"), t),
              server.url().toString() +
                  QStringLiteral("/storage/v1/render/image/public/images/maps/m.png?width=64&resize=contain"));

    // Many keys go out as one DELETE on the bucket, with the keys in the body's "prefixes". An
    // empty array is a valid answer and must not raise an error.
    server.enqueue(CannedResponse::json(200, nlohmann::ordered_json::array()));
    runTask(
        client->storage().from(QStringLiteral("images")).remove({QStringLiteral("a.png"), QStringLiteral("b.png")}));
    EXPECT_EQ(server.requests().last().method, "DELETE");
    EXPECT_EQ(server.requests().last().path(), "/storage/v1/object/images");
    EXPECT_EQ(server.requests().last().json(), (nlohmann::ordered_json{{"prefixes", {"a.png", "b.png"}}}));
}

TEST_F(StorageWire, FunctionsTellTheFunctionsAnswerFromTheRelaysAndFromNoAnswer) {
    // A text answer comes back as a JSON string, and a JSON string passed as the argument is sent
    // as text/plain.
    server.enqueue(CannedResponse{200, {{"Content-Type", "text/plain"}}, "pong"});
    const auto ok = runTask(client->functions().invoke(QStringLiteral("ping"), supabase::Json("hi")));
    EXPECT_EQ(ok.data, supabase::Json("pong"));
    EXPECT_EQ(server.requests().last().path(), "/functions/v1/ping");
    EXPECT_EQ(server.requests().last().header("Content-Type"), "text/plain");
    // Nobody signed in during this test, so the project's key stands in as the bearer.
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer anon-key");

    // The x-relay-error header sets this answer apart from a function's own error status, so it
    // has to surface as a different exception type.
    server.enqueue(CannedResponse{502, {{"x-relay-error", "true"}}, "upstream down"});
    EXPECT_THROW(runTask(client->functions().invoke(QStringLiteral("ping"))), supabase::FunctionsRelayException);

    // The client is made anew with a limit of 200 ms, so that the stalled answer ends in a timeout
    // quickly instead of holding up the test run.
    makeClient(false, std::chrono::milliseconds(200));
    server.enqueue(CannedResponse::stall());
    EXPECT_THROW(runTask(client->functions().invoke(QStringLiteral("ping"))), supabase::TimeoutException);
}
