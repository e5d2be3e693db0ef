/*
 * Builds small WAV files in memory and checks how they are decoded, trimmed and encoded as 16-bit
 * mono samples at 24000 per second. The helpers stack up: number writers fill the chunks, and
 * riff() wraps the chunks into a file, so a test can leave out or damage a single part. Decoding
 * has two kinds of failure, and the tests keep them apart: input the decoder doesn't take leaves
 * the error text empty, while a format that can't be played sets it.
 */
#include <QtTest>

#include <cmath>

#include "kiosk/wavaudio.h"

using kiosk::Samples;

namespace {

// WAV numbers are little endian, lowest byte first: 24000 is 0x5DC0 and is written as C0 5D 00 00.
void putU32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void putU16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

// Always 24 bytes: 8 of id and size, then 16 of fields. The two derived fields follow from the
// arguments; 24000 Hz mono at 16 bits gives 48000 bytes per second and 2 bytes per frame.
QByteArray fmtChunk(quint16 format, quint16 channels, quint32 rate, quint16 bits)
{
    QByteArray c("fmt ");
    putU32(c, 16);
    putU16(c, format);
    putU16(c, channels);
    putU32(c, rate);
    putU32(c, rate * channels * bits / 8);
    putU16(c, quint16(channels * bits / 8));
    putU16(c, bits);
    return c;
}

// Chunks start on even offsets, so an odd body gets a pad byte that the size field doesn't count.
// The 7 bytes of "INFOabc" are stored with size 7 but take up 8.
QByteArray chunk(const QByteArray &id, const QByteArray &body)
{
    QByteArray c(id);
    putU32(c, quint32(body.size()));
    c += body;
    if (body.size() % 2)
        c.append('\0');
    return c;
}

QByteArray pcm(const std::vector<qint16> &values)
{
    QByteArray b;
    for (const qint16 v : values)
        putU16(b, quint16(v));
    return b;
}

QByteArray riff(const QByteArray &chunks)
{
    QByteArray f("RIFF");
    // The RIFF size leaves out its own 8 byte header but includes the 4 bytes of "WAVE".
    putU32(f, quint32(4 + chunks.size()));
    return f + "WAVE" + chunks;
}

} // namespace

class TestWavAudio : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // 11 bytes, one short of the 12 that the RIFF header needs.
        QTest::newRow("too short") << QByteArray("RIFF0000WAV");
        QTest::newRow("not RIFF") << QByteArray("RIFX0000WAVE") + fmtChunk(1, 1, 24000, 16) + chunk("data", pcm({1}));
        // Two 16-bit values fill one 32-bit frame, so the data is complete and the refusal is due
        // to the format code.
        QTest::newRow("float, even at 32 bits") << riff(fmtChunk(3, 1, 24000, 32) + chunk("data", pcm({1, 2})));
        QTest::newRow("8-bit") << riff(fmtChunk(1, 1, 24000, 8) + chunk("data", pcm({1})));
        QTest::newRow("24-bit") << riff(fmtChunk(1, 1, 24000, 24) + chunk("data", pcm({1, 2, 3})));
        QTest::newRow("no data chunk") << riff(fmtChunk(1, 1, 24000, 16));
        QTest::newRow("no format chunk") << riff(chunk("data", pcm({1, 2})));
        // Leaves the chunk's id and size and 6 of the 16 bytes that the size promises.
        QTest::newRow("format chunk cut short") << riff(fmtChunk(1, 1, 24000, 16).left(14));
    }
    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QString error;
        QVERIFY(!kiosk::decodeWav(bytes, &error));
        QVERIFY(error.isEmpty());
    }

    void unplayableFormatsAreErrors_data()
    {
        QTest::addColumn<quint16>("channels");
        QTest::addColumn<quint32>("rate");
        QTest::newRow("no channels") << quint16(0) << quint32(24000);
        QTest::newRow("no sample rate") << quint16(1) << quint32(0);
    }
    void unplayableFormatsAreErrors()
    {
        QFETCH(quint16, channels);
        QFETCH(quint32, rate);
        QString error;
        QVERIFY(!kiosk::decodeWav(riff(fmtChunk(1, channels, rate, 16) + chunk("data", pcm({1, 2, 3, 4}))), &error));
        QVERIFY(!error.isEmpty());
    }

    void monoAtWorkingRateIsUnchanged()
    {
        const std::vector<qint16> values{0, 1, -1, 32767, -32768, 1234};
        const auto out = kiosk::decodeWav(riff(fmtChunk(1, 1, 24000, 16) + chunk("data", pcm(values))));
        QVERIFY(out);
        QCOMPARE(*out, Samples(values.begin(), values.end()));
    }

    // Left and right are averaged, (1000 + 3000) / 2 = 2000, and 44100 frames become 24000, so the
    // clip still lasts one second.
    void stereoAt44100BecomesOneSecondMono()
    {
        std::vector<qint16> values;
        for (int i = 0; i < 44100; ++i) {
            values.push_back(1000);
            values.push_back(3000);
        }
        const auto out = kiosk::decodeWav(riff(fmtChunk(1, 2, 44100, 16) + chunk("data", pcm(values))));
        QVERIFY(out);
        QCOMPARE(out->size(), std::size_t(24000));
        QCOMPARE((*out)[12345], qint16(2000));
    }

    // Doubling the rate puts a midpoint after each frame: between 100 and -101 lies -0.5, which
    // becomes -1, and between -101 and 7 lies -47.
    void halfRateIsInterpolatedHalfway()
    {
        const auto out = kiosk::decodeWav(riff(fmtChunk(1, 1, 12000, 16) + chunk("data", pcm({0, 100, -101, 7}))));
        QVERIFY(out);
        // Halves round away from zero; the last frame has no neighbour and is held.
        QCOMPARE(*out, (Samples{0, 50, 100, -1, -101, -47, 7, 7}));
    }

    void otherChunksAndPadBytesAreSkipped()
    {
        const QByteArray data = chunk("data", pcm({5, 6, 7}));
        const QByteArray plain = riff(fmtChunk(1, 1, 24000, 16) + data);
        // The extra chunk has an odd length on purpose: a reader that forgot the pad byte would
        // look for the data chunk one byte too early.
        const QByteArray withList = riff(fmtChunk(1, 1, 24000, 16) + chunk("LIST", "INFOabc") + data);
        QCOMPARE(kiosk::decodeWav(withList), kiosk::decodeWav(plain));
        QCOMPARE(*kiosk::decodeWav(withList), (Samples{5, 6, 7}));
    }

    void dataPastTheEndIsReadAsFarAsItGoes()
    {
        // The size field fills the 4 bytes before the 6 data bytes. It has to be overwritten
        // before chop(), which shifts the offsets counted from the end.
        QByteArray file = riff(fmtChunk(1, 1, 24000, 16) + chunk("data", pcm({5, 6, 7})));
        // Claim 4 GiB - 1 of data and cut the last sample in half.
        file[file.size() - 3 * 2 - 4] = char(0xFF);
        file[file.size() - 3 * 2 - 3] = char(0xFF);
        file[file.size() - 3 * 2 - 2] = char(0xFF);
        file[file.size() - 3 * 2 - 1] = char(0xFF);
        file.chop(1);
        QCOMPARE(*kiosk::decodeWav(file), (Samples{5, 6}));
    }

    void trimSilence_data()
    {
        QTest::addColumn<int>("peak");
        QTest::addColumn<int>("quiet");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("length");
        // 2400 quiet samples (100 ms), 1000 loud ones, 2400 quiet ones, the quiet at `quiet`.
        QTest::newRow("30 ms of each silent side kept")
            << 10000 << 0 << qsizetype(2400 - 720) << qsizetype(1000 + 1440);
        QTest::newRow("peak 10000: threshold 500, 499 is quiet")
            << 10000 << 499 << qsizetype(2400 - 720) << qsizetype(1000 + 1440);
        // 499 was quiet beside a peak of 10000, yet 260 counts as sound beside 3000: the threshold
        // moves with the peak. With nothing quiet, all 5800 samples stay.
        QTest::newRow("peak 3000: threshold 250, 260 counts")
            << 3000 << 260 << qsizetype(0) << qsizetype(2400 + 1000 + 2400);
    }
    void trimSilence()
    {
        QFETCH(int, peak);
        QFETCH(int, quiet);
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, length);
        Samples clip(2400, qint16(quiet));
        clip.insert(clip.end(), 1000, qint16(peak));
        // The closing silence is negative, so loudness has to be judged by magnitude.
        clip.insert(clip.end(), 2400, qint16(-quiet));
        const auto trimmed = kiosk::trimSilence(clip);
        // The result is a view into clip and not a copy; the pointer difference is meaningful only
        // because both share one buffer.
        QCOMPARE(trimmed.data() - clip.data(), from);
        QCOMPARE(qsizetype(trimmed.size()), length);
    }

    void trimOfAQuietClipKeepsItsTail()
    {
        // Parentheses give 5000 samples of value 100; braces would give just two samples. With
        // nothing loud, the last 720 samples (30 ms) remain, or the whole clip if it is shorter.
        const Samples quiet(5000, 100);
        const auto trimmed = kiosk::trimSilence(quiet);
        QCOMPARE(trimmed.size(), std::size_t(720));
        QCOMPARE(trimmed.data(), quiet.data() + 5000 - 720);
        const Samples shortQuiet(300, 100);
        QCOMPARE(kiosk::trimSilence(shortQuiet).size(), std::size_t(300));
        QVERIFY(kiosk::trimSilence(Samples{}).empty());
    }

    void encodeWritesTheHeaderAndRoundTrips()
    {
        Samples samples(24000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = qint16(std::lround(8000 * std::sin(double(i) / 10)));
        const QByteArray file = kiosk::encodeWav(samples);
        // 44 header bytes plus 24000 samples of 2 bytes. The RIFF size at offset 4 is 8 less, and
        // the byte rate at 28 equals the data size at 40 because the clip lasts one second.
        QCOMPARE(file.size(), 48044);
        QCOMPARE(file.left(4), QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 4), 48036u);
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 24), 24000u);
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 28), 48000u);
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), 48000u);
        QCOMPARE(*kiosk::decodeWav(file), samples);
    }
};

QTEST_APPLESS_MAIN(TestWavAudio)
#include "tst_wavaudio.moc"
