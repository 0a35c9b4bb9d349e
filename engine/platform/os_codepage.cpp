// Text in the legacy single-byte Windows code pages, through iconv, in place
// of the system's multi-byte conversion service.
#include "os_codepage.h"

#include <cerrno>
#include <iconv.h>

#include <vector>

namespace qvx::os {

namespace {

class Converter {
public:
    explicit Converter(const char* codepage) : cd_(iconv_open("UTF-16LE", codepage)) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

void append_utf16le(const std::vector<char>& bytes, size_t used, std::u16string* text) {
    for (size_t i = 0; i + 1 < used; i += 2) {
        text->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
}

}  // namespace

int decode_codepage(const char* codepage, const char* bytes, size_t size, std::u16string* text) {
    text->clear();
    Converter converter(codepage);
    if (!converter.valid()) return errno;
    std::vector<char> out(2 * size + 64);
    // The Vietnamese code page holds a base letter back to combine it with a
    // tone mark that may follow; this lets it out.
    auto flush = [&] {
        char* put = out.data();
        size_t out_left = out.size();
        iconv(converter.get(), nullptr, nullptr, &put, &out_left);
        append_utf16le(out, out.size() - out_left, text);
    };
    char* in = const_cast<char*>(bytes);
    size_t in_left = size;
    while (in_left > 0) {
        char* put = out.data();
        size_t out_left = out.size();
        int e = iconv(converter.get(), &in, &in_left, &put, &out_left) == static_cast<size_t>(-1) ? errno : 0;
        append_utf16le(out, out.size() - out_left, text);
        if (e == 0 || e == E2BIG) continue;
        if (e != EILSEQ && e != EINVAL) return e;
        flush();
        text->push_back(static_cast<char16_t>(static_cast<unsigned char>(*in)));
        ++in;
        --in_left;
    }
    flush();
    return 0;
}

}  // namespace qvx::os
