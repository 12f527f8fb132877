/*
 * Builds the list of measured channels from the detecting rows and the measurement state, and
 * words their names for files, legends and comment lines. For each row it settles the buffer, a
 * unique name, the role and the calibration input, then asks the state for the response and the
 * distortion. The transfer function comes last, because it divides the first two finished
 * responses. Names are made safe for files once, here, and the later helpers build on them.
 */
#include "app/measured_channels.h"

#include <algorithm>

#include "measure/input_transfer.h"

namespace scopelab {
namespace {

std::string bufferName(const BufferNameTable& names, int32_t buffer) {
    // The count is capped at the table's capacity, so an overlarge total cannot read past the
    // arrays. The first matching entry wins; a buffer without one is named by its number, such as
    // "buffer 7".
    const int32_t total = std::min<int32_t>(names.bufftotal, kTableCapacity);
    for (int32_t i = 0; i < total; ++i) {
        if (names.bufd1[static_cast<std::size_t>(i)] == buffer) return names.bufd0[static_cast<std::size_t>(i)];
    }
    return "buffer " + std::to_string(buffer);
}

ChannelRole roleOf(int32_t buffer, uint32_t sentOutputs) {
    if (buffer != kLch && buffer != kRch) return ChannelRole::kOther;
    // `sentOutputs` is a bit mask: 1 for the left output, 2 for the right. For Rch with mask 1,
    // the own bit 2 is missing but a tone is sent, so it reads crosstalk; with mask 3 both sides
    // are driven, and with 0 neither role applies.
    const uint32_t own = buffer == kLch ? 1u : 2u;
    if (sentOutputs & own) return ChannelRole::kDriven;
    return sentOutputs != 0 ? ChannelRole::kCrosstalk : ChannelRole::kOther;
}

// A buffer's name as a part of a file name: a byte that would leave the
// folder or is not plain text ('/', a control byte, a blank) becomes '_'.
std::string fileSuffix(std::string name) {
    for (char& ch : name) {
        // Where char is signed, bytes from 0x80 up would be negative and pass as control bytes;
        // the cast keeps UTF-8 names intact.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '/' || byte <= 0x20 || byte == 0x7f) ch = '_';
    }
    return name.empty() ? std::string("_") : name;
}

// `name`, or with "-2", "-3", ... after it when a channel already has it, so
// no two channels write the same file.
std::string unusedName(const MeasuredChannels& made, const std::string& name) {
    auto taken = [&made](const std::string& n) {
        return std::any_of(made.channels.begin(), made.channels.end(),
                           [&n](const ChannelResult& r) { return r.name == n; });
    };
    if (!taken(name)) return name;
    // Ends because the channels are finite. Buffers "a b" and "a/b" both become "a_b", and the
    // second is then named "a_b-2".
    for (int32_t k = 2;; ++k) {
        const std::string numbered = name + "-" + std::to_string(k);
        if (!taken(numbered)) return numbered;
    }
}

}  // namespace

MeasuredChannels measuredChannels(MeasurementState& state, const DetectorRows& rows, const BufferNameTable& names,
                                  bool calibrated) {
    MeasuredChannels out;
    if (!rows.found) return out;
    for (int32_t c = 0; c < std::min(rows.channels, MeasurementState::kChannels); ++c) {
        ChannelResult r;
        r.channel = c;
        r.buffer = rows.channelReturning[static_cast<std::size_t>(c)];
        r.bufferName = bufferName(names, r.buffer);
        r.name = r.buffer == kLch ? "left" : r.buffer == kRch ? "right" : fileSuffix(r.bufferName);
        // A script's buffer named as Lch's or Rch's channel ("left", "right")
        // would write over their files: it is named "buffer-NAME" instead.
        if (r.buffer != kLch && r.buffer != kRch && (r.name == "left" || r.name == "right"))
            r.name = "buffer-" + r.name;
        // Runs after the "buffer-" prefix is added, so the final name is the one checked against
        // the channels already in `out`.
        r.name = unusedName(out, r.name);
        r.role = roleOf(r.buffer, rows.sentOutputs);
        // Only Rch uses the right calibration; a buffer of the script's own falls to the left one.
        r.input = r.buffer == kRch ? CalibrationChannel::kRight : CalibrationChannel::kLeft;
        r.response = state.response(c, calibrated, r.input);
        r.distortion = state.distortion(c, r.input);
        out.channels.push_back(std::move(r));
    }
    if (out.channels.size() >= 2) {
        InputTransferResult t;
        t.measured = 0;
        t.reference = 1;
        // Checked against the channels too, as the transfer function's file is named in the same
        // way as theirs.
        t.name = unusedName(out, out.channels[0].name + "-over-" + out.channels[1].name);
        t.response = inputTransfer(out.channels[0].response, out.channels[1].response);
        out.transfer = std::move(t);
    }
    return out;
}

std::string ChannelResult::description() const {
    std::string text = name + " input (" + bufferName + ")";
    const bool left = name == "left";
    switch (role) {
    case ChannelRole::kDriven:
        return text + ", the tone sent to the " + (left ? "left" : "right") + " output: its response";
    case ChannelRole::kCrosstalk:
        return text + ", the tone sent to the " + (left ? "right" : "left") + " output only: its crosstalk";
    case ChannelRole::kOther: break;
    }
    // Only kOther gets here. For a buffer above 1 the text starts over with the script's own
    // spelling, dropping the word "input" and the name altered for files.
    if (buffer > 1) text = "buffer " + bufferName;
    return text;
}

std::string InputTransferResult::description(const std::vector<ChannelResult>& channels) const {
    auto named = [&channels](int32_t c) {
        const ChannelResult& r = channels[static_cast<std::size_t>(c)];
        return r.name + " (" + r.bufferName + ")";
    };
    return "transfer function between two inputs: " + named(measured) + " over " + named(reference) +
           ", in the same sweeps (the path's delay and latency cancel)";
}

std::vector<ShownChannel> furtherChannels(const MeasuredChannels& channels) {
    std::vector<ShownChannel> out;
    auto add = [&out](const std::string& name, const PreciseResponse& response) {
        ShownChannel shown{legendName(name), {}};
        for (const PreciseRow& r : response.rows) shown.curve.push_back(ResponseRow{r.hz, r.db, r.degrees});
        out.push_back(std::move(shown));
    };
    // Starts at 1 because the caller draws the first channel itself.
    for (std::size_t c = 1; c < channels.channels.size(); ++c)
        add(channels.channels[c].name, channels.channels[c].response);
    if (channels.transfer) add(channels.transfer->name, channels.transfer->response);
    return out;
}

std::string legendName(std::string name) {
    for (char& ch : name) {
        if (ch == '-') ch = ' ';
    }
    return name;
}

std::string channelFileName(const std::string& path, const std::string& name) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot counts as an extension only when it is in the last path part and not its first
    // character. "run.1/out" gives "run.1/out-left", "dir/.data" gives "dir/.data-left", and
    // "a.b.frd" splits at the last dot to give "a.b-left.frd".
    const bool extension = dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    if (!extension) return path + "-" + name;
    return path.substr(0, dot) + "-" + name + path.substr(dot);
}

}  // namespace scopelab
