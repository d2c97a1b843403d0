// The host's own logic, on every platform: links on the command line, text conversion, the
// hand-over record, window geometry, the channel message and the start's two roads.
#include "core/arguments.h"
#include "core/deep_link_channel.h"
#include "core/geometry.h"
#include "core/hand_over.h"
#include "core/host_constants.h"
#include "core/host_platform.h"
#include "core/method_codec.h"
#include "core/text.h"
#include "deep_link_message_fixture.h"

#include <gtest/gtest.h>

using namespace quorvel::host;

namespace {

// Sends the bytes through the same conversion as native arguments, so a test can pass text that is
// not UTF-8: "caf\xe9" arrives ending in the lone unit U+DCE9.
std::vector<std::u16string> argv16(std::initializer_list<std::string_view> bytes) {
    std::vector<std::u16string> out;
    for (auto b : bytes)
        out.push_back(nativeArgumentToUtf16(b));
    return out;
}

} // namespace

// An empty result means that there is no link. The first argument is skipped even if it looks like
// one, and the prefix must match in case and stand at the very beginning. The link is returned as
// it was found, broken characters included, because the search itself converts nothing.
TEST(HostArguments, FindsTheFirstCaseSensitiveLinkAfterTheProgramPath) {
    struct Case {
        const char *name;
        // No value means that the command line could not be split, which counts as having no link
        // and not as an error.
        CommandLine commandLine;
        std::u16string expected;
    };
    const std::u16string lone = u"qorv://game/\xD800";
    const Case cases[] = {
        {"no arguments", argv16({"quorvel"}), u""},
        {"cannot split", std::nullopt, u""},
        {"one link", argv16({"quorvel", "qorv://game/1"}), u"qorv://game/1"},
        {"program path is never a link", argv16({"qorv://quorvel"}), u""},
        {"program path skipped, next taken", argv16({"qorv://quorvel", "qorv://x"}), u"qorv://x"},
        {"capital scheme", argv16({"quorvel", "QORV://game/1"}), u""},
        {"mixed case scheme", argv16({"quorvel", "Qorv://game/1"}), u""},
        {"contains the scheme later", argv16({"quorvel", "open=qorv://game/1"}), u""},
        {"shorter than the prefix", argv16({"quorvel", "qorv:/"}), u""},
        {"exactly the prefix", argv16({"quorvel", "qorv://"}), u"qorv://"},
        {"first of several wins", argv16({"quorvel", "--x", "qorv://first", "qorv://second"}), u"qorv://first"},
        {"non-UTF-8 link kept whole", argv16({"quorvel", "qorv://g\xff"}), u"qorv://g\xDCFF"},
        {"unpaired surrogate link kept whole", CommandLine({u"quorvel", lone}), lone},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindDeepLinkArgument(c.commandLine), c.expected) << c.name;
}

// Eight arguments give seven results, as the program name is dropped. One that fails to convert
// becomes an empty string instead of vanishing, so the later ones keep their positions. It then
// looks the same as an argument that was empty to begin with.
TEST(HostArguments, ConvertsEveryArgumentAndKeepsFailedOnesAsEmpty) {
    const CommandLine commandLine = std::vector<std::u16string>{u"quorvel",    u"plain", u"\u00fcber", u"bad\xD800",
                                                                u"\U0001F600", u"",      u"qorv://x",  u"lone\xDC00"};
    // The literal is split after \xbc because a hex escape takes in every hex digit that follows,
    // and the "be" of "ber" would be read as part of it.
    EXPECT_EQ(CommandLineArgumentsUtf8(commandLine),
              (std::vector<std::string>{"plain",
                                        "\xc3\xbc"
                                        "ber",
                                        "", "\xf0\x9f\x98\x80", "", "qorv://x", ""}));
    EXPECT_TRUE(CommandLineArgumentsUtf8(std::nullopt).empty());
    EXPECT_TRUE(CommandLineArgumentsUtf8(argv16({"quorvel"})).empty());
    // A POSIX argument that is not UTF-8 fails the same way.
    EXPECT_EQ(CommandLineArgumentsUtf8(argv16({"quorvel", "caf\xe9", "caf\xc3\xa9"})),
              (std::vector<std::string>{"", "caf\xc3\xa9"}));
}

// One unpaired surrogate empties the whole result, so "a" followed by U+D800 gives "" and not "a".
// Callers therefore never see half a text, but they cannot tell a failure from an empty input
// either.
TEST(HostText, Utf16ToUtf8IsStrict) {
    struct Case {
        std::u16string input;
        std::string expected;
    };
    const Case cases[] = {
        {u"", ""},
        {u"qorv://a", "qorv://a"},
        {u"\u00e4\u20ac", "\xc3\xa4\xe2\x82\xac"},
        {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        {u"a\xD800", ""}, // high surrogate at the end
        {u"\xD800"
         "b",
         ""},            // high surrogate followed by no low one
        {u"\xDC00", ""}, // low surrogate alone
        {u"\xDBFF\xDFFF", "\xf4\x8f\xbf\xbf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Utf16ToUtf8(std::u16string_view(c.input)), c.expected);
    // The cast picks the overload for a pointer, which has to take null as an empty text.
    EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t *>(nullptr)), "");
}

// An invalid byte becomes the unit 0xDC00 plus its value, so 0xFF turns into U+DCFF. Each byte of
// a broken sequence is mapped on its own, and the valid characters around it stay. Since a lone
// surrogate never comes from valid UTF-8, the strict conversion back still recognises such an
// argument as bad.
TEST(HostText, NativeArgumentsMapInvalidBytesToLoneSurrogates) {
    struct Case {
        std::string bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {"abc", u"abc"},
        {"\xc3\xa4\xf0\x9f\x98\x80", u"\u00e4\U0001F600"},
        {"\xff", u"\xDCFF"},
        {"\xc0\xaf", u"\xDCC0\xDCAF"},                     // overlong
        {"\xe2\x82", u"\xDCE2\xDC82"},                     // cut short
        {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},           // an encoded surrogate
        {"\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // past U+10FFFF
        {"a\x80z", u"a\xDC80z"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nativeArgumentToUtf16(c.bytes), c.expected) << c.bytes;
}

TEST(HostGeometry, ScalesTheInitialWindowByDpiOver96) {
    EXPECT_EQ(scaleForDpi(kInitialWindowGeometry, 96), (WindowGeometry{10, 10, 1280, 720}));
    // The factor is 120 / 96 = 1.25 and applies to the position as well as the size: 10 becomes
    // 12.5 and is cut to 12, while 1280 becomes 1600.
    EXPECT_EQ(scaleForDpi(kInitialWindowGeometry, 120), (WindowGeometry{12, 12, 1600, 900}));
    EXPECT_EQ(scaleForDpi(kInitialWindowGeometry, 144), (WindowGeometry{15, 15, 1920, 1080}));
    // Truncated towards zero, not rounded: 10.41, 1333.3, 750.
    EXPECT_EQ(scaleForDpi(kInitialWindowGeometry, 100), (WindowGeometry{10, 10, 1333, 750}));
}

TEST(HostHandOver, RecordCarriesTheTagAndNulTerminatedUtf16) {
    const HandOverRecord record = makeHandOverRecord(u"qorv://\u00e4");
    EXPECT_EQ(record.tag, 0x802Au);
    // The units are written low byte first, so the last letter, U+00E4, is stored as 0xe4, 0, and
    // two zero bytes close the text.
    const std::vector<std::uint8_t> expected = {'q', 0, 'o', 0, 'r', 0, 'v', 0, ':', 0, '/', 0, '/', 0, 0xe4, 0, 0, 0};
    EXPECT_EQ(record.data, expected); // (8 units + 1) * 2 bytes
    EXPECT_EQ(readHandOverRecord(record.tag, record.data.data(), record.data.size()), u"qorv://\u00e4");
}

// A wrong tag, a null pointer or a count of zero gives no value. A record that holds only the
// terminator is valid and gives an empty text, so callers must keep the two apart.
TEST(HostHandOver, ReadsOnlyOurTagAndNeverBeyondTheByteCount) {
    // The letter after the terminator must never appear in a result, even when the byte count
    // covers it.
    const std::vector<std::uint8_t> data = {'a', 0, 'b', 0, 0, 0, 'c', 0};
    // One above the expected 0x802A, so a tag that merely comes close is refused as well.
    EXPECT_EQ(readHandOverRecord(0x802B, data.data(), data.size()), std::nullopt);
    EXPECT_EQ(readHandOverRecord(kHandOverTag, nullptr, 8), std::nullopt);
    EXPECT_EQ(readHandOverRecord(kHandOverTag, data.data(), 0), std::nullopt);
    EXPECT_EQ(readHandOverRecord(kHandOverTag, data.data(), data.size()), u"ab"); // up to the first NUL
    EXPECT_EQ(readHandOverRecord(kHandOverTag, data.data(), 2), u"a");            // no NUL within the count
    EXPECT_EQ(readHandOverRecord(kHandOverTag, data.data(), 3), u"a");            // odd trailing byte
    const std::vector<std::uint8_t> empty = {0, 0};
    EXPECT_EQ(readHandOverRecord(kHandOverTag, empty.data(), empty.size()), u"");
}

TEST(HostHandOver, FramedRecordRoundTripsAndRejectsOversizedFrames) {
    const HandOverRecord record = makeHandOverRecord(u"qorv://x");
    const std::vector<std::uint8_t> frame = frameHandOverRecord(record);
    ASSERT_EQ(frame.size(), kHandOverHeaderSize + record.data.size());
    // Starts as true so that the first parse has to clear it: a frame that lacks its last byte is
    // incomplete, not malformed.
    bool malformed = true;
    EXPECT_FALSE(parseFramedHandOverRecord(frame.data(), frame.size() - 1, &malformed));
    EXPECT_FALSE(malformed);
    // Three bytes do not even fill the header, so the length must not be read yet.
    EXPECT_FALSE(parseFramedHandOverRecord(frame.data(), 3, &malformed));
    const auto parsed = parseFramedHandOverRecord(frame.data(), frame.size(), &malformed);
    ASSERT_TRUE(parsed);
    // Tells the reader how many bytes to drop from its buffer before it looks for the next frame.
    EXPECT_EQ(parsed->consumed, frame.size());
    EXPECT_EQ(parsed->record.tag, kHandOverTag);
    EXPECT_EQ(parsed->record.data, record.data);

    // The tag is right, but the length, low byte first, is 0x7FFFFFFF, about 2 GB. This must be
    // rejected as malformed at once, because treating it as incomplete would leave the reader
    // waiting for data that never comes.
    const std::vector<std::uint8_t> huge = {0x2A, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_FALSE(parseFramedHandOverRecord(huge.data(), huge.size(), &malformed));
    EXPECT_TRUE(malformed);
}

// Encoder and decoder are each held against the same fixed bytes, so a mistake made alike in both
// cannot cancel itself out. The size byte 0x19 is 25: 23 ASCII characters and two bytes for the
// last letter.
TEST(HostMethodCodec, BothSidesAgreeOnTheFixture) {
    EXPECT_EQ(encodeMethodCall(kDeepLinkMethod, fixture::kDeepLinkUtf8), fixture::kDeepLinkMessage);
    const auto call = decodeMethodCall(fixture::kDeepLinkMessage);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->method, "deepLink");
    EXPECT_EQ(call->argument, std::optional<std::string>(fixture::kDeepLinkUtf8));
}

TEST(HostMethodCodec, LongTextsUseTheWiderSizeForms) {
    // The lengths sit on both sides of each limit: 253 is the last to fit one size byte, 254 to
    // 65535 take three, and from 65536 on it is five.
    for (std::size_t length : {253u, 254u, 65535u, 65536u, 70000u}) {
        const std::string text(length, 'x');
        const auto message = encodeMethodCall("deepLink", text);
        const std::size_t sizeBytes = length < 254 ? 1 : length <= 0xFFFF ? 3 : 5;
        // The method name takes 10 bytes (type, size and eight letters) and the argument's type
        // one more. A text of 253 thus gives 10 + 1 + 1 + 253 = 265 bytes, and one of 254 gives
        // 268.
        EXPECT_EQ(message.size(), 10 + 1 + sizeBytes + length) << length;
        const auto call = decodeMethodCall(message);
        ASSERT_TRUE(call) << length;
        EXPECT_EQ(call->argument->size(), length);
    }
}

// A message has to be used up exactly, so one byte too many is refused just like one too few. A
// null argument is the exception among the non-texts: it decodes as a call without an argument,
// while an integer makes the whole message invalid.
TEST(HostMethodCodec, RejectsWhatIsNotACallWithOneText) {
    std::vector<std::uint8_t> message = fixture::kDeepLinkMessage;
    std::vector<std::uint8_t> trailing = message;
    trailing.push_back(0);
    std::vector<std::uint8_t> cut(message.begin(), message.end() - 1);
    // The first 10 bytes are the complete method name, so a different argument can be put behind
    // it.
    std::vector<std::uint8_t> intArgument(message.begin(), message.begin() + 10);
    intArgument.insert(intArgument.end(), {0x03, 1, 0, 0, 0});
    std::vector<std::uint8_t> nullArgument(message.begin(), message.begin() + 10);
    nullArgument.push_back(0x00);

    EXPECT_FALSE(decodeMethodCall(trailing));
    EXPECT_FALSE(decodeMethodCall(cut));
    EXPECT_FALSE(decodeMethodCall(intArgument));
    EXPECT_FALSE(decodeMethodCall(std::vector<std::uint8_t>{}));
    EXPECT_FALSE(decodeMethodCall(std::vector<std::uint8_t>{0x00, 0x00}));       // null method name
    EXPECT_FALSE(decodeMethodCall(std::vector<std::uint8_t>{0x07, 0xFE, 0x01})); // size cut short
    const auto call = decodeMethodCall(nullArgument);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->argument, std::nullopt);
}

namespace {

// Records a message only while `listening` is set. Otherwise send returns false, which is the
// channel's sign to keep the link. The callback setter does nothing, so the tests report a
// listened channel to DeepLinkChannel themselves.
class FakeEngine : public Engine {
public:
    bool listening = false;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sent;

    bool send(const std::string &channel, const std::vector<std::uint8_t> &message) override {
        if (!listening)
            return false;
        sent.emplace_back(channel, message);
        return true;
    }
    void setChannelListenedCallback(std::function<void(const std::string &)>) override {}
    void setNextFrameCallback(std::function<void()>) override {}
    void forceRedraw() override {}
    void show() override {}
};

// Falls back to a text that no test expects, so a wrong message fails the comparison instead of
// reading an empty optional, and it cannot be mistaken for a link sent as an empty text.
std::string sentLink(const std::vector<std::uint8_t> &message) {
    const auto call = decodeMethodCall(message);
    return call && call->method == "deepLink" && call->argument ? *call->argument : "<not a deep link>";
}

} // namespace

TEST(HostDeepLinkChannel, SendsAtOnceWhileTheApplicationListens) {
    FakeEngine engine;
    engine.listening = true;
    DeepLinkChannel channel(engine);
    channel.forwardDeepLink(fixture::kDeepLinkUtf16);
    ASSERT_EQ(engine.sent.size(), 1u);
    EXPECT_EQ(engine.sent[0].first, "qorv/deep_link");
    EXPECT_EQ(engine.sent[0].second, fixture::kDeepLinkMessage);

    // Empty input and a failed conversion are kept apart: the first sends nothing, the second
    // still sends a message, whose text is empty.
    channel.forwardDeepLink(u"");
    EXPECT_EQ(engine.sent.size(), 1u); // an empty link sends nothing
    channel.forwardDeepLink(u"qorv://\xD800");
    ASSERT_EQ(engine.sent.size(), 2u); // a link that does not convert goes as an empty text
    EXPECT_EQ(sentLink(engine.sent[1].second), "");
}

TEST(HostDeepLinkChannel, QueuesLinksUntilTheApplicationListens) {
    FakeEngine engine;
    DeepLinkChannel channel(engine);
    // The engine refuses both sends, so each link is kept, and the count of 2 shows that the
    // second did not replace the first.
    channel.forwardDeepLink(u"qorv://first");
    channel.forwardDeepLink(u"qorv://second");
    EXPECT_TRUE(engine.sent.empty());
    EXPECT_EQ(channel.pendingCount(), 2u);

    engine.listening = true;
    // The engine would accept messages by now, but news about another channel must not release the
    // queue.
    channel.onChannelListened("some/other_channel");
    EXPECT_TRUE(engine.sent.empty());
    channel.onChannelListened("qorv/deep_link");
    // The queue is emptied oldest first, so the application opens the links in the order they
    // came.
    ASSERT_EQ(engine.sent.size(), 2u);
    EXPECT_EQ(sentLink(engine.sent[0].second), "qorv://first");
    EXPECT_EQ(sentLink(engine.sent[1].second), "qorv://second");
    EXPECT_EQ(channel.pendingCount(), 0u);

    // With the queue empty, a new link goes straight out again, without waiting for another
    // report.
    channel.forwardDeepLink(u"qorv://third");
    EXPECT_EQ(engine.sent.size(), 3u);
}

namespace {

// Writes each step into `calls`, so a test can compare the whole order of a start. Reading the
// command line and the directory is not logged, which leaves RunHostMain free to do so at any
// point. Unset fields describe a start with no other instance and a window that can be created.
class FakePlatform : public HostPlatform {
public:
    CommandLine line;
    std::filesystem::path exeDir = "/opt/quorvel";
    bool runningInstanceTakes = false;
    std::optional<bool> activatesRunningInstance; // none: the platform's default
    bool windowCreates = true;

    std::vector<std::string> calls;
    std::optional<HandOverRecord> handedOver;
    std::optional<EngineProject> project;

    void setUpConsole() override { calls.push_back("console"); }
    void initializeUiThread() override { calls.push_back("init"); }
    void uninitializeUiThread() override { calls.push_back("uninit"); }
    CommandLine commandLine() override { return line; }
    std::filesystem::path executableDirectory() override { return exeDir; }
    bool handOverToRunningInstance(const HandOverRecord &record) override {
        calls.push_back("handOver");
        // Kept whatever the answer is, so a test can read the record even when the running
        // instance refuses it.
        handedOver = record;
        return runningInstanceTakes;
    }
    bool activateRunningInstance() override {
        calls.push_back("activate");
        return activatesRunningInstance ? *activatesRunningInstance : HostPlatform::activateRunningInstance();
    }
    void registerUrlScheme() override { calls.push_back("register"); }
    bool createWindow(EngineProject p) override {
        calls.push_back("create");
        project = std::move(p);
        return windowCreates;
    }
    void runMessageLoop() override { calls.push_back("loop"); }
    void destroyWindow() override { calls.push_back("destroy"); }
};

using Calls = std::vector<std::string>;

} // namespace

// The first link is handed over, although a flag stands before it and another link follows. Once
// it is taken, no scheme is registered and no window created, but the UI thread set up by "init"
// is still released.
TEST(HostRunHostMain, HandsALinkToTheRunningInstanceAndEnds) {
    FakePlatform platform;
    platform.line = argv16({"C:\\q\\quorvel.exe", "--flag", "qorv://game/7", "qorv://game/8"});
    platform.runningInstanceTakes = true;
    EXPECT_EQ(RunHostMain(platform), 0);
    EXPECT_EQ(platform.calls, (Calls{"console", "init", "handOver", "uninit"}));
    ASSERT_TRUE(platform.handedOver);
    EXPECT_EQ(readHandOverRecord(platform.handedOver->tag, platform.handedOver->data.data(),
                                 platform.handedOver->data.size()),
              u"qorv://game/7");
}

// The hand-over is tried first and refused, and the start then goes on as usual. The link is not
// lost: it stays in the arguments given to the application.
TEST(HostRunHostMain, StartsNormallyWithTheLinkAmongTheArgumentsWhenNoInstanceTakesIt) {
    FakePlatform platform;
    platform.line = argv16({"quorvel", "qorv://game/7", "caf\xe9"});
    EXPECT_EQ(RunHostMain(platform), 0);
    EXPECT_EQ(platform.calls,
              (Calls{"console", "init", "handOver", "register", "create", "loop", "uninit", "destroy"}));
    ASSERT_TRUE(platform.project);
    // The last argument cannot be converted and is passed on as an empty string, so the
    // application still receives two arguments.
    EXPECT_EQ(platform.project->entryPointArguments, (std::vector<std::string>{"qorv://game/7", ""}));
    EXPECT_EQ(platform.project->entryPoint, "");
    // Found beside the executable, whatever the working directory.
    EXPECT_EQ(platform.project->applicationLibraryPath, std::filesystem::path("/opt/quorvel/data/app.so"));
    EXPECT_EQ(platform.project->icuDataPath, std::filesystem::path("/opt/quorvel/data/icudtl.dat"));
    EXPECT_EQ(platform.project->assetsPath, std::filesystem::path("/opt/quorvel/data/assets"));
}

TEST(HostRunHostMain, WithoutALinkOnlyAPlatformOfOneInstanceEndsAtTheRunningOne) {
    // Two ways of having no link: a command line that could not be split, and one whose scheme is
    // in capitals.
    for (CommandLine line : {CommandLine(std::nullopt), CommandLine(argv16({"quorvel", "QORV://x"}))}) {
        FakePlatform independent;
        independent.line = line;
        // Has no effect, which is the point: without a link "handOver" is never called, and
        // "activate" comes in its place.
        independent.runningInstanceTakes = true;
        EXPECT_EQ(RunHostMain(independent), 0);
        EXPECT_EQ(independent.calls,
                  (Calls{"console", "init", "activate", "register", "create", "loop", "uninit", "destroy"}));

        FakePlatform single;
        single.line = line;
        // Stands for a platform that allows one instance only. The first platform leaves this
        // unset and so runs the default of HostPlatform, after which the start goes on.
        single.activatesRunningInstance = true;
        EXPECT_EQ(RunHostMain(single), 0);
        EXPECT_EQ(single.calls, (Calls{"console", "init", "activate", "uninit"}));
    }
}

// A failed window skips the message loop and gives exit code 1. "destroy" is called all the same,
// so a platform must bear it after a failed creation. On this road it comes before "uninit", while
// after a normal run it comes last.
TEST(HostRunHostMain, EndsWithOneWhenTheWindowCannotBeCreated) {
    FakePlatform platform;
    platform.line = argv16({"quorvel"});
    platform.windowCreates = false;
    EXPECT_EQ(RunHostMain(platform), 1);
    EXPECT_EQ(platform.calls, (Calls{"console", "init", "activate", "register", "create", "destroy", "uninit"}));
}
