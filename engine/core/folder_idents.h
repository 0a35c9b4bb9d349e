// The identifiers given so far in one folder for one file system, and the
// first free retried form of a name: shared by the writer and by the size
// model, so that both number colliding names alike.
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

// Names whose retried forms share a head and tail would try the same
// numbers from 1 each time, which is quadratic in the number of such names;
// instead each form remembers the first number not yet known to be taken.
// Identifiers are only ever added, so every number it skips was tried and
// found taken, and the result is what trying 1, 2, 3, ... gives.
template <typename Text>
class FolderIdents {
public:
    // The plain form when it is free, else the first free retried form
    // (parts_for gives the head and tail for a suffix of that many
    // characters). Fails with -1 when no form is left.
    template <typename PartsFor>
    Text claim(Text plain, PartsFor parts_for) {
        if (taken_.insert(folded(plain)).second) return plain;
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

    // ISO identifiers differ by their bytes; Joliet and UDF ones also need
    // to differ once case is ignored, as the systems that read them do.
    static Text folded(const Text& text) {
        if constexpr (std::is_same_v<Text, std::u16string>) {
            return to_lower(text);
        } else {
            return text;
        }
    }

private:
    static constexpr int kMostSuffixDigits = 18;

    static Text suffix_text(int64_t retry) {
        std::string suffix = retry_suffix(retry);
        return Text(suffix.begin(), suffix.end());
    }

    std::unordered_set<Text> taken_;
    std::unordered_map<Text, int64_t> next_;
};

}  // namespace qvx
