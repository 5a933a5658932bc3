// Start-code scan, stream headers, picture memory and picture roles.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "core.h"
#include "qel_decoder.h"

namespace qel::m4v {

namespace {

// Atomic so that DecoderSetMessageSink can swap the sink while another thread is emitting a
// message.
std::atomic<DecoderMessageSink> g_messageSink{nullptr};

// Text and byte count of the last allocation failure (last writer wins).
std::mutex g_exceptionLock;
char g_exceptionText[2048];
size_t g_exceptionBytes = 0;

// Rounds up to a multiple of 16 bytes inside an owning buffer.
uint8_t* Align16(uint8_t* p) {
    // Requires 15 spare bytes after the owning buffer's start, which is why the quantiser buffer
    // and the picture layout each add 15 to their size.
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t{15});
}

std::unique_ptr<uint8_t[]> Allocate(size_t bytes, const char* tag) {
    // Allocation failure is turned into DQX_EXCEPTION carrying the tag and size; DecoderCreate and
    // DecoderDecode catch it and return nullptr or 0.
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[bytes]);
    if (!p) throw DQX_EXCEPTION(tag, bytes);
    return p;
}

}  // namespace

// Position of the next start-code prefix (00 00 01) at or after `from`, or n.
size_t NextStartCode(const uint8_t* data, size_t from, size_t n) {
    // Starts at from + 2 because a 01 byte found at i is a prefix only if the two bytes before it
    // are zero; memchr jumps from one 01 byte to the next, and the result is the position of the
    // first 00, or n when no prefix ends inside the buffer.
    size_t i = from + 2;
    while (i < n) {
        const void* one = std::memchr(data + i, 1, n - i);
        if (!one) return n;
        i = static_cast<size_t>(static_cast<const uint8_t*>(one) - data);
        if (data[i - 1] == 0 && data[i - 2] == 0) return i - 2;
        ++i;
    }
    return n;
}

void DecoderMessage(int level, const char* fmt, ...) {
    const DecoderMessageSink sink = g_messageSink.load();
    if (sink == nullptr) return;
    // Longer messages are cut to 255 characters by vsnprintf; a format error or an empty message
    // (n <= 0) reaches no sink, and with no sink nothing is formatted at all.
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n > 0) sink(level, text);
}

// The text and size go to the shared globals, not the object, so Text and Bytes report whichever
// exception was constructed last; the tag is cut to 2047 characters.
DQX_EXCEPTION::DQX_EXCEPTION(const char* tag, size_t bytes) {
    std::lock_guard<std::mutex> lock(g_exceptionLock);
    std::snprintf(g_exceptionText, sizeof g_exceptionText, "%s", tag);
    g_exceptionBytes = bytes;
}

void DQX_EXCEPTION::Report() const {
    std::lock_guard<std::mutex> lock(g_exceptionLock);
    // A zero byte count selects the form of the message without a size.
    if (g_exceptionBytes)
        DecoderMessage(1, "Malloc failure [%zu bytes]\n%s", g_exceptionBytes, g_exceptionText);
    else
        DecoderMessage(1, "Malloc failure \n%s", g_exceptionText);
}

std::string DQX_EXCEPTION::Text() const {
    std::lock_guard<std::mutex> lock(g_exceptionLock);
    return g_exceptionText;
}

size_t DQX_EXCEPTION::Bytes() const {
    std::lock_guard<std::mutex> lock(g_exceptionLock);
    return g_exceptionBytes;
}

CMpeg4DecoderCore::CMpeg4DecoderCore(uint8_t* pictureMemory, int maxWidth, int maxHeight)
    : userMemory_(pictureMemory), maxWidth_(std::max(0, maxWidth)), maxHeight_(std::max(0, maxHeight)) {
    // One buffer holds the intra and inter multiplier tables back to back, plus 15 bytes so that
    // Align16 can move the start.
    const size_t qBytes = 2 * static_cast<size_t>(dsp::QUANT_TABLE_BYTES) + 15;
    qBaseOwner_ = Allocate(qBytes, "Q_Base");
    intraMult_ = Align16(qBaseOwner_.get());
    interMult_ = intraMult_ + dsp::QUANT_TABLE_BYTES;
    quantType_ = 1;
    // The matrices are filled before SetCpuMode because it builds both multiplier tables from
    // them.
    std::memcpy(intraMatrix_, kDefaultIntraMatrix, 64);
    std::memcpy(interMatrix_, kDefaultInterMatrix, 64);
    SetCpuMode(dsp::CPU_MODE_AUTO);
    RestoreVopDefaults();
}

CMpeg4DecoderCore::~CMpeg4DecoderCore() { ReleaseMemory(); }

int CMpeg4DecoderCore::SetCpuMode(int mode) {
    // AUTO is resolved to the detected mode first, so asking for AUTO twice reselects nothing the
    // second time.
    if (mode == dsp::CPU_MODE_AUTO) mode = dsp::DetectCpuMode();
    if (mode == cpuMode_) return 0;
    cpuMode_ = mode;
    const auto m = static_cast<dsp::CPU_MODE>(mode);
    dsp::SelectImgOps(&imgOps_, m);
    dsp::SelectMbOps(&mbOps_, m);
    dsp::SelectGmcOps(&gmcOps_, m);
    InstallLoopFilterSlots();
    // The quant ops depend on both the CPU mode and the quant type (capped at 2), so after
    // reselection both multiplier tables are rebuilt with the new ops.
    dsp::SelectQuantOps(&quantOps_, m, std::min(quantType_, 2));
    quantOps_.SetupQuantMatrix(intraMult_, intraMatrix_, nullptr, 1);
    quantOps_.SetupQuantMatrix(interMult_, interMatrix_, nullptr, 0);
    // The motion-compensation pointers came from the old mbOps_; DecodeVop sets them again for
    // each coded VOP.
    mcPred_ = nullptr;
    mcAvg_ = nullptr;
    return 0;
}

void CMpeg4DecoderCore::SetQuantType(int type) {
    if (type == quantType_) return;
    quantType_ = type;
    dsp::SelectQuantOps(&quantOps_, static_cast<dsp::CPU_MODE>(cpuMode_), std::min(type, 2));
    quantOps_.SetupQuantMatrix(intraMult_, intraMatrix_, nullptr, 1);
    quantOps_.SetupQuantMatrix(interMult_, interMatrix_, nullptr, 0);
}

void CMpeg4DecoderCore::LoadMatrix(const uint8_t* raster, bool intra) {
    uint8_t* m = intra ? intraMatrix_ : interMatrix_;
    // An unchanged matrix skips rebuilding its multiplier table, which repeated VOL headers would
    // otherwise cause.
    if (std::memcmp(m, raster, 64) == 0) return;
    std::memcpy(m, raster, 64);
    quantOps_.SetupQuantMatrix(intra ? intraMult_ : interMult_, m, nullptr, intra ? 1 : 0);
}

void CMpeg4DecoderCore::RestoreVopDefaults() {
    vop_ = VopHeader{};
}

void CMpeg4DecoderCore::ReleaseMemory() {
    // Only memory the decoder allocated is freed; user picture memory is just forgotten, along
    // with every view into it.
    ownMemory_.reset();
    motionField_ = {};
    mbInfo_ = {};
    side_ = {};
    lumaPred_ = {};
    chromaPred_ = {};
    reducedField_ = {};
    reducedKinds_ = {};
    scratch_ = nullptr;
    for (auto& p : pics_) p = DECODED_PICTURE{};
    past_ = future_ = cur_ = bpic_ = output_ = nullptr;
    width_ = height_ = mbw_ = mbh_ = stride_ = 0;
}

uint8_t* CMpeg4DecoderCore::SwapUserData(uint8_t* memory) {
    // The new memory is only used at the next LayoutPictures; the current pictures keep pointing
    // into the old memory until then.
    uint8_t* old = userMemory_;
    userMemory_ = memory;
    return old;
}

bool CMpeg4DecoderCore::LayoutPictures(int width, int height) {
    const int mbw = (width + 15) / 16;
    const int mbh = (height + 15) / 16;
    // One macroblock of border on every side: for 176x144, mbw 11 and mbh 9 give a stride of 208
    // and 176 luma rows, so a picture takes 208 * 176 * 3 / 2 = 54912 bytes.
    const size_t stride = static_cast<size_t>(mbw + 2) * 16;
    const size_t lumaRows = static_cast<size_t>(mbh + 2) * 16;
    const size_t picBytes = stride * lumaRows * 3 / 2;
    const size_t mbCount = static_cast<size_t>(mbw) * mbh;
    // The areas of a layout, each starting 16-byte aligned: three pictures,
    // the motion field, the macroblock info, the filter side data, the AC/DC
    // predictors, the vectors and kinds of reduced-resolution VOPs and the
    // quarter-sample scratch rows.
    size_t offset = 0;
    auto reserve = [&offset](size_t bytes) {
        const size_t at = offset;
        // Each area is rounded up to 16 bytes so that the next one starts aligned.
        offset = (offset + bytes + 15) & ~size_t{15};
        return at;
    };
    const size_t picAt = reserve(3 * picBytes);
    const size_t fieldAt = reserve(mbCount * 4 * sizeof(MotionVector));
    const size_t infoAt = reserve(mbCount * sizeof(MbInfo));
    const size_t sideAt = reserve(mbCount * sizeof(FilterSide));
    const size_t lumaPredCount = 3 * static_cast<size_t>(2 * mbw + 1);
    const size_t chromaPredCount = 4 * static_cast<size_t>(mbw + 1);
    const size_t lumaPredAt = reserve(lumaPredCount * sizeof(PredRecord));
    const size_t chromaPredAt = reserve(chromaPredCount * sizeof(PredRecord));
    const size_t reducedAt = reserve(mbCount * sizeof(MotionVector));
    const size_t kindsAt = reserve(mbCount);
    const size_t scratchAt = reserve(20 * stride);
    // The 15 extra bytes let Align16 move the base without leaving the block.
    const size_t total = offset + 15;
    // The size check comes before ReleaseMemory, so a layout that does not fit leaves the current
    // one fully in use.
    if (userMemory_ && total > DECODER_PICTURE_MEMORY_SIZE) {
        DecoderMessage(2, "VOL of %dx%d does not fit the picture memory.\n", width, height);
        return false;
    }
    ReleaseMemory();
    uint8_t* base = userMemory_;
    if (!base) {
        ownMemory_ = Allocate(total, "Pic_Base");
        base = ownMemory_.get();
    }
    base = Align16(base);
    // Works for every span-like member with p and n, pointing it into the block and zero-filling
    // its elements.
    auto area = [base](auto& a, size_t at, size_t n) {
        using T = std::remove_reference_t<decltype(a[0])>;
        a.p = reinterpret_cast<T*>(base + at);
        a.n = n;
        std::fill(a.begin(), a.end(), T{});
    };
    area(motionField_, fieldAt, mbCount * 4);
    area(mbInfo_, infoAt, mbCount);
    area(side_, sideAt, mbCount);
    area(lumaPred_, lumaPredAt, lumaPredCount);
    area(chromaPred_, chromaPredAt, chromaPredCount);
    area(reducedField_, reducedAt, mbCount);
    area(reducedKinds_, kindsAt, mbCount);
    scratch_ = base + scratchAt;

    width_ = width;
    height_ = height;
    mbw_ = mbw;
    mbh_ = mbh;
    stride_ = static_cast<int>(stride);
    for (int i = 0; i < 3; ++i) {
        uint8_t* p = base + picAt + i * picBytes;
        // Luma is zeroed and chroma set to 128, so a picture that no VOP has written yet shows as
        // black.
        std::memset(p, 0, stride * lumaRows);
        std::memset(p + stride * lumaRows, 128, stride * lumaRows / 2);
        DECODED_PICTURE& d = pics_[i];
        d = DECODED_PICTURE{};
        d.Y = p + 16 * stride + 16;
        // U and V share the chroma rows: each row of stride bytes holds a U half and then a V
        // half, so both chroma planes use stride_ as their stride, just as TakeOut copies them.
        d.U = p + stride * lumaRows + 8 * stride + 8;
        d.V = d.U + stride / 2;
        d.width = width;
        d.height = height;
        d.stride = stride_;
    }
    // No picture is current or waiting for output until the first VOP after the layout.
    past_ = &pics_[0];
    future_ = &pics_[1];
    bpic_ = &pics_[2];
    cur_ = nullptr;
    output_ = nullptr;
    // A new picture size starts a new sequence: its first VOP outputs nothing.
    frameCounter_ = 0;
    return true;
}

void CMpeg4DecoderCore::TakePicture(DECODED_PICTURE* out) {
    if (!output_) return;
    // The quantiser stamped on the picture is that of the last VOP header read, not necessarily
    // the VOP that produced this picture.
    output_->quantiser = lastQuant_;
    *out = *output_;
    // State -1 marks the picture as handed out; ReadVol checks it before changing the picture
    // size, and clearing output_ hands each picture out once.
    output_->state = -1;
    output_ = nullptr;
}

// ---------------------------------------------------------------------------
// Start-code scan
// ---------------------------------------------------------------------------

int CMpeg4DecoderCore::Decode(const uint8_t* data, int length, int* quantiserOut, int* markerOut) {
    // An empty call flushes: the reference still held back (future_) becomes the output, as at the
    // end of a stream.
    if (length == 0) {
        if (cur_) {
            output_ = future_;
            cur_ = nullptr;
            ++frameCounter_;
        }
        return 0;
    }
    if (length < 0) {
        // A negative length (DECODE_REPEAT) offers the last output picture again: the B picture if
        // the last VOP was B, else past_, and only once a picture has been output.
        if (frameCounter_ > 1 && width_ > 0) output_ = lastVopType_ == kVopB ? bpic_ : past_;
        return 0;
    }
    if (!data) return 0;
    const size_t n = static_cast<size_t>(length);
    // The seed keeps the prefix test false until four real bytes (prefix and code) have been
    // shifted in.
    uint32_t window = 0xDEADC0DEu;
    for (size_t i = 0; i < n; ++i) {
        window = (window << 8) | data[i];
        // A start code in the buffer's last byte has nothing after it to read, so the scan ends
        // there.
        if (i + 1 == n) break;
        // True only for a window of 00 00 01 xx, i.e. a start-code prefix followed by its code
        // byte, which sits at data[i].
        if (window - 0x100u >= 0x100u) continue;
        const unsigned code = window & 0xFF;
        const size_t start = i + 1;
        // A header or VOP ends at the next start code: its reader never
        // runs into the following unit, whatever damage it meets.
        const size_t end = NextStartCode(data, start, n);
        BitReader br(data + start, end - start);
        auto resumeAtReader = [&] {
            // Moves the scan to the last byte the header reader took, so the next iteration
            // continues just after it; the reseeded window stops bytes inside the header from
            // forming a prefix with later ones.
            i = start + std::min(br.BytePos(), end - start) - 1;
            window = 0xD3ADC0D3u;
        };
        // Video object start codes (00..1F) carry nothing read here.
        if (code <= 0x1F) continue;
        if (code <= 0x2F) {
            const int volResult = ReadVol(br);
            // A held VOL consumes nothing: DecoderDecode takes the old-size picture out and calls
            // again with the same data.
            if (volResult == kVolHeld) return 0;
            if (volResult == kVolRefused) {
                // Nothing to decode with yet: the call consumes nothing. A
                // refused VOL while another one is in force (a damaged
                // repeat) is passed over so that its VOPs still decode.
                if (width_ <= 0) return 0;
                resumeAtReader();
                continue;
            }
            // The VOL's id is the low nibble of its start code (20..2F).
            vol_.id = static_cast<int>(code - 0x20);
            RestoreVopDefaults();
            resumeAtReader();
            continue;
        }
        if (code == 0xB0) {
            if (start < n && data[start] < 16 && vol_.id >= 0)
                DecoderMessage(3, "Unexpected MPEG2 code 0x%x.\n", 0x100 + code);
            continue;
        }
        if (code == 0xB1) continue;
        if (code == 0xB2) {
            ReadUserData(data + start, n - start, markerOut);
            continue;
        }
        // While vol_.id is negative, group, visual-object and VOP start codes are skipped.
        if (vol_.id < 0) continue;
        if (code == 0xB3) {
            // br.Skip(20) passes over the group header's fields, and timeBase_ is reset to 0.
            br.Skip(20);  // time code and the closed_gov and broken_link flags
            timeBase_ = 0;
            resumeAtReader();
            continue;
        }
        if (code == 0xB5) {
            ReadVisualObject(br);
            resumeAtReader();
            continue;
        }
        if (code == 0xB6) {
            if (DecodeVop(br, quantiserOut, n - start))
                return static_cast<int>(start + std::min(br.BytePos(), br.Size()));
            continue;
        }
        if ((code >= 0x30 && code <= 0xAF) || code == 0xB4 || code == 0xB7 || code == 0xB8)
            DecoderMessage(3, "Unexpected MPEG2 code 0x%x.\n", 0x100 + code);
        else
            DecoderMessage(3, "Unexpected system code 0x%x. Is stream still multiplexed?\n", 0x100 + code);
    }
    // No VOP was decoded, so the whole buffer counts as consumed.
    return length;
}

void CMpeg4DecoderCore::ReadUserData(const uint8_t* p, size_t n, int* markerOut) {
    uint8_t text[256] = {};
    size_t stored = 0;
    // At most 256 bytes are copied, stopping after the first zero byte.
    while (stored < sizeof text && stored < n) {
        text[stored] = p[stored];
        ++stored;
        if (text[stored - 1] == 0) break;
    }
    // Length of the text: up to the terminating zero, else every stored byte.
    size_t len = 0;
    while (len < stored && text[len] != 0) ++len;
    // deviceStream_ is set only for user data starting with this fixed four-byte signature; it
    // changes chroma GMC rounding in SetupGmc and with it the loop-filter marker.
    deviceStream_ = len >= 4 && text[0] == 0x58 && text[1] == 0x76 && text[2] == 0x69 && text[3] == 0x44;
    // len >= 4 makes text[len - 1] valid; the marker is 1 only when the signature text ends in
    // 'D'.
    filterMarker_ = deviceStream_ && text[len - 1] == 'D' ? 1 : 0;
    if (markerOut) *markerOut = filterMarker_;
}

void CMpeg4DecoderCore::ReadVisualObject(BitReader& br) {
    if (br.Read1()) br.Skip(7);  // verid and priority
    // Only visual_object_type 1 (video) goes on to video_signal_type; the 24 bits skipped are the
    // three 8-bit colour description fields.
    if (br.Read(4) != 1) return;
    if (br.Read1()) {           // video_signal_type
        br.Skip(4);             // video_format, video_range
        if (br.Read1()) br.Skip(24);
    }
}

// Reads a VOL header. Nothing of the decoder changes until the whole header
// was read and accepted: a refused VOL leaves the one in force as it was.
int CMpeg4DecoderCore::ReadVol(BitReader& br) {
    // All fields are read into a copy; vol_ changes only at the end, so any early return leaves
    // the VOL in force untouched.
    VolHeader v = vol_;
    br.Skip(1);  // random_accessible_vol
    const int objectType = static_cast<int>(br.Read(8));
    if (objectType == 2 || (objectType >= 5 && objectType <= 9))
        DecoderMessage(3, "Warning: VO type '%d' might be unsupported.\n", objectType);
    v.verid = 1;
    if (br.Read1()) {
        v.verid = static_cast<int>(br.Read(4));
        br.Skip(3);
    }
    if (br.Read(4) == 15) br.Skip(16);  // extended pixel aspect ratio
    if (br.Read1()) {                   // vol_control_parameters
        br.Skip(2);
        v.lowDelay = static_cast<int>(br.Read1());
        // Skips vbv_parameters: peak rate, buffer size and occupancy with their marker bits.
        if (br.Read1()) br.Skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);
    } else {
        v.lowDelay = 1;
    }
    v.shape = static_cast<int>(br.Read(2));
    if (v.shape != 0) {
        DecoderMessage(3, "WARNING: Shape (%d) is not RECTANGULAR\n", v.shape);
        return kVolRefused;
    }
    br.Skip(1);
    v.timeResolution = static_cast<int>(br.Read(16));
    br.Skip(1);
    // At least one bit, even for a time resolution of 0 or 1.
    v.timeBits = std::max(1, BitsFor(static_cast<unsigned>(std::max(v.timeResolution, 1) - 1)));
    v.fixedIncrement = br.Read1() ? static_cast<int>(br.Read(v.timeBits)) : 0;
    br.Skip(1);
    const int width = static_cast<int>(br.Read(13));
    br.Skip(1);
    const int height = static_cast<int>(br.Read(13));
    br.Skip(1);
    // maxWidth_ or maxHeight_ of zero means that side has no bound.
    if (width <= 0 || height <= 0 || (maxWidth_ && width > maxWidth_) || (maxHeight_ && height > maxHeight_)) {
        DecoderMessage(2, "VOL of %dx%d is larger than the output pictures.\n", width, height);
        return kVolRefused;
    }
    v.width = width;
    v.height = height;
    v.interlaced = static_cast<int>(br.Read1());
    // obmc_disable must be 1; overlapped motion compensation is refused.
    if (!br.Read1()) {
        DecoderMessage(3, "WARNING: overlapped motion comp not supported (who does?)\n");
        return kVolRefused;
    }
    // sprite_enable is one bit for verid 1 and two bits otherwise.
    v.spriteEnable = static_cast<int>(br.Read(v.verid == 1 ? 1 : 2));
    v.lowLatencySprite = 0;
    if (v.spriteEnable == 1) {
        DecoderMessage(3, "WARNING! Static sprite not supported!\n");
        // Skips the static sprite's size and position fields with their markers.
        br.Skip(14 * 4);
    }
    if (v.spriteEnable == 1 || v.spriteEnable == 2) {
        v.warpingPoints = static_cast<int>(br.Read(6));
        v.warpingAccuracy = static_cast<int>(br.Read(2));
        v.brightnessChange = static_cast<int>(br.Read1());
        if (v.spriteEnable == 1) v.lowLatencySprite = static_cast<int>(br.Read1());
    }
    v.not8Bit = static_cast<int>(br.Read1());
    v.quantPrecision = 5;
    v.bitsPerPixel = 8;
    if (v.not8Bit) {
        v.quantPrecision = static_cast<int>(br.Read(4));
        v.bitsPerPixel = static_cast<int>(br.Read(4));
        DecoderMessage(3, "WARNING: Not_8b unsupported!\n");
    }
    v.quantType = static_cast<int>(br.Read1());
    uint8_t matrices[2][64];  // intra, inter (raster order)
    // The intra matrix is read before the inter matrix, as in the stream; a zero value ends the
    // list and the last value fills the remaining zigzag positions, so 8, 16, 0 gives 8 and 16
    // then 16 everywhere else, and a leading zero keeps the default.
    for (int intra = 1; intra >= 0; --intra) {
        uint8_t* raster = matrices[1 - intra];
        std::memcpy(raster, intra ? kDefaultIntraMatrix : kDefaultInterMatrix, 64);
        if (v.quantType && br.Read1()) {
            int k = 0, last = 0;
            for (; k < 64; ++k) {
                const int value = static_cast<int>(br.Read(8));
                if (value == 0) break;
                last = value;
                raster[kScanZigzag[k]] = static_cast<uint8_t>(value);
            }
            for (; k < 64 && last; ++k) raster[kScanZigzag[k]] = static_cast<uint8_t>(last);
        }
    }
    v.quarterSample = v.verid != 1 ? static_cast<int>(br.Read1()) : 0;
    v.complexityDisabled = static_cast<int>(br.Read1());
    v.complexityEstimation = 0;
    if (!v.complexityDisabled) {
        const int method = static_cast<int>(br.Read(2));
        if (method > 1) {
            DecoderMessage(3, "WARNING: complexity estimation version %d not supported\n", method);
            return kVolRefused;
        }
        // The complexity-estimation flags are only gathered into one word; DecodeVop only checks
        // whether it is nonzero.
        int word = 0;
        if (!br.Read1()) word |= static_cast<int>(br.Read(6)) << 16;
        if (!br.Read1()) word |= static_cast<int>(br.Read(4)) << 12;
        br.Skip(1);
        if (!br.Read1()) word |= static_cast<int>(br.Read(4)) << 8;
        if (!br.Read1()) word |= static_cast<int>(br.Read(6)) << 2;
        br.Skip(1);
        if (method == 1 && !br.Read1()) word |= static_cast<int>(br.Read(2));
        v.complexityEstimation = word;
    }
    // resync_marker_disable is inverted into resyncMarkers.
    v.resyncMarkers = br.Read1() ? 0 : 1;
    v.dataPartitioned = static_cast<int>(br.Read1());
    v.reversibleVlc = v.dataPartitioned ? static_cast<int>(br.Read1()) : 0;
    v.newpred = 0;
    v.reducedResolution = -1;
    if (v.verid != 1) {
        v.newpred = static_cast<int>(br.Read1());
        if (v.newpred) br.Skip(3);
        // reducedResolution is 0 when enabled and -1 otherwise; DecodeVop reads the per-VOP flag
        // only when it is >= 0.
        v.reducedResolution = br.Read1() ? 0 : -1;
    }
    v.scalability = -1;
    if (br.Read1()) {
        // Skips the scalability fields up to the enhancement-type bit.
        br.Skip(1 + 4 + 1 + 5 + 5 + 5 + 5);
        v.scalability = static_cast<int>(br.Read1());
        DecoderMessage(3, "WARNING! Scalability not supported.\n");
    }

    if (width != width_ || height != height_) {
        // The last reference of the old size has not been output yet: it
        // leaves first, and the new layout waits for the VOL's next reading.
        if (width_ > 0 && future_ && future_->state != -1) {
            output_ = future_;
            cur_ = nullptr;
            return kVolHeld;
        }
        // A layout that does not fit refuses the VOL, with the old size still in force.
        if (!LayoutPictures(width, height)) return kVolRefused;
    }
    // The quant type and matrices are applied only after the size is settled, just before the VOL
    // takes effect.
    SetQuantType(v.quantType);
    if (v.quantType) {
        LoadMatrix(matrices[0], true);
        LoadMatrix(matrices[1], false);
    }
    vol_ = v;
    return kVolAccepted;
}

bool CMpeg4DecoderCore::ReadWarpingPoints(BitReader& br, int (*warp)[2]) {
    const Tables& t = tables_;
    // Only the first four points are stored; any further ones are read and dropped.
    for (int i = 0; i < 4; ++i) warp[i][0] = warp[i][1] = 0;
    for (int i = 0; i < vol_.warpingPoints; ++i) {
        for (int c = 0; c < 2; ++c) {
            const int len = t.dmvLength.Decode(br).v0;
            int d = 0;
            if (len > 0) {
                const int code = static_cast<int>(br.Read(len));
                // A code whose top bit is zero is negative: with len 3, code 2 gives 2 - 7 = -5
                // and code 5 gives 5.
                d = (code >> (len - 1)) ? code : code - ((1 << len) - 1);
            }
            // Each coordinate is followed by a marker bit.
            br.Skip(1);
            if (i < 4) warp[i][c] = d;
        }
    }
    return true;
}

// Output rules after a VOP was decoded or copied.
void CMpeg4DecoderCore::FinishOutput(int vopType) {
    lastVopType_ = vopType;
    // The first VOP after a layout outputs nothing, so output runs one picture behind to allow
    // B-frame reordering.
    if (frameCounter_ == 0) {
        frameCounter_ = 1;
        output_ = nullptr;
        return;
    }
    // After the role swap, past_ is the reference decoded before this one, which is the next in
    // display order.
    output_ = vopType == kVopB ? bpic_ : past_;
    ++frameCounter_;
}

namespace {

// brightness_change_factor: a size code of up to four bits, then a code
// whose length and offset the size gives; the factor is never zero.
int ReadBrightnessFactor(BitReader& br) {
    int size = 0;
    while (size < 4 && br.Read1()) ++size;
    static constexpr int kLengths[5] = {5, 6, 7, 9, 10};
    static constexpr int kNegative[3] = {16, 48, 112};  // codes below half the range are negative
    const int c = static_cast<int>(br.Read(kLengths[size]));
    // Sizes 3 and 4 have no negative range: c + 113 or c + 625.
    if (size == 3) return c + 113;
    if (size == 4) return c + 625;
    const int half = 1 << (kLengths[size] - 1);
    // For sizes 0 to 2, codes below half the range are negative: with size 0 (5 bits), c = 3 gives
    // -13 and c = 20 gives 5.
    return c < half ? c - kNegative[size] : c - 15;
}

}  // namespace

bool CMpeg4DecoderCore::DecodeVop(BitReader& br, int* quantiserOut, size_t available) {
    // No VOP decodes before a VOL has laid out the pictures.
    if (width_ <= 0) return false;
    VopHeader h = vop_;
    h.type = static_cast<int>(br.Read(2));
    h.brightness = 0;
    // A run of modulo_time_base bits that never ends is damage: the VOP
    // still takes its place, as a copy of the reference it would predict from.
    int modulo = 0;
    bool damaged = false;
    while (!damaged && br.Read1()) damaged = ++modulo > 3600 || br.Exhausted();
    if (damaged) modulo = 0;
    br.Skip(1);
    const int64_t increment = br.Read(vol_.timeBits);
    br.Skip(1);
    // Only I, P and S VOPs move the time base up to the whole seconds of the newest reference.
    if (h.type != kVopB && future_) timeBase_ = static_cast<int64_t>(std::floor(future_->time));
    // With resolution 30, time base 2, modulo 1 and increment 5, ticks = 30 * 3 + 5 = 95.
    h.ticks = static_cast<int64_t>(vol_.timeResolution) * (timeBase_ + modulo) + increment;
    const bool coded = !damaged && br.Read1() != 0;

    if (coded) {
        if (vol_.newpred) {
            // The vop_id field is timeBits + 3 bits, capped at 15.
            const int idBits = std::min(vol_.timeBits + 3, 15);
            br.Skip(idBits);
            if (br.Read1()) br.Skip(idBits);
            br.Skip(1);
        }
        // rounding_type is present only for P VOPs and GMC S VOPs; every other VOP rounds with 0.
        h.rounding = (h.type == kVopP || (h.type == kVopS && vol_.spriteEnable == 2)) ? static_cast<int>(br.Read1()) : 0;
        h.reduced = (vol_.reducedResolution >= 0 && (h.type == kVopI || h.type == kVopP)) ? static_cast<int>(br.Read1()) : 0;
        if (!vol_.complexityDisabled && vol_.complexityEstimation) br.Skip(13 * 8 + 4 + 8 * 8);
        h.dcThreshold = kDcThresholds[br.Read(3)];
        h.topFieldFirst = 0;
        h.alternateScan = 0;
        if (vol_.interlaced) {
            h.topFieldFirst = static_cast<int>(br.Read1());
            h.alternateScan = static_cast<int>(br.Read1());
        }
        if (h.type == kVopS && (vol_.spriteEnable == 1 || vol_.spriteEnable == 2)) {
            if (vol_.warpingPoints > 0) ReadWarpingPoints(br, h.warp);
            else for (auto& w : h.warp) w[0] = w[1] = 0;
            h.brightness = vol_.brightnessChange ? ReadBrightnessFactor(br) : 0;
            if (vol_.spriteEnable == 1 && vol_.lowLatencySprite) {
                DecoderMessage(3, "Sprite transmission not supported\n");
                return false;
            }
        }
        // The quantiser is reported as read but clamped to 1..31 for decoding.
        const int q = static_cast<int>(br.Read(vol_.quantPrecision));
        if (quantiserOut) *quantiserOut = q;
        h.quant = std::clamp(q, 1, 31);
        // An f_code of 0 is raised to 1.
        if (h.type != kVopI) h.fcodeForward = std::max(1, static_cast<int>(br.Read(3)));
        if (h.type == kVopB) h.fcodeBackward = std::max(1, static_cast<int>(br.Read(3)));
        if (vol_.dataPartitioned) {
            DecoderMessage(3, "Data partitioning not yet supported\n");
            return false;
        }
    }

    // Picture roles.
    if (h.type == kVopB) {
        // A B VOP writes into bpic_ and leaves both references alone.
        cur_ = bpic_;
    } else {
        // For a reference VOP, the older reference's buffer is reused: the old future becomes past
        // and the new picture goes into what was past.
        DECODED_PICTURE* next = past_;
        past_ = future_;
        future_ = next;
        cur_ = future_;
    }
    if (h.ticks != lastVopTicks_) {
        // minTickStep_ keeps the smallest nonzero distance between successive VOP times.
        const int64_t step = h.ticks > lastVopTicks_ ? h.ticks - lastVopTicks_ : lastVopTicks_ - h.ticks;
        if (minTickStep_ == 0 || step < minTickStep_) minTickStep_ = step;
        lastVopTicks_ = h.ticks;
    }
    cur_->ticks = h.ticks;
    cur_->time = static_cast<double>(h.ticks) / std::max(vol_.timeResolution, 1);
    vop_ = h;
    lastQuant_ = h.quant;

    if (!coded) {
        // Not coded: the whole buffer including borders is copied, (mbh_ + 2) * 16 luma rows plus
        // half as many chroma rows, each stride_ bytes, hence the factor 24.
        std::memcpy(cur_->Y - 16 * stride_ - 16, past_->Y - 16 * stride_ - 16,
                    static_cast<size_t>(stride_) * (mbh_ + 2) * 24);
        cur_->state = h.type;
        if (h.type != kVopB) lastRefTicks_ = past_->ticks;
        FinishOutput(h.type);
        return true;
    }

    // The devices' 24-bit resync marker (quarter-sample motion with f_code 7)
    // looks like a start-code prefix: such a VOP reads on over it.
    if (ResyncLengths() & (1u << 24)) br.Extend(available);
    // The motion-compensation function follows this VOP's rounding_type.
    mcPred_ = h.rounding ? mbOps_.McRound1 : mbOps_.McRound0;
    mcAvg_ = mbOps_.McAverage;
    if (h.type == kVopB) {
        DecodeBVop(br);
    } else if (h.reduced) {
        DecodeReducedVop(br);
    } else if (h.type == kVopI) {
        DecodeIVop(br);
    } else {
        const bool gmc = h.type == kVopS && vol_.spriteEnable == 2;
        if (gmc) SetupGmc(h.warp);
        DecodePVop(br);
        if (gmc) gmcOps_.EndSimd();
    }
    mbOps_.EndSimd();
    cur_->state = h.type;
    if (h.type != kVopB) {
        // The loop filter runs only for streams whose user data set the marker, and before
        // padding, so the padded borders come from the filtered picture.
        if (filterMarker_) LoopFilter(cur_);
        PadPicture(cur_);
        mbOps_.EndSimd();
        lastRefTicks_ = past_->ticks;
    }
    FinishOutput(h.type);
    return true;
}

}  // namespace qel::m4v

// A null sink silences DecoderMessage; the store is atomic, so it may change while messages are
// being sent.
void DecoderSetMessageSink(DecoderMessageSink sink) { qel::m4v::g_messageSink.store(sink); }
