// The host program with the test engine; QUORVEL_TEST_LOG names the file it reports into.
#include "test_engine.h"
#include "win32_host.h"

#include <cstdlib>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    quorvel::host::test::TestEngineOptions options;
    if (const wchar_t *log = _wgetenv(L"QUORVEL_TEST_LOG"))
        options.logPath = log;
    return quorvel::host::RunWin32Host(quorvel::host::test::testEngineFactory(options));
}
