#include "platform/win32/com_support.h"

#include <gtest/gtest.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <string>

#include "platform/win32/win32_error.h"

namespace marvessa::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// A tiny component that fails as real ones do: a vtable call (GetTypeInfoCount here) sets the
// thread's error object and returns its failure; Invoke fails with an EXCEPINFO.
class FailingComponent final : public IDispatch {
public:
    HRESULT callResult = E_FAIL;
    const wchar_t* errorDescription = nullptr;  // null: no error object

    HRESULT invokeResult = DISP_E_EXCEPTION;
    const wchar_t* exceptionDescription = nullptr;  // null: no description string
    SCODE exceptionCode = E_FAIL;
    bool deferFillIn = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override {
        if (errorDescription != nullptr) {
            ComPtr<ICreateErrorInfo> create;
            if (SUCCEEDED(CreateErrorInfo(&create))) {
                create->SetDescription(const_cast<LPOLESTR>(errorDescription));
                create->SetSource(const_cast<LPOLESTR>(L"FailingComponent"));
                ComPtr<IErrorInfo> info;
                create.As(&info);
                SetErrorInfo(0, info.Get());
            }
        }
        return callResult;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO* exception,
                                     UINT*) override {
        if (invokeResult == DISP_E_EXCEPTION && exception != nullptr) {
            *exception = EXCEPINFO{};
            if (deferFillIn) {
                pendingDescription = exceptionDescription;
                pendingCode = exceptionCode;
                exception->pfnDeferredFillIn = &FillIn;
            } else {
                Fill(*exception, exceptionDescription, exceptionCode);
            }
        }
        return invokeResult;
    }

private:
    static void Fill(EXCEPINFO& exception, const wchar_t* description, SCODE code) {
        exception.bstrSource = SysAllocString(L"FailingComponent");
        exception.bstrDescription = description != nullptr ? SysAllocString(description) : nullptr;
        exception.bstrHelpFile = SysAllocString(L"help.chm");
        exception.scode = code;
    }
    static HRESULT STDMETHODCALLTYPE FillIn(EXCEPINFO* exception) {
        Fill(*exception, pendingDescription, pendingCode);
        return S_OK;
    }

    static inline const wchar_t* pendingDescription = nullptr;
    static inline SCODE pendingCode = S_OK;
};

class ComErrors : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override {
        SetErrorInfo(0, nullptr);
        CoUninitialize();
    }

    // Invokes the component's property put as a client does and translates the failure.
    std::wstring InvokeFailureText() {
        EXCEPINFO exception{};
        const HRESULT hr = component.Invoke(1008, IID_NULL, 0, DISPATCH_PROPERTYPUT, nullptr, nullptr, &exception,
                                            nullptr);
        EXPECT_TRUE(FAILED(hr));
        std::wstring text = InvokeError(hr, exception).Message();
        EXPECT_EQ(exception.bstrSource, nullptr);
        EXPECT_EQ(exception.bstrDescription, nullptr);
        EXPECT_EQ(exception.bstrHelpFile, nullptr);
        EXPECT_EQ(exception.pfnDeferredFillIn, nullptr);
        return text;
    }

    FailingComponent component;
};

// --- the system's text ---------------------------------------------------------------------

TEST_F(ComErrors, SystemTextLosesItsTrailingLineBreak) {
    const std::wstring raw = SystemMessage(static_cast<DWORD>(E_FAIL));
    ASSERT_GE(raw.size(), 2u);
    ASSERT_EQ(raw.substr(raw.size() - 2), L"\r\n");
    EXPECT_EQ(HResultText(E_FAIL), raw.substr(0, raw.size() - 2));
}

TEST_F(ComErrors, CodeWithoutSystemTextIsNamedInHex) {
    const HRESULT noText = static_cast<HRESULT>(0x80047A11);
    ASSERT_TRUE(SystemMessage(static_cast<DWORD>(noText)).empty());
    EXPECT_EQ(HResultText(noText), L"Error 0x80047A11");
}

// --- a failed vtable call ------------------------------------------------------------------

struct CallCase {
    const char* name;
    HRESULT result;
    const wchar_t* description;  // the component's, null for none
    bool expectDescription;      // else the system's text for the result
};

class FailedCall : public ComErrors, public ::testing::WithParamInterface<CallCase> {};

TEST_P(FailedCall, RaisesTheComponentsDescriptionOrElseTheSystemsText) {
    const CallCase& c = GetParam();
    component.callResult = c.result;
    component.errorDescription = c.description;
    const std::wstring expected = c.expectDescription ? std::wstring(c.description) : HResultText(c.result);
    try {
        CheckHResult(component.GetTypeInfoCount(nullptr));
        FAIL() << "no error raised";
    } catch (const GeneralError& error) {
        EXPECT_EQ(error.Message(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ComErrors, FailedCall,
    ::testing::Values(CallCase{"Description", E_FAIL, L"Sensorn \u00e4r inte ansluten", true},
                      CallCase{"EmptyDescription", E_FAIL, L"", false},
                      CallCase{"NoErrorObject", E_ACCESSDENIED, nullptr, false},
                      CallCase{"NoErrorObjectNoSystemText", static_cast<HRESULT>(0x80047A11), nullptr, false}),
    [](const ::testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

TEST_F(ComErrors, SuccessCodesPassThrough) {
    component.callResult = S_FALSE;
    component.errorDescription = L"not an error";
    EXPECT_EQ(CheckHResult(component.GetTypeInfoCount(nullptr)), S_FALSE);
}

TEST_F(ComErrors, AnErrorObjectIsReportedOnlyOnce) {
    component.errorDescription = L"Scripted failure";
    EXPECT_EQ(ComError(component.GetTypeInfoCount(nullptr)).Message(), L"Scripted failure");
    EXPECT_EQ(ComError(E_FAIL).Message(), HResultText(E_FAIL));
}

// --- a failed Invoke -----------------------------------------------------------------------

struct InvokeCase {
    const char* name;
    HRESULT result;
    const wchar_t* description;
    SCODE code;
    bool deferFillIn;
    std::wstring (*expected)();
};

class FailedInvoke : public ComErrors, public ::testing::WithParamInterface<InvokeCase> {};

TEST_P(FailedInvoke, RaisesTheExceptionsDescriptionOrElseTheSystemsTextAndFreesItsStrings) {
    const InvokeCase& c = GetParam();
    component.invokeResult = c.result;
    component.exceptionDescription = c.description;
    component.exceptionCode = c.code;
    component.deferFillIn = c.deferFillIn;
    EXPECT_EQ(InvokeFailureText(), c.expected());
}

INSTANTIATE_TEST_SUITE_P(
    ComErrors, FailedInvoke,
    ::testing::Values(
        InvokeCase{"Description", DISP_E_EXCEPTION, L"Write refused", E_FAIL, false,
                   [] { return std::wstring(L"Write refused"); }},
        InvokeCase{"DeferredDescription", DISP_E_EXCEPTION, L"Filled in later", E_FAIL, true,
                   [] { return std::wstring(L"Filled in later"); }},
        InvokeCase{"NoDescriptionTheExceptionsCode", DISP_E_EXCEPTION, nullptr, E_ACCESSDENIED, false,
                   [] { return HResultText(E_ACCESSDENIED); }},
        InvokeCase{"EmptyDescriptionNoCode", DISP_E_EXCEPTION, L"", S_OK, false,
                   [] { return HResultText(DISP_E_EXCEPTION); }},
        InvokeCase{"NotAnException", DISP_E_MEMBERNOTFOUND, nullptr, S_OK, false,
                   [] { return HResultText(DISP_E_MEMBERNOTFOUND); }}),
    [](const ::testing::TestParamInfo<InvokeCase>& info) { return std::string(info.param.name); });

// --- owners --------------------------------------------------------------------------------

TEST(UniqueBstr, KeepsTheWholeTextAndMovesOwnership) {
    UniqueBstr text(std::wstring(L"C:\\a\0b.dcm", 10));
    ASSERT_NE(text.get(), nullptr);
    EXPECT_EQ(SysStringLen(text.get()), 10u);
    const BSTR owned = text.get();
    UniqueBstr moved(std::move(text));
    EXPECT_EQ(text.get(), nullptr);
    EXPECT_EQ(moved.get(), owned);
}

TEST(UniqueVariant, BoolIsTheAutomationTrueAndMovesOwnership) {
    UniqueVariant on = UniqueVariant::Bool(true);
    EXPECT_EQ(on.get()->vt, VT_BOOL);
    EXPECT_EQ(on.get()->boolVal, VARIANT_TRUE);
    EXPECT_EQ(UniqueVariant::Bool(false).get()->boolVal, VARIANT_FALSE);
    UniqueVariant moved(std::move(on));
    EXPECT_EQ(on.get()->vt, VT_EMPTY);
    EXPECT_EQ(moved.get()->vt, VT_BOOL);
}

}  // namespace
}  // namespace marvessa::win32
