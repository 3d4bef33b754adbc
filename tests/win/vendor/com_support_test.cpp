/*
 * Checks how failed COM calls become GeneralError messages, and how the BSTR and VARIANT owners
 * hand over what they hold. A scriptable fake component fails either through the thread's error
 * object (vtable calls) or through an EXCEPINFO (Invoke). The tests set its public fields, make
 * the call through CheckedCall, CallError or InvokeError, and compare the message with the
 * component's description or the system's text. The error object is state shared by the whole
 * thread, so several tests also check that it is gone afterwards.
 */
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
// thread's error object and returns its failure; Invoke fails with an EXCEPINFO. It may say
// through ISupportErrorInfo that it gives error objects for one interface.
class FailingComponent final : public IDispatch {
public:
    // The fields down to errorInfoInterface steer GetTypeInfoCount and the answer about error
    // objects. By default the call fails without a description, while the component still claims
    // support for IDispatch.
    HRESULT callResult = E_FAIL;
    const wchar_t* errorDescription = nullptr;  // null: no error object
    bool supportsErrorInfo = true;
    IID errorInfoInterface = IID_IDispatch;  // the interface it gives error objects for

    // From here on the fields steer Invoke; the exception fields count only while this is
    // DISP_E_EXCEPTION.
    HRESULT invokeResult = DISP_E_EXCEPTION;
    const wchar_t* exceptionDescription = nullptr;  // null: no description string
    SCODE exceptionCode = E_FAIL;
    bool deferFillIn = false;

    // Hands out pointers without counting them, which works because the fixture owns the component
    // and outlasts the calls made on it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        // ISupportErrorInfo lives in a separate member object, so with supportsErrorInfo off the
        // query ends in E_NOINTERFACE, as for a component that lacks the interface.
        if (riid == IID_ISupportErrorInfo && supportsErrorInfo) *object = &support_;
        if (riid == IID_IUnknown || riid == IID_IDispatch) *object = static_cast<IDispatch*>(this);
        return *object != nullptr ? S_OK : E_NOINTERFACE;
    }
    // A constant count: Release deletes nothing, since the component is a plain member of the
    // fixture and not a heap object.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override {
        // Only null suppresses the error object. An empty string still creates one, which is what
        // the EmptyDescription case relies on.
        if (errorDescription != nullptr) {
            ComPtr<ICreateErrorInfo> create;
            if (SUCCEEDED(CreateErrorInfo(&create))) {
                // The interface declares its input strings as non-const, hence the casts; the
                // literals are only read.
                create->SetDescription(const_cast<LPOLESTR>(errorDescription));
                create->SetSource(const_cast<LPOLESTR>(L"FailingComponent"));
                ComPtr<IErrorInfo> info;
                create.As(&info);
                // The thread keeps its own reference, so the error object outlives the two ComPtrs
                // here. It stays until GetErrorInfo takes it or another SetErrorInfo replaces it.
                SetErrorInfo(0, info.Get());
            }
        }
        return callResult;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO* exception,
                                     UINT*) override {
        // An EXCEPINFO carries meaning only with DISP_E_EXCEPTION; for another result the caller's
        // structure stays as it was passed in.
        if (invokeResult == DISP_E_EXCEPTION && exception != nullptr) {
            *exception = EXCEPINFO{};
            // In the deferred form the caller gets nothing but a function pointer and has to call
            // it to obtain the strings and the code.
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
    // The ISupportErrorInfo side of the component. Its QueryInterface goes back to the owner, so
    // both interfaces lead to the same set of interfaces, as COM's identity rules ask.
    struct Support final : ISupportErrorInfo {
        explicit Support(FailingComponent& owner) : owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
            return owner.QueryInterface(riid, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
            // S_FALSE is a success code, so a caller has to compare with S_OK; SUCCEEDED would
            // accept both answers.
            return riid == owner.errorInfoInterface ? S_OK : S_FALSE;
        }
        FailingComponent& owner;
    };
    // Bound to this very component by reference, so it must not outlive it; being a member, it
    // cannot.
    Support support_{*this};

    // Allocates up to three BSTRs that pass to whoever receives the structure. Source and help
    // file are set even when the description is null, so there is something to free in that case
    // too.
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

    // Static because the deferred callback receives only the EXCEPINFO and has no way back to the
    // component. Invoke sets both values before it hands out FillIn.
    static inline const wchar_t* pendingDescription = nullptr;
    static inline SCODE pendingCode = S_OK;
};

// Gives each test a single-threaded apartment and a new component with default settings, and
// leaves no error object behind on the thread.
class ComErrors : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override {
        // Cleared while COM is still initialised, so the error object is released in time and the
        // next test starts with none.
        SetErrorInfo(0, nullptr);
        CoUninitialize();
    }

    // Invokes the component's property put as a client does and translates the failure.
    std::wstring InvokeFailureText() {
        // Zeroed first, because the component leaves the structure alone when the result is not
        // DISP_E_EXCEPTION, and the null checks below cover that case as well.
        EXCEPINFO exception{};
        const HRESULT hr = component.Invoke(1008, IID_NULL, 0, DISPATCH_PROPERTYPUT, nullptr, nullptr, &exception,
                                            nullptr);
        EXPECT_TRUE(FAILED(hr));
        std::wstring text = InvokeError(hr, exception).Message();
        // The translation has to free the strings and null the pointers, and after a deferred
        // fill-in also clear the callback. Otherwise the strings would leak or a second clean-up
        // would free them twice.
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
    // Makes sure that the raw text really ends in a line break; without one the comparison below
    // would prove nothing.
    ASSERT_GE(raw.size(), 2u);
    ASSERT_EQ(raw.substr(raw.size() - 2), L"\r\n");
    EXPECT_EQ(HResultText(E_FAIL), raw.substr(0, raw.size() - 2));
}

TEST_F(ComErrors, CodeWithoutSystemTextIsNamedInHex) {
    const HRESULT noText = static_cast<HRESULT>(0x80047A11);
    // The test needs a code the system has no text for, so that is checked before the hexadecimal
    // form is expected.
    ASSERT_TRUE(SystemMessage(static_cast<DWORD>(noText)).empty());
    EXPECT_EQ(HResultText(noText), L"Error 0x80047A11");
}

// --- a failed vtable call ------------------------------------------------------------------

struct CallCase {
    const char* name;
    HRESULT result;
    const wchar_t* description;  // the component's, null for none
    bool supportsErrorInfo;
    IID errorInfoInterface;
    bool expectDescription;  // else the system's text for the result
};

class FailedCall : public ComErrors, public ::testing::WithParamInterface<CallCase> {};

TEST_P(FailedCall, RaisesTheDescriptionOnlyWhenTheObjectVouchesForItElseTheSystemsText) {
    const CallCase& c = GetParam();
    component.callResult = c.result;
    component.errorDescription = c.description;
    component.supportsErrorInfo = c.supportsErrorInfo;
    component.errorInfoInterface = c.errorInfoInterface;
    // The expected text is worked out before the call, from the same result code that the
    // component will return.
    const std::wstring expected = c.expectDescription ? std::wstring(c.description) : HResultText(c.result);
    try {
        CheckedCall(&component, IID_IDispatch, [&] { return component.GetTypeInfoCount(nullptr); });
        FAIL() << "no error raised";
    } catch (const GeneralError& error) {
        EXPECT_EQ(error.Message(), expected);
    }
    ComPtr<IErrorInfo> left;
    // GetErrorInfo gives S_FALSE when the thread has no error object. The object must be gone even
    // when its description was not used, or it could turn up in a later failure.
    EXPECT_NE(GetErrorInfo(0, &left), S_OK);  // taken either way
}

// The description counts only if the component vouches for the interface that was called. In
// DescriptionForAnotherInterface it vouches for IID_IUnknown while CheckedCall asks about
// IID_IDispatch, so the answer is S_FALSE and the system's text for E_FAIL is expected.
INSTANTIATE_TEST_SUITE_P(
    ComErrors, FailedCall,
    ::testing::Values(
        CallCase{"Description", E_FAIL, L"Sensorn \u00e4r inte ansluten", true, IID_IDispatch, true},
        CallCase{"DescriptionWithoutSupportErrorInfo", E_FAIL, L"Sensorn \u00e4r inte ansluten", false, IID_IDispatch,
                 false},
        CallCase{"DescriptionForAnotherInterface", E_FAIL, L"Sensorn \u00e4r inte ansluten", true, IID_IUnknown, false},
        CallCase{"EmptyDescription", E_FAIL, L"", true, IID_IDispatch, false},
        CallCase{"NoErrorObject", E_ACCESSDENIED, nullptr, true, IID_IDispatch, false},
        CallCase{"NoErrorObjectNoSystemText", static_cast<HRESULT>(0x80047A11), nullptr, true, IID_IDispatch, false}),
    [](const ::testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

TEST_F(ComErrors, SuccessCodesPassThrough) {
    // S_FALSE is a success code other than S_OK. It has to come back unchanged, although the
    // component has also set an error object.
    component.callResult = S_FALSE;
    component.errorDescription = L"not an error";
    EXPECT_EQ(CheckedCall(&component, IID_IDispatch, [&] { return component.GetTypeInfoCount(nullptr); }), S_FALSE);
    EXPECT_EQ(CheckHResult(S_OK), S_OK);
}

TEST_F(ComErrors, AnErrorObjectIsReportedOnlyOnce) {
    component.errorDescription = L"Scripted failure";
    // The first translation takes the error object off the thread. The second gets a bare E_FAIL
    // with nothing behind it, so it falls back to the system's text.
    EXPECT_EQ(CallError(component.GetTypeInfoCount(nullptr), &component, IID_IDispatch).Message(), L"Scripted failure");
    EXPECT_EQ(CallError(E_FAIL, &component, IID_IDispatch).Message(), HResultText(E_FAIL));
}

// A description left on the thread by an earlier failure never names a later one.
void LeaveStaleDescription() {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_TRUE(SUCCEEDED(CreateErrorInfo(&create)));
    create->SetDescription(const_cast<LPOLESTR>(L"Stale description"));
    ComPtr<IErrorInfo> info;
    create.As(&info);
    SetErrorInfo(0, info.Get());
}

TEST_F(ComErrors, AStaleDescriptionNeverAppearsInALaterFailure) {
    // The component still vouches for IDispatch, so that check alone would let the stale
    // description through; it has to be cleared before the call.
    component.errorDescription = nullptr;  // fails without an error object of its own
    LeaveStaleDescription();
    try {
        CheckedCall(&component, IID_IDispatch, [&] { return component.GetTypeInfoCount(nullptr); });
        FAIL() << "no error raised";
    } catch (const GeneralError& error) {
        EXPECT_EQ(error.Message(), HResultText(E_FAIL));
    }

    LeaveStaleDescription();  // creation and QueryInterface failures: the system's text
    try {
        CheckHResult(REGDB_E_CLASSNOTREG);
        FAIL() << "no error raised";
    } catch (const GeneralError& error) {
        EXPECT_EQ(error.Message(), HResultText(REGDB_E_CLASSNOTREG));
    }
    ComPtr<IErrorInfo> left;
    // A plain result check uses no error object, yet it must remove the one it finds.
    EXPECT_NE(GetErrorInfo(0, &left), S_OK);

    LeaveStaleDescription();  // and a failed Invoke
    component.invokeResult = DISP_E_MEMBERNOTFOUND;
    EXPECT_EQ(InvokeFailureText(), HResultText(DISP_E_MEMBERNOTFOUND));
    EXPECT_NE(GetErrorInfo(0, &left), S_OK);
}

// --- a failed Invoke -----------------------------------------------------------------------

struct InvokeCase {
    const char* name;
    HRESULT result;
    const wchar_t* description;
    SCODE code;
    bool deferFillIn;
    // A function and not a string, so the system's text is looked up when the test runs and not
    // when the cases are built.
    std::wstring (*expected)();
};

class FailedInvoke : public ComErrors, public ::testing::WithParamInterface<InvokeCase> {};

TEST_P(FailedInvoke, RaisesTheExceptionsDescriptionOrElseTheSystemsTextAndFreesItsStrings) {
    const InvokeCase& c = GetParam();
    component.invokeResult = c.result;
    component.exceptionDescription = c.description;
    component.exceptionCode = c.code;
    component.deferFillIn = c.deferFillIn;
    // InvokeFailureText also checks that the strings were freed, so each case covers the clean-up
    // as well as the message.
    EXPECT_EQ(InvokeFailureText(), c.expected());
}

// The message falls back in steps: description, then the exception's code, then the call's own
// result. With a null description and E_ACCESSDENIED the code gives the text; with an empty
// description and S_OK the code names no failure, so the text is that of DISP_E_EXCEPTION.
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
    // The ten characters include a null after the fourth (C, colon, backslash, a). A copy that
    // stopped at the null would have length 4.
    UniqueBstr text(std::wstring(L"C:\\a\0b.dcm", 10));
    ASSERT_NE(text.get(), nullptr);
    EXPECT_EQ(SysStringLen(text.get()), 10u);
    const BSTR owned = text.get();
    UniqueBstr moved(std::move(text));
    EXPECT_EQ(text.get(), nullptr);
    // The same pointer shows that the string was handed over and not copied.
    EXPECT_EQ(moved.get(), owned);
}

TEST(UniqueVariant, BoolIsTheAutomationTrueAndMovesOwnership) {
    UniqueVariant on = UniqueVariant::Bool(true);
    EXPECT_EQ(on.get()->vt, VT_BOOL);
    // VARIANT_TRUE is -1, not 1, so a plain conversion from bool would fail here.
    EXPECT_EQ(on.get()->boolVal, VARIANT_TRUE);
    EXPECT_EQ(UniqueVariant::Bool(false).get()->boolVal, VARIANT_FALSE);
    UniqueVariant moved(std::move(on));
    // The source must end up VT_EMPTY so that only the new owner clears the value.
    EXPECT_EQ(on.get()->vt, VT_EMPTY);
    EXPECT_EQ(moved.get()->vt, VT_BOOL);
}

}  // namespace
}  // namespace marvessa::win32
