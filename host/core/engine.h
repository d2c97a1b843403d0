#pragma once
// What the host needs of the UI engine that runs the application library in its window.

#include "geometry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::host {

// What the engine is asked to run. The paths are absolute, below the "data" folder beside the
// executable, so a start through the URL scheme (another working directory) finds them too.
struct EngineProject {
    std::filesystem::path assetsPath;
    std::filesystem::path icuDataPath;
    std::filesystem::path applicationLibraryPath;
    std::string entryPoint; // empty: the application's default entry
    std::vector<std::string> entryPointArguments;
};

// executableDirectory empty: the folder could not be found; the paths then stay relative.
EngineProject makeEngineProject(const std::filesystem::path &executableDirectory);

class Engine {
public:
    virtual ~Engine() = default;

    // Delivers one encoded message on a named channel, without a reply. False when nobody in the
    // application listens on that channel yet (the message was not delivered).
    virtual bool send(const std::string &channel, const std::vector<std::uint8_t> &message) = 0;

    // Called whenever the application starts listening on a channel.
    virtual void setChannelListenedCallback(std::function<void(const std::string &channel)> callback) = 0;

    // Called once, after the next frame has been drawn.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;

    // Asks for a frame, so a frame follows even when the first one came before the callback.
    virtual void forceRedraw() = 0;

    // Shows the engine's own top-level window and brings it to the front, where the engine and
    // not the host owns it; a no-op for an engine whose view the host embeds.
    virtual void show() = 0;

    // The engine's native view for the host to embed, or 0 where the engine has its own window.
    virtual std::uintptr_t viewHandle() const { return 0; }
};

// Creates the engine for a project with its view at the given place and size (pixels of the
// host window's client area, or of the engine's own window); null on failure.
using EngineFactory = std::function<std::unique_ptr<Engine>(const EngineProject &project, const WindowGeometry &view)>;

} // namespace quorvel::host
