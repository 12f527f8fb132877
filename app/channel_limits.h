#pragma once
// What each channel of a script measuring several is judged against, by
// what it reads of the tone:
// - a channel whose own output carries the tone (its response), or a
//   buffer other than Lch and Rch: the magnitude, phase and THD curves, as
//   one channel is;
// - a channel that reads the other side's tone only (its crosstalk): the
//   file's crosstalk curve alone, its dB at most the curve; without one it
//   is not judged, and says so (response limits would always fail it);
// - the transfer function between the first two inputs: the magnitude and
//   phase curves, when neither input is a crosstalk (the timing reference:
//   both inputs carry the tone); otherwise it is the response over a leak,
//   not judged.
//
// Thread safety: plain values; GUI thread (or the headless tool's main
// thread), never the audio thread.

#include <cstddef>
#include <optional>
#include <string>

#include "app/measured_channels.h"
#include "export/limits_file.h"

namespace scopelab {

struct ChannelLimits {
    std::optional<ResponseLimits> limits;  // none: not judged
    bool distortion = false;               // the THD curve applies (the channel's distortion is given)
    std::string notJudged;                 // why not judged: "limits X: not judged: ..."
};

// The limits shown channel `c` (channels first, then the transfer function,
// as app/channel_outputs.h counts them) is judged against.
ChannelLimits channelLimits(const MeasuredChannels& channels, std::size_t c, const ResponseLimits& limits);

}  // namespace scopelab
