/*
 * Picks the part of one limits set that a shown channel can be judged by. The index decides first:
 * below the channel count it is an input, sorted by its role; otherwise it is the transfer
 * function, sorted by the roles of its two inputs. A result without limits carries the reason as
 * text.
 */
#include "app/channel_limits.h"

namespace scopelab {

ChannelLimits channelLimits(const MeasuredChannels& channels, std::size_t c, const ResponseLimits& limits) {
    ChannelLimits out;
    const std::string named = "limits " + limits.name + ": not judged: ";
    if (c < channels.channels.size()) {
        if (channels.channels[c].role != ChannelRole::kCrosstalk) {
            out.limits = limits;
            out.limits->crosstalk = {};
            out.distortion = true;
            return out;
        }
        if (!limits.crosstalk.given()) {
            out.notJudged = named + "the channel reads the crosstalk, and the limits file has no crosstalk section";
            return out;
        }
        ResponseLimits crosstalk;
        crosstalk.name = limits.name;
        // The crosstalk curve takes the magnitude's place, so it is judged as a magnitude would
        // be; phase stays unset.
        crosstalk.magnitude = limits.crosstalk;
        crosstalk.magnitudeName = "crosstalk";
        out.limits = std::move(crosstalk);
        return out;
    }
    // Reached only for an index past the inputs, so `transfer` must be set.
    const InputTransferResult& t = *channels.transfer;
    for (const int32_t input : {t.measured, t.reference}) {
        if (channels.channels[static_cast<std::size_t>(input)].role == ChannelRole::kCrosstalk) {
            out.notJudged = named + "the " + channels.channels[static_cast<std::size_t>(input)].name +
                            " input reads the crosstalk, so the transfer function is no device's response";
            return out;
        }
    }
    ResponseLimits response;
    response.name = limits.name;
    response.magnitude = limits.magnitude;
    response.phase = limits.phase;
    out.limits = std::move(response);
    return out;
}

}  // namespace scopelab
