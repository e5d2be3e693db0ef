#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiosk {

// The voice's one working format: signed 16-bit, one channel, 24 000 samples a second.
using Samples = std::vector<std::int16_t>;
inline constexpr int kVoiceRate = 24000;

// The samples of a 16-bit PCM WAVE file, mixed to one channel and resampled to the working rate.
// None for a file that is not one; none with `error` set when its format cannot be played at all
// (no channels, no sample rate).
std::optional<Samples> decodeWav(const QByteArray &bytes, QString *error = nullptr);

// The clip without its quiet ends, keeping 30 ms of them on each side: a view on the same samples.
std::span<const std::int16_t> trimSilence(std::span<const std::int16_t> samples);

// A WAVE file of the samples in the working format (44 header bytes, then the samples).
QByteArray encodeWav(std::span<const std::int16_t> samples);

// Every clip decoded and trimmed; none where it does not decode. Pure: runs on a worker.
QHash<QString, std::optional<Samples>> decodeAll(const QHash<QString, QByteArray> &files);

} // namespace kiosk
