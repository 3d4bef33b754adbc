/*
 * Tests how message names are registered with a host window and how notifications are then sent to
 * it. The fixture registers against a fake host, so the ids are in settings before a test body
 * runs. Notify passes those settings to NotifyHost, and the tests read the outcome from the fake's
 * sent messages and atoms, the shared call log and the collected log lines. Text travels as an
 * atom of at most 255 UTF-16 units.
 */
#include "host_link/host_link.h"

#include <gtest/gtest.h>

#include "fakes/fakes.h"

namespace marvessa {
namespace {

using fakes::CallLog;
using fakes::FakeHostMessages;

class HostLinkTest : public testing::Test {
protected:
    // Registration leaves three Register calls in log, so a test that expects an empty log has to
    // clear it first.
    HostLinkTest() {
        settings.HostWnd = 4660;
        RegisterHostMessages(settings, host);
    }
    void Notify(std::uint16_t id, std::uintptr_t wParam, std::optional<std::wstring> text) {
        NotifyHost(settings, host, id, wParam, text, [this](const std::wstring& line) { logged.push_back(line); });
    }
    // Declared ahead of host, which is built from it: members are initialised in declaration order
    // and destroyed in reverse.
    CallLog log;
    FakeHostMessages host{log};
    RunSettings settings;
    std::vector<std::wstring> logged;
};

TEST_F(HostLinkTest, RegistersTheThreeNamesInOrder) {
    EXPECT_EQ(log.calls, (std::vector<std::wstring>{L"host.Register XRAY_TRANSFERRED", L"host.Register XRAY_NEW_IMAGE",
                                                    L"host.Register XRAY_STATUS_CHANGED"}));
    EXPECT_EQ(settings.MsgXrayTransferred, host.IdOf(L"XRAY_TRANSFERRED"));
    EXPECT_EQ(settings.MsgXrayNewImage, host.IdOf(L"XRAY_NEW_IMAGE"));
    EXPECT_EQ(settings.MsgXrayStatusChanged, host.IdOf(L"XRAY_STATUS_CHANGED"));
}

TEST_F(HostLinkTest, FailedRegistrationKeepsZeroAndThatMessageIsNeverSent) {
    host.failingRegistrations.insert(L"XRAY_NEW_IMAGE");
    // A second settings object is needed because the fixture's own was registered before the
    // failure was arranged.
    RunSettings other;
    other.HostWnd = 1;
    RegisterHostMessages(other, host);
    EXPECT_EQ(other.MsgXrayNewImage, 0);
    EXPECT_NE(other.MsgXrayStatusChanged, 0);
    log.calls.clear();
    NotifyHost(other, host, other.MsgXrayNewImage, 12, L"C:\\x.dcm", [](const std::wstring&) {});
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(HostLinkTest, SendsTheTextAsAnAtom) {
    Notify(settings.MsgXrayNewImage, 12, L"C:\\Xray\\12\\Rtg12_1.dcm");
    // ASSERT rather than EXPECT, since indexing sent[0] after a failed size check would read past
    // the end.
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].window, 4660);
    EXPECT_EQ(host.sent[0].message, settings.MsgXrayNewImage);
    EXPECT_EQ(host.sent[0].wParam, 12u);
    EXPECT_EQ(host.sent[0].atomText, L"C:\\Xray\\12\\Rtg12_1.dcm");
}

TEST_F(HostLinkTest, NothingWithoutHostWindowOrMessageId) {
    settings.HostWnd = 0;
    log.calls.clear();
    Notify(settings.MsgXrayNewImage, 12, L"C:\\a.dcm");
    // The window is put back so that the zero message id alone must stop the second call.
    settings.HostWnd = 4660;
    Notify(0, 12, L"C:\\a.dcm");
    EXPECT_TRUE(log.calls.empty());  // no atom made, nothing sent
}

TEST_F(HostLinkTest, EmptyOrAbsentTextGivesLParamZeroAndStillSends) {
    Notify(settings.MsgXrayStatusChanged, 0x008000, L"");
    Notify(settings.MsgXrayTransferred, 12, std::nullopt);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].lParam, 0);
    EXPECT_EQ(host.sent[0].wParam, 0x008000u);
    EXPECT_EQ(host.sent[1].lParam, 0);
    EXPECT_TRUE(host.atoms.empty());
}

TEST_F(HostLinkTest, TextOfExactly255UnitsTravelsWhole) {
    // 3 + 248 + 4 = 255 units, the longest text that still fits.
    const std::wstring text = L"C:\\" + std::wstring(248, L'a') + L".dcm";
    ASSERT_EQ(text.size(), 255u);
    Notify(settings.MsgXrayNewImage, 1, text);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].atomText, text);
    EXPECT_TRUE(logged.empty());
}

TEST_F(HostLinkTest, LongerTextIsSentWithoutAtomRatherThanCut) {
    // 3 + 249 + 4 = 256, one unit over: the message still goes out, with lParam 0, and the whole
    // text goes to the log line instead.
    const std::wstring text = L"C:\\" + std::wstring(249, L'a') + L".dcm";
    Notify(settings.MsgXrayNewImage, 1, text);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].lParam, 0);
    EXPECT_TRUE(host.atoms.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(text), std::wstring::npos);
}

TEST_F(HostLinkTest, LimitCountsUtf16UnitsNotCharacters) {
    // A character outside the basic plane takes two units: 127 of them and one more take 255
    // units, 128 of them 256. (These native tests run where wchar_t holds a whole character.)
    static_assert(sizeof(wchar_t) == 4);
    const std::wstring fits = std::wstring(127, static_cast<wchar_t>(0x1F9B7));
    const std::wstring tooLong = fits + static_cast<wchar_t>(0x1F9B7);
    // Both texts hold 128 wchar_t here, so a check on size() alone could not tell them apart.
    Notify(settings.MsgXrayStatusChanged, 1, fits + L"x");
    Notify(settings.MsgXrayStatusChanged, 1, tooLong);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].atomText, fits + L"x");
    EXPECT_EQ(host.sent[1].lParam, 0);
}

}  // namespace
}  // namespace marvessa
