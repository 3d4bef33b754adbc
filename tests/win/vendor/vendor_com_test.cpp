// The vendor components over COM, against the sensor simulator: what arrives at the component
// (its trace), the errors that come back, and that every reference is released.
#include "platform/win32/vendor_com.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "common/general_error.h"
#include "platform/win32/com_support.h"
#include "simulator_fixture.h"
#include "support/files.h"
#include "support/unix_program.h"
#include "support/utf8.h"
#include "support/wine_paths.h"

namespace marvessa::win32 {
namespace {

using marvessa::test::ToUtf8;
using testing::InOrder;
using testing::SettingsDialogCloser;
using testing::SimulatorTest;

// Adds the components under test to the simulator fixture. The member is built before SetUp starts
// OLE and destroyed after TearDown ends it, so what it creates belongs in locals of the test body,
// which are gone when TearDown checks the trace.
class VendorCom : public SimulatorTest {
protected:
    ComVendorComponents vendor;
};

// --- the acquisition control ---------------------------------------------------------------

TEST_F(VendorCom, CreatingTheControlInitialisesItAndFreeingItClosesItAndTakesTheSiteBack) {
    auto control = vendor.CreateAcquisitionControl();
    const auto created = Trace();
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.front(), "create AcquireCtrl");
    // Checked apart from the next expectation, so the order of InitNew and SetClientSite is left
    // open.
    EXPECT_TRUE(InOrder(created, {"AcquireCtrl InitNew"}));
    EXPECT_TRUE(InOrder(created, {"AcquireCtrl SetClientSite set"}));
    // InOrder with a single line serves as a search; its failure means that no Close has been
    // traced yet.
    EXPECT_FALSE(InOrder(created, {"AcquireCtrl Close"}));

    control.reset();
    const auto freed = Trace();
    // The site has to be withdrawn after Close and before the last release; a site left in place
    // could keep the control and its container holding each other.
    EXPECT_TRUE(InOrder(freed, {"AcquireCtrl SetClientSite set", "AcquireCtrl Close", "AcquireCtrl SetClientSite null",
                                "destroy AcquireCtrl"}));
    // Nothing may reach the control after it is destroyed, so this line has to be the last one.
    EXPECT_EQ(freed.back(), "destroy AcquireCtrl");
}

TEST_F(VendorCom, PropertyWritesArriveInOrderWithTheirVariantTypes) {
    auto control = vendor.CreateAcquisitionControl();
    control->SetAutoAcquire(false);
    control->SetUSBAutoDetect(true);
    control->SetTwelveBitAcquisition(true);
    // 65602 does not fit in 16 bits (65602 - 65536 = 66), so a value cut to a short would show in
    // the trace. The later -2 checks that the sign survives.
    control->SetParentWindow(65602);
    // Writes two properties a second time with other values, so a write that was dropped or merged
    // with an earlier one would break the expected order.
    control->SetAutoAcquire(true);
    control->SetParentWindow(-2);

    // True appears as -1, the value of VARIANT_TRUE.
    EXPECT_TRUE(InOrder(Trace(), {"AcquireCtrl put_AutoAcquire VT_BOOL 0", "AcquireCtrl put_USBAutoDetect VT_BOOL -1",
                                  "AcquireCtrl put_TwelveBitAcquisition VT_BOOL -1",
                                  "AcquireCtrl put_ParentWindow VT_I4 65602", "AcquireCtrl put_AutoAcquire VT_BOOL -1",
                                  "AcquireCtrl put_ParentWindow VT_I4 -2"}));
}

TEST_F(VendorCom, ImageStatusAnswersInTheScriptsOrder) {
    WriteScript("status 7 5 -1 12\n");
    auto control = vendor.CreateAcquisitionControl();
    std::vector<std::int32_t> answers;
    for (int i = 0; i < 5; ++i) {
        answers.push_back(control->GetImageStatus());
    }
    // Five calls on four scripted answers: the last one, 12, repeats once the script runs out. The
    // -1 shows that negative answers pass through as values and are not taken for errors.
    EXPECT_EQ(answers, (std::vector<std::int32_t>{7, 5, -1, 12, 12}));
}

TEST_F(VendorCom, SettingsDialogShowsAndReturnsOnceAnswered) {
    auto control = vendor.CreateAcquisitionControl();
    // Started before the dialog is opened, because the call below returns only once the dialog has
    // been answered, and this thread cannot do that while it waits.
    SettingsDialogCloser closer;
    control->ShowPropertiesDialog();
    EXPECT_GT(closer.Answered(), 0);
    EXPECT_TRUE(InOrder(Trace(), {"AcquireCtrl ShowPropertiesDialog"}));
}

// --- scripted failures ---------------------------------------------------------------------

struct FailureCase {
    // Also the name of the test case, so it may hold only letters, digits and underscores.
    const char* method;  // the simulator's name for the call
    // Gets the path as an argument, because the test's folder does not exist yet when the cases
    // are built. As this is a plain function pointer, the lambdas cannot capture anything.
    void (*run)(IVendorComponents& vendor, const std::wstring& dicomPath);
    // A failed creation, and a call on an interface the object gives no error objects for,
    // report the system's text for the failure (E_FAIL from the simulator).
    bool systemText = false;
};

class ScriptedFailure : public VendorCom, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ScriptedFailure, ComesBackAsGeneralErrorWithTheComponentsDescriptionWhereItVouchesForIt) {
    const std::string method = GetParam().method;
    // The text holds characters outside ASCII, so it also tests the way from the UTF-8 script
    // through the component to the wide message. The method name is ASCII and can be widened
    // character by character.
    const std::wstring description = L"Sensorn \u00e4r upptagen \u2013 " + std::wstring(method.begin(), method.end());
    // For put_AutoAcquire the second line reads "fail put_AutoAcquire" followed by the
    // description, which ends in the method name; a message from another call would therefore not
    // match.
    WriteScript("# one failing call\nfail " + method + " " + ToUtf8(description) + "\n");
    try {
        GetParam().run(vendor, File(L"failed.dcm"));
        FAIL() << "no error raised";
    } catch (const GeneralError& error) {
        // For the systemText cases the scripted description must be absent, although the simulator
        // was given one.
        EXPECT_EQ(error.Message(), GetParam().systemText ? HResultText(E_FAIL) : description);
    }
}

std::unique_ptr<IImageObject> NewImage(IVendorComponents& vendor) {
    // The factory is a temporary that is released when this statement ends, so the image has to
    // live on without it.
    return vendor.CreateImageDataFactory()->CreateUnassignedImage();
}

// Each case makes the calls that lead up to the scripted one, and those must succeed, or the
// message would not match. InitNew has no call of its own here, since creating the control runs
// it.
INSTANTIATE_TEST_SUITE_P(
    VendorCom, ScriptedFailure,
    ::testing::Values(
        FailureCase{"create_AcquireCtrl", [](IVendorComponents& v, const std::wstring&) { v.CreateAcquisitionControl(); },
                    true},
        FailureCase{"InitNew", [](IVendorComponents& v, const std::wstring&) { v.CreateAcquisitionControl(); }, true},
        FailureCase{"put_ParentWindow",
                    [](IVendorComponents& v, const std::wstring&) { v.CreateAcquisitionControl()->SetParentWindow(1); }},
        FailureCase{"put_AutoAcquire",
                    [](IVendorComponents& v, const std::wstring&) { v.CreateAcquisitionControl()->SetAutoAcquire(true); }},
        FailureCase{"put_TwelveBitAcquisition",
                    [](IVendorComponents& v, const std::wstring&) {
                        v.CreateAcquisitionControl()->SetTwelveBitAcquisition(true);
                    }},
        FailureCase{"put_USBAutoDetect",
                    [](IVendorComponents& v, const std::wstring&) { v.CreateAcquisitionControl()->SetUSBAutoDetect(true); }},
        FailureCase{"GetImageStatus",
                    [](IVendorComponents& v, const std::wstring&) { v.CreateAcquisitionControl()->GetImageStatus(); }},
        FailureCase{"ShowPropertiesDialog",
                    [](IVendorComponents& v, const std::wstring&) {
                        // The control is created before the closer and so is released after the
                        // closer's thread has ended.
                        auto control = v.CreateAcquisitionControl();
                        SettingsDialogCloser closer;  // in case the dialog shows before the failure
                        control->ShowPropertiesDialog();
                    }},
        FailureCase{"create_DataFactory", [](IVendorComponents& v, const std::wstring&) { v.CreateImageDataFactory(); },
                    true},
        FailureCase{"create_ViewSetItem", [](IVendorComponents& v, const std::wstring&) { v.CreateViewSetItem(); },
                    true},
        FailureCase{"CreateUnassignedImage", [](IVendorComponents& v, const std::wstring&) { NewImage(v); }},
        FailureCase{"Slot76", [](IVendorComponents& v, const std::wstring&) { NewImage(v)->Slot76(); }},
        FailureCase{"AcquireImage",
                    [](IVendorComponents& v, const std::wstring&) {
                        auto control = v.CreateAcquisitionControl();
                        auto image = NewImage(v);
                        // The view-set item is a temporary that lasts until the end of this
                        // statement, so it is still alive during the call.
                        control->AcquireImage(*image, *v.CreateViewSetItem());
                    }},
        FailureCase{"Slot83",
                    [](IVendorComponents& v, const std::wstring& dicomPath) {
                        auto control = v.CreateAcquisitionControl();
                        auto image = NewImage(v);
                        // Slot83 is the simulator's name for the export. An image is acquired
                        // first, so that the scripted failure is not confused with the one for an
                        // object that holds no image.
                        control->AcquireImage(*image, *v.CreateViewSetItem());
                        image->ExportDicom(dicomPath);
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.method); });

TEST_F(VendorCom, ExportingAnImageThatHoldsNoneFailsWithTheComponentsWords) {
    auto image = NewImage(vendor);
    try {
        image->ExportDicom(File(L"empty.dcm"));
        FAIL() << "no error raised";
    } catch (const GeneralError& error) {
        // No failure is scripted here; the text is the simulator's own and still has to reach the
        // caller unchanged.
        EXPECT_EQ(error.Message(), L"The image object holds no image");
    }
}

// --- the simulator not registered ----------------------------------------------------------

// Unregisters the simulator for one test and registers it again at the end, whatever happens.
class SimulatorUnregistered : public VendorCom {
protected:
    using Entry = HRESULT(STDAPICALLTYPE*)();

    void SetUp() override {
        // Registers the simulator, starts OLE and opens the folder first; the class is taken away
        // only after that.
        VendorCom::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this one has to
        // look for it and stop.
        if (HasFatalFailure()) {
            return;
        }
        // Kept loaded until TearDown, because registerServer_ points into the DLL.
        simulator_ = LoadLibraryW(testing::SimulatorPath().c_str());
        ASSERT_NE(simulator_, nullptr);
        // Stored before anything is unregistered, so TearDown can restore the registration even if
        // a later assertion fails.
        registerServer_ = Entry(reinterpret_cast<void*>(GetProcAddress(simulator_, "DllRegisterServer")));
        const auto unregisterServer = Entry(reinterpret_cast<void*>(GetProcAddress(simulator_, "DllUnregisterServer")));
        ASSERT_NE(registerServer_, nullptr);
        ASSERT_NE(unregisterServer, nullptr);
        ASSERT_EQ(unregisterServer(), S_OK);
    }

    void TearDown() override {
        if (registerServer_ != nullptr) {
            // Has to run before the library is freed below, since the function lies in it.
            EXPECT_EQ(registerServer_(), S_OK);
        }
        if (simulator_ != nullptr) {
            FreeLibrary(simulator_);
        }
        // The base comes last, in reverse of SetUp, and still checks the trace for leftover
        // objects.
        VendorCom::TearDown();
    }

private:
    HMODULE simulator_ = nullptr;
    Entry registerServer_ = nullptr;
};

// The two codes show where creation stops: REGDB_E_CLASSNOTREG is COM's answer for a class id
// without a registration, CO_E_CLASSSTRING for a class name that cannot be turned into a class id.
TEST_F(SimulatorUnregistered, CreationFailsWithTheSystemsWordsForTheMissingClass) {
    const struct {
        const char* what;
        void (*create)(IVendorComponents&);
        HRESULT expected;
    } cases[] = {
        {"acquisition control", [](IVendorComponents& v) { v.CreateAcquisitionControl(); }, REGDB_E_CLASSNOTREG},
        {"image data factory", [](IVendorComponents& v) { v.CreateImageDataFactory(); }, CO_E_CLASSSTRING},
        {"view-set item", [](IVendorComponents& v) { v.CreateViewSetItem(); }, CO_E_CLASSSTRING},
    };
    for (const auto& c : cases) {
        // Names the component in the failure output, since the three cases share the same
        // expectations.
        SCOPED_TRACE(c.what);
        try {
            c.create(vendor);
            // ADD_FAILURE lets the loop go on with the other components, where FAIL would leave
            // the test.
            ADD_FAILURE() << "no error raised";
        } catch (const GeneralError& error) {
            // Needed beside the comparison, which would also hold if both texts were empty.
            EXPECT_FALSE(error.Message().empty());
            EXPECT_EQ(error.Message(), HResultText(c.expected));
        }
    }
}

// --- one acquisition from start to end -----------------------------------------------------

TEST_F(VendorCom, RoundTripExportsAValidDicomFileAndReleasesEverything) {
    const std::wstring dicomPath = File(L"RTG_IO_tmp.dcm");
    auto control = vendor.CreateAcquisitionControl();
    auto factory = vendor.CreateImageDataFactory();
    auto image = factory->CreateUnassignedImage();
    image->Slot76();
    auto item = vendor.CreateViewSetItem();
    control->SetParentWindow(4242);
    control->AcquireImage(*image, *item);
    image->ExportDicom(dicomPath);
    // A second call after the export; since InOrder steps past each match, the trace must show
    // Slot76 once before and once after Slot83.
    image->Slot76();
    // Released by hand in this order, because the trace below expects the item, factory, image and
    // control to be destroyed one after the other. The image thus outlives its factory.
    item.reset();
    factory.reset();
    image.reset();
    control.reset();

    EXPECT_TRUE(InOrder(Trace(), {"DataFactory CreateUnassignedImage ImageObject", "ImageObject Slot76",
                                  "create ViewSetItem", "AcquireCtrl put_ParentWindow VT_I4 4242",
                                  "AcquireCtrl AcquireImage ImageObject ViewSetItem",
                                  "ImageObject Slot83 " + ToUtf8(dicomPath), "ImageObject Slot76", "destroy ViewSetItem",
                                  "destroy DataFactory", "destroy ImageObject", "AcquireCtrl Close",
                                  "AcquireCtrl SetClientSite null", "destroy AcquireCtrl"}));

    // The control was handed the very image object the factory made.
    std::string created, acquired;
    // Works on the raw trace, because Trace drops the numbers that tell objects apart. From
    // "DataFactory#1 CreateUnassignedImage ImageObject#2" the group takes ImageObject#2.
    const std::regex createdImage(R"(DataFactory#\d+ CreateUnassignedImage (ImageObject#\d+))");
    const std::regex acquiredImage(R"(AcquireCtrl#\d+ AcquireImage (ImageObject#\d+) ViewSetItem#\d+)");
    for (const std::string& line : RawTrace()) {
        std::smatch match;
        if (std::regex_match(line, match, createdImage)) {
            created = match[1];
        } else if (std::regex_match(line, match, acquiredImage)) {
            acquired = match[1];
        }
    }
    // Without this, two empty strings would pass as equal when neither line was found.
    EXPECT_FALSE(created.empty());
    EXPECT_EQ(acquired, created);

    // Stops here if there is no file, as the validator would have nothing to read.
    ASSERT_TRUE(marvessa::test::FileExists(dicomPath));
    // The validator is a Unix program, so it needs the path in Unix form.
    const auto verdict =
        marvessa::test::RunUnixProgram("/usr/bin/dciodvfy", {marvessa::test::UnixPathFromWindows(dicomPath)});
    // Both streams are joined, so an error is found whichever one it was written to.
    const std::string output = verdict.stdOut + verdict.stdErr;
    EXPECT_EQ(verdict.exitCode, 0) << output;
    // Checked besides the exit code, so a reported error fails the test even when the validator
    // exits with 0.
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;
}

}  // namespace
}  // namespace marvessa::win32
