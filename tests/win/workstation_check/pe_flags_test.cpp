// What the built programs tell the Windows loader: ASLR (high-entropy on x64), DEP and Terminal
// Server awareness, read from their PE headers.
#include <gtest/gtest.h>

#include "support/build_paths.h"
#include "support/files.h"
#include "support/utf8.h"
#include "workstation_check/pe_header.h"

namespace marvessa::test {
namespace {

TEST(PeFlags, ProgramAndCheckAreTerminalServerAwareWithAslrAndDep) {
    for (const wchar_t* name : {L"MarvessaSironaSensor.exe", L"MarvessaSironaSensorCheck.exe"}) {
        SCOPED_TRACE(ToUtf8(name));
        const std::optional<PeHeader> header = ReadPeHeader(ReadFileBytes(BinPath(name)).substr(0, kPeHeaderBytes));
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->machine, sizeof(void*) == 8 ? kMachineAmd64 : kMachineI386);
        EXPECT_TRUE(header->dllCharacteristics & kTerminalServerAware);
        EXPECT_TRUE(header->dllCharacteristics & kDynamicBase);
        EXPECT_TRUE(header->dllCharacteristics & kNxCompatible);
        EXPECT_FALSE(header->characteristics & kRelocationsStripped);  // ASLR needs the relocations
        EXPECT_EQ((header->dllCharacteristics & kHighEntropyVa) != 0, header->is64Bit);
    }
}

}  // namespace
}  // namespace marvessa::test
