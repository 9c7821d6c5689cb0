// The single-instance guard on Windows: a named mutex in the user's session.
// The system removes it with its last handle, so a crashed instance leaves
// nothing behind.
#include <windows.h>

#include "ui/StartUp.h"

namespace Ui {
namespace {

constexpr const wchar_t* kInstanceMutexName = L"Local\\rs485-debugger";

}  // namespace

struct InstanceGuard::Claim {
    HANDLE handle = nullptr;
    ~Claim() {
        if (handle != nullptr) CloseHandle(handle);
    }
};

InstanceGuard::InstanceGuard() : claim_(std::make_unique<Claim>()) {
    claim_->handle = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
    held_ = claim_->handle != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::AnotherHolds() {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kInstanceMutexName);
    if (mutex == nullptr) return false;
    CloseHandle(mutex);
    return true;
}

}  // namespace Ui
