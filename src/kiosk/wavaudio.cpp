/*
 * Converts between WAV bytes and mono 16-bit samples at kVoiceRate. decodeWav() walks the chunks,
 * averages the channels and resamples; trimSilence() narrows the result to its audible part;
 * encodeWav() writes samples back under a 44-byte header. decodeAll() runs the first two over a
 * set of files. The small readers and writers at the top handle little-endian numbers byte by
 * byte, so neither alignment nor the machine's byte order matters.
 */
#include "kiosk/wavaudio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kiosk {

namespace {

// Does no range check: the caller must make sure that four bytes exist at this offset. The
// unsigned cast keeps bytes above 127 from being sign-extended into the higher ones.
quint32 u32At(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint16 u16At(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData()) + at;
    return quint16(p[0] | (p[1] << 8));
}

std::int16_t s16At(const QByteArray &b, qint64 at)
{
    return static_cast<std::int16_t>(u16At(b, at));
}

QByteArray tagAt(const QByteArray &b, qint64 at)
{
    return b.mid(at, 4);
}

void putU32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void putU16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

} // namespace

// Accepts uncompressed 16-bit PCM with any nonzero channel count and rate. The error text is set
// only for zero channels or a zero rate; other refusals return nothing and leave it untouched.
std::optional<Samples> decodeWav(const QByteArray &bytes, QString *error)
{
    const qint64 length = bytes.size();
    if (length < 12 || tagAt(bytes, 0) != "RIFF" || tagAt(bytes, 8) != "WAVE")
        return std::nullopt;

    bool haveFormat = false;
    bool haveData = false;
    quint32 channels = 0;
    quint32 rate = 0;
    quint32 bits = 0;
    qint64 dataStart = 0;
    qint64 dataLength = 0;
    // 64-bit offsets: a chunk size near 4 GiB cannot wrap the walk back into the file.
    qint64 offset = 12;
    while (offset + 8 <= length) {
        const QByteArray id = tagAt(bytes, offset);
        const qint64 size = u32At(bytes, offset + 4);
        if (id == "fmt ") {
            // The fields read below end 24 bytes after the chunk's start, so this check covers all
            // of them.
            if (offset + 24 > length)
                return std::nullopt;
            if (u16At(bytes, offset + 8) != 1)
                return std::nullopt;
            channels = u16At(bytes, offset + 10);
            rate = u32At(bytes, offset + 12);
            bits = u16At(bytes, offset + 22);
            haveFormat = true;
        } else if (id == "data") {
            dataStart = offset + 8;
            // A data chunk that claims more than the file holds is cut to the bytes present.
            dataLength = std::min(size, length - dataStart);
            haveData = true;
        }
        // RIFF chunks are padded to an even length and the size leaves the pad byte out: a size of
        // 5 advances 8 + 5 + 1 = 14 bytes.
        offset += 8 + size + (size & 1);
    }
    if (!haveFormat || !haveData || bits != 16)
        return std::nullopt;
    // Both values are divisors below, so zero must be turned away first.
    if (channels == 0 || rate == 0) {
        if (error)
            *error = channels == 0 ? QStringLiteral("the format declares no channels")
                                   : QStringLiteral("the format declares no sample rate");
        return std::nullopt;
    }

    // Two bytes per sample and channel; an incomplete last frame is dropped by the division.
    const qint64 frames = dataLength / (2 * qint64(channels));
    std::vector<double> mono(static_cast<std::size_t>(frames));
    for (qint64 f = 0; f < frames; ++f) {
        double sum = 0;
        for (quint32 c = 0; c < channels; ++c)
            sum += s16At(bytes, dataStart + (f * channels + c) * 2);
        mono[static_cast<std::size_t>(f)] = sum / channels;
    }

    // Linear resampling: x is the position of output i in source frames. At a source rate of half
    // kVoiceRate, output 1 falls at x = 0.5, midway between frames 0 and 1. With no frames
    // outLength is 0, so the loop does not index the empty buffer.
    const qint64 outLength = frames * kVoiceRate / rate;
    Samples out(static_cast<std::size_t>(outLength));
    for (qint64 i = 0; i < outLength; ++i) {
        const double x = double(i) * rate / kVoiceRate;
        const qint64 g = qint64(std::floor(x));
        const qint64 next = std::min(g + 1, frames - 1);
        const double t = x - double(g);
        const double v = mono[static_cast<std::size_t>(g)] * (1 - t) + mono[static_cast<std::size_t>(next)] * t;
        out[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
    }
    return out;
}

// Returns a view into the caller's samples, not a copy, so their storage must outlive it.
std::span<const std::int16_t> trimSilence(std::span<const std::int16_t> samples)
{
    if (samples.empty())
        return samples;
    const qint64 length = qint64(samples.size());
    int peak = 0;
    for (const std::int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    // Loud means at least 5% of the peak, but not less than 250: a peak of 10000 gives 500, while
    // a peak of 2000 gives 250 instead of 100.
    const double threshold = std::max(peak * 0.05, 250.0);
    const auto loud = [&](qint64 i) { return std::abs(int(samples[static_cast<std::size_t>(i)])) >= threshold; };

    qint64 start = 0;
    while (start < length && !loud(start))
        ++start;
    qint64 end = length - 1;
    // If nothing is loud, start equals length and end stays on the last sample, so up to 720
    // samples from the end are kept.
    if (start < length) {
        end = start;
        for (qint64 i = length - 1; i > start; --i) {
            if (loud(i)) {
                end = i;
                break;
            }
        }
    }
    // Samples kept on either side of the loud part so that soft beginnings and endings are not cut
    // off; the bounds below keep them inside the clip.
    constexpr qint64 kMargin = 720;
    const qint64 from = std::max<qint64>(start - kMargin, 0);
    const qint64 to = std::min(end + kMargin, length - 1);
    return samples.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from + 1));
}

QByteArray encodeWav(std::span<const std::int16_t> samples)
{
    const auto dataBytes = quint32(samples.size() * 2);
    QByteArray out;
    out.reserve(44 + qsizetype(dataBytes));
    out.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 100 samples make 200 data bytes and a size
    // of 236.
    putU32(out, 36 + dataBytes);
    out.append("WAVE");
    out.append("fmt ");
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, 1);
    putU32(out, kVoiceRate);
    // Bytes per second, then bytes per frame: one channel of two bytes. Both must change if the
    // sample format does.
    putU32(out, kVoiceRate * 2);
    putU16(out, 2);
    putU16(out, 16);
    out.append("data");
    putU32(out, dataBytes);
    for (const std::int16_t s : samples)
        putU16(out, static_cast<quint16>(s));
    return out;
}

QHash<QString, std::optional<Samples>> decodeAll(const QHash<QString, QByteArray> &files)
{
    QHash<QString, std::optional<Samples>> out;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const std::optional<Samples> decoded = decodeWav(it.value());
        if (!decoded) {
            // A file that cannot be decoded keeps its key with no samples, so the result has the
            // same keys as the input.
            out.insert(it.key(), std::nullopt);
            continue;
        }
        const auto trimmed = trimSilence(*decoded);
        // The copy is needed because trimmed points into decoded, which ends with this pass of the
        // loop.
        out.insert(it.key(), Samples(trimmed.begin(), trimmed.end()));
    }
    return out;
}

} // namespace kiosk
