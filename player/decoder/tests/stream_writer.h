// Test-side MPEG-4 Visual bitstream writer: headers and simple VOPs that
// ffmpeg's encoder cannot produce (GMC S-VOPs, reduced-resolution VOPs,
// refused tools, in-loop filter markers).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace m4vtest {

class BitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) PutBit(i < 32 ? static_cast<int>((value >> i) & 1) : 0);
    }
    void PutBit(int b) {
        cur_ = static_cast<uint8_t>((cur_ << 1) | (b & 1));
        if (++n_ == 8) {
            bytes_.push_back(cur_);
            cur_ = 0;
            n_ = 0;
        }
    }
    // Code given as a text of '0' and '1'.
    void PutCode(const char* code) {
        for (const char* p = code; *p; ++p)
            if (*p == '0' || *p == '1') PutBit(*p - '0');
    }
    void StartCode(uint8_t code) {
        Align();
        bytes_.insert(bytes_.end(), {0, 0, 1, code});
    }
    // next_start_code(): a 0 and then 1s up to the byte boundary.
    void Stuff() {
        PutBit(0);
        while (n_) PutBit(1);
    }
    void Align() {
        if (n_) Stuff();
    }
    void Append(const std::vector<uint8_t>& raw) {
        Align();
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    }
    const std::vector<uint8_t>& Bytes() {
        Align();
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    uint8_t cur_ = 0;
    int n_ = 0;
};

struct VolParams {
    int width = 352;
    int height = 288;
    int spriteEnable = 0;  // 0 none, 1 static, 2 GMC
    int warpingPoints = 0;
    int warpingAccuracy = 0;
    int lowLatencySprite = 0;
    bool reducedResolution = false;
    bool quarterSample = false;
    int quantPrecision = 0;  // 0: 8-bit video (not_8_bit = 0), else not_8_bit with this precision
    bool resyncMarkers = true;
    bool dataPartitioned = false;
    bool obmcDisable = true;
    int shape = 0;
    int complexityMethod = -1;  // -1: estimation disabled
    bool brightnessChange = false;
    bool interlaced = false;
};

// A VOL header (video_object_layer_verid 2) after its start code 0x120.
inline void WriteVol(BitWriter& w, const VolParams& p) {
    w.StartCode(0x20);
    w.Put(0, 1);     // random_accessible_vol
    w.Put(0x11, 8);  // Advanced Simple
    w.Put(1, 1);     // is_object_layer_identifier
    w.Put(2, 4);     // verid
    w.Put(1, 3);     // priority
    w.Put(1, 4);     // aspect ratio 1:1
    w.Put(0, 1);     // vol_control_parameters
    w.Put(static_cast<uint32_t>(p.shape), 2);
    w.Put(1, 1);
    w.Put(25, 16);   // vop_time_increment_resolution (5-bit increments)
    w.Put(1, 1);
    w.Put(0, 1);     // fixed_vop_rate
    w.Put(1, 1);
    w.Put(static_cast<uint32_t>(p.width), 13);
    w.Put(1, 1);
    w.Put(static_cast<uint32_t>(p.height), 13);
    w.Put(1, 1);
    w.Put(p.interlaced ? 1 : 0, 1);
    w.Put(p.obmcDisable ? 1 : 0, 1);
    w.Put(static_cast<uint32_t>(p.spriteEnable), 2);
    if (p.spriteEnable == 1) {
        for (int i = 0; i < 4; ++i) {
            w.Put(0, 13);
            w.Put(1, 1);
        }
    }
    if (p.spriteEnable) {
        w.Put(static_cast<uint32_t>(p.warpingPoints), 6);
        w.Put(static_cast<uint32_t>(p.warpingAccuracy), 2);
        w.Put(p.brightnessChange ? 1 : 0, 1);
        if (p.spriteEnable == 1) w.Put(static_cast<uint32_t>(p.lowLatencySprite), 1);
    }
    w.Put(p.quantPrecision ? 1 : 0, 1);  // not_8_bit
    if (p.quantPrecision) {
        w.Put(static_cast<uint32_t>(p.quantPrecision), 4);
        w.Put(8, 4);  // bits_per_pixel
    }
    w.Put(0, 1);  // quant_type H.263
    w.Put(p.quarterSample ? 1 : 0, 1);
    if (p.complexityMethod < 0) {
        w.Put(1, 1);
    } else {
        w.Put(0, 1);
        w.Put(static_cast<uint32_t>(p.complexityMethod), 2);
        w.Put(1, 1);  // shape estimation disabled
        w.Put(0, 1);  // texture set 1 enabled
        w.Put(0xF, 4);
        w.Put(1, 1);  // marker
        w.Put(1, 1);  // texture set 2 disabled
        w.Put(1, 1);  // motion compensation estimation disabled
        w.Put(1, 1);  // marker
        if (p.complexityMethod == 1) w.Put(1, 1);
    }
    w.Put(p.resyncMarkers ? 0 : 1, 1);  // resync_marker_disable
    w.Put(p.dataPartitioned ? 1 : 0, 1);
    if (p.dataPartitioned) w.Put(0, 1);
    w.Put(0, 1);  // newpred_enable
    w.Put(p.reducedResolution ? 1 : 0, 1);
    w.Put(0, 1);  // scalability
    w.Stuff();
}

// dmv_length code and value of one warping point component.
inline void PutWarp(BitWriter& w, int d) {
    static const char* const kLength[15] = {"00",      "010",      "011",       "100",        "101",
                                            "110",     "1110",     "11110",     "111110",     "1111110",
                                            "11111110", "111111110", "1111111110", "11111111110", "111111111110"};
    const int mag = std::abs(d);
    int n = 0;
    while ((1 << n) <= mag) ++n;
    w.PutCode(kLength[n]);
    if (n) w.Put(static_cast<uint32_t>(d > 0 ? d : d + (1 << n) - 1), n);
    w.Put(1, 1);  // marker
}

// VOP header up to and including vop_quant (and f_code for non-I VOPs).
struct VopParams {
    int type = 0;  // 0 I, 1 P, 2 B, 3 S
    int increment = 0;
    int rounding = 0;
    int reduced = -1;  // -1: no vop_reduced_resolution bit
    int quant = 4;
    int quantBits = 5;
    int fcode = 1;
    std::vector<std::pair<int, int>> warp;
    int brightness = 0;     // brightness_change_factor, 0: none written
    bool interlaced = false;  // top_field_first and alternate_vertical_scan_flag (both 0)
};

// brightness_change_factor: size code, then the factor's code.
inline void PutBrightness(BitWriter& w, int f) {
    static const char* const kSize[5] = {"0", "10", "110", "1110", "1111"};
    const int mag = std::abs(f);
    const int size = mag <= 16 ? 0 : mag <= 48 ? 1 : mag <= 112 ? 2 : f <= 624 ? 3 : 4;
    static constexpr int kLength[5] = {5, 6, 7, 9, 10};
    static constexpr int kNegative[3] = {16, 48, 112};
    const int code = size == 3 ? f - 113 : size == 4 ? f - 625 : f < 0 ? f + kNegative[size] : f + 15;
    w.PutCode(kSize[size]);
    w.Put(static_cast<uint32_t>(code), kLength[size]);
}

inline void WriteVopHeader(BitWriter& w, const VopParams& v) {
    w.StartCode(0xB6);
    w.Put(static_cast<uint32_t>(v.type), 2);
    w.Put(0, 1);  // modulo_time_base
    w.Put(1, 1);
    w.Put(static_cast<uint32_t>(v.increment), 5);
    w.Put(1, 1);
    w.Put(1, 1);  // vop_coded
    if (v.type == 1 || v.type == 3) w.Put(static_cast<uint32_t>(v.rounding), 1);
    if (v.reduced >= 0) w.Put(static_cast<uint32_t>(v.reduced), 1);
    w.Put(0, 3);  // intra_dc_vlc_thr 0: DC always with the DC tables
    if (v.interlaced) w.Put(0, 2);
    for (const auto& [du, dv] : v.warp) {
        PutWarp(w, du);
        PutWarp(w, dv);
    }
    if (v.brightness) PutBrightness(w, v.brightness);
    w.Put(static_cast<uint32_t>(v.quant), v.quantBits);
    if (v.type != 0) w.Put(static_cast<uint32_t>(v.fcode), 3);
}


// DC-only intra macroblocks (intra_dc_vlc_thr 0, quantiser 4, DC scaler 8):
// block n of macroblock (mx, my) reconstructs to the flat value
// level(mx, my, n). The DC differentials follow the decoder-side gradient
// prediction, emulated here on the macroblock grid of `cols` x `rows`.
// `dctType` is the dct_type bit of interlaced VOPs (-1: none); in a P-VOP
// (`inP`) each macroblock starts with not_coded 0 and the P-VOP intra code.
template <typename Level>
void WriteIntraDcMacroblocks(BitWriter& w, int cols, int rows, Level level, int dctType = -1, bool inP = false) {
    static const char* const kLum[13] = {"011", "11", "10", "010", "001", "0001", "00001", "000001",
                                         "0000001", "00000001", "000000001", "0000000001", "00000000001"};
    static const char* const kChr[13] = {"11", "10", "01", "001", "0001", "00001", "000001", "0000001",
                                         "00000001", "000000001", "0000000001", "00000000001", "000000000001"};
    const int lw = 2 * cols;
    std::vector<int> luma(static_cast<size_t>(4 * cols * rows), -1);
    std::vector<int> chroma[2] = {std::vector<int>(static_cast<size_t>(cols * rows), -1),
                                  std::vector<int>(static_cast<size_t>(cols * rows), -1)};
    auto dcAt = [](const std::vector<int>& g, int stride, int x, int y) {
        if (x < 0 || y < 0) return 1024;
        const int v = g[static_cast<size_t>(y * stride + x)];
        return v < 0 ? 1024 : v;
    };
    for (int my = 0; my < rows; ++my) {
        for (int mx = 0; mx < cols; ++mx) {
            w.PutCode(inP ? "0 00011" : "1");  // mcbpc: intra, no chroma coefficients
            w.PutCode("0");     // ac_pred_flag
            w.PutCode("0011");  // cbpy: no luma coefficients
            if (dctType >= 0) w.PutBit(dctType);
            for (int n = 0; n < 6; ++n) {
                int a, b, c;
                std::vector<int>* g;
                int stride, x, y;
                if (n < 4) {
                    g = &luma;
                    stride = lw;
                    x = 2 * mx + (n & 1);
                    y = 2 * my + (n >> 1);
                } else {
                    g = &chroma[n - 4];
                    stride = cols;
                    x = mx;
                    y = my;
                }
                a = dcAt(*g, stride, x - 1, y);
                b = dcAt(*g, stride, x - 1, y - 1);
                c = dcAt(*g, stride, x, y - 1);
                const int pred = (std::abs(a - b) < std::abs(b - c) ? c : a);
                const int predLevel = (pred + 4) / 8;
                const int lv = level(mx, my, n);
                (*g)[static_cast<size_t>(y * stride + x)] = lv * 8;
                const int diff = lv - predLevel;
                int size = 0;
                while ((1 << size) <= std::abs(diff)) ++size;
                w.PutCode(n < 4 ? kLum[size] : kChr[size]);
                if (size) w.Put(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
                if (size > 8) w.Put(1, 1);
            }
        }
    }
}

// A DC-only I-VOP followed by the header of a P-VOP (time increment 1);
// `reduced` is the vop_reduced_resolution bit of both (-1: none); with
// `interlaced` the headers and macroblocks carry the interlaced fields.
template <typename Level>
void WriteIntraAndPHeader(BitWriter& w, int cols, int rows, Level level, int fcode = 1, int reduced = -1,
                          bool interlaced = false) {
    VopParams i;
    i.reduced = reduced;
    i.interlaced = interlaced;
    WriteVopHeader(w, i);
    WriteIntraDcMacroblocks(w, cols, rows, level, interlaced ? 0 : -1);
    VopParams p;
    p.type = 1;
    p.increment = 1;
    p.fcode = fcode;
    p.reduced = reduced;
    p.interlaced = interlaced;
    WriteVopHeader(w, p);
}

// motion_code VLC for -32..32 (fcode 1: the vector difference itself).
inline void PutMotionCode(BitWriter& w, int code) {
    static const char* const kPos[33] = {
        "1",            "010",          "0010",         "00010",        "0000110",      "00001010",
        "00001000",     "00000110",     "0000010110",   "0000010100",   "0000010010",   "00000100010",
        "00000100000",  "00000011110",  "00000011100",  "00000011010",  "00000011000",  "00000010110",
        "00000010100",  "00000010010",  "00000010000",  "00000001110",  "00000001100",  "00000001010",
        "00000001000",  "000000001110", "000000001100", "000000001010", "000000001000", "000000000110",
        "000000000100", "0000000000110", "0000000000100"};
    const std::string c = kPos[std::abs(code)];
    if (code < 0) {
        w.PutCode(c.substr(0, c.size() - 1).c_str());
        w.PutBit(1);
    } else {
        w.PutCode(c.c_str());
    }
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

// The bytes from the first start code `code` up to the next start code.
inline std::vector<uint8_t> ExtractUnit(const std::vector<uint8_t>& s, uint8_t code) {
    size_t start = std::string::npos;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (start != std::string::npos) return std::vector<uint8_t>(s.begin() + static_cast<ptrdiff_t>(start), s.begin() + static_cast<ptrdiff_t>(i));
            if (s[i + 3] == code) start = i;
        }
    }
    if (start == std::string::npos) return {};
    return std::vector<uint8_t>(s.begin() + static_cast<ptrdiff_t>(start), s.end());
}

}  // namespace m4vtest
