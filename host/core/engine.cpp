/*
 * Derives the three paths below "data" and leaves the entry point and its arguments empty for the
 * caller to fill.
 */
#include "engine.h"

namespace quorvel::host {

EngineProject makeEngineProject(const std::filesystem::path &executableDirectory) {
    const std::filesystem::path data = executableDirectory / "data";
    EngineProject project;
    project.assetsPath = data / "assets";
    project.icuDataPath = data / "icudtl.dat";
    project.applicationLibraryPath = data / "app.so";
    return project;
}

} // namespace quorvel::host
