#pragma once
// The buffer name table (names of the signals a script uses, mapped to buffer
// numbers) and the command table (one row per compiled assignment line).
//
// Thread safety: both tables are owned by the GUI thread, which compiles
// scripts into them. The audio thread never reads them directly; it runs a
// copy of the command table published through engine/network_snapshot.h.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace scopelab {

constexpr int32_t kTableCapacity = 100;

// Buffer numbers with a fixed meaning.
enum BufferNumber : int32_t {
    kLch = 0,
    kRch = 1,
    kCh1 = 2,
    kCh2 = 3,
    kSpa = 4,
    kFirstUserBuffer = 5,
    kLastBuffer = 10,
    kDiscardBuffer = 99,    // destination "dummy"
    kNoOperand = 999,       // a source column the opcode does not use
};

// The buffers a block runs on: numbers 0 to kLastBuffer.
constexpr int32_t kBufferCount = kLastBuffer + 1;

// The opcodes of the command table (column cmnd0).
enum Opcode : int32_t {
    kOpGain = 1,
    kOpAdd = 2,
    kOpVolume = 3,
    kOpSin = 4,
    kOpMul = 5,
    kOpIir1 = 6,
    kOpIir2 = 7,
    kOpFir1 = 8,
    kOpFir2 = 9,
    kOpPulse = 10,
    kOpChirp = 11,
    kOpAve = 12,
    kOpVfo = 13,
    kOpTg = 14,
    kOpCos = 15,
    kOpPhase = 16,
    kOpExpSweep = 17,
};

// The result of buffserch when the name table is full and the name is new.
constexpr int32_t kNameTableFull = -1;

struct BufferNameTable {
    std::array<std::string, kTableCapacity> bufd0;
    std::array<int32_t, kTableCapacity> bufd1{};
    int32_t bufftotal = 0;

    // Entries 0 to 4: "Lch", "Rch", "ch1", "ch2", "spa" with numbers 0 to 4.
    void setFixedNames();

    // Empties the user entries (5 up to bufftotal-1) and sets bufftotal to 5.
    void buffclr();

    // The number of the last entry whose name contains `name`; a name found
    // nowhere is appended with the next number. Writes the lookup log line.
    // When the table is full and the name is new, nothing is written and the
    // result is kNameTableFull.
    int32_t buffserch(std::string_view name);
};

struct CommandTable {
    std::array<int32_t, kTableCapacity> cmnd0{};  // opcode
    std::array<int32_t, kTableCapacity> cmnd1{};  // destination buffer
    std::array<int32_t, kTableCapacity> cmnd2{};  // first source buffer
    std::array<int32_t, kTableCapacity> cmnd3{};  // second source buffer
    std::array<float, kTableCapacity> cmnd4{};    // first parameter
    std::array<float, kTableCapacity> cmnd5{};    // second parameter
    int32_t commtotal = 0;
};

}  // namespace scopelab
