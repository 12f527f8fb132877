#include "script/compiler.h"

#include <cmath>
#include <optional>

#include "base/contracts.h"
#include "base/number_text.h"
#include "base/system_log.h"
#include "script/keywords.h"

namespace scopelab {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Thrown where a line fails; the compile's line number is added when caught.
struct CompileError {
    CompileCode code;
    std::string message;
};

// The five values of a row. They are set only by a keyword and carried over
// to a following line that matches none.
struct RowValues {
    int32_t opcode = 0;
    int32_t source1 = 0;
    int32_t source2 = 0;
    float param1 = 0;
    float param2 = 0;
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != npos; }

bool isBlankLine(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') return false;
    return true;
}

std::string lineMessage(int32_t line, std::string_view what) {
    return "line " + std::to_string(line) + ": " + std::string(what);
}

class Compiler {
public:
    Compiler(CompileTarget& target, const SweepCheck& checkSweep) : t_(target), checkSweep_(checkSweep) {}

    CompileResult run(std::string_view script) {
        // A last line without a newline counts as if it had one.
        std::string text(script);
        if (!text.empty() && text.back() != '\n') text.push_back('\n');

        t_.names.buffclr();
        t_.spesw = 0;
        try {
            compileLines(text);
        } catch (const CompileError& error) {
            t_.commands.commtotal = 0;
            return {line_, error.code, error.message};
        }
        return {};
    }

private:
    CompileTarget& t_;
    const SweepCheck& checkSweep_;
    RowValues row_;
    bool rowSet_ = false;  // some line of this compile has set the row values
    int32_t rows_ = 0;     // assignment lines so far
    int32_t line_ = 0;     // number of the line being compiled, from 1

    void compileLines(std::string_view text) {
        // T is text[pos, end). The first "=" of T is remembered, so a long run
        // of lines without one is not searched again for every line.
        std::size_t pos = 0;
        std::size_t nextEq = text.find('=');
        while (true) {
            ++line_;
            if (nextEq != npos && nextEq < pos) nextEq = text.find('=', pos);
            const std::size_t nlAt = text.find('\n', pos);
            // A character that is not found counts as index 0.
            const std::size_t e = nextEq == npos ? 0 : nextEq - pos;
            const std::size_t n = nlAt == npos ? 0 : nlAt - pos;
            if (e == 0 && n == 0) return;
            const std::string_view rest = text.substr(pos);
            const bool assignment = 0 < e && e < n;
            std::string_view destination, body;
            if (assignment) {
                destination = rest.substr(0, e);
                body = rest.substr(e + 1, n - e);
            } else {
                body = rest.substr(0, n);
            }
            pos += n + 1;
            if (assignment || !isBlankLine(body)) compileLine(assignment, destination, body);
            if (e == 0) return;
        }
    }

    int32_t lookup(std::string_view name) {
        const int32_t number = t_.names.buffserch(name);
        if (number == kNameTableFull)
            throw CompileError{CompileCode::kTooManyNames,
                               lineMessage(line_, "more than " + std::to_string(kTableCapacity) + " buffer names")};
        return number;
    }

    void compileLine(bool assignment, std::string_view destination, std::string_view body) {
        const std::size_t open = body.find('(');
        const std::size_t comma = body.find(',');
        const std::size_t close = body.find(')');
        if (open == npos || comma == npos || close == npos || !(open < comma && comma < close))
            throw CompileError{CompileCode::kMalformedLine,
                               lineMessage(line_, assignment ? "expected name=keyword(first,second)"
                                                             : "expected keyword(first,second)")};
        if (assignment && rows_ >= kTableCapacity)
            throw CompileError{CompileCode::kTooManyRows,
                               lineMessage(line_, "more than " + std::to_string(kTableCapacity) + " rows")};
        if (assignment) ++rows_;

        int32_t destinationNumber = 0;
        if (assignment) destinationNumber = contains(destination, "dummy") ? kDiscardBuffer : lookup(destination);

        const std::string_view first = body.substr(open + 1, comma - open - 1);
        const std::string_view second = body.substr(comma + 1, close - comma - 1);
        systemLog(std::string(body) + " p1=" + std::string(first) + " p2=" + std::string(second));

        const bool matched = applyKeywords(body, first, second);
        if (matched) rowSet_ = true;

        if (!assignment) return;
        if (!rowSet_)
            throw CompileError{CompileCode::kNothingToRepeat,
                               lineMessage(line_, "no keyword, and no earlier line to repeat")};
        const int32_t r = rows_ - 1;
        CommandTable& c = t_.commands;
        c.cmnd0[r] = row_.opcode;
        c.cmnd1[r] = destinationNumber;
        c.cmnd2[r] = row_.source1;
        c.cmnd3[r] = row_.source2;
        c.cmnd4[r] = row_.param1;
        c.cmnd5[r] = row_.param2;
        c.commtotal = rows_;
        systemLog("--------buffer No=" + std::to_string(destinationNumber));
        if (destinationNumber > kLastBuffer && destinationNumber != kDiscardBuffer)
            throw CompileError{CompileCode::kTooManyBuffers, "Over 10 buffers limit"};
    }

    // An argument of kind `kind` as `keyword` reads it, into the next free
    // source or parameter column of `row`.
    void readArgument(ArgumentKind kind, std::string_view text, std::string_view keyword, RowValues& row,
                      int32_t& sources, int32_t& params) {
        if (kind == ArgumentKind::kUnread) return;
        if (kind == ArgumentKind::kBuffer) {
            (sources++ == 0 ? row.source1 : row.source2) = lookup(text);
            return;
        }
        const float v = readScriptNumber(text);
        if (kind == ArgumentKind::kChannel && (v < 1 || v > 3))
            throw CompileError{CompileCode::kChannelOutOfRange,
                               std::string(keyword) + " 2nd parameter should be 1,2 or 3"};
        if (kind == ArgumentKind::kSlider && (std::fabs(v) < 1 || std::fabs(v) > 3))
            throw CompileError{CompileCode::kSliderOutOfRange, std::string(keyword) + " No should be +/-1,2 or 3"};
        (params++ == 0 ? row.param1 : row.param2) = v;
    }

    // The row values of a keyword that sets them: its opcode and its two
    // arguments, read first then second.
    void setRow(const Keyword& k, std::string_view first, std::string_view second) {
        RowValues row{k.opcode, kNoOperand, kNoOperand, 0, 0};
        int32_t sources = 0, params = 0;
        readArgument(k.first, first, k.name, row, sources, params);
        readArgument(k.second, second, k.name, row, sources, params);
        if (k.row == RowKind::kIirCommand && t_.designIir) t_.designIir(truncateToInt32(row.param1));
        if (k.row == RowKind::kSweepCommand && checkSweep_) {
            if (std::string refused = checkSweep_(row.param1); !refused.empty())
                throw CompileError{CompileCode::kSweepRefused, lineMessage(line_, refused)};
        }
        row_ = row;
    }

    // "fresp(t,0)": a response point every t seconds, in blocks.
    void switchMeasurementOn(std::string_view first) {
        const float interval =
            static_cast<float>(t_.smplrate) * readScriptNumber(first) / static_cast<float>(t_.samples);
        t_.inten = truncateToInt32(interval);
        t_.spesw = 1;
    }

    // Every keyword the body contains acts, in table order; true when one of
    // them set the row values.
    bool applyKeywords(std::string_view body, std::string_view first, std::string_view second) {
        bool rowSet = false;
        for (const Keyword& k : kKeywords) {
            if (!contains(body, k.name)) continue;
            if (k.row == RowKind::kMeasurementDirective) {
                switchMeasurementOn(first);
                continue;
            }
            setRow(k, first, second);
            rowSet = true;
        }
        return rowSet;
    }
};

}  // namespace

CompileResult compileScript(std::string_view script, CompileTarget& target, const SweepCheck& checkSweep) {
    contracts::requireOutsideBlockCycle("scripts are compiled outside the block cycle");
    return Compiler(target, checkSweep).run(script);
}

}  // namespace scopelab
