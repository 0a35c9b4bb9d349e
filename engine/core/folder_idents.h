// The names given so far in one folder, and the search for the first free
// numbered form of a name: head + "~" + number + tail.
#pragma once

#include "error.h"
#include "text.h"
#include "writer_names.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace qvx {

// Names whose numbered forms share a head and tail would try the same
// numbers from 1 each time, which is quadratic in the number of such names;
// instead each form remembers the first number not yet known to be taken.
// Names are only ever added, so every number it skips was tried and found
// taken, and the result is what trying 1, 2, 3, ... gives. parts_for gets
// the length of "~" and the number and gives RetryParts of the name.
template <typename Text>
class FolderIdents {
public:
    static constexpr int kMostSuffixDigits = 18;

    template <typename PartsFor>
    Text claim(Text plain, PartsFor parts_for) {
        if (taken_.insert(folded(plain)).second) return plain;
        return claim_numbered(parts_for);
    }

    // Skips the plain form: for a name whose plain form would not stand for
    // it on its own.
    template <typename PartsFor>
    Text claim_numbered(PartsFor parts_for) {
        int64_t first = 1;
        for (int digits = 1; digits <= kMostSuffixDigits; ++digits, first *= 10) {
            RetryParts<Text> parts = parts_for(1 + digits);
            Text form(1, static_cast<typename Text::value_type>(digits));
            form += parts.head;
            form.push_back(0);  // no identifier holds a control unit
            form += parts.tail;
            int64_t& next = next_.try_emplace(folded(form), first).first->second;
            for (int64_t end = first * 10; next < end; ++next) {
                Text candidate = parts.head + suffix_text(next) + parts.tail;
                if (taken_.insert(folded(candidate)).second) {
                    ++next;
                    return candidate;
                }
            }
        }
        throw_error(ErrorCode::Failed,
                    localized(u"No unique name is left in the folder.", u"Không còn tên riêng nào trong thư mục."));
    }

private:
    static Text suffix_text(int64_t retry) {
        std::string suffix = retry_suffix(retry);
        return Text(suffix.begin(), suffix.end());
    }

    // Byte names differ by their bytes; UTF-16 ones also need to differ
    // once case is ignored, as the systems that read them do.
    static Text folded(const Text& text) {
        if constexpr (std::is_same_v<Text, std::u16string>) {
            return to_lower(text);
        } else {
            return text;
        }
    }

    std::unordered_set<Text> taken_;
    std::unordered_map<Text, int64_t> next_;
};

}  // namespace qvx
