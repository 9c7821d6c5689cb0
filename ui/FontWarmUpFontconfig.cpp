#include <fontconfig/fontconfig.h>

#include <future>

#include "ui/FontWarmUp.h"

namespace Ui {
namespace {

std::future<void>& WarmUp() {
    static std::future<void> done;
    return done;
}

}  // namespace

void StartFontWarmUp() {
    // FcInit loads fontconfig's configuration and font caches once per
    // process; Qt's own call later finds them loaded.
    if (!WarmUp().valid()) WarmUp() = std::async(std::launch::async, [] { FcInit(); });
}

void AwaitFontWarmUp() {
    if (WarmUp().valid()) WarmUp().wait();
}

}  // namespace Ui
