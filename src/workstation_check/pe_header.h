#pragma once
// The few fields of a Windows program's PE header that say which processor it is built for and
// how the loader may treat it (ASLR, DEP, Terminal Server awareness).
#include <cstdint>
#include <optional>
#include <string_view>

namespace marvessa {

constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;

constexpr std::uint16_t kRelocationsStripped = 0x0001;  // file header characteristics

constexpr std::uint16_t kHighEntropyVa = 0x0020;  // optional header DllCharacteristics
constexpr std::uint16_t kDynamicBase = 0x0040;
constexpr std::uint16_t kNxCompatible = 0x0100;
constexpr std::uint16_t kTerminalServerAware = 0x8000;

struct PeHeader {
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    std::uint16_t dllCharacteristics = 0;
    bool is64Bit = false;  // PE32+
};

// How many bytes of the file's start ReadPeHeader needs at most for an ordinary program.
constexpr std::size_t kPeHeaderBytes = 4096;

// The header of a program or DLL from the first bytes of its file; none when they are not one.
std::optional<PeHeader> ReadPeHeader(std::string_view bytes);

}  // namespace marvessa
