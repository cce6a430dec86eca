/*
 * Tests how TRawImageQueue::ConvertFrame turns one raw frame into a processed element, and what
 * else it changes while doing so. The fixture owns an 8-bit raw pool and a processed pool sized
 * kRows x kColumns, plus a workspace. Each test takes free elements, fills a raw frame with seeded
 * random pixels and a fixed trailer, converts it, and checks the pixels and the property record.
 * Expected pixels are built by calling the same white-balance, demosaic, grey and sharpen
 * functions directly. The cases cover plain copies, two-byte pixels, choosing between colour and
 * grey, sharpening order, drops counted in RawDropCount, and the single-frame request buffer.
 */
#include "RawImageQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace camera
{
namespace
{

// Both sizes are even, so the frame holds whole Bayer quads; the drop test breaks this with kRows
// - 1. A frame is 96 pixels, so a three-byte output is 288 bytes.
constexpr int32_t kRows = 8, kColumns = 12;

// Every pool here is fresh, so a take that finds nothing is a broken pool.
template <class T> T *must(T *element)
{
    // It throws instead of using ASSERT_ because gtest's fatal assertions can only be used in
    // functions that return void; gtest reports the uncaught exception as a test failure.
    if (!element) throw std::logic_error("pool has no free element");
    return element;
}

class ConvertFrameTest : public testing::Test
{
protected:
    // The fourth constructor argument is the bit depth. Tests that need two-byte pixels build
    // their own pool at 10 instead of using raw_.
    ConvertFrameTest() : raw_(kRows, kColumns, 4, 8), processed_(kRows, kColumns, 4) {}

    // A raw frame of camera `id` whose planes and trailer agree on kRows x kColumns.
    TRawElement *frame(TRawImageQueue &pool, int32_t id, unsigned seed = 1)
    {
        // The stored Rows/Columns and the trailer's Row/Column are set to the same size, because
        // ConvertFrame drops a frame when they disagree.
        TRawElement *element = must(pool.TakeFree());
        element->Rows = kRows;
        element->Columns = kColumns;
        // The fields are positional. The tests map them as follows: id goes to CameraID, 8 to
        // YStart, 400 to ExposureTime, 14/15/16 to the red/green/blue gains, 1234 to TimeStamp, 42
        // to UserMark and 2 to CCDFrequency.
        element->Header =
            TRawFrameHeader{id, kRows, kColumns, 0, 0, 8, 400, 14, 15, 16, 1234, 1, 7, 42, 10, 2};
        // The generator is reseeded on every call, so two frames built with the same seed have
        // identical pixels.
        std::mt19937 rng(seed);
        for (int32_t k = 0; k < kRows * kColumns; ++k) {
            element->Plane0[k] = static_cast<uint8_t>(rng());
            // The null check lets the same filler serve pools without a second plane. Second-plane
            // bytes are masked to 0..15.
            if (element->Plane1) element->Plane1[k] = static_cast<uint8_t>(rng() & 0x0F);
        }
        return element;
    }

    // The red and blue gain ratios 143 and 117 are what colour frames report in place of the
    // trailer's 14 and 16.
    static TFrameSettings settings(int32_t frameType, int32_t deviceType, int32_t bayer = 1)
    {
        TFrameSettings s;
        s.FrameType = frameType;
        s.BayerFilterType = bayer;
        s.Camera.DeviceType = deviceType;
        s.Camera.RedGainRatio = 143;
        s.Camera.BlueGainRatio = 117;
        return s;
    }

    TRawImageQueue raw_;
    TProcessedDataQueue processed_;
    // The reference calls in the tests reuse this workspace, so the expected pixels are computed
    // with the same scratch space as the conversion.
    TImageWorkspace work_;
};

TEST_F(ConvertFrameTest, RawFrameCopiesPixelsAndHeader)
{
    TRawElement *in = frame(raw_, 3);
    // The pixels are copied before conversion, so the comparison does not depend on whether
    // ConvertFrame alters the input plane.
    const std::vector<uint8_t> pixels(in->Plane0, in->Plane0 + kRows * kColumns);
    TProcessedElement *out = must(processed_.TakeFree());
    // Device type 4 is monochrome and FT_RAW copies the plane byte for byte, so the output must
    // equal the 96 input bytes.
    ASSERT_TRUE(raw_.ConvertFrame(*in, *out, processed_, settings(FT_RAW, 4), work_));
    EXPECT_EQ(std::memcmp(out->Pixels, pixels.data(), pixels.size()), 0);
    const TProcessedDataProperty &p = out->Property;
    EXPECT_EQ(p.CameraID, 3);
    EXPECT_EQ(p.Row, kRows);
    EXPECT_EQ(p.Column, kColumns);
    EXPECT_EQ(p.YStart, 8);
    EXPECT_EQ(p.ExposureTime, 400);
    EXPECT_EQ(p.RedGain, 14); // monochrome: the trailer's gains stay
    EXPECT_EQ(p.BlueGain, 16);
    EXPECT_EQ(p.TimeStamp, 1234);
    EXPECT_EQ(p.UserMark, 42);
    EXPECT_EQ(p.CCDFrequency, 2);
    EXPECT_EQ(p.ProcessFrameType, FT_RAW);
    EXPECT_EQ(p.FilterAcceptForFile, 1);
}

TEST_F(ConvertFrameTest, ColourFrameReportsTheWhiteBalanceRatiosInEveryFrameType)
{
    // Both frame types must report the ratios. The elements are posted back at the end of each
    // pass so the next pass can take them again.
    for (int32_t type : {FT_RAW, FT_BMP}) {
        TRawElement *in = frame(raw_, 1);
        TProcessedElement *out = must(processed_.TakeFree());
        ASSERT_TRUE(raw_.ConvertFrame(*in, *out, processed_, settings(type, 5), work_));
        // For colour device type 5, red and blue come from the settings (143, 117) while green
        // keeps the trailer's 15.
        EXPECT_EQ(out->Property.RedGain, 143);
        EXPECT_EQ(out->Property.GreenGain, 15);
        EXPECT_EQ(out->Property.BlueGain, 117);
        raw_.PostFree(in);
        processed_.PostFree(out);
    }
}

TEST_F(ConvertFrameTest, TwoBytePixelsLeaveInWireOrder)
{
    // At bit depth 10, each pixel leaves as two bytes: the Plane0 byte at 2k, then the Plane1 byte
    // at 2k + 1.
    TRawImageQueue wide(kRows, kColumns, 4, 10);
    TRawElement *in = frame(wide, 2);
    TProcessedElement *out = must(processed_.TakeFree());
    ASSERT_TRUE(wide.ConvertFrame(*in, *out, processed_, settings(FT_RAW, 4), work_));
    for (int32_t k = 0; k < kRows * kColumns; ++k) {
        ASSERT_EQ(out->Pixels[2 * k], in->Plane0[k]);
        ASSERT_EQ(out->Pixels[2 * k + 1], in->Plane1[k]);
    }
}

TEST_F(ConvertFrameTest, ProcessedFramesUseTheHighBytePlaneOnly)
{
    TRawImageQueue wide(kRows, kColumns, 4, 10);
    TRawElement *in = frame(wide, 2);
    const std::vector<uint8_t> high(in->Plane0, in->Plane0 + kRows * kColumns);
    TProcessedElement *out = must(processed_.TakeFree());
    // An FT_BMP frame from the same 10-bit pool keeps only Plane0, one byte per pixel, and
    // discards the low plane.
    ASSERT_TRUE(wide.ConvertFrame(*in, *out, processed_, settings(FT_BMP, 2), work_));
    EXPECT_EQ(std::memcmp(out->Pixels, high.data(), high.size()), 0);
}

TEST_F(ConvertFrameTest, FilterAcceptanceFollowsTheDemosaic)
{
    struct Case {
        int32_t deviceType, bayer, frameType, accept;
    };
    // Device 5 is rejected for file output only in a processed frame with Bayer type 0. Raw frames
    // and device 4 are accepted, and device 11 with Bayer type 0 is rejected.
    for (const Case &c : {Case{5, 0, FT_BMP, 0}, Case{5, 1, FT_BMP, 1}, Case{5, 0, FT_RAW, 1},
                          Case{4, 0, FT_BMP, 1}, Case{11, 0, FT_BMP, 0}}) {
        TRawElement *in = frame(raw_, 1);
        TProcessedElement *out = must(processed_.TakeFree());
        ASSERT_TRUE(raw_.ConvertFrame(*in, *out, processed_,
                                      settings(c.frameType, c.deviceType, c.bayer), work_));
        EXPECT_EQ(out->Property.FilterAcceptForFile, c.accept)
            << "type " << c.deviceType << " bayer " << c.bayer;
        EXPECT_EQ(out->Property.ProcessFrameType, c.frameType);
        raw_.PostFree(in);
        processed_.PostFree(out);
    }
}

// Colour frames: binned frames of types 3 and 9 leave as grey in three bytes; every other
// colour type is white-balanced and demosaiced, binned or not.
TEST_F(ConvertFrameTest, OnlyTypes3And9TurnGreyWhenBinned)
{
    struct Case {
        int32_t deviceType, binMode;
        bool grey;
    };
    // Only 3 and 9 with a nonzero bin mode come out grey. Type 3 unbinned, and the binned types 11
    // and 5, go through white balance and the gradient demosaic.
    for (const Case &c : {Case{3, 0x81, true}, Case{9, 3, true}, Case{3, 0, false},
                          Case{11, 0x81, false}, Case{5, 0x82, false}}) {
        TRawElement *in = frame(raw_, 1);
        const std::vector<uint8_t> plane(in->Plane0, in->Plane0 + kRows * kColumns);
        TFrameSettings s = settings(FT_BMP, c.deviceType);
        s.Camera.BinMode = c.binMode;
        TProcessedElement *out = must(processed_.TakeFree());
        ASSERT_TRUE(raw_.ConvertFrame(*in, *out, processed_, s, work_));

        std::vector<uint8_t> expected(kRows * kColumns * 3);
        // White balance works in place, so it runs on a copy and the untouched plane stays
        // available for the grey reference.
        std::vector<uint8_t> balanced = plane;
        if (c.grey) {
            ConvertGreyToColour(TPlane{plane.data(), kRows, kColumns}, expected.data(), {}, work_);
        } else {
            ApplyWhiteBalance(balanced.data(), kRows, kColumns, 143, 117);
            DemosaicGradient(TPlane{balanced.data(), kRows, kColumns}, expected.data(), {}, work_);
        }
        EXPECT_EQ(std::memcmp(out->Pixels, expected.data(), expected.size()), 0)
            << "type " << c.deviceType << " bin " << c.binMode;
        raw_.PostFree(in);
        processed_.PostFree(out);
    }
}

TEST_F(ConvertFrameTest, SharpeningIsTheLastStep)
{
    raw_.SetSharpenLevel(2);
    // The settings are read back after being set, so the reference uses exactly what the pool
    // holds.
    raw_.SetImageFlags(false, false, true);
    const TImageSettings image = raw_.ImageSettings();
    TRawElement *in = frame(raw_, 1);
    std::vector<uint8_t> plane(in->Plane0, in->Plane0 + kRows * kColumns);
    TProcessedElement *out = must(processed_.TakeFree());
    // With device 7 and Bayer type 0, the reference shows that the conversion takes the bilinear
    // demosaic path.
    ASSERT_TRUE(raw_.ConvertFrame(*in, *out, processed_, settings(FT_BMP, 7, 0), work_));

    std::vector<uint8_t> demosaiced(kRows * kColumns * 3), expected(demosaiced.size());
    ApplyWhiteBalance(plane.data(), kRows, kColumns, 143, 117);
    TImageSettings unsharpened = image;
    // Demosaicing with SharpLevel 0 and then sharpening the result fixes the order. Sharpening
    // earlier, or inside the demosaic, would give different bytes.
    unsharpened.SharpLevel = 0;
    DemosaicBilinear(TPlane{plane.data(), kRows, kColumns}, demosaiced.data(), unsharpened, work_);
    Sharpen(demosaiced.data(), expected.data(), kRows, kColumns, 3, image);
    EXPECT_EQ(std::memcmp(out->Pixels, expected.data(), expected.size()), 0);
}

// The size stored on the element next to the size claimed by the trailer.
struct Geometry {
    int32_t storedRows, storedColumns, trailerRows, trailerColumns;
};

TEST_F(ConvertFrameTest, FramesThatDoNotFitOrDisagreeAreDroppedAndCounted)
{
    // Disagreeing sizes, frames larger than the pools, zero or negative sizes, and an odd row
    // count must all fail.
    const Geometry cases[] = {
        {kRows, kColumns, kRows, kColumns - 2}, // trailer says another size
        {kRows, kColumns, 2 * kRows, kColumns},
        {kRows + 2, kColumns, kRows + 2, kColumns}, // larger than the pools
        {0, kColumns, 0, kColumns},
        {-kRows, -kColumns, -kRows, -kColumns},
        {kRows - 1, kColumns, kRows - 1, kColumns}, // odd: no whole Bayer quads
    };
    int32_t dropped = 0;
    for (const Geometry &g : cases) {
        TRawElement *in = frame(raw_, 1);
        in->Rows = g.storedRows;
        in->Columns = g.storedColumns;
        in->Header.Row = g.trailerRows;
        in->Header.Column = g.trailerColumns;
        TProcessedElement *out = must(processed_.TakeFree());
        // CameraID is zeroed while the frame's id is 1, so any partial write into the output would
        // show.
        out->Property.CameraID = 0;
        // Each geometry fails once per frame type and adds one to RawDropCount, so after the six
        // geometries the count is 12.
        for (int32_t type : {FT_RAW, FT_BMP}) {
            EXPECT_FALSE(raw_.ConvertFrame(*in, *out, processed_, settings(type, 5), work_));
            EXPECT_EQ(raw_.RawDropCount.load(), ++dropped);
            EXPECT_EQ(out->Property.CameraID, 0); // nothing written
        }
        raw_.PostFree(in);
        processed_.PostFree(out);
    }
}

TEST_F(ConvertFrameTest, SmallerFramesConvertInLargerPools)
{
    // The pools are twice the frame size; a frame smaller than its pool converts without being
    // counted as dropped.
    TRawImageQueue big(2 * kRows, 2 * kColumns, 4, 8);
    TProcessedDataQueue bigOut(2 * kRows, 2 * kColumns, 4);
    TRawElement *in = frame(big, 1);
    TProcessedElement *out = must(bigOut.TakeFree());
    EXPECT_TRUE(big.ConvertFrame(*in, *out, bigOut, settings(FT_BMP, 5), work_));
    EXPECT_EQ(big.RawDropCount.load(), 0);
}

// ---- single-frame requests ----------------------------------------------------------------

TEST_F(ConvertFrameTest, RequestForAnotherCameraLeavesTheBufferAndStaysPending)
{
    // The buffer must exist before CurrentFrameBuffer is read. It holds the header bytes plus room
    // for three bytes per pixel.
    processed_.EnsureCurrentFrameBuffer();
    uint8_t *buffer = processed_.CurrentFrameBuffer();
    const size_t size = TProcessedDataQueue::CurrentFrameHeaderBytes + kRows * kColumns * 3;
    std::memset(buffer, 0xAB, size);
    // The request is for camera 2 but the frame comes from camera 1. It is not served, the request
    // stays pending, and every 0xAB byte survives.
    processed_.RequestFrame(2);
    TRawElement *in = frame(raw_, 1);
    TProcessedElement *out = must(processed_.TakeFree());
    ASSERT_TRUE(raw_.ConvertFrame(*in, *out, processed_, settings(FT_BMP, 5), work_));
    EXPECT_TRUE(processed_.FrameRequestPending());
    for (size_t k = 0; k < size; ++k) ASSERT_EQ(buffer[k], 0xAB);
}

struct RequestCase {
    int32_t frameType, deviceType, bitDepth, binMode;
    size_t bytesPerPixel;
};

TEST_F(ConvertFrameTest, RequestedFrameIsCopiedWithRecordAndMarker)
{
    // The last field is the bytes per pixel expected in the copy: 1 for 8-bit raw, 2 for 10-bit
    // raw, 1 for mono BMP, 3 for colour or binned grey.
    const RequestCase cases[] = {{FT_RAW, 5, 8, 0, 1},
                                 {FT_RAW, 4, 10, 0, 2},
                                 {FT_BMP, 4, 8, 0, 1},
                                 {FT_BMP, 5, 8, 0, 3},
                                 {FT_BMP, 3, 8, 0x81, 3}};
    for (const RequestCase &c : cases) {
        TRawImageQueue pool(kRows, kColumns, 4, c.bitDepth);
        TProcessedDataQueue out(kRows, kColumns, 4);
        out.EnsureCurrentFrameBuffer();
        uint8_t *buffer = out.CurrentFrameBuffer();
        const size_t total = TProcessedDataQueue::CurrentFrameHeaderBytes + kRows * kColumns * 3;
        std::memset(buffer, 0xCD, total);
        out.RequestFrame(4);
        TRawElement *in = frame(pool, 4);
        TProcessedElement *element = must(out.TakeFree());
        TFrameSettings s = settings(c.frameType, c.deviceType);
        s.Camera.BinMode = c.binMode;
        ASSERT_TRUE(pool.ConvertFrame(*in, *element, out, s, work_));
        // Serving a matching request clears the pending flag.
        EXPECT_FALSE(out.FrameRequestPending());

        // The buffer starts with a byte copy of the element's property record. The four marker
        // bytes sit at 508, just before the pixels at 512.
        EXPECT_EQ(std::memcmp(buffer, &element->Property, sizeof(TProcessedDataProperty)), 0);
        const uint8_t marker[4] = {0x78, 0x56, 0x34, 0x12};
        EXPECT_EQ(std::memcmp(buffer + 508, marker, 4), 0);
        const size_t bytes = kRows * kColumns * c.bytesPerPixel;
        EXPECT_EQ(std::memcmp(buffer + 512, element->Pixels, bytes), 0);
        // Only the frame's own bytes are copied. For example, 10-bit raw copies 192 bytes, so
        // buffer[704] must still be 0xCD.
        if (bytes < kRows * kColumns * 3) {
            EXPECT_EQ(buffer[512 + bytes], 0xCD) << "copied past the frame";
        }
    }
}

TEST_F(ConvertFrameTest, WithdrawnRequestIsNotServed)
{
    processed_.EnsureCurrentFrameBuffer();
    processed_.RequestFrame(1);
    // A request that is withdrawn before the frame arrives is not served. The zeroed first bytes,
    // where the property record would go, stay zero.
    processed_.WithdrawFrameRequest();
    std::memset(processed_.CurrentFrameBuffer(), 0, 4);
    TRawElement *in = frame(raw_, 1);
    TProcessedElement *out = must(processed_.TakeFree());
    ASSERT_TRUE(raw_.ConvertFrame(*in, *out, processed_, settings(FT_RAW, 4), work_));
    EXPECT_FALSE(processed_.FrameRequestPending());
    EXPECT_EQ(processed_.CurrentFrameBuffer()[0], 0);
}

} // namespace
} // namespace camera
