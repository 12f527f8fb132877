#pragma once
// Every channel a measuring script measures, as the outputs show it: one
// entry for each returning buffer the script multiplies by the tones
// (engine/detector_rows.h), in the order of the script's rows, each with its
// own response and distortion, and the transfer function between the first
// two inputs (the first over the second, measure/input_transfer.h). A script
// of one channel has one entry, equal to Oscilloscope::preciseResponse() and
// preciseDistortion().
//
// Thread safety: plain values, made and read on the GUI thread (or the
// headless tool's main thread).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/measurement_state.h"
#include "engine/detector_rows.h"
#include "export/response_export.h"
#include "measure/chain_calibration.h"
#include "measure/precise_distortion.h"
#include "measure/precise_response.h"
#include "script/tables.h"

namespace scopelab {

// What an input reads of the tone the script sends.
enum class ChannelRole {
    kDriven,     // the tone is sent to the output of its side: its response
    kCrosstalk,  // the tone is sent to the other side's output only: its crosstalk
    kOther,      // neither (a buffer other than Lch and Rch, or no tone sent)
};

struct ChannelResult {
    int32_t channel = 0;  // 0: the first the script measures
    int32_t buffer = -1;  // the returning buffer: kLch, kRch or one of the script's own
    // "left" (Lch), "right" (Rch), or the script's name of the buffer
    // ("buffer-left", "buffer-right" for one the script names so): the
    // outputs' name of the channel, and the suffix of its files.
    std::string name;
    std::string bufferName;  // as the script names it: "Lch", "Rch", ...
    ChannelRole role = ChannelRole::kOther;
    CalibrationChannel input = CalibrationChannel::kLeft;  // whose calibration file applies
    PreciseResponse response;
    DistortionTable distortion;

    // "left input (Lch), the tone sent to the right output only: its
    // crosstalk", for a comment line and the summary.
    std::string description() const;
};

struct InputTransferResult {
    int32_t measured = 0, reference = 1;  // the channels, by their index
    std::string name;                     // "left-over-right": the suffix of its files
    PreciseResponse response;

    // "transfer function between two inputs: left (Lch) over right (Rch),
    // ...", for a comment line and the summary.
    std::string description(const std::vector<ChannelResult>& channels) const;
};

struct MeasuredChannels {
    std::vector<ChannelResult> channels;  // empty: no measuring shape
    std::optional<InputTransferResult> transfer;  // with two channels or more

    bool stereo() const { return channels.size() > 1; }
};

// The channels of `rows` (a compile's detecting rows, its buffers named in
// `names`) with the results `state` holds for them, calibrated against each
// channel's reference when `calibrated`.
MeasuredChannels measuredChannels(MeasurementState& state, const DetectorRows& rows, const BufferNameTable& names,
                                  bool calibrated);

// Every channel after the first and the transfer function, as curves to
// draw beside the first channel (named as ShownChannel says: "right", "left
// over right").
std::vector<ShownChannel> furtherChannels(const MeasuredChannels& channels);

// A channel's name as a legend shows it: "left-over-right" as "left over right".
std::string legendName(std::string name);

// The file name of channel `name` when a run writes several: `path` with
// "-NAME" before its extension ("out.frd" with "left" gives "out-left.frd",
// "out" gives "out-left").
std::string channelFileName(const std::string& path, const std::string& name);

}  // namespace scopelab
