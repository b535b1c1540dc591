#include "db/collation.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace db::collation {
namespace {

struct Weights
{
    std::array<unsigned char, 256> w{};
    Weights()
    {
        // Controls and punctuation keep low weights in byte order; digits follow; letters last.
        for (int i = 0; i < 256; ++i)
            w[i] = static_cast<unsigned char>(i < 0x30 ? i + 1 : 0x30);
        for (int d = 0; d < 10; ++d)
            w['0' + d] = static_cast<unsigned char>(0x31 + d);
        for (int i = 0x3A; i < 0x41; ++i)
            w[i] = static_cast<unsigned char>(0x3C + (i - 0x3A));
        // Letters: a base weight per letter, with room for the háček letters right after.
        const char* order = "abc*defgh*ijklmnopqr*s*tuvwxyz*";
        int next = 0x50;
        std::array<int, 26> base{};
        for (const char* p = order; *p; ++p) {
            if (*p == '*') {
                ++next;
                continue;
            }
            base[*p - 'a'] = next;
            next += 2;
        }
        for (int c = 0; c < 26; ++c) {
            w['a' + c] = static_cast<unsigned char>(base[c]);
            w['A' + c] = static_cast<unsigned char>(base[c]);
        }
        auto same = [&](unsigned char ch, char letter) { w[ch] = static_cast<unsigned char>(base[letter - 'a']); };
        auto after = [&](unsigned char ch, char letter) { w[ch] = static_cast<unsigned char>(base[letter - 'a'] + 1); };
        // cp1250 accented letters (lower and upper case).
        for (unsigned char ch : {0xE1, 0xC1, 0xE4, 0xC4, 0xE2, 0xC2, 0xE3, 0xC3, 0xB9, 0xA5})
            same(ch, 'a');
        for (unsigned char ch : {0xE8, 0xC8})
            after(ch, 'c');
        for (unsigned char ch : {0xE6, 0xC6, 0xE7, 0xC7})
            same(ch, 'c');
        for (unsigned char ch : {0xEF, 0xCF, 0xF0, 0xD0})
            same(ch, 'd');
        for (unsigned char ch : {0xE9, 0xC9, 0xEC, 0xCC, 0xEB, 0xCB, 0xEA, 0xCA})
            same(ch, 'e');
        for (unsigned char ch : {0xED, 0xCD, 0xEE, 0xCE})
            same(ch, 'i');
        for (unsigned char ch : {0xE5, 0xC5, 0xBE, 0xBC, 0xB3, 0xA3})
            same(ch, 'l');
        for (unsigned char ch : {0xF2, 0xD2, 0xF1, 0xD1})
            same(ch, 'n');
        for (unsigned char ch : {0xF3, 0xD3, 0xF6, 0xD6, 0xF4, 0xD4, 0xF5, 0xD5})
            same(ch, 'o');
        for (unsigned char ch : {0xF8, 0xD8})
            after(ch, 'r');
        for (unsigned char ch : {0xE0, 0xC0})
            same(ch, 'r');
        for (unsigned char ch : {0x9A, 0x8A})
            after(ch, 's');
        for (unsigned char ch : {0x9C, 0x8C, 0xBA, 0xAA, 0xDF})
            same(ch, 's');
        for (unsigned char ch : {0x9D, 0x8D, 0xFE, 0xDE})
            same(ch, 't');
        for (unsigned char ch : {0xFA, 0xDA, 0xF9, 0xD9, 0xFC, 0xDC, 0xFB, 0xDB})
            same(ch, 'u');
        for (unsigned char ch : {0xFD, 0xDD})
            same(ch, 'y');
        for (unsigned char ch : {0x9E, 0x8E})
            after(ch, 'z');
        for (unsigned char ch : {0x9F, 0x8F, 0xBF, 0xAF})
            same(ch, 'z');
        chWeight = static_cast<unsigned char>(base['h' - 'a'] + 1);
    }
    unsigned char chWeight = 0;
};

const Weights& table()
{
    static const Weights w;
    return w;
}

} // namespace

const unsigned char* weights()
{
    return table().w.data();
}

unsigned char chWeight()
{
    return table().chWeight;
}

std::size_t appendWeights(std::string& out, const char* text, unsigned long len)
{
    const Weights& t = table();
    const std::size_t before = out.size();
    for (unsigned long i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c | 0x20) == 'c' && i + 1 < len && (static_cast<unsigned char>(text[i + 1]) | 0x20) == 'h') {
            out.push_back(static_cast<char>(t.chWeight));
            ++i;
        } else {
            out.push_back(static_cast<char>(t.w[c]));
        }
    }
    return out.size() - before;
}

int compare(const char* a, unsigned long alen, const char* b, unsigned long blen)
{
    std::string wa, wb;
    appendWeights(wa, a, alen);
    appendWeights(wb, b, blen);
    const int byWeight = std::memcmp(wa.data(), wb.data(), std::min(wa.size(), wb.size()));
    if (byWeight != 0)
        return byWeight < 0 ? -1 : 1;
    if (wa.size() != wb.size())
        return wa.size() < wb.size() ? -1 : 1;
    const int raw = std::memcmp(a, b, std::min(alen, blen));
    if (raw != 0)
        return raw < 0 ? -1 : 1;
    return alen == blen ? 0 : (alen < blen ? -1 : 1);
}

std::uint64_t prefixKey(const char* text, unsigned long len)
{
    std::string w;
    appendWeights(w, text, std::min(len, 16UL));
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = (key << 8) | (i < w.size() ? static_cast<unsigned char>(w[i]) : 0);
    return key;
}

} // namespace db::collation
