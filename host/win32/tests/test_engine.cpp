/*
 * Imitates an engine by turning a redraw request into a posted window message: forceRedraw posts
 * kDrawFrame, viewProc receives it in the message loop, and drawFrame runs the stored callback.
 * The view reaches its engine through GWLP_USERDATA, which the constructor fills and the
 * destructor clears. Messages are refused until listening is true. Construction, accepted
 * messages, the first frame and destruction add log lines in the order they happen.
 */
#include "test_engine.h"

#include "core/method_codec.h"

#include <cstdio>
#include <utility>

namespace quorvel::host::test {

namespace {

constexpr UINT kDrawFrame = WM_APP + 1;
const wchar_t kViewClass[] = L"QUORVEL_TEST_ENGINE_VIEW";

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kDrawFrame) {
        // The pointer is zero until the constructor stores it and again once the destructor clears
        // it; a frame message in that time draws nothing.
        if (auto *engine = reinterpret_cast<TestEngine *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            engine->drawFrame();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void registerViewClass() {
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = viewProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kViewClass;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&windowClass);
    registered = true;
}

std::string hex(const std::vector<std::uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        // High half first: 0x2f gives 2 from the shift and 15 from the mask, so "2f".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

TestEngine::TestEngine(TestEngineOptions options, const EngineProject &project, const WindowGeometry &view)
    : listening(options.listening), options_(std::move(options)) {
    log("engine " + std::to_string(view.width) + "x" + std::to_string(view.height) + " args " +
        std::to_string(project.entryPointArguments.size()));
    for (const std::string &argument : project.entryPointArguments)
        log("arg " + argument);
    // u8string() yields char8_t units, which std::string does not take directly; copying them one
    // by one keeps the UTF-8 bytes.
    const std::u8string library = project.applicationLibraryPath.u8string();
    log("data " + std::string(library.begin(), library.end()));
    if (!options_.createView)
        return;
    registerViewClass();
    // A WS_CHILD window needs a parent, so HWND_MESSAGE serves until a SetParent call moves the
    // view into a real window.
    view_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, view.width, view.height, HWND_MESSAGE,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    if (view_)
        SetWindowLongPtrW(view_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TestEngine::~TestEngine() {
    if (view_) {
        // Cleared first, so messages sent during DestroyWindow do not reach an engine that is
        // being destroyed. The handle may already be dead, since a parent window destroys its
        // children with it.
        SetWindowLongPtrW(view_, GWLP_USERDATA, 0);
        if (IsWindow(view_))
            DestroyWindow(view_);
    }
    log("engine ended");
}

bool TestEngine::send(const std::string &channel, const std::vector<std::uint8_t> &message) {
    if (!listening)
        return false;
    sent.emplace_back(channel, message);
    const auto call = decodeMethodCall(message);
    log("message " + channel + " " + hex(message));
    // "<bad>" stands for a message that does not decode, another method, or a deepLink without an
    // argument.
    log("link " + (call && call->method == "deepLink" && call->argument ? *call->argument : std::string("<bad>")));
    return true;
}

void TestEngine::setChannelListenedCallback(std::function<void(const std::string &)> callback) {
    listened_ = std::move(callback);
}

void TestEngine::setNextFrameCallback(std::function<void()> callback) {
    next_frame_ = std::move(callback);
}

void TestEngine::forceRedraw() {
    // Posted, not called directly, so the callback runs after the caller has returned to the
    // message loop.
    if (view_)
        PostMessageW(view_, kDrawFrame, 0, 0);
}

void TestEngine::drawFrame() {
    // The slot is emptied before the call, so a callback runs once and may itself store the next
    // one.
    if (auto callback = std::exchange(next_frame_, nullptr)) {
        callback();
        log("first frame");
    }
}

void TestEngine::listen(const std::string &channel) {
    // Set before the callback, so a send made from inside it is accepted.
    listening = true;
    if (listened_)
        listened_(channel);
}

void TestEngine::log(const std::string &line) const {
    if (options_.logPath.empty())
        return;
    // Closing after each line puts it in the file at once, and binary mode keeps "\n" from
    // becoming "\r\n".
    if (FILE *file = _wfopen(options_.logPath.c_str(), L"ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

Win32EngineFactory testEngineFactory(TestEngineOptions options, TestEngine **latest) {
    // Each call builds a new engine from the captured options. *latest does not own it and dangles
    // once the caller drops the engine; latest itself must outlive the factory.
    return [options, latest](const EngineProject &project, const WindowGeometry &view) {
        auto engine = std::make_unique<TestEngine>(options, project, view);
        if (latest)
            *latest = engine.get();
        return std::unique_ptr<Win32Engine>(std::move(engine));
    };
}

} // namespace quorvel::host::test
