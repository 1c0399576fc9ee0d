// A stand-in for the preview library: ShowPreview counts its calls in the process
// environment, where the test reads them, and returns at once.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void ShowPreview()
{
    const char *before = std::getenv("PRODMASTER_FAKE_PREVIEW_CALLS");
    char count[16];
    std::snprintf(count, sizeof count, "%d", (before ? std::atoi(before) : 0) + 1);
    setenv("PRODMASTER_FAKE_PREVIEW_CALLS", count, 1);
}
