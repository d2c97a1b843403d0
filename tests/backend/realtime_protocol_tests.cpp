// The realtime socket speaks both protocol versions clients connect with: 1.0.0 object frames
// and 2.0.0 array frames [join_ref, ref, topic, event, payload].
#include "backend_fixture.h"
#include "raw_realtime_socket.h"

using namespace quorvel::test;

namespace {
BackendJson plainJoin() {
    return {
        {"config",
         {{"postgres_changes", BackendJson::array({{{"event", "*"}, {"schema", "public"}, {"table", "rt_plain"}}})}}}};
}
} // namespace

TEST_F(BackendTest, RealtimeServesArrayFramesOfVersionTwo) {
    b.sql("DELETE FROM public.rt_plain");
    RawRealtimeSocket s(b.url(), b.anonKey(), QStringLiteral("2.0.0"));
    ASSERT_TRUE(s.connected());

    s.send(BackendJson::array({nullptr, "h1", "phoenix", "heartbeat", BackendJson::object()}));
    auto beat = s.await([](const BackendJson &f) { return f.is_array() && f[1] == "h1"; });
    ASSERT_TRUE(beat);
    EXPECT_EQ(*beat,
              BackendJson::array(
                  {nullptr, "h1", "phoenix", "phx_reply", {{"status", "ok"}, {"response", BackendJson::object()}}}));

    s.send(BackendJson::array({"j1", "r1", "realtime:plain", "phx_join", plainJoin()}));
    auto joined = s.await([](const BackendJson &f) { return f.is_array() && f[1] == "r1"; });
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->size(), 5u);
    EXPECT_EQ((*joined)[0], "j1");
    EXPECT_EQ((*joined)[2], "realtime:plain");
    EXPECT_EQ((*joined)[3], "phx_reply");
    EXPECT_EQ((*joined)[4]["status"], "ok");
    EXPECT_TRUE((*joined)[4]["response"]["postgres_changes"][0]["id"].is_number());
    auto system = s.await([](const BackendJson &f) { return f.is_array() && f[3] == "system"; });
    ASSERT_TRUE(system);
    EXPECT_EQ((*system)[4]["status"], "ok") << system->dump();

    b.sql("INSERT INTO public.rt_plain (id, label) VALUES (1, 'two')");
    auto change = s.await([](const BackendJson &f) { return f.is_array() && f[3] == "postgres_changes"; });
    ASSERT_TRUE(change);
    // Changes go out as broadcasts: neither a join ref nor a ref, the topic tells the channel.
    EXPECT_TRUE((*change)[0].is_null());
    EXPECT_TRUE((*change)[1].is_null());
    EXPECT_EQ((*change)[4]["data"]["record"]["label"], "two");
    for (const auto &f : s.frames)
        EXPECT_TRUE(f.is_array()) << f.dump();

    // Leaving answers and closes the channel in the same form.
    s.send(BackendJson::array({"j1", "r2", "realtime:plain", "phx_leave", BackendJson::object()}));
    auto closed = s.await([](const BackendJson &f) { return f.is_array() && f[3] == "phx_close"; });
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)[0], "j1");
}

TEST_F(BackendTest, RealtimeKeepsObjectFramesOfVersionOneAndRefusesOthers) {
    RawRealtimeSocket s(b.url(), b.anonKey(), QStringLiteral("1.0.0"));
    ASSERT_TRUE(s.connected());
    s.send({{"topic", "realtime:plain"},
            {"event", "phx_join"},
            {"payload", plainJoin()},
            {"ref", "1"},
            {"join_ref", "1"}});
    auto joined = s.await([](const BackendJson &f) { return f.is_object() && f.value("event", "") == "phx_reply"; });
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)["payload"]["status"], "ok");
    EXPECT_EQ((*joined)["ref"], "1");
    // An array frame means nothing on a 1.0.0 socket.
    s.send(BackendJson::array({nullptr, "h1", "phoenix", "heartbeat", BackendJson::object()}));
    s.send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", BackendJson::object()}, {"ref", "h2"}});
    auto beat = s.await([](const BackendJson &f) { return f.is_object() && f.value("ref", BackendJson()) == "h2"; });
    ASSERT_TRUE(beat);
    // Frames are answered in order, so an answer to the array frame would have come first.
    for (const auto &f : s.frames)
        EXPECT_FALSE(f.is_object() && f.value("ref", BackendJson()) == "h1") << f.dump();

    RawRealtimeSocket future(b.url(), b.anonKey(), QStringLiteral("3.0.0"));
    ASSERT_TRUE(future.closed());
    EXPECT_EQ(future.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_EQ(future.closeReason(), QStringLiteral("Unsupported vsn"));
}
