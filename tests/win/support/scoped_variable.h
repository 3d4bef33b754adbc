#pragma once
// An environment variable of the test process set for as long as the object lives, then put
// back as it was; the processes a test starts meanwhile inherit it.
#include <windows.h>

#include <string>

namespace marvessa::test {

class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        std::wstring previous(32768, L'\0');
        const DWORD length = GetEnvironmentVariableW(name, previous.data(), static_cast<DWORD>(previous.size()));
        had_ = length > 0 && length < previous.size();
        previous_ = previous.substr(0, had_ ? length : 0);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? previous_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
    std::wstring previous_;
    bool had_ = false;
};

}  // namespace marvessa::test
