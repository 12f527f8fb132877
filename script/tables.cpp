/*
 * Maps signal names to buffer numbers, with five fixed entries in front and the script's own names
 * appended behind them. setFixedNames has to run before the first lookup, because buffclr resets
 * the count but does not write the fixed names.
 */
#include "script/tables.h"

#include "base/system_log.h"

namespace scopelab {

void BufferNameTable::setFixedNames() {
    static constexpr const char* kFixed[] = {"Lch", "Rch", "ch1", "ch2", "spa"};
    for (int32_t i = 0; i < kFirstUserBuffer; ++i) {
        bufd0[i] = kFixed[i];
        bufd1[i] = i;
    }
    bufftotal = kFirstUserBuffer;
}

void BufferNameTable::buffclr() {
    for (int32_t i = kFirstUserBuffer; i < bufftotal && i < kTableCapacity; ++i) bufd0[i].clear();
    bufftotal = kFirstUserBuffer;
}

int32_t BufferNameTable::buffserch(std::string_view name) {
    int32_t found = -1;
    // The loop runs on after a match so that the last one wins: with "L1" at 5 and "L12" at 6,
    // looking up "L1" gives 6.
    for (int32_t i = 0; i < bufftotal && i < kTableCapacity; ++i) {
        // The entry's name is searched for `name`; an empty name matches nothing.
        if (!name.empty() && std::string_view(bufd0[i]).find(name) != std::string_view::npos) found = i;
    }
    int32_t result;
    if (found >= 0) {
        result = bufd1[found];
    } else if (bufftotal < kTableCapacity) {
        result = bufftotal;
        bufd0[result] = std::string(name);
        bufd1[result] = result;
        bufftotal = result + 1;
    } else {
        result = kNameTableFull;
    }
    systemLog("*****************************buffer=" + std::string(name) + " No=" + std::to_string(result));
    return result;
}

}  // namespace scopelab
